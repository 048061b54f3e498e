// The verify driver table and its substitution for the length of a verify run or an estimate.
#include "VELDMARK/core/CtlVerify.h"

#include <memory>
#include <mutex>

#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/NcBlock.h"

namespace veld {

namespace verify_detail {

// What the substitution replaced; one at a time in the process.
struct Substitution {
  // The table in force before the substitution, put back by RestoreControlDriver.
  CtlDriverTable* driver = nullptr;
  std::unique_ptr<CtlHandlerTable> handlers;  // the core's own, kept while the copy is in force
  std::unique_ptr<CtlExpandTable> expanders;
  // False for an estimate, which keeps the core's own tables; moving the empty pointers above back
  // into the core would then lose them.
  bool swappedTables = false;
  int32_t nodeLimit = 0;
};

// The machine state a verify run changes; saved by its run start, put back by its run end.
struct SavedState {
  // Set by VerifyRunStart and cleared by VerifyRunEnd, so a run end without a matching start does
  // not write stale values into the core.
  bool saved = false;
  uint8_t axisCount = 0;
  uint32_t capabilities = 0;
  uint8_t ioCapabilities = 0;
  int32_t motionNodeLimit = 0;
  int32_t currentTool = 0;
  double totalOffset[4] = {};
  uint32_t statusWord = 0;
  double g92Offset[4] = {};
  double spindleSpeed = 0;
  int32_t nodeLimit = 0;
  int32_t currentCoordSys = 0;
  // The axis positions: the verify moves the position displays along its path, and on the
  // simulation control the axis records are the machine itself.
  double axisPos[4] = {};
  // The verify table's own entries that an estimate replaces.
  CtlAnyFn entry1 = nullptr;
  CtlAnyFn entry21 = nullptr;
  CtlAnyFn entry22 = nullptr;
  // Keeps a second start from saving the estimate's entries as if they were the verify table's
  // own.
  bool entriesReplaced = false;
};

// Guards the substitution record and the saved state. It is not recursive, so the functions that
// take it must not call one another while holding it.
std::mutex g_lock;
// Non-null exactly while a substitution is in force.
std::unique_ptr<Substitution> g_substitution;
SavedState g_saved;
CtlDriverTable g_verifyTable{};

// The set is held in 32-bit words: bit 70 is bit 6 of word 2. A bit outside 0 to 511 reads as off.
bool OutputOn(const Bits512& set, int bit) {
  return bit >= 0 && bit < 512 && ((set.w[bit >> 5] >> (bit & 31)) & 1u);
}

// Switches off just the outputs named in resetOutputs; the others keep their state. Only the
// core's record of the outputs changes, and no driver is called.
void ResetOutputsOff(CtlCore* core) {
  for (int bit = 0; bit < 512; ++bit) {
    if (OutputOn(core->resetOutputs, bit)) Bits512_Set(&core->outputStates, bit, false);
  }
}

// ---- Entries -------------------------------------------------------------------------------
int VerifyResetOutputs(CtlCore* core) {
  ResetOutputsOff(core);
  return 1;
}

int VerifyClearErrors(CtlCore* core) {
  ResetOutputsOff(core);
  core->outputsChanged.store(1);
  return 1;
}

// Answers 0 for every axis, since no axis moves in a verify.
int VerifyNoAxisMoves(CtlCore*, int) { return 0; }
void VerifyVoid(CtlCore*) {}
void VerifyPrepareNode(CtlCore*, CtlMotionNode*, CtlMotionNode*) {}
void VerifyVoidNode(CtlCore*, CtlMotionNode*) {}
int VerifyPositions(CtlCore*, const double*) { return 1; }
int VerifyNode(CtlCore*, CtlMotionNode*) { return 1; }
int VerifyTwoInts(CtlCore*, int, int) { return 1; }
int VerifyIntOk(CtlCore*, int) { return 1; }

// A bit out of range changes no output, yet the call still succeeds and marks the outputs as
// changed.
int VerifySetOutput(CtlCore* core, int bit, int on) {
  if (bit >= 0 && bit < 512) Bits512_Set(&core->outputStates, bit, on != 0);
  core->outputsChanged.store(1);
  return 1;
}

// Returning 0 tells FinalText that the buffer holds no text. It then reads the status code again,
// finds the one set here and shows the text for that code.
int VerifyErrorText(CtlCore* core, char* buffer) {
  ctl_set_status_code(core, kCtlUnknownError);
  if (buffer != nullptr) buffer[0] = '\0';
  return 0;
}

int VerifySpindleSpeed(CtlCore*, double) { return 1; }

// Gives the axis position as last recorded in the core. An axis at or beyond axisCount, or a core
// without axis records, gives 0.0; with the count cut to 3 for a verify, that includes axis 3.
double VerifyCapturedPos(CtlCore* core, int axis) {
  return axis >= 0 && axis < core->axisCount && core->axes ? core->axes[axis].pos : 0.0;
}

int VerifyIsHomed(CtlCore* core) { return (ctl_status(core) & kStHomed) ? 1 : 0; }

int VerifyRunStart(CtlCore* core);
int VerifyRunEnd(CtlCore* core);

// Starts from an empty table, so a slot not set here stays null and callers have to test for that,
// as ctl_end_run does.
void FillVerifyTable(CtlDriverTable* t) {
  *t = CtlDriverTable{};
  ctl_set_slot<kSlotUpdateStatus>(t, &ctl_return_true);
  ctl_set_slot<kSlotStop>(t, &VerifyResetOutputs);
  ctl_set_slot<kSlotHalt>(t, &ctl_return_true);
  ctl_set_slot<kSlotAmpsOn>(t, &ctl_return_true);
  ctl_set_slot<kSlotAmpsOff>(t, &ctl_return_true);
  ctl_set_slot<kSlotResetOutputs>(t, &VerifyResetOutputs);
  ctl_set_slot<kSlotAxesMoving>(t, &VerifyNoAxisMoves);
  ctl_set_slot<kSlotUnitsChanged1>(t, &VerifyVoid);
  ctl_set_slot<kSlotUnitsChanged2>(t, &VerifyVoid);
  ctl_set_slot<kSlotSetPositions>(t, &VerifyPositions);
  ctl_set_slot<kSlotSpare17>(t, &ctl_return_true);
  ctl_set_slot<kSlotStartNodeMotion>(t, &VerifyNode);
  ctl_set_slot<kSlotReadInputs>(t, &ctl_return_true);
  ctl_set_slot<kSlotReadOutputs>(t, &ctl_return_true);
  ctl_set_slot<kSlotSetOutput>(t, &VerifySetOutput);
  ctl_set_slot<kSlotClearErrors>(t, &VerifyClearErrors);
  ctl_set_slot<kSlotReadLimits>(t, &ctl_return_true);
  ctl_set_slot<kSlotPrepareNode>(t, &VerifyPrepareNode);
  ctl_set_slot<kSlotPoll>(t, &ctl_return_true);
  ctl_set_slot<kSlotPollActive>(t, &ctl_return_true);
  ctl_set_slot<kSlotStartActive>(t, &ctl_return_true);
  ctl_set_slot<kSlotSendNode>(t, &VerifyNode);
  ctl_set_slot<kSlotNodeInit>(t, &VerifyNode);
  ctl_set_slot<kSlotNodeFree>(t, &VerifyNode);
  // These two entries bracket the run: ctl_run_prepare calls the first after the substitution, and
  // ctl_end_run calls the second before RestoreControlDriver takes the table away.
  ctl_set_slot<kSlotRunStart>(t, &VerifyRunStart);
  ctl_set_slot<kSlotRunEnd>(t, &VerifyRunEnd);
  ctl_set_slot<kSlotErrorText>(t, &VerifyErrorText);
  ctl_set_slot<kSlotSpindleSpeed>(t, &VerifySpindleSpeed);
  ctl_set_slot<kSlotSpare38>(t, &ctl_return_true);
  ctl_set_slot<kSlotResetAfterError>(t, &VerifyIntOk);
  ctl_set_slot<kSlotPeriodicCheck>(t, &ctl_return_false);
  ctl_set_slot<kSlotStopCheck>(t, &ctl_return_false);
  ctl_set_slot<kSlotHaltAmpsOff>(t, &ctl_return_true);
  ctl_set_slot<kSlotFeedOverrideOn>(t, &VerifyIntOk);
  ctl_set_slot<kSlotCapturedPos>(t, &VerifyCapturedPos);
  ctl_set_slot<kSlotDrainBeforePause>(t, &ctl_return_true);
  ctl_set_slot<kSlotHomedChanged>(t, &VerifyIntOk);
  ctl_set_slot<kSlotIsHomed>(t, &VerifyIsHomed);
  ctl_set_slot<kSlotSpare52>(t, &VerifyVoidNode);
}

// An estimate polls nothing and switches no output.
int EstimateSetOutput(CtlCore*, int, int) { return 1; }

// Runs with the substitution already in force, so the nodeLimit saved here is the 1 that
// ctl_substitute_driver set. The machine's own limit is in the Substitution record and comes back
// with RestoreControlDriver.
int VerifyRunStart(CtlCore* core) {
  std::lock_guard<std::mutex> hold(g_lock);
  SavedState& s = g_saved;
  s.saved = true;
  s.axisCount = core->axisCount;
  s.capabilities = core->capabilities.load();
  s.ioCapabilities = core->ioCapabilities;
  s.motionNodeLimit = core->motionNodeLimit;
  s.currentTool = core->currentTool;
  for (int i = 0; i < 4; ++i) {
    s.totalOffset[i] = core->totalOffset[i];
    s.g92Offset[i] = core->g92Offset[i];
  }
  // Must come before kStSoftLimits is cleared below, or the run end would put back a word without
  // that bit.
  s.statusWord = ctl_status(core);
  s.spindleSpeed = core->spindleSpeed;
  s.nodeLimit = core->nodeLimit;
  s.currentCoordSys = core->currentCoordSys;
  for (int a = 0; a < 4; ++a) s.axisPos[a] = core->axes != nullptr && a < core->axisCount ? core->axes[a].pos : 0.0;
  core->statusWord.fetch_and(~kStSoftLimits);
  // The fourth axis is not verified.
  if (core->axisCount > 3) core->axisCount = 3;
  // The estimate's entries go into the shared verify table itself, so they have to be taken out
  // again at the run end or the next verify would use them.
  if (core->estimating.load() != 0 && !s.entriesReplaced) {
    s.entry1 = g_verifyTable.slots[kSlotUpdateStatus];
    s.entry21 = g_verifyTable.slots[kSlotSetOutput];
    s.entry22 = g_verifyTable.slots[kSlotClearErrors];
    ctl_set_slot<kSlotUpdateStatus>(&g_verifyTable, &ctl_return_true);
    ctl_set_slot<kSlotSetOutput>(&g_verifyTable, &EstimateSetOutput);
    ctl_set_slot<kSlotClearErrors>(&g_verifyTable, &ctl_return_true);
    s.entriesReplaced = true;
  }
  return 1;
}

int VerifyRunEnd(CtlCore* core) {
  std::lock_guard<std::mutex> hold(g_lock);
  SavedState& s = g_saved;
  if (s.saved) {
    // The axis count goes back first because the position loop below is bounded by it; with the
    // count still at 3 the fourth axis would not be restored.
    core->axisCount = s.axisCount;
    core->capabilities.store(s.capabilities);
    core->ioCapabilities = s.ioCapabilities;
    core->motionNodeLimit = s.motionNodeLimit;
    core->currentTool = s.currentTool;
    for (int i = 0; i < 4; ++i) {
      core->totalOffset[i] = s.totalOffset[i];
      core->g92Offset[i] = s.g92Offset[i];
    }
    // The whole word is replaced, so status changes made during the run are undone, including the
    // running bit, which is set only after the save.
    core->statusWord.store(s.statusWord);
    ctl_wake_run(core);
    core->spindleSpeed = s.spindleSpeed;
    core->nodeLimit = s.nodeLimit;
    core->currentCoordSys = s.currentCoordSys;
    if (core->axes != nullptr) {
      // Each position and its changed mark are written under the poll lock, so another holder of
      // that lock sees the axes either all old or all restored.
      vm::sys::ScopedLock poll(core->pollLock);
      for (int a = 0; a < core->axisCount && a < 4; ++a) {
        core->axes[a].pos = s.axisPos[a];
        core->axes[a].positionChanged.store(1);
      }
    }
    s.saved = false;
  }
  // Tested apart from the saved flag, so the verify table gets its own entries back even if there
  // is no state to restore.
  if (s.entriesReplaced) {
    g_verifyTable.slots[kSlotUpdateStatus] = s.entry1;
    g_verifyTable.slots[kSlotSetOutput] = s.entry21;
    g_verifyTable.slots[kSlotClearErrors] = s.entry22;
    s.entriesReplaced = false;
  }
  return 1;
}

// A handler of the verify copy: does nothing and succeeds in every phase.
int CompleteAtOnce(void*, void*, int) { return 1; }

}  // namespace verify_detail

using namespace verify_detail;

// The static initialiser fills the table on the first call only. Filling it again later would wipe
// out the entries an estimate has put in.
CtlDriverTable* ctl_verify_table() {
  static const bool filled = [] {
    FillVerifyTable(&g_verifyTable);
    return true;
  }();
  (void)filled;
  return &g_verifyTable;
}

bool ctl_driver_substituted() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_substitution != nullptr;
}

// Refuses a null core, and also a second substitution, which would record the verify table as the
// machine's own driver. Nothing in the core is changed on refusal.
bool ctl_substitute_driver(CtlCore* core) {
  CtlDriverTable* verify = ctl_verify_table();
  std::lock_guard<std::mutex> hold(g_lock);
  if (core == nullptr || g_substitution != nullptr) return false;
  auto record = std::make_unique<Substitution>();
  record->driver = core->driver;
  // A verify gets fresh tables built from the interpreter's defaults, with the moves, dwells and
  // tool blocks completing at once. An estimate keeps the core's handlers and expanders and
  // changes only the driver and the node limit here.
  if (core->estimating.load() == 0) {
    auto handlers = std::make_unique<CtlHandlerTable>();
    auto expanders = std::make_unique<CtlExpandTable>();
    CtlInterpreterLink& link = *ctl_services().interpreter;
    for (int type = 0; type < kNcBlockTypeCount; ++type) {
      (*handlers)[type] = link.DefaultHandler(type);
      (*expanders)[type] = link.DefaultExpander(type);
    }
    // A verify runs as fast as the interpreter produces: a dwell waits for nothing either.
    for (int type : {kNcFeedMove, kNcRapidMove, kNcDwell, kNcToolLength1, kNcToolLength2, kNcToolNumber}) {
      (*handlers)[type] = &CompleteAtOnce;
    }
    // The core's tables are moved rather than copied, so handlers set on them before the run
    // return unchanged afterwards.
    record->handlers = std::move(core->handlers);
    record->expanders = std::move(core->expanders);
    core->handlers = std::move(handlers);
    core->expanders = std::move(expanders);
    record->swappedTables = true;
  }
  record->nodeLimit = core->nodeLimit;
  core->interlocks.fetch_and(~0x3u);
  core->nodeLimit = 1;
  core->driver = verify;
  g_substitution = std::move(record);
  return true;
}

// Returns 1 even when nothing is substituted, so failure paths and the run end may call it without
// checking first.
int RestoreControlDriver(CtlCore* core) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (core == nullptr || g_substitution == nullptr) return 1;
  Substitution& record = *g_substitution;
  core->driver = record.driver;
  if (record.swappedTables) {
    core->handlers = std::move(record.handlers);
    core->expanders = std::move(record.expanders);
  }
  core->nodeLimit = record.nodeLimit;
  // Destroys the object that the reference above names, so everything needed from the record must
  // be read before this.
  g_substitution.reset();
  return 1;
}

}  // namespace veld
