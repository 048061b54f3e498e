// The XT changers' tool changes on the real controller as step machines: the unit's commands run
// as command blocks between the machine's moves, each followed by a wait for the unit's ready
// input where the unit moves. The XT spindle is oriented into the changer; the 45K spindle is not.

#include "AtcOrientSteps.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/realctl/TvxCtlSequences.h"
#include "VELDMARK/tooling/AtcXT.h"

namespace veld {

namespace xt_sequence_detail {

using namespace atc_sequence;

constexpr int kEnd = -1;
// Command kinds of the command block.
constexpr int kXtStationCommand25 = 0;
constexpr int kXtStationCommand26 = 1;
constexpr int kXtReady = 2;
constexpr int kXtCommand27 = 3;
constexpr int kXtCommand28 = 4;
constexpr int kXtChangerIn = 5;
constexpr int kXtCommand29 = 6;
constexpr int kXtDrawbar = 7;  // 1 unclamps, 0 clamps
constexpr int kXtCommand40 = 8;
// The ready wait carries the unit's time allowance.
constexpr int kXtReadyArg = 3000;
// Flag of the settings: the unload leaves the changer out.
constexpr std::uint16_t kXtFlagNoChangerInOnUnload = 0x1000;
// The unit's firmware that must have the drawbar unclamped before the spindle turns into it.
constexpr int kXtUnclampFirstFirmware = 0x0104;
constexpr int kXtSettleMs = 500;

// What both XT sequences share: the command blocks, the branch after the spindle stop, the
// operator's load prompt and the manual steps.
class Common {
 protected:
  Common(CtlCore* core, ToolChangeRecord& r) : core_(core), r_(r) {}

  void Xt(Emit& out, int kind, int value = 0) { out.Add(tvx_ctl_new_atc_command(kind, value)); }
  void Ready(Emit& out) { Xt(out, kXtReady, kXtReadyArg); }
  // The branch after the spindle stopped: to the manual steps, the same tool, a load or the
  // unload.
  int Branch(int manual, int sameTool) const {
    if (r_.bForeignTool) return manual;
    if (r_.nNewTool == r_.nOldTool) return r_.nNewTool == 0 && r_.bNoUnload ? manual : sameTool;
    return r_.nKind == kChangeLoadOnly ? 100 : 3;
  }
  // Steps 115-120: the operator puts the new tool in its station first; then the unit turns the
  // new station to the changer (a load has sent it at step 100 already).
  int LoadSteps(int step, Emit& out) {
    if (step == 120) {
      if (r_.nKind != kChangeLoadOnly) Xt(out, kXtStationCommand26, r_.nNewStation);
      return 121;
    }
    if (step == 115) {
      if (!r_.bLoadStation) return 116;
      LoadPrompt(out, r_);
      out.Rapid(kAxisZ, 0, 0, 0);
      return 116;
    }
    if (!r_.bLoadStation) return 117;
    out.Callback(&sensor_check_step,
                 SensorCheckArg(kSensorStoreStation, (r_.nNewStation << 8) | (r_.nNewTool & 0xFF)));
    return 120;
  }
  // The manual steps (180-188 of the XT, 190-198 of the XT45K): the reference tool is measured,
  // or a tool of no station is taken out by hand. `base` is 180 or 190; `end` the closing step.
  int ManualSteps(int step, int base, int end, Emit& out) {
    switch (step - base) {
      case 0:
        if (r_.bReferenceTool) return base + 5;
        if (r_.nOldTool != 0) {
          out.Rapid(kAxisZ, 0, 0, 0);
          return base + 1;
        }
        Xt(out, kXtDrawbar, 1);
        return base + 2;
      case 2: out.Callback(&reference_tool_step, 1); return end;
      case 5: out.Callback(&reference_tool_step, 0); return base + 6;
      case 8:
        if (r_.bForeignTool) return 115;
        Xt(out, kXtDrawbar, 0);
        return end;
      default:
        return step + 1;
    }
  }

  CtlCore* core_;
  ToolChangeRecord& r_;
};

class XtSteps : public Common {
 public:
  XtSteps(CAtcXT& atc, CtlCore* core, NcContext* ctx, ToolChangeRecord& r)
      : Common(core, r), atc_(atc), site_{core, ctx, false} {}

  int Run(int step, Emit& out) {
    switch (step) {
      case 0:
        BeginChange(out, r_);
        NoteServoAtStart(site_, r_);
        return 1;
      case 1: RaiseAndBracket(out, core_, r_); return 2;
      case 2:
        if (r_.bOutput1On) out.Add(nc_block_new_output(0, 1));
        if (r_.nSpindleSpeed != 0 && !r_.bServoAtStart) out.Add(nc_block_new_spindle(0));
        return Branch(180, 152);
      case 3: Xt(out, kXtStationCommand25, r_.nOldStation); return 4;
      case 4: out.Rapid(kAxisZ, 0, 0, atc_.m_dZ); return 5;
      case 5:
        r_.bMoveToRemovePos = 1;
        return CallOrient(r_, 6);
      case 8: Ready(out); return 9;
      case 9: Xt(out, kXtCommand27); return 10;
      case 10: Ready(out); return 11;
      case 11: Orient(site_, out, r_, 1, 0); return 12;
      case 12: Orient(site_, out, r_, 2, 0); return 13;
      case 13: Xt(out, kXtCommand40); return 16;
      case 16: SetSpindleTool(out, kAtcNoStation, 0); return 17;
      case 17: Ready(out); return 18;
      case 18:
        if (!LeavesChangerOut()) Xt(out, kXtChangerIn);
        return 19;
      case 19:
        if (!LeavesChangerOut()) Ready(out);
        return 20;
      case 20:
        if (r_.bNoUnload && r_.nNewTool == 0) return 180;
        return r_.nKind != kChangeNoStation ? 115 : 21;
      case 21:
      case 136:
        return 140;
      case 100: Xt(out, kXtStationCommand26, r_.nNewStation); return 101;
      case 101: return CallOrient(r_, 102);
      case 102: return 120;
      case 115:
      case 116:
      case 120:
        return LoadSteps(step, out);
      case 123: out.Rapid(kAxisZ, 0, 0, atc_.m_dZ - atc_.m_dDZ); return 124;
      case 124: Ready(out); return 125;
      case 125: Xt(out, kXtCommand28); return 126;
      case 126: Ready(out); return 127;
      case 127:
        if (UnclampsFirst()) Xt(out, kXtDrawbar, 1);
        return 128;
      case 128:
        if (UnclampsFirst()) Ready(out);
        return 129;
      case 129: Orient(site_, out, r_, 0, 0); return 130;
      case 130: Xt(out, kXtDrawbar, 0); return 131;
      case 131: Ready(out); return 132;
      case 132: out.Rapid(kAxisZ, 0, 0, atc_.m_dZ); return 133;
      case 133: out.Callback(&delay_step, kXtSettleMs); return 134;
      case 134: out.Callback(&sensor_check_step, SensorCheckArg(kSensorCollet, 0)); return 135;
      case 135: SetSpindleTool(out, r_.nNewStation, r_.nNewTool); return 136;
      case 140: Ready(out); return 141;
      case 141: Xt(out, kXtChangerIn); return 142;
      case 142: Ready(out); return 144;
      case 144: Xt(out, kXtCommand29); return 148;
      case 148: out.Rapid(kAxisZ, 0, 0, 0); return 154;
      case 154: Ready(out); return 158;
      case 158:
        RestartSpindle(site_, out, r_);
        return 160;
      case 160: return 175;
      case 175: EndChange(out, r_); return kEnd;
      case 180:
      case 181:
      case 182:
      case 183:
      case 184:
      case 185:
      case 186:
      case 187:
      case 188:
        return ManualSteps(step, 180, 175, out);
      default:
        return UnlistedOrientStep(site_, step, out, r_);
    }
  }

 private:
  bool LeavesChangerOut() const { return (atc_.m_wFlags & kXtFlagNoChangerInOnUnload) != 0; }
  // The unit's firmware word as the connection read it.
  bool UnclampsFirst() const { return atc_.m_wFirmware == kXtUnclampFirstFirmware; }

  CAtcXT& atc_;
  OrientSite site_;
};

class Xt45KSteps : public Common {
 public:
  Xt45KSteps(CAtcXT45K& atc, CtlCore* core, ToolChangeRecord& r) : Common(core, r), atc_(atc) {}

  int Run(int step, Emit& out) {
    switch (step) {
      case 0: BeginChange(out, r_); return 1;
      case 1: RaiseAndBracket(out, core_, r_); return 2;
      case 2:
        if (r_.bOutput1On) out.Add(nc_block_new_output(0, 1));
        if (r_.nSpindleSpeed != 0) out.Add(nc_block_new_spindle(0));
        out.Add(nc_block_new_int72(0));
        return Branch(190, 172);
      case 3: Xt(out, kXtStationCommand25, r_.nOldStation); return 4;
      case 4: out.Rapid(kAxisZ, 0, 0, atc_.m_dZRemove); return 7;
      case 7: out.Add(nc_block_new_int72(0)); return 8;
      case 8: Ready(out); return 9;
      case 9: Xt(out, kXtCommand27); return 10;
      case 10: Ready(out); return 11;
      case 11: out.Rapid(kAxisZ, 0, 0, atc_.m_dZ); return 16;
      case 16: SetSpindleTool(out, kAtcNoStation, 0); return 20;
      case 20:
        if (r_.bNoUnload && r_.nNewTool == 0) return 190;
        return r_.nKind != kChangeNoStation ? 115 : 21;
      case 21: return 160;
      case 100: Xt(out, kXtStationCommand26, r_.nNewStation); return 101;
      case 102: return 120;
      case 115:
      case 116:
      case 120:
        return LoadSteps(step, out);
      case 122: Ready(out); return 124;
      case 124: out.Add(nc_block_new_int72(0)); return 126;
      case 126: Xt(out, kXtDrawbar, 1); return 128;
      case 128: Ready(out); return 130;
      case 130: out.Rapid(kAxisZ, 0, 0, atc_.m_dZRemove - atc_.m_dDZ); return 132;
      case 132: Xt(out, kXtDrawbar, 0); return 134;
      case 134: Ready(out); return 140;
      case 140: SetSpindleTool(out, r_.nNewStation, r_.nNewTool); return 142;
      case 142: out.Rapid(kAxisZ, 0, 0, atc_.m_dZRemove); return 150;
      case 150: return 160;
      case 160: Ready(out); return 161;
      case 161: Xt(out, kXtChangerIn); return 162;
      case 162: Ready(out); return 164;
      case 164: Xt(out, kXtCommand29); return 168;
      case 168: out.Rapid(kAxisZ, 0, 0, 0); return 174;
      case 174: Ready(out); return 178;
      case 178:
        if (r_.nSpindleSpeed != 0 && r_.nNewStation != kAtcNoStation) out.Add(nc_block_new_spindle(1));
        if (r_.bOutput1On) out.Add(nc_block_new_output(1, 1));
        return 180;
      case 180: return 185;
      case 185: EndChange(out, r_); return kEnd;
      case 190:
      case 191:
      case 192:
      case 193:
      case 194:
      case 195:
      case 196:
      case 197:
      case 198:
        return ManualSteps(step, 190, 185, out);
      default:
        return step < 198 ? step + 1 : kEnd;
    }
  }

 private:
  CAtcXT45K& atc_;
};

}  // namespace xt_sequence_detail

int xt_sequence(NcInterpreter* interp, NcBlock* block) {
  using namespace xt_sequence_detail;
  return RunChangerSequence<CAtcXT>(interp, block, [](CAtcXT& atc, NcInterpHost* host, ToolChangeRecord& r) {
    return XtSteps(atc, host->core, host->context, r);
  });
}

int xt45k_sequence(NcInterpreter* interp, NcBlock* block) {
  using namespace xt_sequence_detail;
  return RunChangerSequence<CAtcXT45K>(interp, block, [](CAtcXT45K& atc, NcInterpHost* host, ToolChangeRecord& r) {
    return Xt45KSteps(atc, host->core, r);
  });
}

}  // namespace veld
