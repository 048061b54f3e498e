// The dual-table tool change as a step machine: the table's holders entered with the spindle in
// servo mode and turned to each holder's lock angle through the orient subroutine. With the
// simulation control the table's own sequence runs instead.
#include <algorithm>
#include <cmath>

#include "AtcOrientSteps.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/tooling/AtcQuillon.h"

namespace veld {

namespace quillon_sequence_detail {

using namespace atc_sequence;

constexpr int kEnd = -1;

// Maps a step number to the blocks it emits and to the next number. The object is built anew for
// each interpreter call, so whatever must last between steps lives in the ToolChangeRecord. Steps
// 3 to 30 put the old tool away, 100 to 142 fetch the new one, 150 and 175 finish, and 180 to 189
// handle the reference tool or a tool changed by hand. Gaps in the numbers are counted through by
// the default case, as from 14 to 20.
class Steps {
 public:
  Steps(CAtcQuillon& atc, CtlCore* core, NcContext* ctx, ToolChangeRecord& r)
      : atc_(atc), site_{core, ctx, true}, r_(r) {}

  int Run(int step, Emit& out) {
    switch (step) {
      case 0:
        BeginChange(out, r_);
        NoteServoAtStart(site_, r_);
        // A holder with an X offset is entered from the side, one without it from above; both
        // flags steer the heights and feeds below.
        r_.bOldSideEntry = Old().dx != 0 ? 1 : 0;
        r_.bNewSideEntry = New().dx != 0 ? 1 : 0;
        return 1;
      case 1: RaiseAndBracket(out, site_.core, r_); return 2;
      case 2: return StopSpindle(out);
      // The approach point lies beside a side-entry holder: x 100 with dx -50 gives X 50. With dx
      // 0 it is straight above the holder.
      case 3: out.Rapid(kAxisX | kAxisY, Old().x + Old().dx, Old().y, 0); return 4;
      case 4:
        // Beside the holder Z can go down to the insert height at once; above it, Z must stop at
        // the clearance m_dDZ.
        out.Rapid(kAxisZ, 0, 0, Old().z + (r_.bOldSideEntry ? atc_.m_dZInsertDelta : atc_.m_dDZ));
        return 5;
      case 5:
        // Flag and angle must be set before the call, because step 203 reads both from the record.
        // The subroutine comes back at step 6.
        r_.bMoveToRemovePos = 1;
        r_.dAngle = atc_.GetLockAngle(r_.nOldStation);
        return CallOrient(r_, 6);
      case 6:
        if (r_.bOldSideEntry) {
          out.Feed(kAxisX, Old().x, 0, 0, atc_.m_dHolderFeed);
        } else {
          // Down to just above the seat: holder z -200 with an insert delta of 2 gives -198. X
          // does not move, since dx is 0 on this branch.
          out.Feed(kAxisX | kAxisZ, Old().x, 0, Old().z + atc_.m_dZInsertDelta, atc_.m_dHolderFeed);
        }
        return 7;
      case 7: Air(out); return 8;
      case 8: Drawbar(out, true); return 9;
      case 9: Delay(out); return 10;
      // Recorded after the drawbar has opened and its delay has passed; from here on the
      // controller keeps the spindle as empty.
      case 10: SetSpindleTool(out, kAtcNoStation, 0); return 11;
      // With the drawbar open the spindle turns to offset 1 and then offset 2 before Z leaves the
      // holder. The lock angle is added each time: offset 45 and lock angle 30 give 75 degrees.
      case 11: Orient(site_, out, r_, 1, atc_.GetLockAngle(r_.nOldStation)); return 12;
      case 12: Orient(site_, out, r_, 2, atc_.GetLockAngle(r_.nOldStation)); return 13;
      case 13:
        // Holders far apart in X are crossed with Z at the top. Near ones are crossed at the
        // clearance above the higher of the two: z -100 and -120 with m_dDZ 30 give -70.
        if (r_.nKind == kChangeExchange && std::fabs(Old().x - New().x) > kAtcTableNearHolders) {
          out.Rapid(kAxisZ, 0, 0, 0);
        } else {
          const double z = r_.nKind == kChangeExchange ? std::max(Old().z, New().z) : Old().z;
          out.Rapid(kAxisZ, 0, 0, atc_.m_dDZ + z);
        }
        return 14;
      case 20:
        // Leaves before step 26 closes the drawbar, so it is still open from step 8 when step 180
        // is reached.
        if (r_.bNoUnload && r_.nNewTool == 0) {
          LogPrintf(LOG_DEBUG, "Jumping to Wizard Start after remove");
          return 180;
        }
        return 21;
      case 24: Air(out); return 25;
      case 26: Drawbar(out, false); return 27;
      case 28: Delay(out); return 29;
      case 30:
        out.Callback(&sensor_check_step, SensorCheckArg(kSensorCollet, 1));
        // With no station to load from, the change goes straight to the final Z raise; otherwise
        // it joins the insert part.
        if (r_.nKind == kChangeNoStation) {
          LogPrintf(LOG_DEBUG, "Jumping to Move and Exit");
          return 140;
        }
        LogPrintf(LOG_DEBUG, "Jumping to Insert after Remove");
        return 115;
      case 100:
      case 115:
        return 120;
      case 120:
        if (r_.bLoadStation) {
          LoadPrompt(out, r_);
          out.Rapid(kAxisZ, 0, 0, 0);
          LogPrintf(LOG_DEBUG, "Prompting operator to put tool %d in station %d", r_.nNewTool, r_.nNewStation + 1);
        }
        return 121;
      case 121:
        if (r_.bLoadStation) {
          LogPrintf(LOG_DEBUG, "pATCData->bToolNotInStation = TRUE...");
          // The station sits above the low eight bits, which carry the tool: station 2 and tool 5
          // give 0x205, or 517.
          out.Callback(&sensor_check_step,
                       SensorCheckArg(kSensorStoreStation, (r_.nNewStation << 8) | (r_.nNewTool & 0xFF)));
        }
        return 122;
      // The new holder is entered from above even if it is a side-entry one; its dx counts only on
      // the way out, at step 137.
      case 122: out.Rapid(kAxisX | kAxisY, New().x, New().y, 0); return 123;
      case 123: out.Rapid(kAxisZ, 0, 0, New().z + atc_.m_dDZ); return 124;
      case 124:
        // bMoveToRemovePos was cleared by the unload's orientation or never set, so this one uses
        // the lock angle without an offset.
        r_.dAngle = atc_.GetLockAngle(r_.nNewStation);
        return CallOrient(r_, 125);
      case 125:
        Drawbar(out, true);
        Air(out);
        return 126;
      case 126: Delay(out); return 127;
      case 127: out.Feed(kAxisZ, 0, 0, New().z, atc_.m_dHolderFeed); return 129;
      // The spindle turns to offset 0 at full depth while the drawbar is still open, and clamps
      // only afterwards.
      case 129: Orient(site_, out, r_, 0, atc_.GetLockAngle(r_.nNewStation)); return 130;
      case 130:
        Drawbar(out, false);
        Air(out);
        return 131;
      case 131: Delay(out); return 132;
      case 132: out.Callback(&sensor_check_step, SensorCheckArg(kSensorCollet, 0)); return 134;
      // Stored after the clamp delay and the collet check, so the controller does not take the
      // tool as loaded before them.
      case 134: SetSpindleTool(out, r_.nNewStation, r_.nNewTool); return 136;
      case 136:
        // A side-entry holder needs only a small lift before X moves out; any other is left
        // straight up to the clearance.
        out.Feed(kAxisZ, 0, 0, New().z + (r_.bNewSideEntry ? atc_.m_dZInsertDelta : atc_.m_dDZ), atc_.m_dHolderFeed);
        return 137;
      case 137:
        if (r_.bNewSideEntry) out.Feed(kAxisX, New().x + New().dx, 0, 0, atc_.m_dHolderFeed);
        return 138;
      case 138: return 140;
      case 140: out.Rapid(kAxisZ, 0, 0, 0); return 142;
      case 142:
        if (site_.ctx != nullptr) {
          NcAxisPos here{};
          for (int i = 0; i < 4; ++i) here.coords[i] = r_.posWork[i];
          // All four axes are handed over in machine coordinates, so the interpreter goes on from
          // where the changer's moves ended and not from its position before the change.
          here.mask = 0xF;
          here.mode = kNcPosMachine;
          nc_ctx_update_program_pos(site_.ctx, &here);
        }
        return 143;
      case 150:
        // Also reached straight from step 2 when the tool stays the same, to undo the spindle stop
        // made there.
        RestartSpindle(site_, out, r_);
        return 175;
      case 175: EndChange(out, r_); return kEnd;
      case 180:
        // The measuring branch comes first and leaves the drawbar alone until step 188.
        if (r_.bReferenceTool) {
          LogPrintf(LOG_DEBUG, "Updating SetPhase to WIZ_REMOVE...");
          return 185;
        }
        // With an old tool the spindle goes back over the start position first. Coming from step
        // 20 the drawbar is already open, so this branch does not open it.
        if (r_.nOldTool != 0) {
          LogPrintf(LOG_DEBUG, "Old Tool != 0 -> Rapiding to initial position...");
          out.Rapid(kAxisZ, 0, 0, 0);
          return 181;
        }
        Drawbar(out, true);
        Air(out);
        return 182;
      case 181: out.Rapid(kAxisX | kAxisY, r_.posStart[0], r_.posStart[1], 0); return 182;
      case 182: out.Callback(&reference_tool_step, 1); return 175;
      case 185: out.Callback(&reference_tool_step, 0); return 186;
      case 188:
        Drawbar(out, false);
        Air(out);
        return 189;
      case 189:
        Delay(out);
        // After the drawbar has closed, a foreign tool leads on to the insert part; otherwise the
        // change ends at 175 without the spindle restart of step 150.
        if (r_.bForeignTool) {
          LogPrintf(LOG_DEBUG, "pATCData->bNeedToRemoveRefTool = TRUE...");
          return 115;
        }
        return 175;
      default:
        return UnlistedOrientStep(site_, step, out, r_);
    }
  }

 private:
  // Step 2: output 1 and the spindle off (a spindle already off or servoing is left alone), then
  // the branch by what is to be changed.
  int StopSpindle(Emit& out) {
    if (r_.bOutput1On) out.Add(nc_block_new_output(0, 1));
    if (r_.nSpindleSpeed == 0) {
      LogPrintf(LOG_DEBUG, "Not Shutting spindle off: %s", "Already Off");
    } else if (r_.bServoAtStart) {
      LogPrintf(LOG_DEBUG, "Not Shutting spindle off: %s", "Already Servoing");
    } else {
      LogPrintf(LOG_DEBUG, "Shutting spindle off");
      out.Add(nc_block_new_spindle(0));
    }
    // The order of the tests matters: a foreign tool must be dealt with even if the old and new
    // numbers are equal, which would otherwise end the change at step 150.
    if (r_.bForeignTool) {
      LogPrintf(LOG_DEBUG, "Need To Remove Ref Tool");
      return 180;
    }
    if (r_.nNewTool == r_.nOldTool) {
      if (r_.nNewTool == 0 && r_.bNoUnload) {
        LogPrintf(LOG_DEBUG, "Jumping to Wizard Start");
        return 180;
      }
      LogPrintf(LOG_DEBUG, "OldTool = NewTool = %d", r_.nNewTool);
      return 150;
    }
    if (r_.nKind == kChangeLoadOnly) {
      LogPrintf(LOG_DEBUG, "Jumping to Insert Init");
      return 100;
    }
    return 3;
  }
  const AtcHolder& Old() const { return atc_.Holder(r_.nOldStation); }
  const AtcHolder& New() const { return atc_.Holder(r_.nNewStation); }
  void Air(Emit& out) { out.Callback(&table_wait_air_pressure, 0); }
  // Bit 0 carries the direction: 65537 opens and 65536 closes.
  void Drawbar(Emit& out, bool open) { out.Callback(&table_drawbar_step, (1 << 16) | (open ? 1 : 0)); }
  void Delay(Emit& out) { out.Callback(&delay_step, atc_.m_nDelayDrawbar); }

  CAtcQuillon& atc_;
  OrientSite site_;
  ToolChangeRecord& r_;
};

}  // namespace quillon_sequence_detail

int quillon_sequence(NcInterpreter* interp, NcBlock* block) {
  using namespace quillon_sequence_detail;
  // The simulation control moves the rack as the table changer does.
  if (interp != nullptr && !AtcOnController(nc_interp_host(interp)->core)) return table_sequence(interp, block);
  // A null interp passes the test above and ends up here, where the block's record is deleted,
  // also for a change that the table's sequence carried out.
  return atc_sequence::RunChangerSequence<CAtcQuillon>(
      interp, block, [](CAtcQuillon& atc, NcInterpHost* host, ToolChangeRecord& r) {
        // Built on each call from the host's current core and context, so no pointer to them is
        // kept between calls.
        return Steps(atc, host->core, host->context, r);
      });
}

}  // namespace veld
