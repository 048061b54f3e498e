// The simulation control's driver table, its install and finishing steps.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "SimInternal.h"
#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/SpindleTracker.h"
#include "platform/sys/Files.h"

namespace veld {

namespace sim_detail {

// The simulation's own data behind the core; null after SimClose, so callers check it.
SimState* State(CtlCore* core) {
  return core != nullptr ? static_cast<SimState*>(core->controllerData) : nullptr;
}

}  // namespace sim_detail

namespace {

using namespace sim_detail;

constexpr int kVarNotSpecial = 1027;
constexpr int kMachineTypeKorvid = 5;

std::atomic<SimConfigRebuildFn> g_rebuild{nullptr};
std::atomic<int> g_machineType{0};

const ResString kSimStrings[] = {
    {2256, "Simulation Control\r\nAxes: 3\r\nATC: Disabled"},
    {8234, "Feedhold at Line "},
};

// The function-local static runs the registration once, however often this is called; both users
// of LoadResString here call it first.
void RegisterSimStrings() {
  static const bool registered = [] {
    RegisterResStrings(kSimStrings);
    return true;
  }();
  (void)registered;
}

// The table in force for type 0; filled afresh by every install, so that hooks chained into it
// by an earlier start are gone.
CtlDriverTable g_table{};

// Bits lie in 32-bit words: bit 37 is bit 5 of word 1. A bit outside 0 to 511 reads as off.
bool OutputBit(const Bits512& set, int bit) {
  return bit >= 0 && bit < 512 && ((set.w[bit >> 5] >> (bit & 31)) & 1u);
}

// Switches off every output flagged `Reset` through the core (slots 6 and 22).
void ResetOutputsThroughCore(CtlCore* core) {
  for (int bit = 0; bit < 512; ++bit) {
    if (OutputBit(core->resetOutputs, bit) && OutputBit(core->outputStates, bit)) {
      ctl_set_output(core, bit, false);
    }
  }
  core->outputsChanged.store(1);
}

// ---- Entries -----------------------------------------------------------------------------
int SimClose(CtlCore* core) {
  delete State(core);
  core->controllerData = nullptr;
  for (int a = 0; a < UsedAxes(core); ++a) core->axes[a].motion = nullptr;
  return 1;
}

// Motion stops first, then the reset outputs are cleared directly in outputStates, not through
// ctl_set_output as ResetOutputsThroughCore does.
int SimStop(CtlCore* core) {
  StopAllMotion(core);
  // A stop switches the reset outputs off even while a run holds the others.
  for (int bit = 0; bit < 512; ++bit) {
    if (OutputBit(core->resetOutputs, bit)) Bits512_Set(&core->outputStates, bit, false);
  }
  core->outputsChanged.store(1);
  return 1;
}

int SimHalt(CtlCore* core) {
  StopAllMotion(core);
  return 1;
}

int SimResetOutputs(CtlCore* core) {
  ResetOutputsThroughCore(core);
  return 1;
}

// While the clock is paused no axis counts as moving, though the moving flags stay set and the
// move can go on after a resume. The answer keeps the axis bits: axes 0 and 1 moving with mask 2
// gives 2.
int SimAxesMoving(CtlCore* core, int mask) {
  if (GetSimClock().Paused() || mask == 0) return 0;
  return AnyAxisMoving(core) & mask;
}

int SimJog(CtlCore* core, int axisMask, int directionMask) {
  return Jog(core, axisMask, directionMask);
}

int SimSetPositions(CtlCore* core, const double pos[4]) {
  for (int a = 0; a < UsedAxes(core); ++a) {
    core->axes[a].pos = pos[a];
    core->axes[a].positionChanged.store(1);
  }
  return 1;
}

int SimRapidTo(CtlCore* core, const double pos[4]) { return DirectMove(core, pos, nullptr); }

// The feed is copied first, so the caller's value is not changed; a null feed means the linear
// feed.
int SimFeedTo(CtlCore* core, const double pos[4], double* feed) {
  double value = feed != nullptr ? *feed : core->feeds.linearFeed;
  return DirectMove(core, pos, &value);
}

// Lends out the node DirectMove also uses, taking it from the pool on first need; the state keeps
// hold of it.
CtlMotionNode* SimTakeDirectNode(CtlCore* core) {
  SimState* state = State(core);
  if (state == nullptr) return nullptr;
  if (state->directNode == nullptr) state->directNode = ctl_node_pool_take();
  return state->directNode;
}

// Frees just the block the borrower attached. The node itself stays in the state for the next
// direct move.
int SimGiveDirectNode(CtlCore*, CtlMotionNode* node) {
  if (node != nullptr && node->block != nullptr) {
    nc_block_free(node->block);
    node->block = nullptr;
  }
  return 1;
}

// The bit is changed before the flag is raised, so a reader that sees the flag finds the new
// states.
int SimSetOutput(CtlCore* core, int bit, int on) {
  Bits512_Set(&core->outputStates, bit, on != 0);
  core->outputsChanged.store(1);
  return 1;
}

int SimClearErrors(CtlCore* core) {
  ResetOutputsThroughCore(core);
  return 1;
}

void SimPrepareNode(CtlCore*, CtlMotionNode*, CtlMotionNode*) {}

int SimPollActive(CtlCore* core) { return PollMoveEnd(core); }

int SimStartActive(CtlCore* core) { return StartNodeMotion(core, core->activeNode); }

int SimSendNode(CtlCore*, CtlMotionNode*) { return 1; }

// The record belongs to the node from here until SimNodeFree deletes it; PrepareMove and
// StartNodeMotion find it through driverData.
int SimNodeInit(CtlCore*, CtlMotionNode* node) {
  node->driverData = new NodeMotion();
  return 1;
}

int SimNodeFree(CtlCore*, CtlMotionNode* node) {
  delete static_cast<NodeMotion*>(node->driverData);
  node->driverData = nullptr;
  return 1;
}

// A run begins on a running clock, even when an earlier feedhold left it paused.
int SimRunStart(CtlCore* core) {
  // The block types dropped while the interpreter runs up to the start line.
  static const int kDropped[] = {3, 4, 5, 6, 7, 13, 21, 22, 25, 26, 32, 33, 34, 60, 75};
  if (core->interpreter != nullptr) {
    ctl_services().interpreter->SetStartLineDropTypes(core->interpreter, kDropped,
                                                      static_cast<int>(std::size(kDropped)));
  }
  GetSimClock().Resume();
  return 1;
}

// Serves the end of a run and the end of a pause, so a clock stopped by SimFeedhold goes on in
// both cases.
int SimResume(CtlCore*) {
  GetSimClock().Resume();
  return 1;
}

// There is no device error to describe, so the answer is 0 with an empty text, and the status code
// is set to the unknown error.
int SimErrorText(CtlCore* core, char* buffer) {
  ctl_set_status_code(core, kCtlUnknownError);
  if (buffer != nullptr) buffer[0] = '\0';
  return 0;
}

void SimVoid(CtlCore*) {}
void SimVoidNode(CtlCore*, CtlMotionNode*) {}

int SimIsHomed(CtlCore* core) { return (ctl_status(core) & kStHomed) ? 1 : 0; }

double SimCapturedPos(CtlCore* core, int axis) {
  return axis >= 0 && axis < UsedAxes(core) ? core->axes[axis].pos : 0.0;
}

int SimIntOk(CtlCore*, int) { return 1; }

// The core's built-in feedhold: a pause node at the head of the ready list.
void BuiltInFeedhold(CtlCore* core) {
  CtlMotionNode* node = ctl_node_pool_take();
  if (node == nullptr) return;
  node->flags = kNodePauseBefore;
  node->status = 0;
  for (uint8_t& b : node->scratch) b = 0;
  node->block = nullptr;
  node->handler = ctl_get_type_handler(core, kNcPause2);
  // The hold is marked active and the request answered before the node can be reached through the
  // list.
  core->statusWord.fetch_or(kStFeedholdActive);
  core->statusWord.fetch_and(~kStFeedholdRequest);
  ctl_node_list_push_front(&core->readyList, node);
}

// Works in two passes. Outside a paused feedhold it just queues the pause node; once
// kStFeedholdPaused is set it marks the hold active, freezes the clock if a feed or rapid block is
// under way, and waits with the line shown.
int SimFeedhold(CtlCore* core) {
  if (!(ctl_status(core) & kStFeedholdPaused)) {
    BuiltInFeedhold(core);
    return 1;
  }
  core->statusWord.fetch_or(kStFeedholdActive);
  core->statusWord.fetch_and(~kStFeedholdRequest);
  CtlMotionNode* active = core->activeNode;
  if (active != nullptr && active->block != nullptr &&
      (active->block->type == kNcFeedMove || active->block->type == kNcRapidMove)) {
    GetSimClock().Pause();
  }
  RegisterSimStrings();
  char text[64];
  std::snprintf(text, sizeof text, "%s%d", LoadResString(8234), core->stopLine + 1);
  ctl_wait_and_pause(core, text);
  return 1;
}

// The override is handed to the clock; the durations worked out by PrepareMove are not computed
// again.
void SimFeedOverride(CtlCore*, double factor) { GetSimClock().SetFeedOverride(factor); }

void SimJogOverride(CtlCore* core, double factor) {
  if (ctl_status(core) & kStJogMode) GetSimClock().SetJogOverride(factor);
}

void SimDetails(CtlCore* core) {
  (void)core;
  RegisterSimStrings();
  std::string text = LoadResString(2256);
  text += "\r\nDiag: ";
  text += GetSpindleTracker().DiagCode();
  ctl_services().shell->ShowControlDetails(text.c_str());
}

// The changer classes by their `ATCType` names.
const char* const kAtcTypes[] = {"4StationLPT",     "4Station",        "TableMount",
                                 "ManualDrawbar",   "20StationTurret", "12StationTurret",
                                 "XTSim",           "CustDualTable"};

// Matches the ATCType setting without regard to case and creates the changer under the listed
// spelling. A name not in the list leaves core->atc as it was and returns 0, yet ToolChangeHandler
// is still asked, with null, for the M6 handler.
int SimCreateAtc(CtlCore* core) {
  const std::string wanted = GetMachineSettings().GetMachineString("ATCType", "");
  CtlTooling& tooling = *ctl_services().tooling;
  CATC* made = nullptr;
  for (const char* name : kAtcTypes) {
    if (vm::sys::EqualsNoCase(wanted, name)) {
      made = tooling.CreateChanger(name);
      break;
    }
  }
  if (made != nullptr) core->atc = made;
  // The changer's M6 handling for a changer made, else the interpreter's own.
  if (CtlCustomCodeHandler handler = tooling.ToolChangeHandler(made)) {
    ctl_add_custom_code(core, 1, 9, handler);
  }
  return made != nullptr ? 1 : 0;
}

int SimVarRead(CtlCore*, const char**, double*) { return 0; }
int SimVarName(CtlCore*, const char**, char*) { return kVarNotSpecial; }
int SimVarWrite(CtlCore*, const char**, const char*) { return 0; }

// Starts from a fresh table, so a slot not set here keeps the default of CtlDriverTable. Several
// slots share one entry: both stops use SimStop, and switching the amplifiers off just halts the
// motion.
void FillTable(CtlDriverTable* t) {
  *t = CtlDriverTable{};
  ctl_set_slot<kSlotClose>(t, &SimClose);
  ctl_set_slot<kSlotUpdateStatus>(t, &StatusPoll);
  ctl_set_slot<kSlotStop>(t, &SimStop);
  ctl_set_slot<kSlotHalt>(t, &SimHalt);
  ctl_set_slot<kSlotAmpsOn>(t, &ctl_return_true);
  ctl_set_slot<kSlotAmpsOff>(t, &SimHalt);
  ctl_set_slot<kSlotResetOutputs>(t, &SimResetOutputs);
  ctl_set_slot<kSlotAxesMoving>(t, &SimAxesMoving);
  ctl_set_slot<kSlotJogStart>(t, &SimJog);
  ctl_set_slot<kSlotUnitsChanged1>(t, &SimVoid);
  ctl_set_slot<kSlotUnitsChanged2>(t, &SimVoid);
  ctl_set_slot<kSlotJogStop>(t, &ctl_return_true);
  ctl_set_slot<kSlotSetPositions>(t, &SimSetPositions);
  ctl_set_slot<kSlotRapidTo>(t, &SimRapidTo);
  ctl_set_slot<kSlotFeedTo>(t, &SimFeedTo);
  ctl_set_slot<kSlotTakeDirectNode>(t, &SimTakeDirectNode);
  ctl_set_slot<kSlotGiveDirectNode>(t, &SimGiveDirectNode);
  ctl_set_slot<kSlotSpare17>(t, &ctl_return_true);
  ctl_set_slot<kSlotStartNodeMotion>(t, &StartNodeMotion);
  ctl_set_slot<kSlotReadInputs>(t, &ctl_return_true);
  ctl_set_slot<kSlotReadOutputs>(t, &ctl_return_true);
  ctl_set_slot<kSlotSetOutput>(t, &SimSetOutput);
  ctl_set_slot<kSlotClearErrors>(t, &SimClearErrors);
  ctl_set_slot<kSlotReadLimits>(t, &ctl_return_true);
  ctl_set_slot<kSlotPrepareNode>(t, &SimPrepareNode);
  ctl_set_slot<kSlotPoll>(t, &ctl_return_true);
  ctl_set_slot<kSlotPollActive>(t, &SimPollActive);
  ctl_set_slot<kSlotStartActive>(t, &SimStartActive);
  ctl_set_slot<kSlotSendNode>(t, &SimSendNode);
  ctl_set_slot<kSlotNodeInit>(t, &SimNodeInit);
  ctl_set_slot<kSlotNodeFree>(t, &SimNodeFree);
  ctl_set_slot<kSlotRunStart>(t, &SimRunStart);
  ctl_set_slot<kSlotRunEnd>(t, &SimResume);
  ctl_set_slot<kSlotSpare33>(t, &ctl_return_true);
  ctl_set_slot<kSlotStop2>(t, &SimStop);
  ctl_set_slot<kSlotSpare35>(t, &ctl_return_true);
  ctl_set_slot<kSlotErrorText>(t, &SimErrorText);
  ctl_set_slot<kSlotSpare38>(t, &ctl_return_true);
  ctl_set_slot<kSlotStateSaved>(t, &SimVoid);
  ctl_set_slot<kSlotResetAfterError>(t, &SimIntOk);
  ctl_set_slot<kSlotPeriodicCheck>(t, &ctl_return_false);
  ctl_set_slot<kSlotBeginJog>(t, &ctl_return_true);
  ctl_set_slot<kSlotEndJog>(t, &ctl_return_true);
  ctl_set_slot<kSlotStopCheck>(t, &ctl_return_false);
  ctl_set_slot<kSlotHaltAmpsOff>(t, &SimHalt);
  ctl_set_slot<kSlotFeedOverrideOn>(t, &SimIntOk);
  ctl_set_slot<kSlotCapturedPos>(t, &SimCapturedPos);
  ctl_set_slot<kSlotDrainBeforePause>(t, &ctl_return_true);
  ctl_set_slot<kSlotHomedChanged>(t, &SimIntOk);
  ctl_set_slot<kSlotIsHomed>(t, &SimIsHomed);
  ctl_set_slot<kSlotSpare52>(t, &SimVoidNode);
  ctl_set_slot<kSlotPreStep>(t, &SimFeedhold);
  ctl_set_slot<kSlotFeedOverride>(t, &SimFeedOverride);
  ctl_set_slot<kSlotFinishPause>(t, &SimResume);
  ctl_set_slot<kSlotDetails>(t, &SimDetails);
  ctl_set_slot<kSlotCreateAtc>(t, &SimCreateAtc);
  ctl_set_slot<kSlotJogOverride>(t, &SimJogOverride);
  ctl_set_slot<kSlotVarRead>(t, &SimVarRead);
  ctl_set_slot<kSlotVarName>(t, &SimVarName);
  ctl_set_slot<kSlotVarWrite>(t, &SimVarWrite);
}

bool InstallStep(CtlCore* core) { return testctl_install(core); }
bool FinishStep(CtlCore* core) { return testctl_finish(core); }

}  // namespace

void testctl_set_config_rebuild(SimConfigRebuildFn fn) { g_rebuild.store(fn); }
void testctl_set_machine_type(int type) { g_machineType.store(type); }

void ctl_install_simulation_steps() {
  CtlInitSteps& steps = ctl_services().steps;
  steps.installSimulation = &InstallStep;
  steps.finishSimulation = &FinishStep;
}

// Fills the table, selects the settings profile and lets the rebuild callback make the
// configuration. The table is one for the whole process, so a second core would share it. False is
// returned just when the callback fails.
bool testctl_install(CtlCore* core) {
  FillTable(&g_table);
  core->driver = &g_table;
  core->controllerKind = kCtlKindSimulation;
  core->codeFileName = "testctl.cod";
  CMachineSettings& settings = GetMachineSettings();
  settings.SetMachineProfileName("TestCtl");
  // Type 5 selects the Korvid files; any other type, the initial 0 included, selects the Veld4k
  // ones.
  const bool korvid = g_machineType.load() == kMachineTypeKorvid;
  const std::string folder = settings.GetMachineDir();
  // The machine's own file is in force during the rebuild; the steps below replace it, so the
  // order matters.
  settings.SetMachineConfigFile((folder + (korvid ? "Korvid.cfg" : "Veld4k.cfg")).c_str());
  if (SimConfigRebuildFn rebuild = g_rebuild.load()) {
    if (!rebuild(core, korvid ? "Korvid.bmc" : "Veld4k.bmc")) {
      LogPrintf(LOG_ERROR, "The machine configuration could not be rebuilt");
      return false;
    }
  }
  // A TestCtl.cfg in the machine folder becomes the configuration file; a directory of that name
  // does not count. Without one the setting is cleared with null.
  auto config = vm::sys::FindNoCase(folder, "TestCtl.cfg");
  if (config && std::filesystem::is_regular_file(*config)) {
    settings.SetMachineConfigFile(config->string().c_str());
  } else {
    settings.SetMachineConfigFile(nullptr);
  }
  return true;
}

// Has to come after the axes have been loaded: UsedAxes is 0 until then, and the axes would get no
// motion records.
bool testctl_finish(CtlCore* core) {
  auto* state = new SimState();
  core->controllerData = state;
  for (int a = 0; a < UsedAxes(core); ++a) {
    // Points into the state just made; SimClose clears the pointer when the state goes.
    core->axes[a].motion = &state->axes[a];
    core->axes[a].moving = 0;
    core->axes[a].positionChanged.store(1);
  }
  CtlInterpreterLink& link = *ctl_services().interpreter;
  core->handlers = std::make_unique<CtlHandlerTable>();
  core->rigidTap = nullptr;  // the simulation cannot tap
  core->spindleAngle = nullptr;
  core->expanders = std::make_unique<CtlExpandTable>();
  // Defaults for all block types come first and the simulation's own handlers after; the other way
  // round the defaults would overwrite them.
  for (int type = 0; type < kNcBlockTypeCount; ++type) {
    (*core->handlers)[type] = link.DefaultHandler(type);
    (*core->expanders)[type] = link.DefaultExpander(type);
  }
  (*core->handlers)[kNcFeedMove] = &MotionHandler;
  (*core->handlers)[kNcRapidMove] = &MotionHandler;
  (*core->handlers)[kNcOutputOn] = &OutputHandler;
  (*core->handlers)[kNcOutputOff] = &OutputHandler;
  (*core->handlers)[kNcSpindle] = &SpindleHandler;
  core->nodeLimit = 1;
  GetSimClock().Start();
  ctl_set_pending_flags(core, kPwInterpDone, false);
  ctl_set_pending_flags(core, kPw200 | kPw400, true);
  return true;
}

}  // namespace veld
