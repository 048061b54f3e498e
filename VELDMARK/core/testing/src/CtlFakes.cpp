/*
 * Implements the doubles with which tests step the core without a machine. The driver slots are
 * free functions that reach the current FakeDriver through one global pointer, note what was
 * called there and answer from its fields. FakeInterpreter hands out blocks queued by the test and
 * can hold each back for a number of Produce calls. SteppingCore joins a driver and an interpreter
 * into a core with a node pool and takes the pool and the services down again. The core keeps
 * pointers to both, so they must outlive it.
 */
#include "VELDMARK/core/testing/CtlFakes.h"

#include <algorithm>

namespace veld::test {

namespace {

// The slots are plain functions that receive only the core, so the fake they report to has to be
// found through a global.
FakeDriver* g_driver = nullptr;

// Needs a living FakeDriver: the pointer is not checked, so a slot must not be called after the
// fake is gone.
FakeDriver& D() { return *g_driver; }

// The slot number is a template argument, so one body yields a separate function for each slot and
// needs no parameter to know which one was called.
template <int N>
int RecordOk(CtlCore*) {
  D().calls.push_back(N);
  return 1;
}

template <int N>
void RecordVoid(CtlCore*) {
  D().calls.push_back(N);
}

int SlotClose(CtlCore*) {
  D().calls.push_back(kSlotClose);
  return D().closeResult;
}
int SlotAxesMoving(CtlCore*, int mask) {
  D().calls.push_back(kSlotAxesMoving);
  // Answers only for the axes asked about: with moving = 5, mask 4 gives 4 and mask 2 gives 0.
  return D().moving & mask;
}
int SlotJogStart(CtlCore*, int, int) {
  D().calls.push_back(kSlotJogStart);
  return 1;
}
int SlotPos(CtlCore*, const double*) {
  D().calls.push_back(kSlotSetPositions);
  return 1;
}
int SlotFeedTo(CtlCore*, const double*, double*) {
  D().calls.push_back(kSlotFeedTo);
  return 1;
}
int SlotSetOutput(CtlCore* core, int bit, int on) {
  D().calls.push_back(kSlotSetOutput);
  D().outputs.emplace_back(bit, on);
  // Mirrors the output into the core's own bit set, so code that reads the states back sees the
  // change as well as the test's list.
  Bits512_Set(&core->outputStates, bit, on != 0);
  return 1;
}
void SlotPrepare(CtlCore*, CtlMotionNode*, CtlMotionNode* node) {
  D().calls.push_back(kSlotPrepareNode);
  // Adds flags and keeps those the node already has.
  node->flags |= D().prepareFlags;
}
int SlotPoll(CtlCore*) {
  D().calls.push_back(kSlotPoll);
  return D().pollResult;
}
int SlotPollActive(CtlCore*) {
  D().calls.push_back(kSlotPollActive);
  return D().pollActiveResult;
}
int SlotSend(CtlCore*, CtlMotionNode* node) {
  D().calls.push_back(kSlotSendNode);
  // A refused node is counted as a call but not listed in sent.
  if (D().sendResult) D().sent.push_back(node);
  return D().sendResult;
}
int SlotNodeInit(CtlCore*, CtlMotionNode*) {
  // Compares with the number of accepted calls, counted from 0. With nodeInitRefuseAt = 2 the
  // first two calls succeed and the third is refused; the counter then stands still, so further
  // calls are refused too until the test changes the field. The default -1 matches no count.
  if (D().nodeInitRefuseAt == D().nodeInits) return 0;
  ++D().nodeInits;
  return 1;
}
int SlotNodeFree(CtlCore*, CtlMotionNode*) {
  ++D().nodeFrees;
  return 1;
}
int SlotReset(CtlCore*, int) {
  D().calls.push_back(kSlotResetAfterError);
  return D().resetResult;
}
int SlotFeedOverrideOn(CtlCore*, int) {
  D().calls.push_back(kSlotFeedOverrideOn);
  return 1;
}
double SlotCaptured(CtlCore*, int) { return 0; }
int SlotDrain(CtlCore* core) {
  D().calls.push_back(kSlotDrainBeforePause);
  // With drainSetsBit at 0 the call still succeeds but the status bit is left as it was.
  if (D().drainSetsBit) core->statusWord.fetch_or(kStDrain);
  return 1;
}
int SlotHomedChanged(CtlCore*, int) {
  D().calls.push_back(kSlotHomedChanged);
  return 1;
}
int SlotIsHomed(CtlCore*) {
  D().calls.push_back(kSlotIsHomed);
  return D().homedResult;
}
// This slot and the periodic one answer 0, so they cannot use RecordOk, which answers 1.
int SlotStopCheck(CtlCore*) {
  D().calls.push_back(kSlotStopCheck);
  return 0;
}
int SlotPeriodic(CtlCore*) {
  D().calls.push_back(kSlotPeriodicCheck);
  return 0;
}

}  // namespace

// The newest fake becomes the current one. The table is filled here, and slots not set below keep
// the value that table{} gave them.
FakeDriver::FakeDriver() {
  g_driver = this;
  CtlDriverTable& t = table;
  ctl_set_slot<kSlotClose>(&t, &SlotClose);
  ctl_set_slot<kSlotUpdateStatus>(&t, &RecordOk<kSlotUpdateStatus>);
  ctl_set_slot<kSlotStop>(&t, &RecordOk<kSlotStop>);
  ctl_set_slot<kSlotHalt>(&t, &RecordOk<kSlotHalt>);
  ctl_set_slot<kSlotAmpsOn>(&t, &RecordOk<kSlotAmpsOn>);
  ctl_set_slot<kSlotAmpsOff>(&t, &RecordOk<kSlotAmpsOff>);
  ctl_set_slot<kSlotResetOutputs>(&t, &RecordOk<kSlotResetOutputs>);
  ctl_set_slot<kSlotAxesMoving>(&t, &SlotAxesMoving);
  ctl_set_slot<kSlotJogStart>(&t, &SlotJogStart);
  ctl_set_slot<kSlotUnitsChanged1>(&t, &RecordVoid<kSlotUnitsChanged1>);
  ctl_set_slot<kSlotUnitsChanged2>(&t, &RecordVoid<kSlotUnitsChanged2>);
  ctl_set_slot<kSlotJogStop>(&t, &RecordOk<kSlotJogStop>);
  ctl_set_slot<kSlotSetPositions>(&t, &SlotPos);
  ctl_set_slot<kSlotRapidTo>(&t, &SlotPos);
  ctl_set_slot<kSlotFeedTo>(&t, &SlotFeedTo);
  ctl_set_slot<kSlotReadInputs>(&t, &RecordOk<kSlotReadInputs>);
  ctl_set_slot<kSlotReadOutputs>(&t, &RecordOk<kSlotReadOutputs>);
  ctl_set_slot<kSlotSetOutput>(&t, &SlotSetOutput);
  ctl_set_slot<kSlotClearErrors>(&t, &RecordOk<kSlotClearErrors>);
  ctl_set_slot<kSlotReadLimits>(&t, &RecordOk<kSlotReadLimits>);
  ctl_set_slot<kSlotPrepareNode>(&t, &SlotPrepare);
  ctl_set_slot<kSlotPoll>(&t, &SlotPoll);
  ctl_set_slot<kSlotPollActive>(&t, &SlotPollActive);
  ctl_set_slot<kSlotSendNode>(&t, &SlotSend);
  ctl_set_slot<kSlotNodeInit>(&t, &SlotNodeInit);
  ctl_set_slot<kSlotNodeFree>(&t, &SlotNodeFree);
  ctl_set_slot<kSlotRunStart>(&t, &RecordOk<kSlotRunStart>);
  ctl_set_slot<kSlotRunEnd>(&t, &RecordOk<kSlotRunEnd>);
  ctl_set_slot<kSlotResetAfterError>(&t, &SlotReset);
  ctl_set_slot<kSlotPeriodicCheck>(&t, &SlotPeriodic);
  ctl_set_slot<kSlotBeginJog>(&t, &RecordOk<kSlotBeginJog>);
  ctl_set_slot<kSlotEndJog>(&t, &RecordOk<kSlotEndJog>);
  ctl_set_slot<kSlotStopCheck>(&t, &SlotStopCheck);
  ctl_set_slot<kSlotHaltAmpsOff>(&t, &RecordOk<kSlotHaltAmpsOff>);
  ctl_set_slot<kSlotFeedOverrideOn>(&t, &SlotFeedOverrideOn);
  ctl_set_slot<kSlotCapturedPos>(&t, &SlotCaptured);
  ctl_set_slot<kSlotDrainBeforePause>(&t, &SlotDrain);
  ctl_set_slot<kSlotHomedChanged>(&t, &SlotHomedChanged);
  ctl_set_slot<kSlotIsHomed>(&t, &SlotIsHomed);
}

FakeDriver::~FakeDriver() {
  // Only the current fake clears the pointer, so destroying an older one does not unhook a newer
  // one.
  if (g_driver == this) g_driver = nullptr;
}

int FakeDriver::Count(int slot) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), slot));
}

FakeDriver* CurrentFakeDriver() { return g_driver; }

// Gives blocks that were never handed out back to the pool. Those taken by NextBlock have left the
// queue and are the business of their node.
FakeInterpreter::~FakeInterpreter() {
  for (NcBlock* b : blocks) nc_block_free(b);
}

bool FakeInterpreter::Create(CtlCore* core) {
  ++creates;
  // The core gets the address of dummy as an opaque handle. The methods here work on the fake
  // itself and do not look through it.
  core->interpreter = Object();
  return true;
}

void FakeInterpreter::Destroy(CtlCore* core) {
  ++destroys;
  core->interpreter = nullptr;
}

int FakeInterpreter::Produce(NcInterpreter*) {
  ++produceCalls;
  ++producedSinceBlock;
  return 0;
}

// Differs from HasBlocks, which ignores the Produce count: with producesPerBlock = 2 a queued
// block shows there at once, but is ready here only after two Produce calls.
bool FakeInterpreter::Ready(NcInterpreter*) {
  return !blocks.empty() && producedSinceBlock >= producesPerBlock;
}

int FakeInterpreter::NextBlock(NcInterpreter*, CtlMotionNode* node) {
  // An empty queue gives 8 and leaves the node's block untouched.
  if (blocks.empty()) return 8;
  node->block = blocks.front();
  blocks.pop_front();
  // The next block has to earn its own Produce calls; surplus ones do not carry over.
  producedSinceBlock = 0;
  return 0;
}

bool FakeInterpreter::HasBlocks(NcInterpreter*) { return !blocks.empty(); }
bool FakeInterpreter::Ended(NcInterpreter*) { return ended; }
void FakeInterpreter::SetOptionalFlags(NcInterpreter*, uint32_t statusBits) {
  optionalFlags = statusBits;
}
CtlTypeHandler FakeInterpreter::DefaultHandler(int type) {
  // Types outside 0 to 76 have no entry in defaults and give null.
  return type >= 0 && type < 77 ? defaults[type] : nullptr;
}
bool FakeInterpreter::HasCustomCodes(NcInterpreter*) { return hasCustomCodes; }
int FakeInterpreter::LoadCustomCodes(NcInterpreter*, const char*) { return customCodResult; }

namespace {
// Stands behind the opaque CATC pointer. DeleteChanger casts back to this type before deleting, so
// it may only be given pointers made by CreatePlainChanger.
struct FakeAtcObject {
  int serial;
};
}  // namespace

CATC* FakeTooling::CreatePlainChanger() {
  ++made;
  return reinterpret_cast<CATC*>(new FakeAtcObject{made});
}

bool FakeTooling::Attach(CATC*, CtlCore*) {
  ++attached;
  return true;
}

void FakeTooling::DeleteChanger(CATC* atc) {
  ++deleted;
  delete reinterpret_cast<FakeAtcObject*>(atc);
}

SteppingCore::SteppingCore(FakeDriver& driver, FakeInterpreter& interp, int motionLimit,
                           int nodeLimit) {
  ctl_set_interpreter_link(&interp);
  core.driver = &driver.table;
  core.axisCount = 3;
  core.handlers = std::make_unique<CtlHandlerTable>();
  core.handlers->fill(nullptr);
  core.interpreter = interp.Object();
  core.motionNodeLimit = motionLimit;
  core.nodeLimit = nodeLimit;
  // Comes last, when the driver and both node limits are already in the core.
  ctl_node_pool_create(&core);
}

SteppingCore::~SteppingCore() {
  // Nodes go back while the pool and the driver table still exist; then the pool goes, and last
  // the services.
  ctl_release_all_nodes(&core);
  ctl_node_pool_destroy(&core);
  ctl_reset_services();
}

}  // namespace veld::test
