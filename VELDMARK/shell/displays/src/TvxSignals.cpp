/*
 * Adapts the real controller's inputs, analog channels, buffer figures and options to the
 * ControllerSignals interface. MakeTvxSignals returns null for another kind of controller or a
 * missing manager, and MachineErrorFlags then reports just the core's limits and interlocks.
 */
#include "VELDMARK/shell/displays/TvxSignals.h"

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/realctl/TvxCtl.h"

namespace {

class TvxSignals : public ControllerSignals {
 public:
  // Neither pointer is owned, so the core and the controller have to outlive this object.
  TvxSignals(veld::CtlCore* core, veld::CTVX* tvx) : core_(core), tvx_(tvx) {}
  bool InputOn(int n) override { return tvx_->IsInputOn(n); }
  int Analog(int channel) override {
    // Channels outside the table read 0.
    if (channel < 0 || channel >= veld::CTVX::kADCValues) return 0;
    return tvx_->m_ADCValues[channel];
  }
  int MoveBufferSize() override { return tvx_->m_iMoveBufferSize; }
  int BufferSpace() override { return tvx_->m_iBufferSpace; }
  std::uint32_t Options() override { return static_cast<std::uint32_t>(tvx_->m_iOptions); }
  bool ChangerOperational() override { return veld::ctl_services().tooling->IsOperational(core_->atc); }

 private:
  veld::CtlCore* core_;
  veld::CTVX* tvx_;
};

}  // namespace

std::unique_ptr<ControllerSignals> MakeTvxSignals(veld::CtlCore* core) {
  if (core == nullptr || core->controllerKind != veld::kCtlKindReal) return nullptr;
  veld::CTVX* tvx = veld::tvx_ctl_manager(core);
  if (tvx == nullptr) return nullptr;
  return std::make_unique<TvxSignals>(core, tvx);
}
