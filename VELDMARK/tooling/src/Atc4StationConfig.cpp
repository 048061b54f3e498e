// The four-station changer file: the station locations, the approach distances, the delays and
// three flags between "{" and "}", one value a line in a fixed order.
#include <cstdio>
#include <optional>
#include <string>

#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/ToolingStrings.h"
#include "platform/sys/Files.h"

namespace veld {

namespace four_station_config {

// Turns the changer's settings into text and back. ConfigText and ParseConfig must keep the same
// order, because values are read by position, one after another: all X, all Y, all Z, the
// distances, the delays and then the flags. ReadConfig and WriteConfig wrap the two with the file
// access and clear the dirty flag, which tells a machine save whether there is anything to write.
// A new setting therefore needs its line at the same place in both directions.
constexpr const char* kAxisLines[3] = {"X[%d]:\t\t\t%g\n", "Y[%d]:\t\t\t%g\n", "Z[%d]:\t\t\t%g\n"};

std::string StationLine(const char* format, int station, double value) {
  char text[128];
  std::snprintf(text, sizeof text, format, station, value);
  return text;
}

std::string UnsignedLine(const char* format, unsigned value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Reports the path for reading and writing alike; the constant false lets callers return the call
// directly.
bool CannotOpen(const std::string& path) {
  RegisterToolingStrings();
  char text[1024];
  std::snprintf(text, sizeof text, LoadResString(8775), path.c_str());
  MessageBoxTilde(text);
  return false;
}

bool NextUnsigned(AtcConfigText& file, unsigned& value) {
  long v = 0;
  if (!file.NextInt(v)) return false;
  value = static_cast<unsigned>(v);
  return true;
}

bool NextFlag(AtcConfigText& file, int& value) {
  long v = 0;
  if (!file.NextInt(v)) return false;
  // Any nonzero number becomes 1, so a 5 in the file is written back as 1.
  value = v != 0 ? 1 : 0;
  return true;
}

}  // namespace four_station_config

using namespace four_station_config;

std::string CAtc4Station::ConfigText() {
  AtcConfigText file;
  file.Write("Settings for Automatic Tool Changer\n{\n");
  const double* axes[3] = {m_adStationX, m_adStationY, m_adStationZ};
  for (int axis = 0; axis < 3; ++axis) {
    // Stations count from 1 in the file and from 0 in memory: the X at index 0 is written as
    // "X[1]:".
    for (int i = 0; i < kAtc4Stations; ++i) file.Write(StationLine(kAxisLines[axis], i + 1, axes[axis][i]));
  }
  file.Write(AtcFormat("DX:\t\t\t\t%g\n", m_dDX));
  file.Write(AtcFormat("DZ:\t\t\t\t%g\n", m_dDZ));
  file.Write(AtcFormat("Z Ref:\t\t\t%g\n", m_dZRef));
  file.Write(UnsignedLine("Delay Raise:\t%u\n", m_nDelayRaise));
  file.Write(UnsignedLine("Delay Release:\t%u\n", m_nDelayRelease));
  file.Write(UnsignedLine("Delay Clamp:\t%u\n", m_nDelayClamp));
  file.Write(UnsignedLine("Delay Shutoff:\t%u\n", m_nDelayShutoff));
  file.Write(UnsignedLine("Delay Pressure:\t%u\n", m_nDelayPressure));
  file.Write(AtcFormat("Pause LowPress:\t%ld\n", static_cast<long>(m_bPauseLowPressure != 0)));
  file.Write(AtcFormat("Warn Z NotHome:\t%ld\n", static_cast<long>(m_bWarnZNotHome != 0)));
  file.Write(AtcFormat("Debug M6:\t%ld\n", static_cast<long>(m_bDebugM6 != 0)));
  DumpSettings(file, true);
  file.Write("}");
  return file.Written();
}

bool CAtc4Station::ParseConfig(const std::string& text) {
  AtcConfigText file(text);
  std::string line;
  // Lines before the brace, such as the title, are skipped; text without an opening brace is
  // rejected before any member changes.
  bool opened = false;
  while (!opened && file.NextLine(line)) opened = !line.empty() && line[0] == '{';
  if (!opened) return false;
  bool read = true;
  double* axes[3] = {m_adStationX, m_adStationY, m_adStationZ};
  for (int axis = 0; axis < 3; ++axis) {
    // The chain stops at the first value that cannot be read, and the members after it keep what
    // they held.
    for (int i = 0; i < kAtc4Stations; ++i) read = read && file.NextReal(axes[axis][i]);
  }
  read = read && file.NextReal(m_dDX) && file.NextReal(m_dDZ) && file.NextReal(m_dZRef);
  read = read && NextUnsigned(file, m_nDelayRaise) && NextUnsigned(file, m_nDelayRelease) &&
         NextUnsigned(file, m_nDelayClamp) && NextUnsigned(file, m_nDelayShutoff) &&
         NextUnsigned(file, m_nDelayPressure);
  read = read && NextFlag(file, m_bPauseLowPressure) && NextFlag(file, m_bWarnZNotHome) &&
         NextFlag(file, m_bDebugM6);
  // A file cut short ends its value block too early: it is no more valid than a wrong end line.
  if (!read || !file.NextLine(line) || line.empty() || line[0] != '}') {
    RegisterToolingStrings();
    MessageBoxTilde(LoadResString(8786));
    return false;
  }
  return DumpSettings(file, false);
}

bool CAtc4Station::ReadConfig() {
  const std::string path = GetConfigFileName();
  const std::optional<std::string> content = vm::sys::ReadFileContent(path);
  if (!content) return CannotOpen(path);
  const bool read = ParseConfig(*content);
  // The margin comes from the machine settings, with 2.0 as default, and is therefore set even
  // when the file's text is rejected.
  m_dSafeMargin = GetMachineSettings().GetMachineReal("ATCSafeMargin", 2.0);
  // Cleared after a rejected text too, so that the next machine save does not write half-read
  // values over the file.
  m_bDirty = 0;
  return read;
}

bool CAtc4Station::WriteConfig() {
  const std::string path = GetConfigFileName();
  if (!vm::sys::ReplaceFileContent(path, ConfigText())) return CannotOpen(path);
  // Reached only after a successful replacement; a failed one leaves the flag as it was, and the
  // change still counts as unsaved.
  m_bDirty = 0;
  return true;
}

}  // namespace veld
