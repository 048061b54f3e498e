#pragma once
// The message bar's texts while a run goes on, and the one it shows once the machine has moved a
// distance down Y from where it stood when the run was started.
#include <optional>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/rundialogs/DlgMsg.h"

namespace veld_acceptance {

struct BarTextsOfARun {
  std::vector<std::string> shown;  // in their order, each change once
  std::string afterTheMove;        // what the bar showed once the machine had moved down Y
  std::optional<double> startY;

  // Where the machine stands as the run is started (before its first sample, which on a loaded
  // computer may come late in the run).
  void Start(const veld::CtlCore& core) { startY = core.axes[1].pos; }
  // Takes the bar's text while a run is in progress (down: the distance the move goes).
  void Sample(const veld::CtlCore& core, veld::CDlgMsg& bar, double down) {
    if (!veld::ctl_run_in_progress() || !startY) return;
    const std::string text = bar.MessageButton()->State().Text();
    if (shown.empty() || shown.back() != text) shown.push_back(text);
    if (afterTheMove.empty() && core.axes[1].pos < *startY - down) afterTheMove = text;
  }
};

}  // namespace veld_acceptance

using veld_acceptance::BarTextsOfARun;
