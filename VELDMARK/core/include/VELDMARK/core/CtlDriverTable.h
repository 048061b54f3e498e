#pragma once
// The controller driver table: the 78 operations through which the machine-control core drives a
// controller (the simulation control, the real controller, or the verify substitute). The table is
// an array of function pointers so that a hook can replace one entry at run time and keep the
// previous one to call: read and write entries through ctl_slot / ctl_set_slot, which give each
// entry its own function type.
//
// Every operation takes the core first; results are 32-bit integers, non-zero meaning success,
// "accept" or "done" unless noted. Positions are arrays of four doubles, axis sets bit masks.

#include <cstdint>

struct Bits512;

namespace veld {

struct CtlCore;
struct CtlMotionNode;

inline constexpr int kCtlSlotCount = 78;

enum CtlSlot : int {
  kSlotClose = 0,             // close the controller (result of ctl_free)
  kSlotUpdateStatus = 1,      // status poll: read positions into the axis records
  kSlotStop = 2,              // stop motion
  kSlotHalt = 3,              // feedhold stop of motion
  kSlotAmpsOn = 4,
  kSlotAmpsOff = 5,
  kSlotResetOutputs = 6,      // end-of-run output reset
  kSlotAxesMoving = 7,        // (axis mask) -> mask of moving axes
  kSlotJogStart = 8,          // (axis mask, direction mask: bit set = negative)
  kSlotUnitsChanged1 = 9,     // void
  kSlotUnitsChanged2 = 10,    // void
  kSlotJogStop = 11,
  kSlotSetPositions = 12,     // (four doubles)
  kSlotRapidTo = 13,          // (four doubles)
  kSlotFeedTo = 14,           // (four doubles, feed by pointer)
  kSlotTakeDirectNode = 15,   // -> node
  kSlotGiveDirectNode = 16,   // (node)
  kSlotSpare17 = 17,
  kSlotStartNodeMotion = 18,  // (node)
  kSlotReadInputs = 19,
  kSlotReadOutputs = 20,
  kSlotSetOutput = 21,        // (controller bit, on)
  kSlotClearErrors = 22,
  kSlotReadLimits = 23,
  kSlotPrepareNode = 24,      // (previous node, node), void
  kSlotPoll = 25,             // read status and errors
  kSlotPollActive = 26,       // -> non-zero when the active node is done
  kSlotStartActive = 27,
  kSlotSendNode = 28,         // (node)
  kSlotNodeInit = 29,         // (node): set up the node's driver data
  kSlotNodeFree = 30,         // (node): free it
  kSlotRunStart = 31,         // 0 aborts the start
  kSlotRunEnd = 32,
  kSlotSpare33 = 33,
  kSlotStop2 = 34,
  kSlotSpare35 = 35,
  kSlotErrorText = 36,        // (buffer of 256 bytes) -> non-zero when a text was written
  kSlotSpindleSpeed = 37,     // (speed)
  kSlotSpare38 = 38,
  kSlotSpare39 = 39,
  kSlotStateSaved = 40,       // void
  kSlotResetAfterError = 41,  // (1)
  kSlotPeriodicCheck = 42,    // -> non-zero: the controller needs a reset
  kSlotBeginJog = 43,
  kSlotEndJog = 44,
  kSlotStopCheck = 45,        // -> non-zero: the current status code does not stop the run
  kSlotHaltAmpsOff = 46,
  kSlotFeedOverrideOn = 47,   // (on)
  kSlotCapturedPos = 48,      // (axis) -> double
  kSlotDrainBeforePause = 49,
  kSlotHomedChanged = 50,     // (homed)
  kSlotIsHomed = 51,
  kSlotSpare52 = 52,          // (node), void
  kSlotSpindleAvailable = 53,
  kSlotValueQuery = 54,       // (int*) -> int
  kSlotPreStep = 55,          // feedhold pre-step
  kSlotBacklash = 56,         // (four distances, feed), void
  kSlotStatusBits = 57,       // (bits, on) -> accept
  kSlotStatusWord = 58,       // (word) -> accept
  kSlotFeedOverride = 59,     // (factor), void
  kSlotSpindleOverride = 60,  // (factor), void
  kSlotStateLoadSave = 61,    // (save?)
  kSlotFinishPause = 62,
  kSlotApplyOutputs = 63,     // (512-bit set)
  kSlotDetails = 64,          // void
  kSlotAuxFlags = 65,         // (bits, on) -> accept
  kSlotSpare66 = 66,
  kSlotCreateAtc = 67,        // -> non-zero when it stored a changer in the core
  kSlotSpindleMode = 68,      // (mode) -> accept
  kSlotReference = 69,        // reference run of the spindle or changer
  kSlotSpindleCommand = 70,   // (int) -> int
  kSlotSpindleOrient = 71,    // (angle, rate) -> int
  kSlotOutputAllowed = 72,    // (output, allowed) -> allowed
  kSlotSpindleDialog = 73,    // -> int
  kSlotJogOverride = 74,      // (factor), void
  kSlotVarRead = 75,          // (text cursor at the name, out value) -> handled
  kSlotVarName = 76,          // (text cursor, out text) -> 0, 1027 not special, 1061 bad index
  kSlotVarWrite = 77,         // (text cursor at the name, value text) -> 0 or an error code
};

// Function types of the entries.
using CtlOpFn = int (*)(CtlCore* core);
using CtlVoidFn = void (*)(CtlCore* core);
using CtlIntArgFn = int (*)(CtlCore* core, int value);
using CtlTwoIntFn = int (*)(CtlCore* core, int a, int b);
using CtlPosFn = int (*)(CtlCore* core, const double pos[4]);
using CtlFeedToFn = int (*)(CtlCore* core, const double pos[4], double* feed);
using CtlTakeNodeFn = CtlMotionNode* (*)(CtlCore* core);
using CtlNodeFn = int (*)(CtlCore* core, CtlMotionNode* node);
using CtlVoidNodeFn = void (*)(CtlCore* core, CtlMotionNode* node);
using CtlPrepareNodeFn = void (*)(CtlCore* core, CtlMotionNode* previous, CtlMotionNode* node);
using CtlTextFn = int (*)(CtlCore* core, char* buffer256);
using CtlDoubleFn = int (*)(CtlCore* core, double value);
using CtlVoidDoubleFn = void (*)(CtlCore* core, double value);
using CtlAxisPosFn = double (*)(CtlCore* core, int axis);
using CtlIntPtrFn = int (*)(CtlCore* core, int* value);
using CtlBacklashFn = void (*)(CtlCore* core, const double distances[4], double feed);
using CtlBitsFn = int (*)(CtlCore* core, uint32_t bits, int on);
using CtlWordFn = int (*)(CtlCore* core, uint32_t word);
using CtlOutputSetFn = int (*)(CtlCore* core, const Bits512* outputs);
using CtlOrientFn = int (*)(CtlCore* core, double angle, double rate);
using CtlVarReadFn = int (*)(CtlCore* core, const char** cursor, double* value);
using CtlVarNameFn = int (*)(CtlCore* core, const char** cursor, char* text256);
using CtlVarWriteFn = int (*)(CtlCore* core, const char** cursor, const char* valueText);

template <int N>
struct CtlSlotType {
  using type = CtlOpFn;  // every entry not listed below: (core) -> ok
};
#define VELD_CTL_SLOT_TYPE(n, T) \
  template <>                    \
  struct CtlSlotType<n> {        \
    using type = T;              \
  };
VELD_CTL_SLOT_TYPE(kSlotAxesMoving, CtlIntArgFn)
VELD_CTL_SLOT_TYPE(kSlotJogStart, CtlTwoIntFn)
VELD_CTL_SLOT_TYPE(kSlotUnitsChanged1, CtlVoidFn)
VELD_CTL_SLOT_TYPE(kSlotUnitsChanged2, CtlVoidFn)
VELD_CTL_SLOT_TYPE(kSlotSetPositions, CtlPosFn)
VELD_CTL_SLOT_TYPE(kSlotRapidTo, CtlPosFn)
VELD_CTL_SLOT_TYPE(kSlotFeedTo, CtlFeedToFn)
VELD_CTL_SLOT_TYPE(kSlotTakeDirectNode, CtlTakeNodeFn)
VELD_CTL_SLOT_TYPE(kSlotGiveDirectNode, CtlNodeFn)
VELD_CTL_SLOT_TYPE(kSlotStartNodeMotion, CtlNodeFn)
VELD_CTL_SLOT_TYPE(kSlotSetOutput, CtlTwoIntFn)
VELD_CTL_SLOT_TYPE(kSlotPrepareNode, CtlPrepareNodeFn)
VELD_CTL_SLOT_TYPE(kSlotSendNode, CtlNodeFn)
VELD_CTL_SLOT_TYPE(kSlotNodeInit, CtlNodeFn)
VELD_CTL_SLOT_TYPE(kSlotNodeFree, CtlNodeFn)
VELD_CTL_SLOT_TYPE(kSlotErrorText, CtlTextFn)
VELD_CTL_SLOT_TYPE(kSlotSpindleSpeed, CtlDoubleFn)
VELD_CTL_SLOT_TYPE(kSlotStateSaved, CtlVoidFn)
VELD_CTL_SLOT_TYPE(kSlotResetAfterError, CtlIntArgFn)
VELD_CTL_SLOT_TYPE(kSlotFeedOverrideOn, CtlIntArgFn)
VELD_CTL_SLOT_TYPE(kSlotCapturedPos, CtlAxisPosFn)
VELD_CTL_SLOT_TYPE(kSlotHomedChanged, CtlIntArgFn)
VELD_CTL_SLOT_TYPE(kSlotSpare52, CtlVoidNodeFn)
VELD_CTL_SLOT_TYPE(kSlotValueQuery, CtlIntPtrFn)
VELD_CTL_SLOT_TYPE(kSlotBacklash, CtlBacklashFn)
VELD_CTL_SLOT_TYPE(kSlotStatusBits, CtlBitsFn)
VELD_CTL_SLOT_TYPE(kSlotStatusWord, CtlWordFn)
VELD_CTL_SLOT_TYPE(kSlotFeedOverride, CtlVoidDoubleFn)
VELD_CTL_SLOT_TYPE(kSlotSpindleOverride, CtlVoidDoubleFn)
VELD_CTL_SLOT_TYPE(kSlotStateLoadSave, CtlIntArgFn)
VELD_CTL_SLOT_TYPE(kSlotApplyOutputs, CtlOutputSetFn)
VELD_CTL_SLOT_TYPE(kSlotDetails, CtlVoidFn)
VELD_CTL_SLOT_TYPE(kSlotAuxFlags, CtlBitsFn)
VELD_CTL_SLOT_TYPE(kSlotSpindleMode, CtlIntArgFn)
VELD_CTL_SLOT_TYPE(kSlotSpindleCommand, CtlIntArgFn)
VELD_CTL_SLOT_TYPE(kSlotSpindleOrient, CtlOrientFn)
VELD_CTL_SLOT_TYPE(kSlotOutputAllowed, CtlTwoIntFn)
VELD_CTL_SLOT_TYPE(kSlotJogOverride, CtlVoidDoubleFn)
VELD_CTL_SLOT_TYPE(kSlotVarRead, CtlVarReadFn)
VELD_CTL_SLOT_TYPE(kSlotVarName, CtlVarNameFn)
VELD_CTL_SLOT_TYPE(kSlotVarWrite, CtlVarWriteFn)
#undef VELD_CTL_SLOT_TYPE

// A stored entry of any function type; ctl_slot gives it its own type back.
using CtlAnyFn = void (*)();

// One controller's table; alive for the whole process and writable.
struct CtlDriverTable {
  CtlAnyFn slots[kCtlSlotCount];
};

template <int N>
typename CtlSlotType<N>::type ctl_slot(const CtlDriverTable* table) {
  static_assert(N >= 0 && N < kCtlSlotCount);
  return reinterpret_cast<typename CtlSlotType<N>::type>(table->slots[N]);
}

// Stores fn in the entry and returns the entry it displaced (for a hook to call).
template <int N>
typename CtlSlotType<N>::type ctl_set_slot(CtlDriverTable* table,
                                           typename CtlSlotType<N>::type fn) {
  static_assert(N >= 0 && N < kCtlSlotCount);
  auto previous = reinterpret_cast<typename CtlSlotType<N>::type>(table->slots[N]);
  table->slots[N] = reinterpret_cast<CtlAnyFn>(fn);
  return previous;
}

// The entries a table must fill: the core calls them without a test.
bool ctl_slot_required(int slot);
// True when every required entry of the table is filled; the first empty one goes to
// *firstMissing when given.
bool ctl_driver_table_complete(const CtlDriverTable* table, int* firstMissing = nullptr);

// The three shared fillers: success without action, nothing at all, and 0.
int ctl_return_true(CtlCore* core);
void ctl_nop(CtlCore* core);
int ctl_return_false(CtlCore* core);

}  // namespace veld
