#pragma once
// Program chaining over the open NC documents: a chain block of the running program opens the
// named program in the main frame and makes it the run's document. UI thread only.
#include <functional>
#include <string>

namespace veld {
struct CtlCore;
}
namespace vm::ui {
class MainFrame;
}

// Completes and finds name (asking the operator to locate a missing file), opens it in frame,
// moves the run lock and the end of the core's run to it, gives the core its text and shows
// "Running '<name>'" (or "Verifying '<name>'") through showText. False when any of it fails.
bool NcChainSwitchRunDocument(vm::ui::MainFrame& frame, veld::CtlCore* core, const std::string& name,
                              const std::function<void(const std::string&)>& showText);
