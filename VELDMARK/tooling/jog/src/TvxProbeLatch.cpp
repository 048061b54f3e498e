// The real controller's tool-height sensor (logical input 118), its probe captures and the Z
// axis's stop switch.
#include "VELDMARK/tooling/jog/TvxProbeLatch.h"

#include <mutex>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/realctl/TvxCtl.h"

namespace veld {
namespace {

// Each override takes the CTVX critical section for its own call only. A caller that asks
// Triggered and then Capture holds no lock in between, so the two answers can come from different
// moments.
class TvxProbeLatch : public ProbeLatch {
 public:
  TvxProbeLatch(CtlCore* core, CTVX& tvx) : core_(core), tvx_(tvx) {}

  bool SensorOn() override {
    std::lock_guard hold(tvx_.GetTVXCritSection());
    return tvx_.ReadInputDirect(kInputSensor);
  }
  void ClearTrigger() override {
    std::lock_guard hold(tvx_.GetTVXCritSection());
    tvx_.ClearProbeTrigger();
  }
  bool Triggered() override {
    std::lock_guard hold(tvx_.GetTVXCritSection());
    return tvx_.IsProbeTriggered();
  }
  double Capture(int axis) override {
    std::lock_guard hold(tvx_.GetTVXCritSection());
    return tvx_.GetProbeCapture(axis, false);
  }
  bool SpindleUsesAxis() override {
    std::lock_guard hold(tvx_.GetTVXCritSection());
    // The null test comes first because the controller may have no spindle object; the answer is
    // then false.
    return tvx_.Spindle() != nullptr && tvx_.Spindle()->UsesAxis() != 0;
  }
  bool SpindleRevolutions(double* revolutions) override {
    std::lock_guard hold(tvx_.GetTVXCritSection());
    // Without a spindle object this returns false and leaves *revolutions unwritten.
    return tvx_.Spindle() != nullptr && tvx_.Spindle()->GetPosition(revolutions, 0) != 0;
  }
  void SetStopSwitch(int logicalInput, int mode) override {
    std::lock_guard hold(tvx_.GetTVXCritSection());
    ITVXWrapper* wrapper = tvx_.Wrapper();
    if (wrapper == nullptr) return;
    const int channel = tvx_.m_AxisMap[2];
    const int input = ControllerInput(logicalInput);
    // An unmapped input gives -1 and leaves the switch's input as it was; the mode below is still
    // set.
    if (input >= 0) tvx_.CheckResult(wrapper->SetStopSwitchInput(channel, input));
    tvx_.CheckResult(wrapper->setStopSwitchMode(channel, mode));
  }

 private:
  static constexpr int kInputSensor = 118;
  // The controller input a logical input is wired to: its map value less 1, or less 45 for the
  // map values 64 to 95; -1 when it is not mapped.
  int ControllerInput(int logicalInput) const {
    if (logicalInput < 0 || logicalInput >= static_cast<int>(core_->inputMap.size())) return -1;
    const int map = static_cast<int>(core_->inputMap[logicalInput].mapTo);
    if (map <= 0) return -1;
    // Map value 5 gives input 4, 64 gives 19, 95 gives 50 and 96 gives 95.
    return map >= 64 && map <= 95 ? map - 45 : map - 1;
  }

  CtlCore* core_;
  CTVX& tvx_;
};

}  // namespace

// Returns nullptr for a null core, another controller kind or a missing CTVX, so callers must cope
// without a latch. The latch owns neither the core nor the CTVX; both must outlive it.
std::unique_ptr<ProbeLatch> MakeControllerProbeLatch(CtlCore* core) {
  if (core == nullptr || core->controllerKind != kCtlKindReal) return nullptr;
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return nullptr;
  return std::make_unique<TvxProbeLatch>(core, *tvx);
}

}  // namespace veld
