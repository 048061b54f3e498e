#pragma once
// Tool life: per changer station a life record (hours or meters, a limit and what was used), a
// sister station holding the replacement tool, a change-requested and a failed-length-check
// flag, kept in "ToolingData.ini" of the data folder.
//
// With the machine key `EnableTormane` set, the monitor chains into the core's driver table (run
// start, run end, close, finish a pause, stop check) and registers the codes 11-14 of custom-code
// group 0. The machine's code file sends G0, M6, G131.2 and G801.4 to them: each rewrites its line
// into the machine's own code ("G801.1", "M801.2", "G801.3") for the interpreter to read next,
// and adds a check block that, once the machine reaches it, changes an expired tool for the tool
// in its sister station ("M6T%d") or stops the run. The time and path of every motion block of a
// real run count against the tool in the spindle.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlDriverTable.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct CtlCore;
struct NcContext;

enum ToolLifeKind : int32_t { kLifeUndefined = 0, kLifeHours = 1, kLifeMeters = 2 };

inline constexpr const char* kToolLifeFileName = "ToolingData.ini";

// The monitor's codes in custom-code group 0.
inline constexpr int kToolLifeRapidCode = 11;         // G0 -> "G801.1", check block 1
inline constexpr int kToolLifeChangeCode = 12;        // M6 -> "M801.2", check block 2
inline constexpr int kToolLifeMeasureCode = 13;       // G131.2 -> "G801.3", then "G801.4"
inline constexpr int kToolLifeAfterMeasureCode = 14;  // "G801.4": check block 3
// The code of the error block that stops a run for a tool that cannot be changed.
inline constexpr int kToolLifeErrorCode = 24;

class CToolStation {
 public:
  int32_t m_nStation = -1;
  int32_t m_nSister = -1;
  int32_t m_bChangeRequested = 0;
  int32_t m_nKind = kLifeUndefined;
  int32_t m_nLimitSeconds = 0;
  int32_t m_nUsedSeconds = 0;
  double m_dLimitMeters = 0;
  double m_dUsedMeters = 0;
  int32_t m_bFailedCheck = 0;
  double m_dPendingSeconds = 0;  // used time below a whole second, not kept in the file

  // A failed length check, or the life used up (meters within the linear tolerance); a limit of
  // 0 never expires.
  bool IsExpired() const;
  // The section "----------Station%d----------" of the file; missing keys give the defaults.
  void Load(const std::string& path, int station);
  bool Save(const std::string& path) const;
};

// The section name of a station.
std::string ToolLifeSection(int station);
// "Hours", "Meters" or "Undef"; and back, without regard to case (anything else is undefined).
const char* ToolLifeKindText(int kind);
int ToolLifeKindOf(const std::string& text);

// The line with the first word of that letter (any case) whose number encodes to `code` (the
// interpreter's code encoding) replaced by `replacement`; the line unchanged when it has none.
std::string ToolLifeRewriteLine(const std::string& line, char letter, int code, const char* replacement);
// The line with the number of its first T word replaced by `tool`; unchanged without one.
std::string ToolLifeSetToolWord(const std::string& line, int tool);

class CToolLife {
 public:
  static CToolLife* Instance();

  // Installs the monitor in the core when the machine profile's `EnableTormane` is set: driver
  // slots 31, 32, 0, 62 and 45, in that order, each handler calling the entry it replaced; the
  // stations loaded; codes 11-14 registered. Answers 0.
  int Install(CtlCore* core);

  // The records of the changer's stations from the file (only with a changer); the count read.
  int LoadStations(CtlCore* core);
  // Every record to the file (only with a changer); false when a write failed.
  bool SaveStations(CtlCore* core);
  // Tool -1 is the core's current tool. Tool 0 or a tool without a station never needs a swap.
  bool ToolSwapRequired(CtlCore* core, int tool);
  // The valid tool in the sister station of `station`, or -1.
  int getStationSisterTool(CtlCore* core, int station);
  // Injects the change to the tool in the sister station of `tool`'s station as the next line to
  // run, or stops the run with an error block when there is none.
  void RequestToolSwap(CtlCore* core, int tool);
  // The record of a station, or null.
  CToolStation* Station(int station);
  // Time and path of a motion block done with the station's tool (minutes, inches).
  void AddUsage(int station, double minutes, double inches);

  // The driver-table handlers and the execution handler of motion blocks while a run counts.
  int OnRunStart(CtlCore* core);
  int OnRunEnd(CtlCore* core);
  int OnClose(CtlCore* core);
  int OnFinishPause(CtlCore* core);
  int OnStopCheck(CtlCore* core);
  int OnMotion(void* owner, void* item, int phase);

  std::string m_strPath;  // empty: "ToolingData.ini" of the data folder
  std::vector<CToolStation> m_arrStations;
  // Set by the operator's answer about a change the monitor could not make alone.
  std::atomic<int32_t> m_nSwapRequest{0};
  // The rewritten change line of the program, held until its check has run.
  std::string m_strPendingChange;

 private:
  std::string Path() const;

  CtlCore* m_pCore = nullptr;
  CtlOpFn m_pfnRunStart = nullptr;
  CtlOpFn m_pfnRunEnd = nullptr;
  CtlOpFn m_pfnClose = nullptr;
  CtlOpFn m_pfnFinishPause = nullptr;
  CtlOpFn m_pfnStopCheck = nullptr;
  // The execution handlers of block types 3-6 that the monitor's handler calls while routed.
  CtlTypeHandler m_pfnMotion[4] = {};
  bool m_bRouted = false;
};

// The custom-code handlers of codes 11-14 and the check blocks they add (callback blocks).
int tool_life_code_rapid(int stage, NcContext* ctx, NcBlockList* list);
int tool_life_code_change(int stage, NcContext* ctx, NcBlockList* list);
int tool_life_code_measure(int stage, NcContext* ctx, NcBlockList* list);
int tool_life_code_after_measure(int stage, NcContext* ctx, NcBlockList* list);
int tool_life_check_rapid(CtlCore* core, NcBlock* block, int phase);
int tool_life_check_change(CtlCore* core, NcBlock* block, int phase);
int tool_life_check_measured(CtlCore* core, NcBlock* block, int phase);

}  // namespace veld
