#pragma once
// The reference-point sequence: what one G27/G28 block (type 32) expands into, one block per call.
// The interpreter drives it and supplies its own position through RefSequenceHost.

#include <cstdint>

namespace veld {

struct CtlCore;
struct NcBlock;

// What the sequence needs of the interpreter.
class RefSequenceHost {
 public:
  virtual ~RefSequenceHost() = default;
  // The interpreter's program position of the four axes (machine coordinates).
  virtual void GetPosition(double out[4]) = 0;
  // The interpreter's position of one axis becomes value.
  virtual void SetAxisPosition(int axis, double value) = 0;
  // An offset block (type 2) from the interpreter's current position and offsets, or null.
  virtual NcBlock* MakeOffsetBlock() = 0;
};

struct RefSequenceState {
  const NcBlock* block = nullptr;  // the type-32 block
  int step = 0;
  int orderIndex = 0;
  int axis = -1;
  uint8_t mask = 0;
  int homeNegative = 0;
  int set = 0;
  int axisCount = 0;
  char letter = 0;
};

// Registers the texts of the sequence's status lines ("%s %c-Axis Reference Position", "Setting",
// "Checking"); the controller layers' own sequences use them too.
void ctl_ref_sequence_strings();

// Starts the sequence of a type-32 block.
void ctl_ref_sequence_begin(CtlCore* core, RefSequenceState* state, const NcBlock* block);
// The next block of the sequence (owned by the caller), or null when the sequence has ended or no
// block could be made.
NcBlock* ctl_ref_sequence_next(CtlCore* core, RefSequenceHost* host, RefSequenceState* state);

}  // namespace veld
