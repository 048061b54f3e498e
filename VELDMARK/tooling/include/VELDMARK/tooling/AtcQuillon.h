#pragma once
// The dual-table changer ("CustDualTable"): a table changer whose holders key the tool's
// orientation, on a machine with an oriented servo spindle. Before the spindle enters or leaves a
// holder it goes into servo mode, is homed when needed and turns to the holder's lock angle. With
// the simulation control it changes tools exactly as the table changer does.
//
// The same machine carries an oxygen sensor: QuillonAlarmMonitor watches it (input 150) and,
// when the alarm lasts longer than `O2SensorDelay`, stops the spindle, shows the alarm dialog and
// shuts the machine down through output 150.
#include <cstdint>
#include <mutex>
#include <vector>

#include "VELDMARK/core/CtlDriverTable.h"
#include "VELDMARK/tooling/AtcTable.h"

namespace veld {

class CTVX;

// Controller inputs and outputs of the machine.
inline constexpr int kQuillonInEstop = 0;
inline constexpr int kQuillonInDoor = 1;
inline constexpr int kQuillonInSpindleTurning = 113;
inline constexpr int kQuillonInPowered = 119;
inline constexpr int kQuillonInO2Sensor = 150;
inline constexpr int kQuillonInStationsUp = 163;
inline constexpr int kQuillonOutSpindle = 0;
inline constexpr int kQuillonOutShutdown = 150;

// Core status bits the monitor sets when the alarm fires and clears when a pause finishes.
inline constexpr std::uint32_t kQuillonAlarmStatus = 0x20001;
inline constexpr std::uint32_t kQuillonClearedAtPauseEnd = 0x4028001;
// Spindle flag kept while the spindle set-up dialog is open: the end of a run leaves the spindle
// mode alone.
inline constexpr std::uint32_t kSpindleFlagSetupDialog = 0x10000000;
// The longest alarm delay (ms); larger and negative settings are cut to it.
inline constexpr long kO2SensorDelayMax = 268435456;

class CAtcQuillon : public CAtcTableTVX {
 public:
  const char* GetRuntimeClass() const override { return "CAtcQuillon"; }
  // The table's initialisation, then the dual-table sequence.
  bool Init() override;
  // The spindle set-up dialog; true when closed with OK.
  bool Operate(void* window) override;
  // While no program runs, or while the program is paused.
  bool CanOperate() override;
  // Reads `SpindleLockAngle` of every holder; nothing is written.
  bool SettingsHook(bool write) override;

  // The holder's lock angle in degrees; 0 outside the stations.
  double GetLockAngle(int station) const;

  std::vector<double> m_adLockAngle;
};

int quillon_sequence(NcInterpreter* interp, NcBlock* block);

// The oxygen-sensor monitor: one per program, installed at each core initialisation.
class QuillonAlarmMonitor {
 public:
  // Keeps the core and, on the real controller, the controller manager. With `EnableQuillon` set
  // it reads `O2SensorDelay`, chains itself into driver slots 31, 32, 0 and 62 and, with the
  // controller manager, into its input processing, and switches output 150 off. 0.
  int Install(CtlCore* core);

  // The input hook's work, once per service pass (controller and I/O sections held): output 150
  // off when input 119 went off; input 150 arms or clears the deadline; a deadline passed with
  // the sensor still on stops the spindle and posts the alarm to the UI thread.
  void OnServicePass(CTVX* tvx);
  // The alarm on the UI thread: spindle off, core status 0x20001, the alarm dialog.
  void RaiseAlarm();

  // Driver-slot handlers: each calls the entry it displaced (1 when there was none).
  int OnRunStart(CtlCore* core);
  int OnRunEnd(CtlCore* core);
  int OnClose(CtlCore* core);
  // Also clears core status bits 0x4028001.
  int OnFinishPause(CtlCore* core);

  bool Installed() const { return m_bInstalled; }
  bool SensorActive() const { return m_bSensorActive; }
  std::uint32_t Deadline() const { return m_nDeadline; }
  std::uint32_t Delay() const { return m_nDelay; }
  CTVX* Controller() const { return m_pTVX; }

 private:
  void Unchain();

  CtlSlotType<kSlotRunStart>::type m_pfnPrevRunStart = nullptr;
  CtlSlotType<kSlotRunEnd>::type m_pfnPrevRunEnd = nullptr;
  CtlSlotType<kSlotClose>::type m_pfnPrevClose = nullptr;
  CtlSlotType<kSlotFinishPause>::type m_pfnPrevFinishPause = nullptr;
  CtlCore* m_pCore = nullptr;
  CTVX* m_pTVX = nullptr;
  bool m_bInstalled = false;
  bool m_bSensorActive = false;
  std::uint32_t m_nDeadline = 0;  // tick count; 0: none
  std::uint32_t m_nDelay = 200;   // ms
};

QuillonAlarmMonitor& GetQuillonAlarmMonitor();

}  // namespace veld
