#pragma once
// The four-station changers: four tool holders (stations) that outputs raise into the tool path,
// and a drawbar that clamps or releases the spindle's tool. The machine moves the spindle to a
// raised station, opens the drawbar to leave its tool there, picks up the next tool from another
// raised station and clamps it. CAtc4Station holds the geometry, the delays, the changer file
// ("ATC.CFG") and the tool-change sequence; the three classes below it supply the hardware:
// CAtc4StationSim keeps the state in memory, CAtc4StationLPT drives a latch board on a parallel
// port and CAtc4StationTVX uses the controller's outputs and inputs.
#include <cstdint>
#include <mutex>
#include <string>

#include "VELDMARK/tooling/AtcConfigText.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/CATC.h"

namespace veld {

class CTVX;
struct ToolChangeRecord;

inline constexpr int kAtc4Stations = 4;
// The station argument of station_output_step that means the drawbar.
inline constexpr int kAtcDrawbarStation = 10;

class CAtc4Station : public CATC, public AtcToolInPosition {
 public:
  CAtc4Station();

  // ---- operations of the changer base --------------------------------------------------------
  const char* GetRuntimeClass() const override { return "CAtc4Station"; }
  // Reads the changer file when enabled ("ATC Not Enabled" when it cannot) and installs the
  // sequence.
  bool Init() override;
  bool CheckReadyForRun() override;
  // The Operate ATC dialog; true when it is closed with OK.
  bool Operate(void* window) override;
  bool IsStationLocationSet(int station) override;
  int GetSpindleToolState() override { return kSpindleNoState; }
  bool IsNearChanger(const double position[4]) override;
  bool HasStationMenu() override { return true; }
  bool CanSetStationLocation(int station, std::string* reason) override;
  bool SetStationLocation(int station, double x, double y, double z) override;
  bool OnRunEnd(CtlCore* core) override;
  bool OnMachineLoadSave(CtlCore* core, bool save) override;

  // ---- operations of the four-station family, in order ---------------------------------------
  virtual bool IsStationUp(int station) = 0;
  virtual bool SetStation(int station, bool up) = 0;
  bool IsToolInPosition() override = 0;
  virtual bool HasHardwareLock() { return false; }
  virtual void ClockPulse(int bit) { (void)bit; }
  virtual void ResetHardware() {}
  virtual bool Unlock(long maxClocks) {
    (void)maxClocks;
    return true;
  }
  virtual bool IsHardwareLocked() { return false; }
  virtual bool CheckHardware() { return true; }
  // What a class keeps in the changer file after the common values (write), or reads back.
  virtual bool DumpSettings(AtcConfigText& file, bool write) {
    (void)file;
    (void)write;
    return true;
  }

  // ---- operations of the family ----------------------------------------------------------------
  // True when not safe (a station is up, or the drawbar is open), after telling the operator.
  bool CheckSafeState();
  bool AnyStationUp();
  // The changer file; a file that cannot be opened shows 8775 and fails, a value block without
  // its closing '}' shows 8786 and fails, a file without '{' fails without a message.
  bool ReadConfig();
  bool WriteConfig();
  // The file's text for the current values, and reading values from a file's text.
  std::string ConfigText();
  bool ParseConfig(const std::string& text);

  // The air-pressure step of the sequence in progress.
  AtcAirWait m_airWait;

  // ---- fields -----------------------------------------------------------------------------------
  double m_adStationX[kAtc4Stations] = {};
  double m_adStationY[kAtc4Stations] = {};
  double m_adStationZ[kAtc4Stations] = {};  // taught Z plus m_dZRef
  double m_dDX = 0;
  double m_dSafeMargin = 2;  // machine setting `ATCSafeMargin`
  double m_dDZ = 0;
  double m_dZRef = 0;
  unsigned m_nDelayRaise = 0;
  unsigned m_nDelayRelease = 0;
  unsigned m_nDelayClamp = 0;    // kept in the file only
  unsigned m_nDelayShutoff = 0;  // kept in the file only
  int m_bWarnZNotHome = 0;       // kept in the file only
  int m_bDirty = 0;
  int m_bUnsafeAtRunEnd = 0;
  int m_bPauseLowPressure = 0;
  unsigned m_nDelayPressure = 0;
  int m_bDebugM6 = 0;
};

// The changer with its state in memory ("4Station" on the simulation control).
class CAtc4StationSim : public CAtc4Station {
 public:
  CAtc4StationSim();
  const char* GetRuntimeClass() const override { return "CAtc4StationSim"; }
  int GetSpindleToolState() override { return m_nNoToolInSpindle != 0 ? kSpindleNoSensor : kSpindleClamped; }
  bool IsDrawbarOpen() override { return m_nDrawbar == 0; }
  bool SetDrawbar(bool open) override;
  bool IsStationUp(int station) override;
  bool SetStation(int station, bool up) override;
  bool IsToolInPosition() override { return true; }

  int m_anStation[kAtc4Stations] = {};  // 0 down
  int m_nDrawbar = 1;                    // 1 clamped
  int m_nNoToolInSpindle = 0;            // machine setting `ATCSimNoToolInSpindle`
};

// The latch board on a parallel port ("4StationLPT"). Outputs and inputs of the board:
inline constexpr int kLptOutStation1 = 6;   // 6-9 raise stations 1-4
inline constexpr int kLptOutDrawbar = 10;   // opens the drawbar
inline constexpr int kLptOutputsCleared = 12;  // outputs 0-11 are cleared when the port opens
inline constexpr int kLptInToolInSpindle = 0;
inline constexpr int kLptInSpindleRotating = 4;
inline constexpr int kLptInToolInPosition = 5;  // active when off
inline constexpr int kLptInAirPressure = 6;     // sufficient when off
inline constexpr int kLptInStation1 = 16;       // 16-19 stations 1-4 up
inline constexpr int kLptInDrawbarOpen = 20;
inline constexpr int kLptInLocked = 23;
// Each phase of the board's handshake lasts 5 ms.
inline constexpr std::uint32_t kLptPhaseMs = 5;

class CAtc4StationLPT : public CAtc4Station {
 public:
  CAtc4StationLPT();
  ~CAtc4StationLPT() override;
  const char* GetRuntimeClass() const override { return "CAtc4StationLPT"; }
  // Refuses (2209) where the port cannot be accessed; opens the port (`ATCPort`, 0 to 3), then
  // reads the changer file.
  bool Init() override;
  bool IsAirPressureOk() override { return !ReadInput(kLptInAirPressure); }
  bool IsSpindleRotating() override { return ReadInput(kLptInSpindleRotating); }
  int GetSpindleToolState() override;
  bool IsDrawbarOpen() override { return ReadInput(kLptInDrawbarOpen); }
  bool SetDrawbar(bool open) override;
  bool OnRunStart(CtlCore* core) override;
  bool OnClose(CtlCore* core) override;
  bool OnReset(CtlCore* core, int value) override;
  bool OnStateSaved(CtlCore* core) override;

  bool IsStationUp(int station) override;
  bool SetStation(int station, bool up) override;
  bool IsToolInPosition() override { return !ReadInput(kLptInToolInPosition); }
  bool HasHardwareLock() override { return true; }
  void ClockPulse(int bit) override;
  void ResetHardware() override;
  bool Unlock(long maxClocks) override;
  bool IsHardwareLocked() override { return ReadInput(kLptInLocked); }
  bool CheckHardware() override;

  // Latches a board output (address 0 to 15).
  void SetOutput(int address, bool value);
  // Reads a board input (0 to 23).
  bool ReadInput(int n);
  bool OpenPort(int port);
  void ClosePort();

  int m_nPort = -1;
  // Warnings left before a machine-state save with the board unsafe ends the program.
  int m_nUnsafeWarnings = 5;

 private:
  void PulseControl();
  std::recursive_mutex m_lock;
  bool m_bPortOpen = false;
};

// The controller's outputs and inputs (the real controller's default changer).
inline constexpr int kTvxOutStation1 = 96;  // 96-99 raise stations 1-4
inline constexpr int kTvxOutDrawbar = 100;
inline constexpr int kTvxInAirPressure = 4;
inline constexpr int kTvxInToolInPosition = 110;
inline constexpr int kTvxInToolInSpindle = 111;
inline constexpr int kTvxInSpindleRotating = 222;

class CAtc4StationTVX : public CAtc4Station {
 public:
  const char* GetRuntimeClass() const override { return "CAtc4StationTVX"; }
  // Takes the core's controller manager first.
  bool Init() override;
  bool IsAirPressureOk() override;
  bool IsSpindleRotating() override;
  int GetSpindleToolState() override;
  bool IsDrawbarOpen() override;
  bool SetDrawbar(bool open) override;
  bool IsStationUp(int station) override;
  bool SetStation(int station, bool up) override;
  bool IsToolInPosition() override;
  // Switches a changer output through the controller; an output the machine has not got ends
  // the run with its number (false).
  bool SwitchOutput(int output, bool on);

  CTVX* m_pTVX = nullptr;
};

// ---- the sequence and its step callbacks -------------------------------------------------------
// The tool-change sequence (the owned-object block handler over a ToolChangeRecord).
int four_station_sequence(NcInterpreter* interp, NcBlock* block);
// Waits for air pressure; after a long wait the program pauses when the changer asks for it.
int wait_air_pressure(CtlCore* core, NcBlock* block, int phase);
// arg: station << 16 | up, or kAtcDrawbarStation << 16 | open.
int station_output_step(CtlCore* core, NcBlock* block, int phase);
inline constexpr int StationOutputArg(int station, bool on) { return (station << 16) | (on ? 1 : 0); }

}  // namespace veld
