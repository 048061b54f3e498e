/*
 * Chooses the header page for a run state and turns "ACTION:" addresses into worksheet commands.
 * RunStateTracker::Check remembers the last mode, pause flag and page between calls, so repeated
 * calls with the same state ask for no refresh.
 */
#include "VELDMARK/tooling/odrisk/ResultsPages.h"

#include "platform/sys/Files.h"

namespace veld {

std::string ChooseRunStatePage(int runMode, bool paused, bool partEmpty, bool partFinished) {
  if (runMode == 0) {
    if (partEmpty) return kPageStartNew;
    return partFinished ? kPageStartAgain : kPageStartContinue;
  }
  if (runMode == 1 && paused) return kPagePaused;
  return {};
}

bool ParseActionAddress(std::string_view address, WorksheetCommand* command) {
  constexpr std::string_view kPrefix = "ACTION:";
  *command = WorksheetCommand::Unknown;
  // False means the address is no action at all. "ACTION:Foo" still returns true, with the command
  // left at Unknown.
  if (address.size() < kPrefix.size() || !vm::sys::EqualsNoCase(address.substr(0, kPrefix.size()), kPrefix))
    return false;
  const std::string_view name = address.substr(kPrefix.size());
  static constexpr struct {
    std::string_view name;
    WorksheetCommand command;
  } kCommands[] = {
      {"OK", WorksheetCommand::Ok},
      {"Cancel", WorksheetCommand::Cancel},
      {"RunContinue", WorksheetCommand::RunContinue},
      {"PartEnded", WorksheetCommand::PartEnded},
      {"StepConfirmed", WorksheetCommand::StepConfirmed},
      {"SavePart", WorksheetCommand::SavePart},
      {"StartNewPart", WorksheetCommand::StartNewPart},
      {"StopProgram", WorksheetCommand::StopProgram},
  };
  for (const auto& entry : kCommands)
    if (vm::sys::EqualsNoCase(name, entry.name)) *command = entry.command;
  return true;
}

RunStateChange RunStateTracker::Check(const RunStateInput& in) {
  RunStateChange change;
  // The pause flag counts only in mode 1, the one mode whose page depends on it. A change of
  // partEmpty or partFinished alone does not pick a new page.
  if (in.runMode != lastMode_ || (in.runMode == 1 && in.paused != lastPaused_)) {
    std::string page = ChooseRunStatePage(in.runMode, in.paused, in.partEmpty, in.partFinished);
    if (page != page_) {
      page_ = std::move(page);
      // The new page is remembered even while a confirm page hides it; only the refresh is held
      // back.
      change.refresh = !in.confirmShowing;
    }
    if (lastMode_ == 1 && in.runMode != 1) change.clearStatus = true;
  }
  change.clearConfirm = in.confirmShowing && in.coreStopped;
  lastMode_ = in.runMode;
  lastPaused_ = in.paused;
  return change;
}

}  // namespace veld
