// Moves the controller dropped, and moves still coming onto their end. Its move buffer empties
// with every axis idle when the moves it held are done, and also when it dropped them: a drive
// switched off (an amplifier fault, an opened enable chain), a stop sent to an axis, or an axis
// error it raised. What the controller reports decides, whatever the position: a drive it reads
// off, or a last retired move that is not the last one sent (it names the move it was executing
// when it dropped them), means the moves were dropped, though the axes may stand on the last
// move's end (a contour closing on its start, a return pass). Then the axes must stand at the end
// of the last move sent: short of it the moves were dropped too. A dropped move stops the run with
// the controller's text for the cause, and the move that was running stays the run's line. The
// controller reads an axis idle as soon as its profile ends, while the servo still follows a count
// or two behind: near the end the moves are done once the axes are on it (or have stood still a
// while), not before, so that what comes after the run's last move (the drives switched off at its
// end) finds them there. Until the moves sent are judged made, nothing more goes into the emptied
// buffer: moves loaded after a drop would start where the controller stopped the machine.
//
// A move goes into the buffer of its first axis's group, or of the group that axis is moving in
// when it is loaded: the controller reports the last retired move of each axis's own group, and
// the buffers a move may be in are read for it (an arc whose plane starts with the second axis,
// a move of the fourth axis alone).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ControllerErrorTable.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlLog.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace {
// How far from a move's end an axis may be once the controller reports it idle, in its encoder
// counts, and still be coming onto it: the servo loop brings a finished move to rest on the count
// nearest its end (within half a count of it), a few samples after the profile ended.
constexpr double kEndCounts = 20.0;
constexpr double kOnEndCounts = 0.5 + 1e-6;
// How long an axis near the end stands before it counts as at rest (a loop that rests a count off
// its demand, or hunts between two counts), in milliseconds: some ten of the controller's samples,
// each caught up on before the controller answers. It stands while it stays within kStandCounts of
// where it was first seen.
constexpr std::uint64_t kStandMs = 100;
constexpr double kStandCounts = 1.0 + 1e-6;
// How far from the end an axis at rest may stand with its move done: a loop that rests a count or
// two off its demand. One standing further off was stopped short of it (a stop sent to the axis
// near the end of the last move, which the controller retires as it would a finished one).
constexpr double kRestCounts = 2.0 + 1e-6;
// The controller's refusal of a move for an axis whose drive is off.
constexpr std::int32_t kDriveNotEnabled = 40;
// The controller's axis error for motion it aborted: the cause it names when it names none other.
constexpr std::int32_t kMotionAborted = 10000;
}  // namespace

int CTVX::BufferAxesOf(const MoveProfileRecord& rec, std::int32_t axes[2]) const {
  int n = 0;
  if (rec.type == kMoveArc && rec.line.plane1 == 1) {
    // Its own group's when the second axis stood as it was loaded, else the first axis's group.
    axes[n++] = m_AxisMap[1];
  } else if ((rec.type == kMoveFeedLine || rec.type == kMoveRapidLine) && rec.line.axisMask == 8 && m_iMasterAxis < 0 &&
             m_iNumAxes > 3) {
    // Nothing else is outstanding beside a move of the fourth axis alone: its own group's.
    axes[n++] = m_iFourthAxis >= 0 ? m_iFourthAxis : m_AxisMap[3];
    return n;
  }
  axes[n++] = m_AxisMap[0];
  return n;
}

std::uint32_t CTVX::SentAxesOf(const MoveProfileRecord& rec) const {
  const int n = m_iNumAxes < 4 ? 3 : 4;
  // A line sends every axis (a move of the fourth axis alone, that axis), an arc its plane's axes
  // and a helix's third axis.
  if (rec.type == kMoveArc) {
    std::uint32_t sent = (1u << (rec.line.plane1 & 7)) | (1u << (rec.line.plane2 & 7));
    if (rec.line.helix & 1) sent |= rec.line.axisMask;
    return sent;
  }
  if (rec.type != kMoveFeedLine && rec.type != kMoveRapidLine) return 0;
  if (rec.line.axisMask == 8 && n > 3) return 8;
  return (1u << n) - 1;
}

std::string CTVX::DriveOffText() {
  const int n = m_iNumAxes < 4 ? 3 : 4;
  for (int i = 0; i < n; ++i) {
    std::int32_t enabled = 1;
    if (m_pWrapper->GetDriveEnable(m_AxisMap[i], &enabled) == 0 && !enabled) return ControllerResultText(kDriveNotEnabled);
  }
  return {};
}

std::string CTVX::DroppedMovesText(const MoveProfileRecord* executing, std::uint32_t sent, int fallbackAxis) {
  std::string text = DriveOffText();
  if (!text.empty()) return text;
  // The axis named is one the move the controller was executing moved (of those it sent).
  const std::uint32_t mask = executing != nullptr ? executing->line.axisMask & sent : 0;
  int axis = fallbackAxis;
  for (int i = 0; i < 8; ++i) {
    if (mask & (1u << i)) {
      axis = i;
      break;
    }
  }
  return AxisErrorText(kMotionAborted, axis);
}

CTVX::LastMoveEnd CTVX::LastMovesEnd(const MoveProfileRecord& last) {
  if (!m_pWrapper) return LastMoveEnd::kDone;
  if (last.type != kMoveFeedLine && last.type != kMoveRapidLine && last.type != kMoveArc) return LastMoveEnd::kDone;
  ITVXWrapper& w = *m_pWrapper;
  const int n = m_iNumAxes < 4 ? 3 : 4;
  const std::uint32_t sent = SentAxesOf(last);
  int firstSent = -1;
  for (int i = 0; i < n && firstSent < 0; ++i)
    if (sent & (1u << i)) firstSent = i;
  // What the controller reports of the moves decides before the position does, and before the
  // axes stand: a drive it reads off, or another move it names as the last it retired.
  std::int32_t retired = 0;
  const RetiredLast retiredLast = RetiredLastOf(last, &retired);
  std::string text = DriveOffText();
  if (text.empty() && retiredLast == RetiredLast::kAnother) {
    const MoveProfileRecord* executing = SentMove(retired);
    text = DroppedMovesText(executing, executing != nullptr ? SentAxesOf(*executing) : 0, firstSent);
  }
  if (!text.empty()) {
    m_settle.noted = false;
    if (retiredLast != RetiredLast::kUnknown) StopLineOfMove(retired);
    return MovesDropped(std::move(text));
  }
  // The axes follow the profile's end for a few samples more: the moves are done once they stand.
  for (int i = 0; i < n; ++i) {
    std::int32_t idle = 0;
    if (w.GetIdle(m_AxisMap[i], &idle) != 0 || !idle) return LastMoveEnd::kSettling;
  }
  int shortAxis = -1;
  int farthestAxis = -1;
  double farthest = 0.0;
  bool coming = false;
  double at[4] = {};
  double spus[4] = {};
  for (int i = 0; i < n; ++i) {
    if (!(sent & (1u << i))) continue;
    const int p = m_AxisMap[i];
    // A slave axis ends where its master's coupling puts it, not at a place of the move's own.
    if (p < 0 || p >= TVXConfigBlock::kAxes || p == m_iSlaveAxis) continue;
    const double spu = std::fabs(static_cast<double>(m_Config.fSPU[p]));
    if (spu <= 0.0 || w.GetPos(p, &at[i]) != 0) continue;
    spus[i] = spu;
    const double off = std::fabs(at[i] - ReversedIf(p, last.line.end[i])) * spu;
    if (off > kEndCounts && shortAxis < 0) shortAxis = i;
    if (off > kOnEndCounts) coming = true;
    if (off > farthest) {
      farthest = off;
      farthestAxis = i;
    }
  }
  if (shortAxis >= 0) {
    m_settle.noted = false;
    if (retiredLast != RetiredLast::kUnknown) StopLineOfMove(retired);
    return MovesDropped(AxisErrorText(kMotionAborted, shortAxis));
  }
  if (!coming) {
    m_settle.noted = false;
    return LastMoveEnd::kDone;
  }
  // Near the end, not on it: done once the axes have stood where they are for kStandMs.
  const std::uint64_t now = vm::sys::NowMs();
  bool same = m_settle.noted && m_settle.id == last.id;
  for (int i = 0; i < 4 && same; ++i) same = std::fabs(at[i] - m_settle.at[i]) * spus[i] <= kStandCounts;
  if (same && now - m_settle.sinceMs >= kStandMs) {
    m_settle.noted = false;
    if (farthest <= kRestCounts) return LastMoveEnd::kDone;
    return MovesDropped(AxisErrorText(kMotionAborted, farthestAxis));
  }
  if (!same) {
    m_settle.noted = true;
    m_settle.id = last.id;
    std::copy(at, at + 4, m_settle.at);
    m_settle.sinceMs = now;
  }
  return LastMoveEnd::kSettling;
}

bool CTVX::RetiredInOrder(std::int32_t axis, std::int32_t head) {
  // How many moves were sent ahead of the head and are not yet taken as done: with one, the last
  // retired move tells nothing (it is that one whether it was made or dropped).
  auto walkAhead = [&](std::int32_t named, int* namedAt) {
    std::lock_guard hold(m_csQueue);
    int count = 0;
    int index = m_pQueue->HeadIndex();
    while (QueueEntry* e = m_pQueue->Walk(index)) {
      if (e->kind != kQueueMotion || !e->Sent || e->Completed || e->record == nullptr) continue;
      if (e->record->id == head) return count;
      if (e->record->id == named && *namedAt < 0) *namedAt = count;
      ++count;
    }
    // Not a move of this run's the controller holds: nothing to judge by.
    return 0;
  };
  int unused = -1;
  if (walkAhead(-1, &unused) < 2) return true;
  std::int32_t retired = 0;
  if (m_pWrapper->GetMoveBufferIDLast(axis, &retired) != 0) return true;
  int at = -1;
  const int count = walkAhead(retired, &at);
  if (at < 0 || at + 1 >= count) return true;
  // It retired that move last, not the last one sent before the head: it dropped the moves behind
  // it (the one it names was executing) and took the moves sent since, which start where it stopped.
  const MoveProfileRecord* executing = SentMove(retired);
  StopLineOfMove(retired);
  MovesDropped(DroppedMovesText(executing, executing != nullptr ? SentAxesOf(*executing) : 0, 0));
  return false;
}

CTVX::LastMoveEnd CTVX::MovesDropped(std::string text) {
  LogPrintf(LOG_ERROR, "%s", text.c_str());
  std::lock_guard hold(m_csIO);
  // The run's first error stays its message.
  if (m_strRoadFault.empty()) m_strRoadFault = std::move(text);
  m_dwFaultFlags |= kTvxFaultCommandRefused;
  return LastMoveEnd::kDropped;
}

CTVX::RetiredLast CTVX::RetiredLastOf(const MoveProfileRecord& rec, std::int32_t* id) {
  if (!m_pWrapper) return RetiredLast::kUnknown;
  std::int32_t axes[2] = {};
  const int n = BufferAxesOf(rec, axes);
  RetiredLast verdict = RetiredLast::kUnknown;
  for (int i = 0; i < n; ++i) {
    std::int32_t retired = 0;
    if (m_pWrapper->GetMoveBufferIDLast(axes[i], &retired) != 0) continue;
    if (retired == rec.id) {
      *id = retired;
      return RetiredLast::kThis;
    }
    // The buffer that holds moves of this run names the move it was executing; another may name
    // one of an earlier run.
    if (verdict == RetiredLast::kUnknown || SentMove(retired) != nullptr) *id = retired;
    verdict = RetiredLast::kAnother;
  }
  return verdict;
}

void CTVX::StopLineOfMove(std::int32_t id) {
  std::lock_guard hold(m_csQueue);
  int index = m_pQueue->HeadIndex();
  while (QueueEntry* e = m_pQueue->Walk(index)) {
    if (e->kind != kQueueMotion || !e->Sent || e->record == nullptr || e->record->id != id) continue;
    // The line markers ahead of it that are still queued: the controller was past them.
    m_iLineReached = LineOfQueuedEntry(e);
    return;
  }
}

void CTVX::StopLineOfDroppedMoves(const MoveProfileRecord& last) {
  std::int32_t retired = 0;
  if (RetiredLastOf(last, &retired) != RetiredLast::kUnknown) StopLineOfMove(retired);
}

const MoveProfileRecord* CTVX::SentMove(std::int32_t id) {
  std::lock_guard hold(m_csQueue);
  int index = m_pQueue->HeadIndex();
  while (QueueEntry* e = m_pQueue->Walk(index)) {
    if (e->kind == kQueueMotion && e->Sent && e->record != nullptr && e->record->id == id) return e->record;
  }
  return nullptr;
}

}  // namespace veld
