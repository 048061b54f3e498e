// The cutter-compensation look-ahead: entries, closing, connecting moves, release and overcut.

#include <cmath>
#include <cstring>
#include <numbers>

#include "CompDetail.h"
#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/core/Tolerance.h"

namespace veld {

namespace comp_detail {

// Holds motions back while cutter compensation is active and releases them once their offset ends
// are known. comp_expand_block sets the mode and sends motions and control blocks to
// comp_process_block, where a motion becomes an entry, first pending, then joined to its successor
// by comp_corner. Entries with a fixed end are tested by OvercutFails and pass through the done
// list to the output. lastPos and prevWasFeed carry the path between steps, so entries must be
// closed in path order. Mode 0 is off, 1 left, 2 right, 3 cancelling and 4 suspended.
Vec2 Get2(const NcCompState* st, const double c[4]) { return Vec2{c[st->axis1], c[st->axis2]}; }

// Writes just the two plane axes; the other coordinates of c keep their values.
void Set2(const NcCompState* st, double c[4], const Vec2& v) {
  c[st->axis1] = v.x;
  c[st->axis2] = v.y;
}

// A direction shorter than the tolerance gives a zero offset. Mode 3 no longer tells the side, so
// cancelSide stands in for it. For d = (2,0) and len 0.5 the left side gives (0,0.5) and the right
// (0,-0.5); a negative len swaps them.
Vec2 OffsetVector(const NcCompState* st, const Vec2& d, double len) {
  Vec2 out{0.0, 0.0};
  if (vec2_length(d) <= LinearTolerance()) return out;
  Vec2 u{};
  vec2_normalize(d, u);
  vec2_scale(u, len, u);
  int side = st->mode == 3 ? st->cancelSide : st->mode;
  if (side == 1) return Vec2{-u.y, u.x};  // left: counter-clockwise
  return Vec2{u.y, -u.x};                 // right: clockwise
}

// Relies on the motion types being numbered without a gap from kNcFeedMove to kNcArcCcw.
bool IsMotion(const NcBlock* b) { return b->type >= kNcFeedMove && b->type <= kNcArcCcw; }

int CloseEntry(NcCompState* st, NcCompEntry* e, const Vec2& x) {
  NcBlock* own = e->own;
  // Remembered for Connect, which makes its moves of the same kind and with the same feed as the
  // entry closed last.
  st->prevWasFeed = own->type != kNcRapidMove;
  if (st->prevWasFeed) nc_block_get_feed(own, &st->lastFeed);
  double* start = nc_block_get_start(own);
  // While lastPos is not valid, the block keeps its programmed start.
  if (st->lastPosValid) Set2(st, start, st->lastPos);
  NcAxisPos* tgt = nc_block_get_target(own);
  Set2(st, tgt->coords, x);
  // The offset can shift both plane axes even if the program named one, so both are marked as
  // given.
  tgt->mask = static_cast<uint8_t>(tgt->mask | st->planeMask);
  st->lastPos = x;
  st->lastPosValid = 1;
  e->endFixed = 1;
  if (!e->line) {
    // The centre becomes absolute, because a relative one would refer to a start that may just
    // have moved. Only the low four bits of mode are replaced.
    NcAxisPos& c = own->arc.centre;
    Set2(st, c.coords, e->centre);
    c.mode = (c.mode & ~0xFu) | kNcPosMachine;
    c.mask = static_cast<uint8_t>(c.mask | st->planeMask);
    // Has to come last, when start, target and centre are final. On an error lastPos and endFixed
    // are already set.
    if (st->prepareArc != nullptr) return st->prepareArc(st->user, own);
  }
  return 0;
}

int Connect(NcCompState* st, NcCompEntry* e, const Vec2& x, bool before) {
  const double* ownStart = nc_block_get_start(e->own);
  double start[4];
  // The axes outside the plane keep the values of the own block's start, so a connecting move
  // stays within the plane.
  std::memcpy(start, ownStart, sizeof start);
  Set2(st, start, st->lastPos);
  Vec2 delta{};
  vec2_sub(x, st->lastPos, delta);
  if (vec2_is_zero(delta)) return 0;
  // If the way to x runs straight against the line's direction, a separate move would only be
  // retraced. The line is started at x instead.
  if (before && e->line) {
    double ang = vec2_angle_between(delta, e->startDir);
    if (std::fabs(ang - std::numbers::pi) <= LinearTolerance()) {
      st->lastPos = x;  // the own block then starts at x
      return 0;
    }
  }
  NcAxisPos tgt{};
  std::memcpy(tgt.coords, start, sizeof start);
  Set2(st, tgt.coords, x);
  tgt.mode = kNcPosMachine;
  tgt.mask = st->planeMask;
  NcBlock* m = st->prevWasFeed ? nc_block_new_feed_move(&tgt, st->lastFeed, start, 0)
                               : nc_block_new_rapid_move(&tgt, start);
  // lastPos has not moved yet, so it still matches the last block really made.
  if (m == nullptr) return kNcErrCompOutOfMemory;
  if (before)
    nc_block_list_insert_before(&e->generated, e->own, m);
  else
    nc_block_list_push_back(&e->generated, m);
  st->lastPos = x;
  return 0;
}

}  // namespace comp_detail

using namespace comp_detail;

namespace {

// Number of finished entries kept in the done list, shared by all compensation states. Kept
// entries are what DropPending can reopen.
int gCompLookahead = 1;

constexpr const char* kOvercutText = "ERROR! Motion will cause overcutting.";
constexpr const char* kEndText = "Warning! Cutter Comp should be cancelled before Program End";
constexpr const char* kErrorEndText = "Warning!  Error occured with motion in Cutter Comp Buffer";

Vec2 Unit(const Vec2& v) {
  Vec2 u = v;
  vec2_normalize(v, u);
  return u;
}

// The direction functions fill an array indexed by axis, from which the two plane axes are picked.
bool BlockDir(const NcCompState* st, const NcBlock* b, bool atStart, Vec2& out) {
  double d[4] = {0, 0, 0, 0};
  bool ok = atStart ? nc_block_dir_at_start(b, d, st->axis1, st->axis2)
                    : nc_block_dir_at_end(b, d, st->axis1, st->axis2);
  out = Vec2{d[st->axis1], d[st->axis2]};
  return ok;
}

// Frees the own block too, as it is linked in generated; blocks that must survive have to be
// spliced out first. Clearing own also marks the slot as free for TakeSlot.
void FreeEntry(NcCompEntry* e) {
  nc_block_list_free_all(&e->generated);
  nc_block_list_free_all(&e->held);
  std::memset(e, 0, sizeof *e);
}

NcCompEntry* TakeSlot(NcCompState* st) {
  // Searches round the pool from the slot after the one used last, and answers null when all slots
  // are taken.
  for (int i = 0; i < kNcCompPoolSize; ++i) {
    int k = (st->nextSlot + i) % kNcCompPoolSize;
    NcCompEntry* e = &st->pool[k];
    if (e->own == nullptr) {
      st->nextSlot = (k + 1) % kNcCompPoolSize;
      std::memset(e, 0, sizeof *e);
      return e;
    }
  }
  return nullptr;
}

// Entry for a motion block; *out is the entry (also on error, so the caller frees it).
int MakeEntry(NcCompState* st, NcBlock* b, NcCompEntry** out) {
  *out = nullptr;
  NcCompEntry* e = TakeSlot(st);
  if (e == nullptr) return kNcErrCompOutOfMemory;
  *out = e;
  e->own = b;
  // From here the entry owns b, and FreeEntry releases it.
  nc_block_list_push_back(&e->generated, b);
  const double tol = LinearTolerance();
  const NcAxisPos* tgt = nc_block_get_target(b);
  // Reached when a move outside the plane serves as the cancel move; the geometry stays zero.
  if ((tgt->mask & st->planeMask) == 0) {
    e->flags |= kNcCompNoPlaneMotion;
    return 0;
  }
  // An entry starts with the radius its predecessor ended with. After a fresh start there is none,
  // so the first move begins at 0 and ramps on to the offset.
  double r0 = (st->prevEntryMode >= 1 && st->prevEntryMode <= 3) ? st->lastRadius : 0.0;
  e->startRadius = r0;
  if (std::fabs(r0) <= tol) e->flags |= kNcCompStartRadiusZero;
  e->progStart = Get2(st, nc_block_get_start(b));
  e->progEnd = Get2(st, tgt->coords);
  BlockDir(st, b, true, e->progStartTan);
  BlockDir(st, b, false, e->progEndTan);
  e->progStartTan = Unit(e->progStartTan);
  e->progEndTan = Unit(e->progEndTan);
  e->startOffset = OffsetVector(st, e->progStartTan, r0);
  vec2_add(e->progStart, e->startOffset, e->compStart);
  // The first entry after a start or a suspension begins at its programmed start.
  if (!st->lastPosValid) {
    st->lastPos = e->progStart;
    st->lastPosValid = 1;
  }
  Vec2 endDir = e->progEndTan;
  // A given vector replaces the end tangent for one entry only, hence the flag is cleared.
  if (st->vectorGiven) {
    endDir = st->direction;
    st->vectorGiven = 0;
  }
  // Asked anew for each such entry, so a changed offset number takes effect with the next motion.
  double radius = st->radius != nullptr ? st->radius(st->user, st->offsetNumber) : 0.0;
  e->endOffset = OffsetVector(st, endDir, radius);
  vec2_add(e->progEnd, e->endOffset, e->compEnd);
  e->endRadius = radius;
  if (std::fabs(radius) <= tol) e->flags |= kNcCompEndRadiusZero;
  st->lastRadius = radius;
  e->prevMode = st->prevEntryMode;
  e->mode = st->mode;
  st->prevEntryMode = st->mode;
  int side = st->mode == 3 ? st->cancelSide : st->mode;
  // True when the path is really offset to the left; a negative radius turns the side round.
  e->side = (side == 1) != (radius < 0.0);
  if (b->type == kNcArcCw || b->type == kNcArcCcw) {
    // An arc cannot ramp between two offsets. One that directly follows a start is therefore
    // refused unless its radius is zero too.
    if (std::fabs(e->startRadius - e->endRadius) > tol) return kNcErrCompArcOffsetChange;
    const NcAxisPos& c = b->arc.centre;
    e->centre = Get2(st, c.coords);
    if ((c.mode & 0xFu) == kNcPosRelative) vec2_add(e->centre, e->progStart, e->centre);
    e->progRadius = vec2_distance(e->centre, e->progEnd);
    e->compRadius = vec2_distance(e->centre, e->compEnd);
    // The offset circle must differ from the programmed one by exactly the cutter radius.
    // Programmed radius 5 with 2 inside gives 3 and passes; 1 with 2 inside also gives a distance
    // of 1, a difference of 0, and the arc is invalid.
    if (e->compRadius <= tol || std::fabs(std::fabs(e->compRadius - e->progRadius) -
                                          std::fabs(radius)) > tol) {
      e->invalid = 1;
    } else {
      e->startDir = e->progStartTan;
      e->endDir = e->progEndTan;
    }
    return 0;
  }
  e->line = 1;
  Vec2 d{};
  vec2_sub(e->compEnd, e->compStart, d);
  // A line whose offset ends coincide has no direction of its own and takes the programmed one.
  if (!vec2_normalize(d, e->startDir)) e->startDir = e->progEndTan;
  e->endDir = e->startDir;
  return 0;
}

void ReleaseEntry(NcCompState* st, NcCompEntry* e, NcBlockList* out, NcBlockList* hold) {
  const double* ownStart = nc_block_get_start(e->own);
  // The held blocks come before this entry's motion, so those with a target are placed at the
  // point where the motion now starts.
  Vec2 at = Get2(st, ownStart);
  for (NcBlock* b = e->held.head; b != nullptr; b = b->next) {
    NcAxisPos* t = nc_block_get_target(b);
    double* s = nc_block_get_start(b);
    if (t == nullptr) continue;
    Set2(st, t->coords, at);
    if (s != nullptr) Set2(st, s, at);
  }
  // Joined to the previous finished entry, they come out behind its motions; without one they can
  // go out at once.
  if (st->done.tail != nullptr)
    nc_block_list_splice(&st->done.tail->held, &e->held);
  else
    nc_block_list_splice(out, &e->held);
  e->doneNext = nullptr;
  if (st->done.tail != nullptr)
    st->done.tail->doneNext = e;
  else
    st->done.head = e;
  st->done.tail = e;
  ++st->done.count;
  // Copied first, because the loop may free e itself.
  const bool closed = e->closed != 0;
  // Normally the newest gCompLookahead entries stay behind. A closed entry empties the list, since
  // the path before it can no longer change.
  while (st->done.count > gCompLookahead || (closed && st->done.count > 0)) {
    NcCompEntry* f = st->done.head;
    st->done.head = f->doneNext;
    if (st->done.head == nullptr) st->done.tail = nullptr;
    --st->done.count;
    nc_block_list_splice(out, &f->generated);
    nc_block_list_splice(out, &f->held);
    FreeEntry(f);
  }
  if (closed) nc_block_list_splice(out, hold);
}

bool OvercutFails(const NcCompState* st, const NcCompEntry* e) {
  // A closed end is final and is not tested.
  if (e->closed) return false;
  if (e->invalid) return true;
  const double tol = LinearTolerance();
  Vec2 s{};
  if (!BlockDir(st, e->own, true, s)) return true;
  if (e->line) {
    // The line as it now stands, from its start to its target.
    vec2_sub(Get2(st, nc_block_get_target(e->own)->coords), Get2(st, nc_block_get_start(e->own)),
             s);
    if (std::fabs(s.x) + std::fabs(s.y) <= tol) return true;
    double ang = vec2_angle_between(e->progEndTan, s);
    // True when the line now points more than 90 degrees away from its programmed direction. A
    // line programmed towards +x that now runs from x = 3 to x = 2 gives 180 degrees and fails.
    return std::fabs(ang - std::numbers::pi) < std::numbers::pi / 2.0;
  }
  Vec2 endNow{};
  BlockDir(st, e->own, false, endNow);
  double a = vec2_angle_between(e->startDir, e->endDir);
  double t = vec2_angle_between(s, endNow);
  // Compares the turn between the planned end tangents with the one left now. No turn at all means
  // the arc has vanished; with 90 degrees planned and 350 left, the end has slipped behind the
  // start.
  return std::fabs(t) <= tol || std::fabs(a - t) >= std::numbers::pi;
}

// Removes the connecting moves of the former corner, which is about to be built again, and keeps
// other blocks such as messages. The next pointer is read before a block is freed.
void FreeMotionsAfterOwn(NcCompEntry* e) {
  NcBlock* b = e->own != nullptr ? e->own->next : nullptr;
  while (b != nullptr) {
    NcBlock* nx = b->next;
    if (IsMotion(b)) {
      nc_block_list_remove(&e->generated, b);
      nc_block_free(b);
    }
    b = nx;
  }
}

// Declared ahead because DropPending calls it.
int SpecialCancel(NcCompState* st, NcBlock* b, NcBlockList* out, NcBlockList* hold);

// Drops the pending entry whose move would overcut; the previous finished entry is opened again.
int DropPending(NcCompState* st, NcBlockList* out, NcBlockList* hold, bool* retry) {
  NcCompEntry* e = st->pending;
  // The caller makes sure that the done list is not empty, so q exists.
  NcCompEntry* q = st->done.tail;
  *retry = false;
  // The dropped entry's motions go, its own among them, but its other blocks pass to q so that
  // they stay in the program.
  nc_block_list_splice(&q->generated, &e->held);
  while (NcBlock* b = nc_block_list_pop_front(&e->generated)) {
    if (IsMotion(b))
      nc_block_free(b);
    else
      nc_block_list_push_back(&q->held, b);
  }
  FreeEntry(e);
  FreeMotionsAfterOwn(q);
  // Take q out of the done list (it is the tail).
  if (st->done.head == q) {
    st->done.head = st->done.tail = nullptr;
  } else {
    // The list is linked forwards only, so the new tail is found by walking from the head.
    NcCompEntry* k = st->done.head;
    while (k->doneNext != q) k = k->doneNext;
    k->doneNext = nullptr;
    st->done.tail = k;
  }
  --st->done.count;
  q->doneNext = nullptr;
  // q must be given a new end by the next corner before it can be released again.
  q->endFixed = 0;
  st->pending = q;
  st->prevWasFeed = q->own->type != kNcRapidMove;
  if (st->prevWasFeed) nc_block_get_feed(q->own, &st->lastFeed);
  // Back to where q starts, so that closing it again leaves its start in place.
  st->lastPos = Get2(st, nc_block_get_start(q->own));
  st->lastPosValid = 1;
  NcCompEntry* n = st->next;
  if (n != nullptr) {
    // Lets comp_corner join the two directly when the new corner is nearly straight.
    n->flags |= kNcCompRecornered;
    n->endFixed = 0;
    // The moves in front of n's own block led from the dropped corner; the ones needed now are
    // made by comp_corner below.
    for (NcBlock* b = n->generated.head; b != nullptr && b != n->own;) {
      NcBlock* nx = b->next;
      if (IsMotion(b)) {
        nc_block_list_remove(&n->generated, b);
        nc_block_free(b);
      }
      b = nx;
    }
    *retry = true;
    return comp_corner(st);
  }
  // During a cancel with no next entry, q is closed at its offset end straight away. Otherwise it
  // stays pending for the next motion.
  if (st->mode == 3) {
    *retry = true;
    return SpecialCancel(st, nullptr, out, hold);
  }
  return 0;
}

// Cancel (type 38; none: close the pending entry where it stands).
int SpecialCancel(NcCompState* st, NcBlock* b, NcBlockList* out, NcBlockList* hold) {
  int err = 0;
  if (b != nullptr && b->compCancel.hasPosition && st->pending != nullptr) {
    // A move in the vector's direction closes the pending entry as if the path went on there.
    NcAxisPos tgt = b->compCancel.target;
    tgt.mode = (tgt.mode & ~0xFu) | kNcPosMachine;
    tgt.mask = static_cast<uint8_t>(tgt.mask | st->planeMask);
    NcBlock* m = nc_block_new_rapid_move(&tgt, b->compCancel.start);
    if (m == nullptr) return kNcErrCompOutOfMemory;
    // Runs before the mode changes, so the helper move is offset on the side still active and
    // forms an ordinary corner with the pending entry.
    err = comp_process_block(st, m, out, hold);
    NcCompEntry* helper = st->pending;
    // The helper has served its purpose: its waiting blocks return to hold, and FreeEntry removes
    // the move.
    if (helper != nullptr && helper->own == m) {
      nc_block_list_splice(hold, &helper->held);
      FreeEntry(helper);
      st->pending = nullptr;
    }
  } else if (st->pending != nullptr) {
    err = CloseEntry(st, st->pending, st->pending->compEnd);
  }
  // OffsetVector needs the side during the cancel; a repeated cancel leaves the stored one alone.
  if (st->mode == 1 || st->mode == 2) st->cancelSide = st->mode;
  st->mode = 3;
  return err;
}

NcBlock* NewWarning(const char* text) { return nc_block_new_message(1, 0, text, 1); }

int SpecialCornerArc(NcCompState* st, NcBlock* b, NcBlockList* hold) {
  NcCompEntry* p = st->pending;
  if (p == nullptr) {
    // With no pending entry the arc has no start, so the caller is just told to pass on the
    // waiting blocks.
    st->flush = 1;
    return 0;
  }
  int err = CloseEntry(st, p, p->compEnd);
  p->closed = 1;
  if (err != 0 || (p->flags & kNcCompEndRadiusZero)) return err;
  Vec2 c = p->progEnd;
  // The arc runs round the programmed end from p's end offset to the offset of the corner vector.
  // With p ending at (10,0) towards +x, left side, radius 0.5 and vector (0,-1), it goes from
  // (10,0.5) to (10.5,0).
  Vec2 v = OffsetVector(st, Get2(st, b->corner.target.coords), p->endRadius);
  double ang = vec2_angle_between(v, p->endOffset);
  const double tol = LinearTolerance();
  // Both offsets already agree, so no arc is needed.
  if (std::fabs(ang) <= tol || std::fabs(ang - 2.0 * std::numbers::pi) <= tol) return 0;
  double start[4];
  std::memcpy(start, nc_block_get_target(p->own)->coords, sizeof start);
  Set2(st, start, st->lastPos);
  NcAxisPos tgt{};
  std::memcpy(tgt.coords, start, sizeof start);
  Vec2 endPt{};
  vec2_add(c, v, endPt);
  Set2(st, tgt.coords, endPt);
  tgt.mode = kNcPosMachine;
  tgt.mask = st->planeMask;
  NcAxisPos centre{};
  std::memcpy(centre.coords, start, sizeof start);
  Set2(st, centre.coords, c);
  centre.mode = kNcPosMachine;
  centre.mask = st->planeMask;
  // With the cutter on the left an outside corner turns right, hence clockwise.
  int type = (st->mode == 1) ? kNcArcCw : kNcArcCcw;
  NcBlock* arc = nc_block_new_arc(type, start, &tgt, &centre, st->plane, b->corner.segment,
                                  b->corner.resolution, b->corner.feed, 0.0, 0.0);
  if (arc == nullptr) return kNcErrCompOutOfMemory;
  if (st->prepareArc != nullptr) {
    err = st->prepareArc(st->user, arc);
    if (err != 0) {
      // The arc is in no list yet, so it has to be freed here.
      nc_block_free(arc);
      return err;
    }
  }
  // Waits in hold and follows p, whose closed flag makes ReleaseEntry pass hold on.
  nc_block_list_push_back(hold, arc);
  st->lastPos = endPt;
  st->lastPosValid = 1;
  return 0;
}

int SpecialSuspend(NcCompState* st, NcBlockList* hold) {
  NcCompEntry* p = st->pending;
  int err = 0;
  if (p != nullptr) {
    // Ends on the programmed point, so the path is off the offset when the suspension begins.
    err = CloseEntry(st, p, p->progEnd);
    // Blocks waiting since p's motion go behind it, and the saved warning in front.
    nc_block_list_splice(&p->generated, hold);
    if (st->savedWarning != nullptr) {
      nc_block_list_push_front(&p->generated, st->savedWarning);
      st->savedWarning = nullptr;
    }
    p->closed = 1;
  } else {
    if (st->savedWarning != nullptr) {
      nc_block_list_push_back(hold, st->savedWarning);
      st->savedWarning = nullptr;
    }
    st->flush = 1;
  }
  // Moves run uncompensated while suspended: on resuming, the path goes on from the start of
  // the next move, not from where it was suspended.
  st->mode = 4;
  st->lastPosValid = 0;
  return err;
}

int SpecialEnd(NcCompState* st, NcBlock* b, NcBlockList* out, NcBlockList* hold) {
  NcCompEntry* p = st->pending;
  int err = 0;
  if (p != nullptr) {
    err = CloseEntry(st, p, p->compEnd);
    // Lets the last motion out although no further one will supply a corner.
    p->closed = 1;
  } else {
    st->flush = 1;
  }
  NcBlock* msg = NewWarning(b->type == kNcEndOfProgram ? kEndText : kErrorEndText);
  if (msg == nullptr) return err != 0 ? err : kNcErrCompOutOfMemory;
  // The message stands directly before the last motion if one is pending. Otherwise it goes out at
  // once, or waits in hold while finished entries remain.
  if (p != nullptr)
    nc_block_list_insert_before(&p->generated, p->own, msg);
  else if (st->done.count == 0)
    nc_block_list_push_back(out, msg);
  else
    nc_block_list_push_back(hold, msg);
  return err;
}

}  // namespace

bool comp_set_lookahead(int n) {
  // A refused value leaves the setting as it was.
  if (n < 1 || n > kNcCompLookaheadMax) return false;
  gCompLookahead = n;
  return true;
}

int comp_lookahead() { return gCompLookahead; }

void comp_reset(NcCompState* st) {
  // Has to run before the memset, which would lose the block lists. The callbacks and their user
  // pointer are carried across it, so the owner need not set them again.
  for (NcCompEntry& e : st->pool) FreeEntry(&e);
  nc_block_free(st->savedWarning);
  NcCompRadiusFn radius = st->radius;
  NcCompArcFn arc = st->prepareArc;
  void* user = st->user;
  std::memset(st, 0, sizeof *st);
  st->radius = radius;
  st->prepareArc = arc;
  st->user = user;
  gCompLookahead = 1;
}

// Takes over msg and frees the one saved before; SpecialSuspend later moves it into the program.
void comp_save_warning(NcCompState* st, NcBlock* msg) {
  nc_block_free(st->savedWarning);
  st->savedWarning = msg;
}

int comp_process_block(NcCompState* st, NcBlock* b, NcBlockList* out, NcBlockList* hold) {
  NcCompEntry* entry = nullptr;
  int err = 0;
  bool isEntry = false;
  bool cancelEntry = false;
  switch (b->type) {
    case kNcFeedMove:
    case kNcRapidMove:
    case kNcArcCw:
    case kNcArcCcw:
      // Tested before the plane mask, because in mode 3 even a move outside the plane ends the
      // compensation.
      if (st->mode == 3) {
        cancelEntry = true;
      } else if ((nc_block_get_target(b)->mask & st->planeMask) == 0) {
        // Such a move does not affect the offset path and simply waits its turn.
        nc_block_list_push_back(hold, b);
        return 0;
      }
      isEntry = true;
      err = MakeEntry(st, b, &entry);
      break;
    case kNcCorner: err = SpecialCornerArc(st, b, hold); break;
    case kNcCompCancel: err = SpecialCancel(st, b, out, hold); break;
    case kNcOffsetNumber: st->offsetNumber = b->offsetNumber; break;
    case kNcCompEnd: err = SpecialSuspend(st, hold); break;
    case kNcEndOfProgram:
    case kNcError:
    case kNcErrorList: err = SpecialEnd(st, b, out, hold); break;
    default: break;
  }

  if (!isEntry) {
    // Set by handlers that found no pending entry for the waiting blocks to follow.
    if (st->flush) {
      st->flush = 0;
      if (st->pending != nullptr)
        nc_block_list_splice(&st->pending->generated, hold);
      else
        nc_block_list_splice(out, hold);
    }
    // The test keeps b from being linked into the list twice.
    if (!nc_block_list_contains(hold, b)) nc_block_list_push_back(hold, b);
  } else if (entry == nullptr || err != 0 || entry->invalid) {
    // The motion is removed from the program together with its entry.
    if (entry != nullptr)
      FreeEntry(entry);
    else
      nc_block_free(b);
  } else {
    // The waiting blocks were programmed before this motion, so they travel with it.
    nc_block_list_splice(&entry->held, hold);
    // A first motion only waits: its end is not known until the next one forms a corner with it.
    if (st->pending == nullptr) {
      st->pending = entry;
    } else {
      st->next = entry;
      err = comp_corner(st);
    }
    if (cancelEntry && err == 0) {
      // The cancel move ends on its programmed point, from wherever the path now ends.
      err = CloseEntry(st, entry, entry->progEnd);
      entry->closed = 1;
      // Off only after a clean close; comp_expand_block then passes later blocks straight through.
      if (err == 0) st->mode = 0;
    }
  }

  // Repeats only after DropPending has closed an earlier entry anew, since that one may overcut as
  // well.
  for (;;) {
    NcCompEntry* p = st->pending;
    if (p == nullptr || !p->endFixed) break;
    if (OvercutFails(st, p)) {
      // With a finished entry to fall back on, the overcutting motion is dropped; without one it
      // stays, with a warning in front.
      if (!p->closed && st->done.count > 0) {
        bool retry = false;
        int e2 = DropPending(st, out, hold, &retry);
        if (e2 != 0 && err == 0) err = e2;
        if (retry) continue;
        break;
      }
      NcBlock* msg = NewWarning(kOvercutText);
      if (msg == nullptr) {
        if (err == 0) err = kNcErrCompOutOfMemory;
      } else {
        nc_block_list_insert_before(&p->generated, p->own, msg);
      }
    }
    ReleaseEntry(st, p, out, hold);
    st->pending = st->next;
    st->next = nullptr;
    // A cancel move is fixed as soon as it is made, so it follows its predecessor out in the same
    // call.
    if (st->pending != nullptr && st->pending->endFixed) {
      ReleaseEntry(st, st->pending, out, hold);
      st->pending = nullptr;
    }
    break;
  }
  return err;
}

int comp_expand_block(NcCompState* st, NcBlock* b, NcBlockList* out, NcBlockList* hold) {
  switch (b->type) {
    case kNcCompStartLeft:
    case kNcCompStartRight:
      // Only a start from mode 0 sets the plane and clears radius and position. Changing sides
      // while active keeps them, so the path goes on from its present offset.
      if (st->mode == 0) {
        st->plane = b->compStart.plane;
        st->axis1 = nc_plane_axis1(st->plane);
        st->axis2 = nc_plane_axis2(st->plane);
        st->planeMask = nc_plane_mask(st->plane);
        st->lastRadius = 0.0;
        st->lastPosValid = 0;
        st->prevEntryMode = 0;
      }
      st->offsetNumber = b->compStart.offsetNumber;
      st->mode = b->type == kNcCompStartLeft ? 1 : 2;
      st->vectorGiven = b->compStart.approach;
      if (st->vectorGiven) st->direction = Get2(st, b->compStart.target.coords);
      nc_block_list_push_back(out, b);
      return 0;
    case kNcCompState:
      // Sets the mode directly, keeping plane, radius and offset number.
      st->mode = b->compState;
      st->vectorGiven = 0;
      nc_block_list_push_back(out, b);
      return 0;
    default: break;
  }
  // Off or suspended: blocks pass through unchanged.
  if (st->mode < 1 || st->mode > 3) {
    nc_block_list_push_back(out, b);
    return 0;
  }
  switch (b->type) {
    case kNcEndOfProgram:
    case kNcFeedMove:
    case kNcRapidMove:
    case kNcArcCw:
    case kNcArcCcw:
    case kNcCorner:
    case kNcCompCancel:
    case kNcError:
    case kNcOffsetNumber:
    case kNcErrorList:
    case kNcCompEnd: {
      int err = comp_process_block(st, b, out, hold);
      if (err != 0) {
        // Queued behind the waiting blocks, the error keeps its place in the program order; the
        // code is returned as well.
        NcBlock* e = nc_block_new_error(nullptr, err, nc_error_text(err));
        if (e != nullptr) nc_block_list_push_back(hold, e);
      }
      return err;
    }
    default:
      // Has no bearing on the path, but must not overtake the motions still held back.
      nc_block_list_push_back(hold, b);
      return 0;
  }
}

}  // namespace veld
