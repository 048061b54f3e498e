#pragma once
// Two changers that keep their settings in the changer file as an INI file (section `Settings`):
// - CAtcDrawbar ("ManualDrawbar"): a power drawbar without tool storage. The operator changes
//   tools by hand; the changer opens and closes the drawbar with an air blast. It is manual, so T
//   and M6 keep the interpreter's own handling.
// - CAtcTable with CAtcTableTVX ("TableMount"): a rack of holders on the machine table that the
//   spindle visits by moving, each entered sideways (X) or from above (Z), with an optional cover
//   that a controller output opens.
// With the simulation control neither switches anything.
#include <string>
#include <vector>

#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/CATC.h"

namespace veld {

// Logical outputs and inputs of these changers.
inline constexpr int kAtcOutDrawbar = 100;
inline constexpr int kAtcOutAirBlast = 111;
inline constexpr int kAtcOutCover = 112;
inline constexpr int kAtcInAirPressure = 4;
inline constexpr int kAtcInToolInSpindle = 111;
inline constexpr int kAtcInCoverOpen = 140;
inline constexpr int kAtcInSpindleRotating = 222;

// The rack's holders: `NumHolders` outside 1 to 32 gives 2.
inline constexpr int kAtcTableDefaultHolders = 2;
inline constexpr int kAtcTableMaxHolders = 32;
// Old and new holders closer than this in X: the spindle moves between them without lifting.
inline constexpr double kAtcTableNearHolders = 3.0;

// The core runs the real controller.
bool AtcOnController(const CtlCore* core);
// Opens: output 100 on, the air-blast delay, output 111 (air blast) on; closes in reverse. With
// the simulation control nothing is switched. Always true.
bool AtcSetDrawbarWithAirBlast(CtlCore* core, bool open, int airBlastDelayMs);

class CAtcDrawbar : public CATC {
 public:
  CAtcDrawbar();
  const char* GetRuntimeClass() const override { return "CAtcDrawbar"; }
  bool Init() override;
  // Refuses while the drawbar is open.
  bool CheckReadyForRun() override;
  bool CanConfigure() override { return false; }
  bool CanOperate() override { return false; }
  bool Operate(void* window) override {
    (void)window;
    return true;
  }
  bool IsStationLocationSet(int station) override {
    (void)station;
    return false;
  }
  bool SetConfigured(bool configured) override {
    (void)configured;
    m_bConfigured = 1;
    return true;
  }
  bool IsAirPressureOk() override;
  bool IsSpindleRotating() override;
  int GetSpindleToolState() override { return kSpindleNoSensor; }
  bool IsDrawbarOpen() override;
  bool SetDrawbar(bool open) override;
  bool HasStationMenu() override { return false; }
  bool CanSetStationLocation(int station, std::string* reason) override {
    (void)station;
    (void)reason;
    return false;
  }
  bool OnMachineLoadSave(CtlCore* core, bool save) override;

  // Called at the end of every settings load (write false) and machine-state save (write true).
  virtual bool SettingsHook(bool write) {
    (void)write;
    return true;
  }

  int m_nAirBlastDelay = 300;
};

struct AtcHolder {
  double x = 0;
  double y = 0;
  double z = 0;   // taught Z plus the reference
  double dx = 0;  // 0: entered from above
};

class CAtcTable : public CATC {
 public:
  CAtcTable();
  const char* GetRuntimeClass() const override { return "CAtcTable"; }
  // Makes the holders, loads the settings when enabled ("ATC Not Enabled" when that fails) and
  // installs the sequence.
  bool Init() override;
  bool CheckReadyForRun() override;
  bool IsStationLocationSet(int station) override;
  bool HasStationMenu() override { return true; }
  // Writes the holder's X, Y and Z into the file at once; there is no interlock.
  bool SetStationLocation(int station, double x, double y, double z) override;
  bool OnMachineLoadSave(CtlCore* core, bool save) override;

  // ---- operations of the table family, in order -----------------------------------------------
  virtual bool SettingsHook(bool write) {
    (void)write;
    return true;
  }
  // True when not safe, after telling the operator.
  virtual bool CheckSafeState() = 0;

  // The `Settings` keys and the holders; 8775 when the file holds neither `DZ` nor `Z Ref`.
  bool LoadSettings();
  const AtcHolder& Holder(int station) const;

  std::vector<AtcHolder> m_pHolders;
  double m_dDZ = 0;
  double m_dZRef = 0;
  double m_dZInsertDelta = 0;
  int m_nDelayDrawbar = 300;
  double m_dHolderFeed = 40;
  int m_bPauseLowPressure = 1;
  int m_nDelayPressure = 3000;
  int m_nAirBlastDelay = 300;
  int m_nSpindleStopDelay = 0;
  // The air-pressure step of the sequence in progress.
  AtcAirWait m_airWait;
};

class CAtcTableTVX : public CAtcTable {
 public:
  const char* GetRuntimeClass() const override { return "CAtcTableTVX"; }
  // The cover dialog; true when closed with OK.
  bool Operate(void* window) override;
  bool IsAirPressureOk() override;
  bool IsSpindleRotating() override;
  int GetSpindleToolState() override;
  bool IsDrawbarOpen() override;
  bool SetDrawbar(bool open) override;
  // Unsafe while the drawbar is open or the cover (output 112) is on.
  bool CheckSafeState() override;
  // The controller has a cover over the rack.
  bool HasCover() const;
};

// ---- the sequence and its step callbacks -------------------------------------------------------
int table_sequence(NcInterpreter* interp, NcBlock* block);
int table_wait_air_pressure(CtlCore* core, NcBlock* block, int phase);
// arg: 1 << 16 | open.
int table_drawbar_step(CtlCore* core, NcBlock* block, int phase);
// arg: 1 waits for the cover to be open (input 140 on), 0 closed. No time-out: it ends when the
// input matches or the operator stops the run.
int cover_wait_step(CtlCore* core, NcBlock* block, int phase);

}  // namespace veld
