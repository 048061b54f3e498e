// Sending one queued move to the controller: move-buffer identifier, feed, contouring, and the
// move itself by record type (lines, arcs and helices, homing, probing, spindle moves).

#include <cstdint>
#include <mutex>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlLog.h"

namespace veld {

// Returns 1 when the first unsent move behind this one has segment class 1 or 3, and 0 for any
// other class or when none is found. SendCommand uses the answer to decide whether the current
// move may run into its successor without stopping.
int CTVX::NextContourClass(const QueueEntry& sending) {
  // The next unsent motion behind the cursor, found with the same stopping rule as the search
  // for the next sendable entry; the cursor itself does not move. At the end of the queue the
  // cursor stays on the entry being sent, which is not its own next.
  int index = m_iSendCursor;
  while (index != kQueueNoIndex) {
    const int at = index;
    QueueEntry* e = m_pQueue->Walk(index);
    if (!e) break;
    // A blocking entry ends the search, except a motion at the head of the queue. The test
    // compares the index saved before Walk, because Walk moves index on to the following entry.
    if (IsBlocking(*e) && !(e->kind == kQueueMotion && at == m_pQueue->HeadIndex())) break;
    if (e->kind == kQueueMotion && !e->Sent && e->record && e != m_pLastSentCommand && e != &sending) {
      const int cls = e->record->SegmentClass();
      return (cls == 1 || cls == 3) ? 1 : 0;
    }
  }
  // No move behind it yet: the move ends standing. With moves queued ahead, one sent contoured
  // would blend into whatever came next while it still ran, a corner the decision stops at too.
  return 0;
}

// Sends a straight move for n physical axes and marks the go as pending. The positions array is
// changed in place when a slave axis follows its master, so callers that record the commanded
// position must read it after this call.
std::int32_t CTVX::doVectorA(MoveProfileRecord& rec, int n, std::int32_t* axes, double* positions, int mask) {
  ITVXWrapper& w = *m_pWrapper;
  bool masterPresent = false;
  if (m_iMasterAxis >= 0 && m_iSlaveAxis >= 0) {
    int master = -1;
    int slave = -1;
    for (int i = 0; i < n; ++i) {
      if (axes[i] == m_iMasterAxis) master = i;
      if (axes[i] == m_iSlaveAxis) slave = i;
    }
    if (master >= 0) {
      masterPresent = true;
      if (slave >= 0) {
        // The slave gets its own target plus the master's share: with slave 10, master 4, offset 1
        // and ratio 0.5 it becomes 10 + (4 + 1) * 0.5 = 12.5.
        positions[slave] += (positions[master] + m_dMasterAxisOffset) * m_dMasterSlaveRatio;
      } else {
        LogPrintf(LOG_ERROR, "doVectorA() called with missing SlaveIndex");
      }
    }
  }
  // Mask 8 has only bit 3 set, so just the fourth logical axis moves and it is sent alone below. A
  // master in the vector rules that out, since its slave has to travel in the same call.
  if (mask != 8 || n <= 3 || masterPresent) {
    const std::int32_t rc = w.SetVectorA(n, axes, positions);
    if (rc == 0 && n > 0) SetPendingGo(axes[0]);
    return rc;
  }
  if (m_iFourthAxis < 0) m_iFourthAxis = m_AxisMap[3];
  const int a = m_iFourthAxis;
  const bool froOff = (rec.flags & kMoveFlagFroOff) || (m_iMode & kTvxModeFroDisabled);
  // SendCommand put speed, feed override mode, buffer identifier and contouring on the first
  // mapped axis, which takes no part in this move. They are repeated here on the axis that leads
  // it; a feed of 600 is sent as speed 10.
  CheckResult(w.SetSpeed(a, rec.feed / 60.0));
  CheckResult(w.SetFeedrateMode(a, froOff ? 0 : 1));
  CheckResult(w.PutMoveBufferID(a, rec.id));
  CheckResult(w.SetContouring(a, (rec.flags & kMoveFlagContour) ? 1 : 0));
  std::int32_t axis = a;
  double position = positions[3];
  const std::int32_t rc = w.SetVectorA(1, &axis, &position);
  if (rc != 0) return rc;
  return SetPendingGo(a);
}

std::int32_t CTVX::SendArc(MoveProfileRecord& rec, int contour) {
  ITVXWrapper& w = *m_pWrapper;
  const MoveProfileRecord::Line& l = rec.line;
  const int a1 = l.plane1 & 7;
  const int a2 = l.plane2 & 7;
  const int p1 = m_AxisMap[a1];
  const int p2 = m_AxisMap[a2];
  const bool r1 = m_Config.bAxisReversed[p1] != 0;
  const bool r2 = m_Config.bAxisReversed[p2] != 0;
  const double c1 = r1 ? -l.centre1 : l.centre1;
  const double c2 = r2 ? -l.centre2 : l.centre2;
  // Mirroring one axis of the plane turns the direction of rotation round, while mirroring both
  // leaves it as it was. So the angle changes sign only when exactly one of the two is reversed.
  const double angle = (r1 != r2) ? -l.angle : l.angle;
  const bool froOff = (rec.flags & kMoveFlagFroOff) || (m_iMode & kTvxModeFroDisabled);
  auto settingsOnP1 = [&](bool withContouring) {
    CheckResult(w.PutMoveBufferID(p1, rec.id));
    CheckResult(w.SetFeedrateMode(p1, froOff ? 0 : 1));
    CheckResult(w.SetSpeed(p1, rec.feed / 60.0));
    if (withContouring) CheckResult(w.SetContouring(p1, contour));
  };
  std::int32_t rc = 0;
  if (l.helix & 1) {
    int helixAxis = 0;
    // Takes the highest axis in the mask that is not part of the plane: mask 0x7 with plane axes 0
    // and 1 gives axis 2.
    for (int a = 7; a >= 0; --a) {
      if ((l.axisMask & (1 << a)) && a != a1 && a != a2) {
        helixAxis = a;
        break;
      }
    }
    const int p3 = m_AxisMap[helixAxis];
    const double end = ReversedIf(p3, helixAxis < 4 ? l.end[helixAxis] : 0.0);
    m_fLastCmdPos[p3 & 3] = static_cast<float>(end);
    // With logical axis 2 first in the plane, the pair is handed over in swapped order so that the
    // other axis leads. Swapping the axes reverses the sense of rotation, hence the negated angle.
    if (a1 == 2) {
      rc = w.SetHelixA(p2, p1, p3, c2, c1, -angle, end);
    } else {
      if (a1 == 1) settingsOnP1(true);
      rc = w.SetHelixA(p1, p2, p3, c1, c2, angle, end);
    }
  } else if (a1 == 2) {
    rc = w.SetCircleA(p2, p1, c2, c1, -angle);
  } else {
    // An arc whose first plane axis is logical 1 is led by p1, not by the axis SendCommand
    // prepared, so the settings must reach p1 before the move. Contouring is left out when the
    // controller contours automatically.
    if (a1 == 1) settingsOnP1(!m_Config.bEnableAutoContour);
    rc = w.SetCircleA(p1, p2, c1, c2, angle);
  }
  const double end1 = ReversedIf(p1, a1 < 4 ? l.end[a1] : 0.0);
  const double end2 = ReversedIf(p2, a2 < 4 ? l.end[a2] : 0.0);
  // The plot gets p1 and p2 in their unswapped order and therefore the angle without the extra
  // negation used for the swapped controller calls.
  if (m_pBackPlot && (m_iMode & kTvxModeRunActive)) BackPlotArc(angle, p1, p2, end1, end2, c1, c2);
  if (p1 < 4) m_fLastCmdPos[p1] = static_cast<float>(end1);
  if (p2 < 4) m_fLastCmdPos[p2] = static_cast<float>(end2);
  CheckResult(rc);
  SetPendingGo(p1);
  // This arc is started at once instead of leaving its go pending, and the record is marked as a
  // go barrier.
  if (a1 == 1) {
    rc = IssuePendingGo();
    rec.flags |= kMoveFlagGoBarrier;
  }
  return rc;
}

// Homes the spindle axis in mode 6, or in mode 2 when the record names a home input, which is
// assigned before homing starts. The backoff setting is a divisor of the home speed, so zero skips
// the call rather than dividing by it.
std::int32_t CTVX::SendSpindleHoming(MoveProfileRecord& rec, const ServoSpindleSettings& servo) {
  ITVXWrapper& w = *m_pWrapper;
  const int axis = m_iSpindleAxis;
  w.SetHMSpeed(axis, servo.m_dHomeSpeed / 60.0);
  if (servo.m_dHomeBackoff != 0.0) w.setBACKOFF(axis, servo.m_dHomeSpeed / servo.m_dHomeBackoff);
  int mode = 6;
  if (rec.spindleHoming.homeInput != 0) {
    const int n = rec.spindleHoming.homeInput;
    const std::int32_t entry = n < TVXConfigBlock::kMapEntries ? m_Config.iInMap[n] : 0;
    CheckResult(w.setHomeSwitchInput(axis, PhysicalInput(entry)));
    mode = 2;
  }
  const std::int32_t rc = w.setHOME(axis, mode);
  rec.flags |= kMoveFlagGoBarrier;
  return rc;
}

// Moves the first axis and the spindle together, with the spindle target in revolutions. An angle
// of 90 gives 0.25, or -0.25 on a reversed axis; an index offset of 0.1 is then subtracted if the
// flag asks for it, and a home offset of 0.05 added, giving -0.30. Reversal touches the angle
// only, not the offsets.
std::int32_t CTVX::SendSpindlePositioning(MoveProfileRecord& rec, const ServoSpindleSettings& servo) {
  const int first = m_AxisMap[0];
  const int axis = m_iSpindleAxis;
  double target = static_cast<double>(rec.spindlePosition.angle) / 360.0;
  if (axis < TVXConfigBlock::kAxes && m_Config.bAxisReversed[axis]) target = -target;
  if (servo.m_nFlags & kSpindleFlagWrongIndex) target -= servo.m_dIndexOffset;
  target += servo.m_dHomeOffset;
  std::int32_t axes[2] = {first, axis};
  double positions[2] = {ReversedIf(first, rec.spindlePosition.first), target};
  const std::int32_t rc = doVectorA(rec, 2, axes, positions, 0);
  CheckResult(rc);
  if (first < 4) m_fLastCmdPos[first] = static_cast<float>(positions[0]);
  if (axis < 4) m_fLastCmdPos[axis] = static_cast<float>(positions[1]);
  return rc;
}

// Sends one entry while holding m_csTVX throughout, so the settings and the move they belong to
// reach the controller as one sequence. Without a wrapper or a record it returns -1 and leaves the
// entry unsent.
std::int32_t CTVX::SendCommand(QueueEntry& entry) {
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper || !entry.record) return -1;
  ITVXWrapper& w = *m_pWrapper;
  MoveProfileRecord& rec = *entry.record;
  const int first = m_AxisMap[0];
  const bool froOff = (rec.flags & kMoveFlagFroOff) || (m_iMode & kTvxModeFroDisabled);
  CheckResult(w.PutMoveBufferID(first, rec.id));
  CheckResult(w.SetFeedrateMode(first, froOff ? 0 : 1));
  if (rec.feed > 0.0f && rec.type != kMoveAxisHoming && rec.type != kMoveSpindleHoming) {
    CheckResult(w.SetSpeed(first, rec.feed / 60.0));
  }
  int contour = NextContourClass(entry);
  if (contour) {
    rec.flags |= kMoveFlagContour;
  } else {
    rec.flags &= ~kMoveFlagContour;
  }
  // The record's flag keeps the contour decision in both cases. Under automatic contouring the
  // local value is cleared, so SendArc passes 0 when it sets contouring for a helix.
  if (!m_Config.bEnableAutoContour) {
    CheckResult(w.SetContouring(first, contour));
  } else {
    contour = 0;
  }

  std::int32_t rc = 0;
  switch (rec.type) {
    case kMoveFeedLine:
    case kMoveRapidLine: {
      std::int32_t axes[4] = {};
      double positions[4] = {};
      const int n = m_iNumAxes < 4 ? 3 : 4;
      for (int i = 0; i < n; ++i) {
        axes[i] = m_AxisMap[i];
        positions[i] = ReversedIf(axes[i], rec.line.end[i]);
      }
      rc = doVectorA(rec, n, axes, positions, rec.line.axisMask);
      CheckResult(rc);
      break;
    }
    case kMoveArc:
      rc = SendArc(rec, contour);
      break;
    case kMoveAxisHoming: {
      const int logical = rec.homing.axis & 7;
      const int p = m_AxisMap[logical];
      w.SetHMSpeed(p, rec.homing.speed / 60.0);
      if (rec.homing.backoffDivisor != 0.0f) w.setBACKOFF(p, rec.homing.speed / rec.homing.backoffDivisor);
      // The override follows the logical direction, so it is chosen before d is flipped for a
      // reversed axis. Its result is kept in the record.
      rec.homing.overrideSet = SetHomeLimitOverride(logical, rec.homing.direction ? 0x2 : 0x1, false);
      bool d = rec.homing.direction != 0;
      if (m_Config.bAxisReversed[p]) d = !d;
      int mode;
      if (m_iOptions & 0x40) {
        mode = d ? 0 : 2;
      } else {
        // A home input missing from the map raises modes 1 and 3 to 4 and 6. For example,
        // direction 1 on a reversed axis makes d false, which gives 3, and without a mapped input
        // 6.
        mode = d ? 1 : 3;
        if (m_Config.iInMap[100 + logical] == 0) mode += 3;
      }
      rc = w.setHOME(p, mode);
      break;
    }
    case kMoveProbing:
    case kMoveProbeRelease: {
      TVX_CHECK(m_pLastSentCommand == NULL);
      const int z = m_AxisMap[2];
      // The probe's controller input, as every input the map names (not the map entry itself).
      const int probe = PhysicalInput(m_Config.iInMap[118]);
      CheckResult(w.SetStopSwitchInput(z, probe));
      CheckResult(w.setStopSwitchMode(z, 3));
      if (rec.type == kMoveProbeRelease) {
        std::int32_t levels = 0;
        CheckResult(w.GetActiveInputLevel(&levels));
        // Flips the active level of the probe input alone, so the stop reacts to the opposite
        // state from probing; input 5 toggles bit 0x20. The range test keeps the shift within 32
        // bits.
        if (probe >= 0 && probe < 32) CheckResult(w.SetActiveInputLevel(levels ^ static_cast<std::int32_t>(1u << probe)));
      } else {
        ClearProbeTrigger();
      }
      CheckResult(w.SetSpeed(first, rec.feed / 60.0));
      std::int32_t axes[2] = {first, z};
      double positions[2] = {ReversedIf(first, rec.probe.first), ReversedIf(z, rec.probe.third)};
      CheckResult(doVectorA(rec, 2, axes, positions, 0));
      // The go follows immediately, after the stop input, its mode and the level or trigger state
      // have been prepared.
      rc = IssuePendingGo();
      if (rec.type == kMoveProbing) {
        if (first < 4) m_fLastCmdPos[first] = static_cast<float>(positions[0]);
        if (z < 4) m_fLastCmdPos[z] = static_cast<float>(positions[1]);
      }
      break;
    }
    case kMoveSpindleHoming:
    case kMoveSpindlePositioning: {
      ServoSpindleSettings* servo = m_pSpindle ? m_pSpindle->ServoSettings() : nullptr;
      if (servo == nullptr || m_iSpindleAxis < 0) {
        // Only a servo spindle has an axis to home or position; retired at once so that the moves
        // behind it are not held back for ever.
        rc = -1;
        entry.Completed = 1;
        LogPrintf(LOG_ERROR, "Spindle move type %d cannot be sent without a servo spindle", rec.type);
        break;
      }
      rc = rec.type == kMoveSpindleHoming ? SendSpindleHoming(rec, *servo) : SendSpindlePositioning(rec, *servo);
      break;
    }
    default:
      TvxCheckFailed("FALSE", __FILE__, __LINE__);
      break;
  }
  // A refusal stops the run (a spindle move that cannot be sent is retired instead); one that says
  // the controller is dropping the moves it holds waits for what they show, and goes out never.
  if (rc != 0 && !entry.Completed) {
    // A held refusal returns here with Sent still clear and the buffer count untouched, so the
    // entry does not count as handed over.
    if (HoldRefusal(entry, rc)) return rc;
    CommandRefused(rc);
  }
  // Each entry marked Sent takes one place from the count that SetConfig starts at the move buffer
  // size, and the search for the next move skips it from now on.
  entry.Sent = 1;
  --m_iBufferSpace;
  TVX_CHECK(m_iBufferSpace >= 0);
  return rc;
}

}  // namespace veld
