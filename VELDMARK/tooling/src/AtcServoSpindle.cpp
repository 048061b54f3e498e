/*
 * Looks up the servo settings of the controller's spindle, homes the machine, and shifts the
 * stored home offset by the angle the spindle stands at. The lookup passes a null along from step
 * to step, so callers need one test. Homing reports its outcome through the core's homed flag.
 */
#include "VELDMARK/tooling/AtcServoSpindle.h"

#include <cmath>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/tooling/AtcTable.h"

namespace veld {

namespace atc_servo_detail {

constexpr int kSetupMode = 1;
constexpr double kOrientRate = 100;

}  // namespace atc_servo_detail

ServoSpindleSettings* AtcServoSpindle(CtlCore* core) {
  CTVX* tvx = core != nullptr && AtcOnController(core) ? tvx_ctl_manager(core) : nullptr;
  CSpindle* spindle = tvx != nullptr ? tvx->Spindle() : nullptr;
  return spindle != nullptr ? spindle->ServoSettings() : nullptr;
}

bool AtcHomeServoSpindle(CtlCore* core, bool rehome, std::int32_t& modeTaken) {
  using namespace atc_servo_detail;
  if (core == nullptr) return false;
  // The caller keeps modeTaken between calls: once the mode is set it is not requested again, and
  // until then no homing starts.
  if (!modeTaken) modeTaken = ctl_set_mode(core, kSetupMode) ? 1 : 0;
  if (modeTaken) {
    if (rehome) core->spindleFlags &= ~kSpindleFlagHomed;
    ctl_home_machine(core);
  }
  const bool homed = (core->spindleFlags & kSpindleFlagHomed) != 0;
  if (homed) ctl_driver_call71(core, 0.0, kOrientRate);
  return homed;
}

bool AtcAddAngleToHomeOffset(CtlCore* core) {
  ServoSpindleSettings* servo = AtcServoSpindle(core);
  if (servo == nullptr) return false;
  double degrees = 0;
  if (!tvx_ctl_manager(core)->Spindle()->GetPosition(&degrees, 1)) return false;
  // The offset counts in turns and whole turns drop out: 450 degrees adds 0.25, -90 adds -0.25.
  servo->m_dHomeOffset += std::fmod(degrees, 360.0) / 360.0;
  return true;
}

}  // namespace veld
