#pragma once
// What the sequences of the changers with an oriented servo spindle share (the dual-table and XT
// changers): orienting the spindle to one of its holder offsets plus an angle, and the orient
// subroutine at steps 200 to 204 with its four-entry return stack.
#include "AtcSequenceEmit.h"

namespace veld {
struct NcContext;
}

namespace veld::atc_sequence {

// The first step of the orient subroutine.
inline constexpr int kOrientSubroutine = 200;
// Offset index meaning "no offset": the orientation goes to the angle alone.
inline constexpr int kNoOrientOffset = -1;

// The spindle side of an oriented sequence: the core (for the controller manager's spindle), the
// interpreter context whose spindle state the sequence keeps, and whether it writes the log
// lines of the dual-table changer.
struct OrientSite {
  CtlCore* core = nullptr;
  NcContext* ctx = nullptr;
  bool log = false;
};

// An orient block to the spindle's offset `offsetIndex` (degrees; kNoOrientOffset: none) plus
// `angle`, at the spindle's orientation rate; the context's spindle angle follows.
void Orient(const OrientSite& site, Emit& out, ToolChangeRecord& r, int offsetIndex, double angle);

// Calls the orient subroutine: pushes the return step and answers the subroutine's first step.
// A stack already full is a programming error: the call is skipped and the sequence goes on with
// its return step.
int CallOrient(ToolChangeRecord& r, int returnStep);

// Steps 200-204: wait for the spindle to stop and enter servo mode unless it is already there,
// home it when it is not homed, orient it (the remove offset when asked, plus r.dAngle), return.
// Answers the next step.
int OrientSubroutineStep(const OrientSite& site, int step, Emit& out, ToolChangeRecord& r);

// Notes whether the spindle was in servo mode when the change began; the sequence servos from there.
void NoteServoAtStart(const OrientSite& site, ToolChangeRecord& r);

// A step the sequence does not list itself: steps 200-204 run the orient subroutine, any other
// step emits nothing and goes on to the next; past the subroutine the sequence ends (-1).
int UnlistedOrientStep(const OrientSite& site, int step, Emit& out, ToolChangeRecord& r);

// The end of an oriented change: the spindle starts again unless it was off or servoing at the
// start, output 1 comes back on, and a spindle the sequence put into servo mode leaves it (after
// a second when it was turning).
void RestartSpindle(const OrientSite& site, Emit& out, ToolChangeRecord& r);

}  // namespace veld::atc_sequence
