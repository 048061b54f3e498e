// The table changer's tool change as a step machine, and its step callbacks for the air
// pressure, the drawbar and the cover.
#include <cmath>
#include <cstdio>

#include "AtcSequenceEmit.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/tooling/AtcTable.h"

namespace veld {

namespace table_sequence_detail {

using namespace atc_sequence;

constexpr int kEnd = -1;

// Turns one tool change into blocks, a numbered step at a time. The object holds only references
// and a pointer, so whatever one step must pass to a later one, such as bCoverOpened, goes into
// the record.
class Steps {
 public:
  Steps(CAtcTable& atc, CtlCore* core, ToolChangeRecord& r) : atc_(atc), core_(core), r_(r) {}

  // Emits the blocks of one step and returns the number of the next, or kEnd. An exchange drops
  // the old tool in steps 21 to 38, fetches the new one in 115 to 131 and returns in 150 to 175.
  // Loading into an empty spindle enters at 100, and changes by hand go through 180.
  int Run(int step, Emit& out) {
    switch (step) {
      case 0:
        for (int i = 0; i < 4; ++i) r_.posWork[i] = r_.posStart[i];
        out.Add(nc_block_new_int65(0));
        // Tool 5 asked for with tool 5 in the spindle is the same tool. Tool 0 over tool 0 is too,
        // unless bNoUnload is set, and a foreign tool never is, since its number says nothing
        // about what is clamped.
        r_.bSameTool = r_.nNewTool == r_.nOldTool && !r_.bForeignTool && (r_.nNewTool != 0 || !r_.bNoUnload) ? 1 : 0;
        return 1;
      case 1: RaiseAndBracket(out, core_, r_); return 2;
      case 2:
        if (r_.nSpindleSpeed != 0) out.Add(nc_block_new_spindle(0));
        return 3;
      case 3:
        if (r_.bOutput1On) out.Add(nc_block_new_output(0, 1));
        return 4;
      case 5:
        if (AtcOnController(core_) && !r_.bSameTool) {
          auto* tvx = dynamic_cast<CAtcTableTVX*>(&atc_);
          r_.bCoverUsed = tvx != nullptr && tvx->HasCover() ? 1 : 0;
        }
        return 6;
      case 20:
        if (r_.bForeignTool) return 180;
        // The same tool jumps to 160, past all rack moves, and only restores output and spindle.
        // Tool 0 with bNoUnload goes to the manual steps instead.
        if (r_.nNewTool == r_.nOldTool) return r_.nNewTool == 0 && r_.bNoUnload ? 180 : 160;
        return r_.nKind == kChangeLoadOnly ? 100 : 21;
      case 21:
        if (CoverActs()) {
          out.Add(nc_block_new_output(1, kAtcOutCover));
          // Noted only when the block was really emitted, so that step 120 does not open the cover
          // a second time.
          if (!out.Failed()) r_.bCoverOpened = 1;
        }
        return 22;
      case 22:
        if (CoverActs()) out.Callback(&cover_wait_step, 1);
        return 24;
      // A holder with a dx is entered from the side, one without from above. With x 10 and dx 2
      // the head goes to X12, down to the holder's Z, then feeds to X10. With dx 0, z -3 and m_dDZ
      // 1 it goes down to -2 and feeds to -3.
      case 24: out.Rapid(kAxisX | kAxisY, Old().x + Old().dx, Old().y, 0); return 26;
      case 26: out.Rapid(kAxisZ, 0, 0, Old().z + (Old().dx == 0 ? atc_.m_dDZ : 0)); return 28;
      // The spindle must have stopped before the feed into the holder, so the wait stands between
      // the approach and that feed.
      case 28: out.Callback(&wait_spindle_stopped, 0); return 30;
      case 30: SpindleStopDwell(out); return 32;
      case 32:
        if (Old().dx == 0) {
          out.Feed(kAxisZ, 0, 0, Old().z, atc_.m_dHolderFeed);
        } else {
          out.Feed(kAxisX, Old().x, 0, 0, atc_.m_dHolderFeed);
        }
        return 33;
      case 33: Air(out); return 34;
      // The pressure is checked before the drawbar is commanded, and the delay after it gives the
      // drawbar time to move before the head does.
      case 34: Drawbar(out, true); return 35;
      case 35: Delay(out); return 36;
      case 36: SetSpindleTool(out, kAtcNoStation, 0); return 37;
      // The spindle is recorded as empty only after the drawbar has opened; the rise in the next
      // step then leaves the tool in its holder.
      case 37: out.Rapid(kAxisZ, 0, 0, Old().z + atc_.m_dDZ); return 38;
      case 38:
        if (r_.bNoUnload && r_.nNewTool == 0) return 180;
        // With no station for the new tool, steps 39 to 43 raise the head, close the drawbar on
        // the empty spindle and check that it is empty.
        if (r_.nKind == kChangeNoStation) return 39;
        // Between holders close together the spindle stays at the rack's height.
        if (std::fabs(Old().x - New().x) > kAtcTableNearHolders) out.Rapid(kAxisZ, 0, 0, 0);
        return 115;
      case 39: out.Rapid(kAxisZ, 0, 0, 0); return 40;
      case 40: Air(out); return 41;
      case 41: Drawbar(out, false); return 42;
      case 42: Delay(out); return 43;
      case 43: out.Callback(&sensor_check_step, SensorCheckArg(kSensorCollet, 1)); return 151;
      case 100: out.Callback(&wait_spindle_stopped, 0); return 101;
      case 101: SpindleStopDwell(out); return 105;
      case 105:
        // Nothing has to be put down here, so the drawbar opens away from the rack, ready to take
        // the new tool.
        Drawbar(out, true);
        Air(out);
        return 115;
      case 115:
        // Set when the station was not known to hold this tool: the operator is prompted to load
        // it, and step 116 then records it. Station 3 with tool 7 packs as 3 * 256 + 7 = 775.
        if (!r_.bLoadStation) return 120;
        LoadPrompt(out, r_);
        out.Rapid(kAxisZ, 0, 0, 0);
        return 116;
      case 116:
        out.Callback(&sensor_check_step, SensorCheckArg(kSensorStoreStation, (r_.nNewStation << 8) | (r_.nNewTool & 0xFF)));
        return 120;
      case 120:
        // A load into an empty spindle skipped step 21, so the cover opens here, before the head
        // moves over the rack.
        if (CoverActs() && !r_.bCoverOpened) {
          out.Add(nc_block_new_output(1, kAtcOutCover));
          out.Callback(&cover_wait_step, 1);
          if (!out.Failed()) r_.bCoverOpened = 1;
        }
        return 121;
      case 121: out.Rapid(kAxisX | kAxisY, New().x, New().y, 0); return 123;
      case 123: out.Rapid(kAxisZ, 0, 0, New().z + atc_.m_dDZ); return 124;
      // The head stops at the insert height, not at the holder's Z: with z -3, m_dDZ 1 and
      // m_dZInsertDelta 0.1 it goes rapidly to -2 and feeds to -2.9, where the drawbar closes.
      case 124: out.Feed(kAxisZ, 0, 0, New().z + atc_.m_dZInsertDelta, atc_.m_dHolderFeed); return 125;
      case 125: Air(out); return 126;
      case 126: Drawbar(out, false); return 127;
      case 127: Delay(out); return 128;
      case 128: out.Callback(&sensor_check_step, SensorCheckArg(kSensorCollet, 0)); return 129;
      case 129: SetSpindleTool(out, r_.nNewStation, r_.nNewTool); return 131;
      // Leaves the holder sideways before the rise in step 150. With dx 0 the target is the X the
      // head already has, and the rise alone takes the tool out.
      case 131: out.Feed(kAxisX, New().x + New().dx, 0, 0, atc_.m_dHolderFeed); return 150;
      case 150: out.Rapid(kAxisZ, 0, 0, 0); return 151;
      case 151:
        // The head must be up at Z 0 before the cover closes and before the X and Y move back.
        if (CoverActs()) out.Add(nc_block_new_output(0, kAtcOutCover));
        return 152;
      case 152:
        if (CoverActs()) out.Callback(&cover_wait_step, 0);
        return 155;
      case 155: out.Rapid(kAxisX | kAxisY, r_.posTarget.coords[0], r_.posTarget.coords[1], 0); return 160;
      case 160:
        if (r_.bOutput1On) out.Add(nc_block_new_output(1, 1));
        return 166;
      case 166:
        if (r_.nSpindleSpeed != 0) out.Add(nc_block_new_spindle(1));
        return 167;
      case 167: return 175;
      case 175:
        out.Add(nc_block_new_int65(1));
        if (r_.bBracket) out.Callback(&nc_toolchange_bracket, 1);
        return kEnd;
      case 180:
      case 181:
      case 182:
      case 185:
      case 188:
        return ManualToolStep(step, out, r_, [&](bool open) { Drawbar(out, open); }, [&] { Air(out); });
      default:
        // Step numbers not listed emit nothing; past the last one the sequence ends.
        return step < 188 ? step + 1 : kEnd;
    }
  }

 private:
  bool CoverActs() const { return AtcOnController(core_) && r_.bCoverUsed && !r_.bSameTool; }
  const AtcHolder& Old() const { return atc_.Holder(r_.nOldStation); }
  const AtcHolder& New() const { return atc_.Holder(r_.nNewStation); }
  void Air(Emit& out) { out.Callback(&table_wait_air_pressure, 0); }
  // The 1 in the upper half marks a drawbar command, which table_drawbar_step tests before acting:
  // 0x10001 opens, 0x10000 closes.
  void Drawbar(Emit& out, bool open) { out.Callback(&table_drawbar_step, (1 << 16) | (open ? 1 : 0)); }
  void Delay(Emit& out) { out.Callback(&delay_step, atc_.m_nDelayDrawbar); }
  void SpindleStopDwell(Emit& out) {
    // The setting is in milliseconds and the dwell in seconds: 1500 becomes 1.5.
    if (atc_.m_nSpindleStopDelay != 0) out.Add(nc_block_new_dwell(atc_.m_nSpindleStopDelay / 1000.0));
  }

  CAtcTable& atc_;
  CtlCore* core_;
  ToolChangeRecord& r_;
};

}  // namespace table_sequence_detail

int table_sequence(NcInterpreter* interp, NcBlock* block) {
  using namespace table_sequence_detail;
  return atc_sequence::RunChangerSequence<CAtcTable>(
      interp, block, [](CAtcTable& atc, NcInterpHost* host, ToolChangeRecord& r) { return Steps(atc, host->core, r); });
}

int table_wait_air_pressure(CtlCore* core, NcBlock* block, int phase) {
  auto* atc = dynamic_cast<CAtcTable*>(atc_of(core));
  if (atc == nullptr) return 1;
  // A negative delay is cut to 0 before the cast, which would otherwise make it a huge limit. At
  // 0, every wait that began with low pressure counts as long.
  return atc_air_wait_step(core, block, phase, atc->m_airWait, atc->m_bPauseLowPressure != 0,
                           static_cast<unsigned>(atc->m_nDelayPressure > 0 ? atc->m_nDelayPressure : 0));
}

int table_drawbar_step(CtlCore* core, NcBlock* block, int phase) {
  CATC* atc = atc_of(core);
  if (phase != kPhaseStart || atc == nullptr) return 1;
  if (((block->callback.arg >> 16) & 0xFFFF) == 1) atc->SetDrawbar((block->callback.arg & 0xFFFF) != 0);
  return 1;
}

// One input serves both directions: an argument of 1 waits for the cover-open input to come on, 0
// for it to go off. Without a controller the step is done at once.
int cover_wait_step(CtlCore* core, NcBlock* block, int phase) {
  CTVX* tvx = core != nullptr ? tvx_ctl_manager(core) : nullptr;
  if (tvx == nullptr) return 1;
  const bool open = block->callback.arg != 0;
  auto matches = [&] { return tvx->IsInputOn(kAtcInCoverOpen) == open; };
  switch (phase) {
    case kPhaseStart:
      if (!matches()) {
        char text[64];
        std::snprintf(text, sizeof text, "Waiting for ATC Cover Door to %s", open ? "Open" : "Close");
        ShowChangerText(core, text, 1);
      }
      return 1;
    case kPhasePoll:
      return matches() ? 1 : 0;
    case kPhaseEnd:
      ShowChangerText(core, nullptr, 0);
      return 1;
    default:
      return 1;
  }
}

}  // namespace veld
