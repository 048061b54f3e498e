#pragma once
// The MDI child frame of NC programs: it opens maximised unless the operator last restored a
// program window (bit 0x10000 of the application's AppFlags), remembers that choice, and names
// the input and output tool-bar buttons in their tool tips.
#include <cstdint>
#include <functional>
#include <string>

#include <QObject>

namespace vm::ui {
class MdiChildFrame;
}
namespace veld {
struct CtlCore;
}

inline constexpr std::uint32_t kAppFlagRestoredChildren = 0x10000;
inline constexpr int kSysMaximize = 0xF030;
inline constexpr int kSysRestore = 0xF120;

class CMDIOwnerDrawChildWnd : public QObject {
 public:
  // Gives the frame this behaviour (owned by the frame) and opens it maximised when the
  // remembered choice says so.
  static CMDIOwnerDrawChildWnd* Attach(vm::ui::MdiChildFrame* frame);

  // Where AppFlags is kept: section "Settings", key "AppFlags" of the application profile
  // unless the application installs its own access.
  static void SetAppFlagsAccess(std::function<std::uint32_t()> get, std::function<void(std::uint32_t)> set);
  static std::uint32_t AppFlags();
  static void SetAppFlags(std::uint32_t flags);

  static bool OpensMaximized(std::uint32_t appFlags) { return (appFlags & kAppFlagRestoredChildren) == 0; }
  // The flags after a system command (its low four bits do not count).
  static std::uint32_t FlagsAfterSysCommand(std::uint32_t appFlags, int command);
  // Applies a system command to AppFlags.
  static void OnSysCommand(int command);

  // The tool tip of a tool-bar button: for ids 39000-39127 (outputs) and 39300-39427 (inputs)
  // whose logical number has a controller bit, the configured name cut to 80 characters.
  // False (the framework's own tip) otherwise.
  static bool ToolTipText(const veld::CtlCore* core, int toolId, std::string& text);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit CMDIOwnerDrawChildWnd(vm::ui::MdiChildFrame* frame);
};
