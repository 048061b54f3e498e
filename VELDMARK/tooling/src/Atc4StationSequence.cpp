// The four-station tool change as a step machine, and the step callbacks it emits for the air
// pressure and the station and drawbar outputs.

#include "AtcSequenceEmit.h"
#include "VELDMARK/tooling/Atc4Station.h"

namespace veld {

namespace four_station_sequence_detail {

using namespace atc_sequence;

// Produces the blocks of a tool change one step at a time. Run adds the blocks of the given step
// to the output and returns the number of the next, until kEnd. Steps 3 to 17 put the old tool
// away, 115 to 140 fetch the new one, 150 to 153 return and restart, and 180 onwards handle tools
// by hand. Waits, delays and outputs are emitted as callbacks, so the hardware moves when those
// blocks run and not while the steps are computed.
constexpr int kEnd = -1;

// Holds only references, so a fresh one can be made for each call; nothing about the progress may
// be kept in it.
class Steps {
 public:
  Steps(CAtc4Station& atc, CtlCore* core, ToolChangeRecord& r) : atc_(atc), core_(core), r_(r) {}

  // The changer's debug setting pauses after each step while the run goes a line at a time.
  bool DebugPause() const { return atc_.m_bDebugM6 != 0 && (ctl_status(core_) & kStSingleStep) != 0; }
  int Run(int step, Emit& out) {
    switch (step) {
      case 0: BeginChange(out, r_); return 1;
      case 1: RaiseAndBracket(out, core_, r_); return 2;
      case 2:
        // Output first, then spindle; step 152 brings them back in the opposite order.
        if (r_.bOutput1On) out.Add(nc_block_new_output(0, 1));
        if (r_.nSpindleSpeed != 0) out.Add(nc_block_new_spindle(0));
        return AfterStop();
      // Stops beside the station by DX, so that the station can be raised before the spindle goes
      // down to its height.
      case 3: out.Rapid(kAxisX | kAxisY, X(Old()) + atc_.m_dDX, Y(Old()), 0); return 4;
      case 4: Air(out); return 5;
      case 5: Station(out, Old(), true); return 6;
      case 6: out.Rapid(kAxisZ, 0, 0, Z(Old())); return 7;
      case 7: out.Callback(&wait_spindle_stopped, 0); return 8;
      // Takes back the DX of step 3: a station at X 100 with DX 30 is approached at 130, and with
      // posWork at 130 this goes to 100.
      case 8: out.Rapid(kAxisX, r_.posWork[0] - atc_.m_dDX, 0, 0); return 9;
      case 9: out.Callback(&sensor_check_step, SensorCheckArg(kSensorToolInPosition, 0)); return 10;
      case 10: Air(out); return 11;
      case 11: Drawbar(out, true); return 12;
      case 12: Delay(out, atc_.m_nDelayRelease); return 13;
      case 13: Air(out); return 14;
      case 14: Station(out, Old(), false); return 15;
      case 15: Delay(out, atc_.m_nDelayRaise); return 16;
      // From here the spindle is recorded as empty, as the old station has gone down with the
      // tool.
      case 16: SetSpindleTool(out, kAtcNoStation, 0); return 17;
      case 17:
        if (r_.bNoUnload && r_.nNewTool == 0) return 180;
        // With a new station the drawbar stays open for the next tool; without one, steps 18 to 22
        // close it and check the collet before the return.
        return r_.nKind != kChangeNoStation ? 115 : 18;
      case 18: out.Rapid(kAxisZ, 0, 0, 0); return 19;
      case 19: Air(out); return 20;
      case 20: Drawbar(out, false); return 21;
      case 21: Delay(out, atc_.m_nDelayRelease); return 22;
      case 22: out.Callback(&sensor_check_step, SensorCheckArg(kSensorCollet, 1)); return 151;
      case 100:
        // A load-only change skipped the unloading steps, so the drawbar is opened here before
        // joining the common path.
        Drawbar(out, true);
        Air(out);
        return 115;
      case 115:
        if (!r_.bLoadStation) return 120;
        LoadPrompt(out, r_);
        out.Rapid(kAxisZ, 0, 0, 0);
        return 116;
      case 116:
        // Station and tool share one argument, the tool in the low eight bits: station 2 with tool
        // 7 gives 519.
        out.Callback(&sensor_check_step, SensorCheckArg(kSensorStoreStation, (New() << 8) | (r_.nNewTool & 0xFF)));
        return 120;
      case 120: out.Rapid(kAxisX | kAxisY, X(New()), Y(New()), 0); return 121;
      // Arrives DZ off the station's height, before the station is raised; step 136 takes the same
      // DZ off again once the tool is clamped.
      case 121: out.Rapid(kAxisZ, 0, 0, Z(New()) + atc_.m_dDZ); return 122;
      case 122: Air(out); return 123;
      case 123: Station(out, New(), true); return 124;
      case 124: Delay(out, atc_.m_nDelayRaise); return 125;
      case 125: Air(out); return 126;
      case 126: Drawbar(out, false); return 127;
      case 127: Delay(out, atc_.m_nDelayRelease); return 128;
      case 128: out.Callback(&sensor_check_step, SensorCheckArg(kSensorCollet, 0)); return 129;
      case 129: SetSpindleTool(out, New(), r_.nNewTool); return 130;
      // Steps 131 to 135 have no case of their own; the default counts through them to 136.
      case 130: out.Callback(&sensor_check_step, SensorCheckArg(kSensorToolInPosition, 0)); return 131;
      case 136: out.Rapid(kAxisZ, 0, 0, r_.posWork[2] - atc_.m_dDZ); return 137;
      case 137: out.Rapid(kAxisX, r_.posWork[0] + atc_.m_dDX, 0, 0); return 138;
      case 138: Air(out); return 139;
      // The station goes down only after step 137 has moved the spindle aside by DX.
      case 139: Station(out, New(), false); return 140;
      case 140: Delay(out, atc_.m_nDelayRaise); return 150;
      case 150: out.Rapid(kAxisZ, 0, 0, 0); return 151;
      case 151: out.Rapid(kAxisX | kAxisY, r_.posTarget.coords[0], r_.posTarget.coords[1], 0); return 152;
      case 152:
        if (r_.nSpindleSpeed != 0) out.Add(nc_block_new_spindle(1));
        if (r_.bOutput1On) out.Add(nc_block_new_output(1, 1));
        // A restarted spindle gets a further step before the change is closed; otherwise it ends
        // here.
        if (r_.nSpindleSpeed != 0) return 153;
        EndChange(out, r_);
        return kEnd;
      case 153:
      case 175:
        EndChange(out, r_);
        return kEnd;
      case 180:
      case 181:
      case 182:
      case 185:
      case 188:
        // The hand steps receive these helpers, so they emit the same drawbar and air callbacks as
        // the automatic ones.
        return ManualToolStep(step, out, r_, [&](bool open) { Drawbar(out, open); }, [&] { Air(out); });
      default:
        // Step numbers not listed emit nothing; past the last one the sequence ends.
        return step < 188 ? step + 1 : kEnd;
    }
  }

 private:
  // The branch after the spindle stop: a tool of no station is removed by hand first; the tool
  // already in the spindle only restarts what was stopped; an empty spindle only loads.
  int AfterStop() const {
    if (r_.bForeignTool) return 180;
    // Tool 0 asked for with tool 0 recorded normally just restarts, but bNoUnload sends it to the
    // hand steps.
    if (r_.nNewTool == r_.nOldTool) return r_.nNewTool == 0 && r_.bNoUnload ? 180 : 152;
    return r_.nKind == kChangeLoadOnly ? 100 : 3;
  }
  int Old() const { return r_.nOldStation; }
  int New() const { return r_.nNewStation; }
  // A station the changer does not have (the spindle's tool came from none) reads as 0.
  static bool Valid(int station) { return station >= 0 && station < kAtc4Stations; }
  double X(int s) const { return Valid(s) ? atc_.m_adStationX[s] : 0.0; }
  double Y(int s) const { return Valid(s) ? atc_.m_adStationY[s] : 0.0; }
  double Z(int s) const { return Valid(s) ? atc_.m_adStationZ[s] : 0.0; }

  void Air(Emit& out) { out.Callback(&wait_air_pressure, 0); }
  void Station(Emit& out, int station, bool up) { out.Callback(&station_output_step, StationOutputArg(station, up)); }
  // The drawbar travels as a reserved station number, so one callback serves both kinds of output.
  void Drawbar(Emit& out, bool open) { out.Callback(&station_output_step, StationOutputArg(kAtcDrawbarStation, open)); }
  void Delay(Emit& out, unsigned ms) { out.Callback(&delay_step, static_cast<int>(ms)); }

  CAtc4Station& atc_;
  CtlCore* core_;
  ToolChangeRecord& r_;
};

}  // namespace four_station_sequence_detail

int four_station_sequence(NcInterpreter* interp, NcBlock* block) {
  using namespace four_station_sequence_detail;
  return atc_sequence::RunChangerSequence<CAtc4Station>(
      interp, block, [](CAtc4Station& atc, NcInterpHost* host, ToolChangeRecord& r) { return Steps(atc, host->core, r); });
}

// Without a four-station changer on the core there is nothing to wait for, and it returns 1 at
// once.
int wait_air_pressure(CtlCore* core, NcBlock* block, int phase) {
  auto* atc = dynamic_cast<CAtc4Station*>(atc_of(core));
  if (atc == nullptr) return 1;
  return atc_air_wait_step(core, block, phase, atc->m_airWait, atc->m_bPauseLowPressure != 0, atc->m_nDelayPressure);
}

int station_output_step(CtlCore* core, NcBlock* block, int phase) {
  // The output is switched in the start phase alone, so a further call for the same block does not
  // switch it again.
  if (phase != kPhaseStart) return 1;
  auto* atc = dynamic_cast<CAtc4Station*>(atc_of(core));
  if (atc == nullptr) return 1;
  // The upper 16 bits hold the station and the lower 16 the state: 0x00020001 raises station 2.
  const int station = (block->callback.arg >> 16) & 0xFFFF;
  const bool on = (block->callback.arg & 0xFFFF) != 0;
  if (station == kAtcDrawbarStation) {
    atc->SetDrawbar(on);
  } else {
    atc->SetStation(station, on);
  }
  return 1;
}

}  // namespace veld
