// The real controller's two start-up stages, its per-core context and the services its manager
// uses.

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/CTVXServices.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/SpindleTracker.h"
#include "VELDMARK/realctl/CtlRebuildConfig.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlConfig.h"
#include "VELDMARK/realctl/TvxCtlHandlers.h"
#include "VELDMARK/realctl/TvxCtlSequences.h"
#include "platform/sys/Files.h"

namespace veld {

namespace tvx_install {

// The core's state for the incident record of a halt.
class LayerServices : public CTVXServices {
 public:
  CoreIncidentState IncidentCoreState(CTVX& /*tvx*/) override {
    CoreIncidentState state;
    CtlCore* core = ctl_get_core();
    if (core == nullptr) return state;
    state.currentBlock = core->stopLine;
    state.movesBuffered = core->motionNodesOut.load();
    state.movesQueued = core->readyList.count;
    const CtlMotionNode* active = core->activeNode;
    state.currentMoveType = active != nullptr && active->block != nullptr ? active->block->type : 0;
    return state;
  }
  // The spindle classes the program installed (the tooling subsystem's).
  std::unique_ptr<CSpindle> CreateSpindle(SpindleClass cls, int argument, CTVX& owner) override;
};

std::atomic<CTVXServices*> g_services{nullptr};
std::atomic<TvxSpindleFactory> g_spindles{nullptr};

std::unique_ptr<CSpindle> LayerServices::CreateSpindle(SpindleClass cls, int argument, CTVX& owner) {
  const TvxSpindleFactory spindles = g_spindles.load();
  return spindles != nullptr ? spindles(cls, argument, owner) : nullptr;
}

TvxCtlConstants g_constants;
CtlDriverTable g_table{};

CTVXServices* Services() {
  static LayerServices own;
  CTVXServices* chosen = g_services.load();
  return chosen != nullptr ? chosen : &own;
}

// The questions the real controller asks the operator.
void RegisterStrings() {
  static const ResString kStrings[] = {
      {2233, "A rotary axis is connected, but the machine is set up for 3 axes.\nExit so that the rotary axis "
             "can be enabled in the setup program?"},
      {2234, "No rotary axis is connected, but the machine is set up for 4 axes.\nExit so that the rotary axis "
             "can be disabled in the setup program?"},
      {2240, "A probe is connected.\nDisable the spindle so that it cannot start while the probe is in it?"},
  };
  static const bool registered = (RegisterResStrings(kStrings), true);
  (void)registered;
}

bool InstallStep(CtlCore* core) { return tvx_ctl_install(core) != 0; }
bool FinishStep(CtlCore* core) { return tvx_ctl_start(core) != 0; }
void InstallSpindleReader(CtlCore*) { ctl_set_spindle_state_reader(&tvx_ctl_read_spindle_state); }

}  // namespace tvx_install

TvxCtlContext* tvx_ctl_context(CtlCore* core) {
  return core != nullptr && core->driver == &tvx_install::g_table ? static_cast<TvxCtlContext*>(core->controllerData)
                                                                  : nullptr;
}

CTVX* tvx_ctl_manager(CtlCore* core) {
  TvxCtlContext* context = tvx_ctl_context(core);
  return context != nullptr ? context->manager.get() : nullptr;
}

const TvxCtlConstants& tvx_ctl_constants() { return tvx_install::g_constants; }

void tvx_ctl_set_look_ahead(CtlCore* core, bool on) {
  if (core == nullptr) return;
  core->motionNodeLimit = on ? kTvxMotionNodeCapacity : 1;
  core->nodeLimit = on ? kTvxNodeLowMark : 1;
}

void tvx_ctl_set_services(CTVXServices* services) { tvx_install::g_services.store(services); }

void ctl_install_real_steps(TvxSpindleFactory spindles) {
  tvx_install::g_spindles.store(spindles);
  CtlInitSteps& steps = ctl_services().steps;
  steps.installReal = &tvx_install::InstallStep;
  steps.finishReal = &tvx_install::FinishStep;
  steps.installSpindleReader = &tvx_install::InstallSpindleReader;
  steps.reachLostController = &tvx_ctl_reach_lost_controller;
}

int tvx_ctl_install(CtlCore* core) {
  namespace fs = std::filesystem;
  tvx_install::RegisterStrings();
  tvx_ctl_fill_table(&tvx_install::g_table);
  core->driver = &tvx_install::g_table;
  core->controllerKind = kCtlKindReal;
  core->codeFileName = "VELD4K.COD";
  CMachineSettings& settings = GetMachineSettings();
  settings.SetMachineProfileName("VELD4K");
  const fs::path folder = settings.GetMachineDir();
  settings.SetMachineConfigFile((folder / "Veld4k.cfg").string().c_str());
  if (!ctl_rebuild_config("Veld4k.bmc")) {
    LogPrintf(LOG_ERROR, "The machine configuration could not be rebuilt");
    return 0;
  }
  const auto generated = vm::sys::FindNoCase(folder, "Veld4k.cfg");
  settings.SetMachineConfigFile(generated && fs::is_regular_file(*generated) ? generated->string().c_str() : nullptr);

  auto* context = new TvxCtlContext();
  context->manager = std::make_unique<CTVX>(tvx_install::Services());
  core->controllerData = context;
  if (context->manager->Init(1)) return 1;
  if (auto close = ctl_slot<kSlotClose>(core->driver)) close(core);
  return 0;
}

int tvx_ctl_start(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  CMachineSettings& settings = GetMachineSettings();
  settings.SetMachineSection(nullptr);
  if (settings.GetMachineInt("EnableSoftwareOverrides", 0) == 0) ctl_set_pending_flags(core, kPwOverridesOff, true);
  tvx_ctl_load_config(core, tvx);
  if (!tvx->Init(0)) return 0;

  TvxCtlConstants& k = tvx_install::g_constants;
  k.contourThreshold = settings.GetMachineReal("ContourThreshold", 20.0) * 0.0174532925199433;
  k.minExecTime = settings.GetMachineReal("MinExecTime(ms)", 4.0) / 60000.0;
  k.retractDistance = std::clamp(settings.GetMachineReal("OverloadRetractDist", 0.5), 0.001, 12.0);
  k.retractFeed = std::max(settings.GetMachineReal("OverloadRetractFeed", 50.0), 5.0);
  if (core->feeds.maxFeed > 0) k.retractFeed = std::min(k.retractFeed, core->feeds.maxFeed);

  if (core->axes) {
    for (int i = 0; i < std::min<int>(core->axisCount, 4); ++i) core->axes[i].positionChanged.store(1);
  }
  // Fresh copies of the default handler tables, so that hooks of an earlier start are gone.
  CtlInterpreterLink& link = *ctl_services().interpreter;
  core->handlers = std::make_unique<CtlHandlerTable>();
  core->expanders = std::make_unique<CtlExpandTable>();
  for (int type = 0; type < kNcBlockTypeCount; ++type) {
    (*core->handlers)[type] = link.DefaultHandler(type);
    (*core->expanders)[type] = link.DefaultExpander(type);
  }
  tvx_ctl_install_handlers(core);
  tvx_ctl_install_sequences(core);
  if (tvx->Spindle() != nullptr && tvx->Spindle()->UsesAxis() && core->spindleFlags == 0) core->spindleFlags = 7;
  tvx_ctl_set_look_ahead(core, true);
  tvx->SetBacklash(core->backlash);
  // The inputs are read once before the control reports itself started: a command taken at once
  // (the Home command right after the start) finds the machine's power and the outputs' permission
  // as the machine has them, not the empty input set of a manager that has not polled yet.
  tvx->PollStatus();
  // A call of the start that the controller answered too late (a loaded computer) left the calls
  // after it unanswered: the link is made again as the start makes it. A controller that still
  // does not answer stays lost, and the next Home or Run tries again and names its failure.
  if (!tvx->CompleteStart()) LogPrintf(LOG_ERROR, "The controller does not answer after the start");
  if (!tvx->StartServiceThread()) LogPrintf(LOG_ERROR, "The controller's service thread could not be started");
  core->capabilities.fetch_or(0x60C);
  ctl_set_status_flag(core, kStHomed, tvx->m_bCompTablesOn != 0);
  if (tvx->Spindle() != nullptr) tvx->Spindle()->InstallBlockHooks();
  return 1;
}

bool tvx_ctl_read_spindle_state(CtlCore* core, int* specialMode, int* speed) {
  if (specialMode) *specialMode = 0;
  if (speed) *speed = 0;
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return false;
  if (!tvx->IsOutputOn(0)) return true;
  if (tvx->Spindle() != nullptr && tvx->Spindle()->IsServoMode()) {
    if (specialMode) *specialMode = 1;
  } else if (speed) {
    *speed = tvx->IsOutputOn(8) ? -tvx->m_iSpindleSpeed : tvx->m_iSpindleSpeed;
  }
  return true;
}

}  // namespace veld
