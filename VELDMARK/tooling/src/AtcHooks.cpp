// The functions CATC::Attach places into the driver table: each calls the operation of the
// core's changer, which calls the entry it displaced.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/CATC.h"

namespace veld {

namespace atc_hook_detail {

// Verify and estimate runs leave the changer out.
bool Simulated(const CtlCore* core) {
  // Either condition is enough; run start and run end then report success without reaching the
  // changer.
  return (ctl_status(core) & kStVerify) != 0 || core->estimating.load() != 0;
}

}  // namespace atc_hook_detail

CATC* atc_of(const CtlCore* core) { return core != nullptr ? core->atc : nullptr; }

int atc_hook_run_start(CtlCore* core) {
  if (atc_hook_detail::Simulated(core)) return 1;
  CATC* atc = atc_of(core);
  // A core without a changer answers 1, the same as a changer that agrees.
  return atc == nullptr || atc->OnRunStart(core) ? 1 : 0;
}

int atc_hook_run_end(CtlCore* core) {
  if (atc_hook_detail::Simulated(core)) return 1;
  CATC* atc = atc_of(core);
  return atc == nullptr || atc->OnRunEnd(core) ? 1 : 0;
}

// Not skipped for verify or estimate runs, unlike run start and run end, so the changer hears of
// the close in those cases too.
int atc_hook_close(CtlCore* core) {
  CATC* atc = atc_of(core);
  return atc == nullptr || atc->OnClose(core) ? 1 : 0;
}

int atc_hook_stop_text(CtlCore* core, char* text256) {
  CATC* atc = atc_of(core);
  return atc == nullptr || atc->GetStopText(core, text256) ? 1 : 0;
}

int atc_hook_reset(CtlCore* core, int value) {
  CATC* atc = atc_of(core);
  return atc == nullptr || atc->OnReset(core, value) ? 1 : 0;
}

int atc_hook_jog_begin(CtlCore* core) {
  CATC* atc = atc_of(core);
  return atc == nullptr || atc->OnJogBegin(core) ? 1 : 0;
}

void atc_hook_state_saved(CtlCore* core) {
  if (CATC* atc = atc_of(core)) atc->OnStateSaved(core);
}

int atc_hook_homed(CtlCore* core) {
  CATC* atc = atc_of(core);
  // No changer counts as homed, but the disabled-spindle status bit still turns the answer to 0,
  // even when the changer reports homed.
  const bool homed = atc == nullptr || atc->IsHomed(core);
  return homed && (ctl_status(core) & kStSpindleDisabled) == 0 ? 1 : 0;
}

int atc_hook_load_save(CtlCore* core, int save) {
  CATC* atc = atc_of(core);
  return atc == nullptr || atc->OnMachineLoadSave(core, save != 0) ? 1 : 0;
}

int atc_hook_program_start(CtlCore* core, int* result) {
  CATC* atc = atc_of(core);
  // The default is reversed here: without a changer the answer is 0 and *result stays untouched,
  // since 1 is kept for a changer whose OnProgramStart answered true.
  return atc != nullptr && atc->OnProgramStart(core, result) ? 1 : 0;
}

}  // namespace veld
