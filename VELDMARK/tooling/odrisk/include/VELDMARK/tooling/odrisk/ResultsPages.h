#pragma once
// What the worksheet shows above the samples and what its links ask for: the run-state page that
// follows the application's run mode and the core's pause, and the "ACTION:" links of its pages.
#include <string>
#include <string_view>

namespace veld {

inline constexpr const char* kPageStartNew = "StartNew.htm";
inline constexpr const char* kPageStartAgain = "StartAgain.htm";
inline constexpr const char* kPageStartContinue = "StartContinue.htm";
inline constexpr const char* kPagePaused = "Paused.htm";
inline constexpr const char* kWorksheetTemplate = "Thinning.htm";

// The run-state page: with no run, "StartNew.htm" for an empty part, "StartAgain.htm" for a
// finished one, else "StartContinue.htm"; "Paused.htm" while a run is paused; none (empty) while a
// run goes on. runMode: the application's (0 idle, 1 running a program).
std::string ChooseRunStatePage(int runMode, bool paused, bool partEmpty, bool partFinished);

// The commands of "ACTION:" links. The numbered ones reach the view as message 1068 with their
// number.
enum class WorksheetCommand {
  Unknown = -1,
  PartEnded = 0,
  StepConfirmed = 1,
  SavePart = 2,
  StartNewPart = 3,
  StopProgram = 4,
  Ok,
  Cancel,
  RunContinue,
};

// True when the address is an "ACTION:" link (any case): the navigation is cancelled and
// *command is what the rest of the address names (Unknown when nothing).
bool ParseActionAddress(std::string_view address, WorksheetCommand* command);

// What one check of the run state asks of the view.
struct RunStateChange {
  bool refresh = false;       // show the page again
  bool clearStatus = false;   // a run ended: the status message goes
  bool clearConfirm = false;  // the run was stopped under a confirm-step page
};

struct RunStateInput {
  int runMode = 0;
  bool paused = false;
  bool partEmpty = true;
  bool partFinished = true;
  bool confirmShowing = false;
  bool coreStopped = false;  // the core has a stop status
};

// Follows the run state from check to check (every timer tick of the worksheet). The first check
// always chooses a page.
class RunStateTracker {
 public:
  RunStateChange Check(const RunStateInput& in);
  const std::string& Page() const { return page_; }

 private:
  int lastMode_ = -1;
  bool lastPaused_ = false;
  std::string page_;
};

}  // namespace veld
