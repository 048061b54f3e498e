// The numbers a line hands to the machine: every position, centre, offset and feed its blocks
// carry must be a finite number within the range a machine can reach.

#include <cmath>

#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcContext.h"

namespace veld {

namespace block_range {

// The limit itself is allowed; NaN and infinities are not.
inline bool InRange(double v) { return std::isfinite(v) && std::fabs(v) <= kNcMachineRange; }

bool CoordsInRange(const double c[4]) {
  for (int i = 0; i < 4; ++i)
    if (!InRange(c[i])) return false;
  return true;
}

// A coordinate record; a relative one is taken from start.
bool PosInRange(const NcAxisPos& p, const double* start) {
  // The sum is tested, not the parts, since two values within range can add up to one outside it.
  // Only the low four bits of mode say how the record is meant. With a null start the coordinates
  // are tested as they stand.
  const bool relative = (p.mode & 0xFu) == kNcPosRelative && start != nullptr;
  for (int i = 0; i < 4; ++i)
    if (!InRange(relative ? start[i] + p.coords[i] : p.coords[i])) return false;
  return true;
}

bool FeedInRange(double feed) { return InRange(feed); }

}  // namespace block_range

using namespace block_range;

// Returns 0 when the numbers tested for this type of block are in range, otherwise one error code.
// A position error is returned before a feed error when a block has both.
int nc_block_check_range(const NcBlock* b) {
  bool where = true;  // positions and offsets
  bool feed = true;
  switch (b->type) {
    case kNcPositionSet:
      where = PosInRange(b->positionSet.target, nullptr) && CoordsInRange(b->positionSet.start) &&
              CoordsInRange(b->positionSet.workOffset);
      break;
    // start is tested before target here and in the other moves, so a relative target is only
    // added to a start that is itself in range.
    case kNcFeedMove:
      where = CoordsInRange(b->feedMove.start) &&
              PosInRange(b->feedMove.target, b->feedMove.start);
      feed = FeedInRange(b->feedMove.feed);
      break;
    case kNcRapidMove:
    // Reference moves keep their data in rapidMove too.
    case kNcRefMove:
      where = CoordsInRange(b->rapidMove.start) &&
              PosInRange(b->rapidMove.target, b->rapidMove.start);
      break;
    case kNcArcCw:
    case kNcArcCcw:
      where = CoordsInRange(b->arc.start) && PosInRange(b->arc.target, b->arc.start);
      feed = FeedInRange(b->arc.feed);
      // The centre is tested only when start and target are good, so kNcErrBadArc means that the
      // centre alone is at fault among the positions. It returns at once, ahead of any feed error.
      if (where && !PosInRange(b->arc.centre, b->arc.start)) return kNcErrBadArc;
      break;
    case kNcSpindleSpeed: where = InRange(b->spindleSpeed); break;
    case kNcSkipMove:
      where = CoordsInRange(b->skipMove.start) &&
              PosInRange(b->skipMove.target, b->skipMove.start);
      feed = FeedInRange(b->skipMove.feed);
      break;
    case kNcCoordSys: where = CoordsInRange(b->coordSys.workOffset); break;
    case kNcToolLength1:
    case kNcToolLength2: where = CoordsInRange(b->toolLength.workOffset); break;
    case kNcToolLengthCancel: where = CoordsInRange(b->toolLengthCancel.workOffset); break;
    // The distance counts as a position, so it gives kNcErrOutOfRange.
    case kNcRefReturn:
      where = CoordsInRange(b->refReturn.start) &&
              PosInRange(b->refReturn.intermediate, b->refReturn.start) &&
              InRange(b->refReturn.distance);
      break;
    case kNcCompStartLeft:
    // With no start passed, the target is tested as it stands, whatever its mode; corners and
    // cycle holes are treated the same way.
    case kNcCompStartRight: where = PosInRange(b->compStart.target, nullptr); break;
    case kNcCorner:
      where = PosInRange(b->corner.target, nullptr);
      feed = FeedInRange(b->corner.feed);
      break;
    case kNcCompCancel:
      where = CoordsInRange(b->compCancel.start) &&
              PosInRange(b->compCancel.target, b->compCancel.start);
      break;
    case kNcCycle:
      where = PosInRange(b->cycle.hole, nullptr) && CoordsInRange(b->cycle.coords);
      feed = FeedInRange(b->cycle.feed);
      break;
    case kNcDigitiseMove:
      where = CoordsInRange(b->digitise.start) &&
              PosInRange(b->digitise.target, b->digitise.start);
      feed = FeedInRange(b->digitise.feed);
      break;
    case kNcSetData: where = InRange(b->setData.r); break;
    case kNcSpindleOrient:
      where = InRange(b->spindleOrient.angle) && CoordsInRange(b->spindleOrient.current);
      // The rate is reported as a feed, with kNcErrInvalidFeed.
      feed = InRange(b->spindleOrient.rate);
      break;
    // Types without a case here are not tested and give 0.
    default: break;
  }
  if (!where) return kNcErrOutOfRange;
  if (!feed) return kNcErrInvalidFeed;
  return 0;
}

}  // namespace veld
