#pragma once
// The base of the automatic tool changer family. The core holds exactly one changer: the one the
// control's changer factory made (driver slot 67, keyed by the machine setting `ATCType`), or a
// plain CATC, which behaves as a machine without a changer. Attach binds it to the core, chains
// its handlers in front of ten driver slots (each calling the entry it displaced) and registers
// the T word. The changer owns the station table and the spindle station; the current tool number
// belongs to the core.
//
// A concrete changer supplies Init (which installs its tool-change sequence) and overrides the
// virtual operations below; the four-station and XT families add operations of their own after
// these, so keep this order.
#include <cstdint>
#include <memory>
#include <string>

#include "VELDMARK/core/CtlDriverTable.h"
#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct CtlCore;
struct NcContext;
struct ToolChangeRecord;

inline constexpr int kAtcMaxStations = 20;
// A spindle station: the spindle's tool belongs to no station, or the spindle is empty.
inline constexpr int kAtcNoStation = 4096;
// A spindle station not determined yet.
inline constexpr int kAtcStationUnknown = 65535;

// Spindle tool states of GetSpindleToolState.
inline constexpr int kSpindleEmpty = 0;
inline constexpr int kSpindleClamped = 1;
inline constexpr int kSpindleNoState = 2;  // drawbar open
inline constexpr int kSpindleNoSensor = 3;  // callers treat it like kSpindleClamped

// The previous driver entries Attach saves, in this order: slots 31, 32, 0, 36, 41, 43, 40, 53,
// 61 and 54.
enum AtcChainedSlot : int {
  kAtcPrevRunStart = 0,
  kAtcPrevRunEnd,
  kAtcPrevClose,
  kAtcPrevStopText,
  kAtcPrevReset,
  kAtcPrevJogBegin,
  kAtcPrevStateSaved,
  kAtcPrevHomed,
  kAtcPrevLoadSave,
  kAtcPrevProgramStart,
  kAtcChainedSlots,
};

class CATC {
 public:
  CATC();

  // ---- virtual operations, in order ----------------------------------------------------------
  virtual const char* GetRuntimeClass() const { return "CATC"; }
  virtual ~CATC();
  // Kept for the order of the operations: a changer stores nothing in archives.
  virtual void Serialize() {}
  // Installs the tool-change sequence; false leaves the changer disabled.
  virtual bool Init() { return true; }
  virtual bool CheckReadyForRun() { return true; }
  // Clears every station whose tool is invalid or belongs to another station; false when
  // anything changed (the shell is told to redraw the stations).
  virtual bool ValidateToolStations();
  // The Configure ATC dialog.
  virtual bool Configure();
  virtual bool CanConfigure();
  virtual bool Operate(void* window);
  virtual bool CanOperate() { return CanConfigure(); }
  virtual bool IsStationLocationSet(int station) {
    (void)station;
    return CanConfigure();
  }
  virtual bool SetConfigured(bool configured) {
    m_bConfigured = configured ? 1 : 0;
    return true;
  }
  virtual bool IsAirPressureOk() { return true; }
  // Logical output 0 (the spindle) is on.
  virtual bool IsSpindleRotating();
  virtual int GetSpindleToolState() { return kSpindleNoState; }
  virtual bool IsDrawbarOpen() { return false; }
  virtual bool SetDrawbar(bool open) {
    (void)open;
    return true;
  }
  virtual bool IsNearChanger(const double position[4]) {
    (void)position;
    return false;
  }
  virtual bool HasStationMenu() { return false; }
  virtual bool CanSetStationLocation(int station, std::string* reason) {
    (void)station;
    (void)reason;
    return true;
  }
  virtual bool SetStationLocation(int station, double x, double y, double z) {
    (void)station;
    (void)x;
    (void)y;
    (void)z;
    return false;
  }
  virtual bool OnRunStart(CtlCore* core);
  virtual bool OnRunEnd(CtlCore* core);
  virtual bool OnClose(CtlCore* core);
  virtual bool OnMachineLoadSave(CtlCore* core, bool save);
  virtual bool GetStopText(CtlCore* core, char* text256);
  virtual bool OnReset(CtlCore* core, int value);
  virtual bool OnJogBegin(CtlCore* core);
  virtual bool OnStateSaved(CtlCore* core);
  virtual bool IsHomed(CtlCore* core);
  // The first executed line after a start-line search: performs a skipped M6.
  virtual bool OnProgramStart(CtlCore* core, int* result);
  // The T word (custom code (1, 3)).
  virtual int OnTWord(int phase, NcContext* context, NcBlockList* list);

  // ---- operations of every changer ------------------------------------------------------------
  // Binds the changer to the core, initialises it and, when it is enabled, chains its hooks.
  bool Attach(CtlCore* core);
  bool IsOperational() const { return m_bEnabled != 0; }
  bool IsReadyForRun() const { return m_bEnabled != 0 && m_bManual == 0; }
  // T and M6 go to this changer's sequence. A changer without a sequence of its own (the
  // simulated XT changer on the simulation control) changes tools as a machine without a changer
  // does, rather than dropping the change.
  bool ChangesToolsItself() const { return m_bEnabled != 0 && m_bManual == 0 && m_pfnSequence != nullptr; }
  int StationCount() const { return m_nStations; }
  int GetStationTool(int station) const;
  bool SetStationTool(int station, int tool);
  int GetRunStationTool(int station) const;
  bool SetRunStationTool(int station, int tool);
  void ClearStations();
  // The spindle station (not a tool number).
  int GetCurrentTool() const { return m_nSpindleStation; }
  bool SetCurrentTool(int station) {
    m_nSpindleStation = station;
    return true;
  }
  int GetRunStation() const { return m_nRunStation; }
  void SetRunStation(int station) { m_nRunStation = station; }
  std::string GetConfigFileName() const { return m_strConfigFile; }
  // Waits for air pressure (8790) and for the spindle to stop (8774).
  bool CheckNotOpen(CtlCore* core);
  bool CheckNotClosed(CtlCore* core);
  // Kind 0 waits for air pressure, kind 1 for the spindle to stop; false when the operator
  // stopped waiting.
  bool WaitDialog(CtlCore* core, const char* text, int kind);
  // The readiness checks after the safe-state check, shared by the changers with taught
  // stations: an internal run is ready; otherwise the machine must be homed, untaught stations
  // need the operator's consent (2231, asked once), and a changer not yet configured asks for
  // its configuration (2216) after noting an empty spindle.
  bool CheckStationsReadyForRun();
  // The one record of the M6 being built, between the handler's phases 0 and 2.
  ToolChangeRecord* PendingRecord();
  std::unique_ptr<ToolChangeRecord> TakePendingRecord();
  // The previous driver entry saved by Attach, as its own function type.
  template <class Fn>
  Fn Previous(AtcChainedSlot slot) const {
    return reinterpret_cast<Fn>(m_pfnPrev[slot]);
  }

  // ---- fields ---------------------------------------------------------------------------------
  int m_bEnabled = 0;
  CtlCore* m_pCore = nullptr;
  int m_bInternalRun = 0;  // the core runs its own lines; no readiness check
  int m_bM6Pending = 0;    // an M6 met while skipping to the start line
  int m_nM6PendingTool = 0;  // the tool of the last such M6
  int m_bConfigured = 0;
  NcGeneratorFn m_pfnSequence = nullptr;
  CtlAnyFn m_pfnPrev[kAtcChainedSlots] = {};
  int m_nStations = 4;
  int m_aStationTool[kAtcMaxStations] = {};
  int m_aRunStationTool[kAtcMaxStations] = {};
  int m_nSpindleStation = kAtcStationUnknown;
  int m_nRunStation = 0;
  std::string m_strConfigFile;
  uint8_t m_bManual = 0;

 private:
  std::unique_ptr<ToolChangeRecord> m_pending;
};

// Station counts come from settings without a bound: every changer cuts its count to 1..20 here,
// with a warning in the log when the setting `key` was outside.
int atc_clamp_station_count(int configured, const char* key);

}  // namespace veld
