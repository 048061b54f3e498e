/*
 * Tracks how much each tool changer station has been used, in seconds or metres, and tells when
 * its tool is due for replacement. LoadStations must run first to fill the records from the INI
 * file; AddUsage then counts in memory, and SaveStations writes the totals back. ToolSwapRequired
 * and getStationSisterTool consult those records to decide on a swap and find the substitute. Two
 * separate text helpers replace a word or a tool number in an NC line.
 */
#include "VELDMARK/tooling/ToolLife.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/interpreter/NcParse.h"
#include "VELDMARK/tooling/CATC.h"

namespace veld {

std::string ToolLifeSection(int station) {
  char name[64];
  std::snprintf(name, sizeof name, "----------Station%d----------", station);
  return name;
}

const char* ToolLifeKindText(int kind) {
  switch (kind) {
    case kLifeHours: return "Hours";
    case kLifeMeters: return "Meters";
    default: return "Undef";
  }
}

// Reads back what ToolLifeKindText writes, ignoring case; other text, "Undef" included, means
// undefined.
int ToolLifeKindOf(const std::string& text) {
  if (strcasecmp(text.c_str(), "HOURS") == 0) return kLifeHours;
  if (strcasecmp(text.c_str(), "METERS") == 0) return kLifeMeters;
  return kLifeUndefined;
}

// A failed check expires the station whatever its kind. Otherwise a limit of 0 means no limit, and
// reaching the limit is enough: 3600 used of 3600 seconds is expired.
bool CToolStation::IsExpired() const {
  if (m_bFailedCheck != 0) return true;
  if (m_nKind == kLifeHours) return m_nLimitSeconds != 0 && m_nUsedSeconds >= m_nLimitSeconds;
  // The tolerance is added to the used length so that rounding in the running sum does not hide a
  // limit that has been reached.
  if (m_nKind == kLifeMeters) return m_dLimitMeters != 0 && m_dLimitMeters <= m_dUsedMeters + LinearTolerance();
  return false;
}

void CToolStation::Load(const std::string& path, int station) {
  *this = CToolStation{};  // the fraction of a second not yet counted goes too
  m_nStation = station;
  const std::string section = ToolLifeSection(station);
  const CIniFile file(path.c_str(), section.c_str());
  const char* s = section.c_str();
  m_nKind = ToolLifeKindOf(file.ReadString(s, "Metric", ""));
  m_nSister = static_cast<int32_t>(file.ReadInt(s, "Sister", -1));
  m_bChangeRequested = file.ReadInt(s, "ChangeRequested", 0) != 0 ? 1 : 0;
  m_nLimitSeconds = static_cast<int32_t>(file.ReadInt(s, "LimitSeconds", 0));
  m_nUsedSeconds = static_cast<int32_t>(file.ReadInt(s, "UsedSeconds", 0));
  m_dLimitMeters = file.ReadDouble(s, "LimitMeters", 0);
  m_dUsedMeters = file.ReadDouble(s, "UsedMeters", 0);
  m_bFailedCheck = file.ReadInt(s, "FailedCheck", 0) != 0 ? 1 : 0;
}

// Each write stands before the && so that it is still attempted after an earlier one failed. The
// pending fraction of a second is not saved.
bool CToolStation::Save(const std::string& path) const {
  const std::string section = ToolLifeSection(m_nStation);
  const CIniFile file(path.c_str(), section.c_str());
  const char* s = section.c_str();
  bool ok = file.WriteString(s, "Metric", ToolLifeKindText(m_nKind));
  ok = file.WriteInt(s, "Sister", m_nSister) && ok;
  ok = file.WriteInt(s, "ChangeRequested", m_bChangeRequested != 0 ? 1 : 0) && ok;
  ok = file.WriteInt(s, "LimitSeconds", m_nLimitSeconds) && ok;
  ok = file.WriteInt(s, "UsedSeconds", m_nUsedSeconds) && ok;
  ok = file.WriteDouble(s, "LimitMeters", m_dLimitMeters) && ok;
  ok = file.WriteDouble(s, "UsedMeters", m_dUsedMeters) && ok;
  ok = file.WriteInt(s, "FailedCheck", m_bFailedCheck != 0 ? 1 : 0) && ok;
  return ok;
}

// A word's number is read as the interpreter's parser reads it, so that the word found is the one
// the parser gave the code to.
std::string ToolLifeRewriteLine(const std::string& line, char letter, int code, const char* replacement) {
  const int wanted = std::toupper(static_cast<unsigned char>(letter));
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != wanted) continue;
    const char* end = line.c_str() + i + 1;
    double value = 0;
    int found = 0;
    // The whole number is compared, so a search for M6 passes over M60 and goes on to later words.
    if (nc_number_parse(&end, &value, &found) <= 0 || found != code) continue;
    // Letter and number are both replaced, up to where the parser stopped: "G1 M6 T3" with M, 6
    // and "M98" becomes "G1 M98 T3".
    return line.substr(0, i) + replacement + std::string(end);
  }
  return line;
}

// Changes the first T that is followed by a number and keeps the letter as written: "t3 M6" with
// tool 12 becomes "t12 M6". A line without such a word comes back unchanged.
std::string ToolLifeSetToolWord(const std::string& line, int tool) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != 'T') continue;
    const char* end = line.c_str() + i + 1;
    double value = 0;
    int code = 0;
    if (nc_number_parse(&end, &value, &code) <= 0) continue;
    return line.substr(0, i + 1) + std::to_string(tool) + std::string(end);
  }
  return line;
}

CToolLife* CToolLife::Instance() {
  static CToolLife instance;
  return &instance;
}

// A path set in m_strPath takes precedence over the file in the data folder.
std::string CToolLife::Path() const { return m_strPath.empty() ? GetDataFolder() + kToolLifeFileName : m_strPath; }

// The pointer refers into m_arrStations, so it must not be kept across LoadStations, which
// rebuilds the array. An unknown station gives null.
CToolStation* CToolLife::Station(int station) {
  for (CToolStation& s : m_arrStations) {
    if (s.m_nStation == station) return &s;
  }
  return nullptr;
}

int CToolLife::LoadStations(CtlCore* core) {
  m_arrStations.clear();
  if (core == nullptr || core->atc == nullptr) return 0;
  const int count = core->atc->StationCount();
  const std::string path = Path();
  // A negative count is clamped because its cast to size_t would ask for a huge array.
  m_arrStations.resize(static_cast<std::size_t>(std::max(0, count)));
  for (int s = 0; s < count; ++s) m_arrStations[static_cast<std::size_t>(s)].Load(path, s);
  return count;
}

bool CToolLife::SaveStations(CtlCore* core) {
  // With no tool changer there is nothing to save, which counts as success.
  if (core == nullptr || core->atc == nullptr) return true;
  const std::string path = Path();
  bool ok = true;
  for (const CToolStation& s : m_arrStations) ok = s.Save(path) && ok;
  return ok;
}

bool CToolLife::ToolSwapRequired(CtlCore* core, int tool) {
  // A negative tool number stands for the current tool.
  if (tool < 0) tool = core->currentTool;
  const int station = ctl_tool_station(core, tool);
  if (tool == 0 || station == kAtcNoStation) return false;
  const CToolStation* record = Station(station);
  if (record == nullptr || !(record->IsExpired() || record->m_bChangeRequested != 0)) return false;
  LogPrintf(LOG_DEBUG, "ToolSwapRequired returning TRUE due to tool life expired");
  return true;
}

// Returns the number of the tool now in the sister station, or -1 when there is no record, no
// sister or no valid tool there.
int CToolLife::getStationSisterTool(CtlCore* core, int station) {
  if (station == kAtcNoStation) return -1;
  const CToolStation* record = Station(station);
  if (record == nullptr || record->m_nSister == -1) {
    LogPrintf(LOG_WARNING, "getStationSisterTool() Error: ToolStation %d has no sister!", station);
    return -1;
  }
  const int tool = core->atc != nullptr ? core->atc->GetStationTool(record->m_nSister) : -1;
  // An empty station (tool 0) holds no replacement.
  if (tool > 0 && ctl_tool_valid(core, tool)) return tool;
  LogPrintf(LOG_WARNING, "getStationSisterTool() Error: Sister Station %d's tool invalid!", record->m_nSister);
  return -1;
}

void CToolLife::AddUsage(int station, double minutes, double inches) {
  CToolStation* record = Station(station);
  if (record == nullptr || record->m_nKind == kLifeUndefined) return;
  // Whole seconds go to the record; the fraction waits for the next block.
  record->m_dPendingSeconds += minutes * 60;
  const double whole = std::floor(record->m_dPendingSeconds);
  // With 0.5 s pending, 0.03 minutes adds 1.8 s and makes 2.3: 2 go to the record and 0.3 stays
  // pending. Truncating each block separately would lose the short ones.
  record->m_nUsedSeconds += static_cast<int32_t>(whole);
  record->m_dPendingSeconds -= whole;
  // Inches become metres, so 100 inches add 2.54. Time and length are both counted, whichever of
  // them the limit applies to.
  record->m_dUsedMeters += inches * 0.0254;
}

}  // namespace veld
