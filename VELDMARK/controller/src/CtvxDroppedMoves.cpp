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
// end) finds them there.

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

CTVX::LastMoveEnd CTVX::LastMovesEnd(const MoveProfileRecord& last) {
  if (!m_pWrapper) return LastMoveEnd::kDone;
  if (last.type != kMoveFeedLine && last.type != kMoveRapidLine && last.type != kMoveArc) return LastMoveEnd::kDone;
  ITVXWrapper& w = *m_pWrapper;
  const int n = m_iNumAxes < 4 ? 3 : 4;
  // The axes the move sent took to its end: a line sends every axis (a move of the fourth axis
  // alone, that axis), an arc its plane's axes and a helix's third axis.
  std::uint32_t sent = (1u << n) - 1;
  if (last.type == kMoveArc) {
    sent = (1u << (last.line.plane1 & 7)) | (1u << (last.line.plane2 & 7));
    if (last.line.helix & 1) sent |= last.line.axisMask;
  } else if (last.line.axisMask == 8 && n > 3) {
    sent = 8;
  }
  int shortAxis = -1;
  int firstSent = -1;
  int farthestAxis = -1;
  double farthest = 0.0;
  bool coming = false;
  double at[4] = {};
  double spus[4] = {};
  for (int i = 0; i < n; ++i) {
    if (!(sent & (1u << i))) continue;
    if (firstSent < 0) firstSent = i;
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
  // What the controller reports of the moves decides before the position does.
  std::string text;
  for (int i = 0; i < n && text.empty(); ++i) {
    std::int32_t enabled = 1;
    if (w.GetDriveEnable(m_AxisMap[i], &enabled) == 0 && !enabled) text = ControllerResultText(kDriveNotEnabled);
  }
  std::int32_t retired = 0;
  const RetiredLast retiredLast = RetiredLastOf(last, &retired);
  if (text.empty() && retiredLast == RetiredLast::kAnother) {
    // The axis named is one the move the controller was executing moved.
    const MoveProfileRecord* executing = SentMove(retired);
    const int mask = executing != nullptr ? executing->line.axisMask & sent : 0;
    int axis = shortAxis >= 0 ? shortAxis : firstSent;
    for (int i = 0; i < n; ++i) {
      if (mask & (1 << i)) {
        axis = i;
        break;
      }
    }
    text = AxisErrorText(kMotionAborted, axis);
  }
  if (text.empty() && shortAxis >= 0) text = AxisErrorText(kMotionAborted, shortAxis);
  if (!text.empty()) {
    m_settle.noted = false;
    if (retiredLast != RetiredLast::kUnknown) StopLineOfMove(retired);
    return MovesDropped(std::move(text));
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

CTVX::LastMoveEnd CTVX::MovesDropped(std::string text) {
  LogPrintf(LOG_ERROR, "%s", text.c_str());
  std::lock_guard hold(m_csIO);
  // The run's first error stays its message.
  if (m_strRoadFault.empty()) m_strRoadFault = std::move(text);
  m_dwFaultFlags |= kTvxFaultCommandRefused;
  return LastMoveEnd::kDropped;
}

CTVX::RetiredLast CTVX::RetiredLastOf(const MoveProfileRecord& rec, std::int32_t* id) {
  // Only the first mapped axis's move buffer is asked: lines and arcs start their moves there,
  // except an arc whose plane starts with the second axis and a move of the fourth axis alone,
  // which may go to a buffer of their own or join the first axis's.
  const bool firstBuffer = (rec.type == kMoveArc && rec.line.plane1 != 1) ||
                           ((rec.type == kMoveFeedLine || rec.type == kMoveRapidLine) && rec.line.axisMask != 8);
  if (!firstBuffer || !m_pWrapper || m_pWrapper->GetMoveBufferIDLast(m_AxisMap[0], id) != 0) return RetiredLast::kUnknown;
  return *id == rec.id ? RetiredLast::kThis : RetiredLast::kAnother;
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
