// The XT changer's settings file: the taught station location, the unit's gains and motion
// values, the flags and the station offsets, between "{" and "}" in a fixed order.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/tooling/AtcXT.h"
#include "VELDMARK/tooling/ToolingStrings.h"
#include "platform/sys/Files.h"

namespace veld {

namespace xt_settings {

std::string Format(const char* format, double value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Callers cast their 16-bit and 32-bit members to long: that picks this overload, since an integer
// of another type would convert equally well to double and be ambiguous, and it matches the %ld in
// the format.
std::string Format(const char* format, long value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The text after the first ':' of a line; empty without one.
std::string ValueText(const std::string& line) {
  // "KP:\t\t\t120" gives "\t\t\t120"; the number parsers skip the leading tabs.
  const std::size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

}  // namespace xt_settings

using namespace xt_settings;

AtcXTSettingsText::AtcXTSettingsText(std::string content) : in_(std::move(content)) {}

// A last line without '\n' is still returned: the end falls back to the text's size, at_ moves one
// past it, and the next call returns false.
bool AtcXTSettingsText::NextLine(std::string& line) {
  if (at_ >= in_.size()) return false;
  std::size_t end = in_.find('\n', at_);
  if (end == std::string::npos) end = in_.size();
  line = in_.substr(at_, end - at_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  at_ = end + 1;
  return true;
}

// False means only that no line was left. A line without a number still counts as read and yields
// 0. The label is not checked, so values are matched purely by their order.
bool AtcXTSettingsText::NextInt(long& value) {
  std::string line;
  if (!NextLine(line)) return false;
  // Decimal, hexadecimal after "0x", octal after a leading 0.
  value = std::strtol(ValueText(line).c_str(), nullptr, 0);
  return true;
}

bool AtcXTSettingsText::NextReal(double& value) {
  std::string line;
  if (!NextLine(line)) return false;
  value = std::strtod(ValueText(line).c_str(), nullptr);
  return true;
}

// Hook for lines a derived changer keeps between DZ and the closing brace; returning false makes
// the load fail.
bool CAtcXT::SerializeExtraSettings(AtcXTSettingsText& file, bool save) {
  (void)file;
  (void)save;
  return true;
}

bool CAtcXT45K::SerializeExtraSettings(AtcXTSettingsText& file, bool save) {
  if (save) {
    file.Write(Format("ZRemove:\t\t\t%g\n", m_dZRemove));
    return true;
  }
  double value = 0;
  if (file.NextReal(value)) m_dZRemove = value;
  return true;
}

bool CAtcXT::LoadSettings(AtcXTSettingsText& file) {
  std::string line;
  do {
    // Skips the heading above the brace. Text with no line starting with '{' fails here without a
    // message.
    if (!file.NextLine(line)) return false;
  } while (line.empty() || line[0] != '{');
  long v = 0;
  // A file that ends early leaves the remaining values as they were; the closing line decides.
  file.NextReal(m_dX);
  file.NextReal(m_dY);
  file.NextReal(m_dZ);
  if (file.NextInt(v)) m_wKP = static_cast<std::uint16_t>(v);
  if (file.NextInt(v)) m_wKI = static_cast<std::uint16_t>(v);
  if (file.NextInt(v)) m_wKD = static_cast<std::uint16_t>(v);
  if (file.NextInt(v)) m_wIL = static_cast<std::uint16_t>(v);
  if (file.NextInt(v)) m_lVel = static_cast<std::int32_t>(v);
  if (file.NextInt(v)) m_lAcc = static_cast<std::int32_t>(v);
  if (file.NextInt(v)) m_wOriginOffset = static_cast<std::uint16_t>(v);
  if (file.NextInt(v)) m_wFlags = static_cast<std::uint16_t>(v);
  // Flags lacking bit 0x4000 are replaced as a whole, not merged: 0x1000 becomes 0x7000. The
  // replacement has that bit, so once saved it loads unchanged.
  if ((m_wFlags & 0x4000) == 0) m_wFlags = 0x7000;
  // The number of lines read follows m_nStations, as in the save. With a different count in the
  // file, DZ and everything after it would be taken from the wrong lines.
  for (int i = 0; i < m_nStations && i < kAtcMaxStations; ++i) {
    if (file.NextInt(v)) m_cStationOffset[i] = static_cast<std::int8_t>(v);
  }
  file.NextReal(m_dDZ);
  if (!SerializeExtraSettings(file, false)) return false;
  if (!file.NextLine(line) || line.empty() || line[0] != '}') {
    RegisterToolingStrings();
    MessageBoxTilde(LoadResString(8786));
    return false;
  }
  return true;
}

// InitChanger loads through here before it connects, so the gains, motion values and offsets it
// may send to the unit come from this file.
bool CAtcXT::SerializeSettings(bool save) {
  const std::string path = GetConfigFileName();
  m_bSettingsChanged = 0;
  auto cannotOpen = [&] {
    RegisterToolingStrings();
    char text[1024];
    std::snprintf(text, sizeof text, LoadResString(8775), path.c_str());
    MessageBoxTilde(text);
    return false;
  };
  if (!save) {
    const std::optional<std::string> content = vm::sys::ReadFileContent(path);
    if (!content) return cannotOpen();
    AtcXTSettingsText file(*content);
    return LoadSettings(file);
  }
  // The whole text is built in memory first, and the file is touched only by the single replace
  // call at the end.
  AtcXTSettingsText file;
  file.Write("Settings for Automatic Tool Changer\n{\n");
  file.Write(Format("X:\t\t\t%g\n", m_dX));
  file.Write(Format("Y:\t\t\t%g\n", m_dY));
  file.Write(Format("Z:\t\t\t%g\n", m_dZ));
  file.Write(Format("KP:\t\t\t%ld\n", static_cast<long>(m_wKP)));
  file.Write(Format("KI:\t\t\t%ld\n", static_cast<long>(m_wKI)));
  file.Write(Format("KD:\t\t\t%ld\n", static_cast<long>(m_wKD)));
  file.Write(Format("IL:\t\t\t%ld\n", static_cast<long>(m_wIL)));
  file.Write(Format("VEL:\t\t\t%ld\n", static_cast<long>(m_lVel)));
  file.Write(Format("ACC:\t\t\t%ld\n", static_cast<long>(m_lAcc)));
  file.Write(Format("OriginOffset:\t\t%ld\n", static_cast<long>(m_wOriginOffset)));
  // Written in decimal, so 0x7000 appears as 28672; without a prefix the load reads it back as
  // decimal.
  file.Write(Format("Flags:\t\t\t%ld\n", static_cast<long>(m_wFlags)));
  for (int i = 0; i < m_nStations && i < kAtcMaxStations; ++i) {
    char text[64];
    // Labels count from 1 while the array counts from 0: StnOff1 holds m_cStationOffset[0].
    std::snprintf(text, sizeof text, "StnOff%d:\t\t%d\n", i + 1, m_cStationOffset[i]);
    file.Write(text);
  }
  file.Write(Format("DZ:\t\t\t\t%g\n", m_dDZ));
  const bool extra = SerializeExtraSettings(file, true);
  file.Write("}");
  if (!vm::sys::ReplaceFileContent(path, file.Written())) return cannotOpen();
  return extra;
}

}  // namespace veld
