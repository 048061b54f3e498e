// The guards of the commands that move the machine, and the Goto move itself.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/shell/commands/ValueDialogs.h"
#include "VELDMARK/tooling/CATC.h"

namespace goto_detail {

constexpr double kMmPerInch = 25.4;
// ctl_clip_to_soft_limits: shorten the move onto the box.
constexpr int kClipShorten = 0x10;

// Capped at 4 because the target and position arrays have four elements.
int GotoAxes(const veld::CtlCore* core) { return std::min<int>(core->axisCount, 4); }

}  // namespace goto_detail

using namespace goto_detail;

int CheckMachineHomed(veld::CtlCore* core, int warn) {
  if (core == nullptr) return 0;
  // Passes at once when the machine does not demand homing before motion.
  if (core->noJogUntilHomed == 0 || (veld::ctl_status(core) & veld::kStHomed) != 0) return 1;
  // The shell tells the operator once until the machine loses its homed state again.
  if (warn != 0 && veld::ctl_services().shell != nullptr) veld::ctl_services().shell->RequestHomingWarning();
  return 0;
}

std::string GotoLine(veld::CtlCore* core, const double target[4], double feed, bool rapid) {
  const bool metric = core->units != 0;
  const double length = metric ? kMmPerInch : 1.0;
  // The fourth axis is scaled by the rotary factor whatever the units, and a factor of 0 counts as
  // 1.
  const double dpi = core->rotaryFactor != 0 ? core->rotaryFactor : 1.0;
  char word[64];
  std::string line;
  if (rapid) {
    line = "G0";
  } else {
    std::snprintf(word, sizeof word, "G1F%g", feed * length);
    line = word;
  }
  for (int i = 0; i < GotoAxes(core); ++i) {
    const char letter = core->axisLetters[i] != 0 ? core->axisLetters[i] : static_cast<char>(core->axes[i].letter);
    // Targets are machine positions, so the active offset is taken off first. In metric, a target
    // of 2 with an offset of 0.5 is written as 38.1.
    std::snprintf(word, sizeof word, "%c%g", letter, (target[i] - core->totalOffset[i]) * (i == 3 ? dpi : length));
    line += word;
  }
  return line;
}

// Returns false only when limits apply and no axis would move by more than the tolerance. Without
// both soft limits and a homed machine the target passes unchanged.
bool GotoClipTarget(veld::CtlCore* core, double target[4]) {
  const std::uint32_t status = veld::ctl_status(core);
  if ((status & veld::kStSoftLimits) == 0 || (status & veld::kStHomed) == 0) return true;
  double current[4] = {};
  veld::ctl_get_positions(core, current);
  int moving = 0;
  for (int i = 0; i < GotoAxes(core); ++i) {
    if (std::fabs(target[i] - current[i]) > veld::LinearTolerance()) moving |= 1 << i;
  }
  if (moving == 0) return false;
  double limits[3][2] = {};
  for (int i = 0; i < std::min(GotoAxes(core), 3); ++i) {
    limits[i][0] = core->axes[i].softLimNeg;
    limits[i][1] = core->axes[i].softLimPos;
  }
  // The mask has one bit per moving axis, so the first and third give 5. The & 7 drops the fourth
  // axis, which has no row in limits.
  veld::ctl_clip_to_soft_limits(current, target, limits, (moving & 7) | kClipShorten);
  return true;
}

int GotoPosition(veld::CtlCore* core, double target[4], double feed, bool rapid) {
  // Clipping may change the caller's target, so it must come before the line is built. With
  // nothing to move, 1 is returned and no line is run.
  if (!GotoClipTarget(core, target)) return 1;
  const std::string line = GotoLine(core, target, feed, rapid);
  const char* lines[1] = {line.c_str()};
  // The changer's run-start checks are not for the core's own line.
  veld::CATC* atc = core->atc;
  // The earlier flag is saved and put back after the run, not cleared, so a call made during
  // another internal run leaves that run's flag set.
  const int internalRun = atc != nullptr ? atc->m_bInternalRun : 0;
  if (atc != nullptr) atc->m_bInternalRun = 1;
  const int result = veld::ctl_run_text_lines(core, lines, 1, false);
  if (atc != nullptr) atc->m_bInternalRun = internalRun;
  return result;
}
