#pragma once
// Tool life: per changer station a life record (hours or meters, a limit and what was used), a
// sister station holding the replacement tool, a change-requested and a failed-length-check
// flag, kept in "ToolingData.ini" of the data folder.
#include <cstdint>
#include <string>
#include <vector>

namespace veld {

struct CtlCore;

enum ToolLifeKind : int32_t { kLifeUndefined = 0, kLifeHours = 1, kLifeMeters = 2 };

inline constexpr const char* kToolLifeFileName = "ToolingData.ini";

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

class CToolLife {
 public:
  static CToolLife* Instance();

  // The records of the changer's stations from the file (only with a changer); the count read.
  int LoadStations(CtlCore* core);
  // Every record to the file (only with a changer); false when a write failed.
  bool SaveStations(CtlCore* core);
  // Tool -1 is the core's current tool. Tool 0 or a tool without a station never needs a swap.
  bool ToolSwapRequired(CtlCore* core, int tool);
  // The valid tool in the sister station of `station`, or -1.
  int getStationSisterTool(CtlCore* core, int station);
  // The record of a station, or null.
  CToolStation* Station(int station);
  // Time and path of a motion block done with the station's tool (minutes, inches).
  void AddUsage(int station, double minutes, double inches);

  std::string m_strPath;  // empty: "ToolingData.ini" of the data folder
  std::vector<CToolStation> m_arrStations;

 private:
  std::string Path() const;
};

}  // namespace veld
