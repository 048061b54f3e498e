/*
 * Gives typed access to an INI document held in memory and carries changes back to the file on
 * disk. The getters go through one lookup and fall back to the caller's default when a key is
 * missing or its text does not convert. The setters alter just the in-memory document; a change
 * reaches the disk when it is made inside the callback of UpdateToolIniFile.
 */
#include "VELDMARK/tooling/ToolIniFile.h"

#include <cmath>
#include <cstdio>

#include "VELDMARK/core/IniFile.h"
#include "platform/profile/PrivateProfile.h"

namespace veld {

std::optional<std::string> ToolIniFile::Find(std::string_view section,
                                             std::string_view key) const {
  auto value = document_.Find(section, key);
  if (!value) return std::nullopt;
  return vm::profile::ProfileValueText(std::move(*value));
}

std::string ToolIniFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
  // The default stands in for a missing key, not for an empty value.
  auto value = Find(section, key);
  return value ? *value : std::string(defaultValue);
}

long ToolIniFile::GetInt(std::string_view section, std::string_view key,
                         long defaultValue) const {
  long value = 0;
  const auto text = Find(section, key);
  return text && ScanLongText(*text, value) ? value : defaultValue;
}

double ToolIniFile::GetDouble(std::string_view section, std::string_view key,
                              double defaultValue) const {
  double value = 0;
  const auto text = Find(section, key);
  // Text that scans as infinity or NaN is rejected like unreadable text, so the caller gets the
  // default.
  return text && ScanDoubleText(*text, value) && std::isfinite(value) ? value : defaultValue;
}

void ToolIniFile::SetString(std::string_view section, std::string_view key,
                            std::string_view value) {
  std::string line(value);
  for (char& c : line) {
    // A line break inside a value would split the entry in two. Each character is replaced singly,
    // so a CR LF pair becomes two spaces.
    if (c == '\r' || c == '\n') c = ' ';
  }
  document_.Set(section, key, line);
}

void ToolIniFile::SetInt(std::string_view section, std::string_view key, long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  document_.Set(section, key, text);
}

void ToolIniFile::SetDouble(std::string_view section, std::string_view key, double value) {
  document_.Set(section, key, FormatDouble12g(value));
}

void ToolIniFile::RemoveKey(std::string_view section, std::string_view key) {
  document_.RemoveKey(section, key);
}

void ToolIniFile::RemoveSection(std::string_view section) { document_.RemoveSection(section); }

std::string ToolSectionName(int tool) {
  char name[32];
  // Pads to at least two digits: 7 gives Tool07 and 123 gives Tool123.
  std::snprintf(name, sizeof name, "Tool%02d", tool);
  return name;
}

std::string MaterialSectionName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "Material%02d", number);
  return name;
}

ToolIniFile ReadToolIniFile(const std::filesystem::path& path) {
  return ToolIniFile(vm::profile::ReadProfileDocument(path));
}

bool UpdateToolIniFile(const std::filesystem::path& path,
                       const std::function<void(ToolIniFile&)>& change) {
  return vm::profile::ModifyProfile(path, [&](vm::profile::IniDocument& document) {
    ToolIniFile file(std::move(document));
    change(file);
    // The document was moved out above, so the changed content has to be assigned back before it
    // can be written.
    document = file.Document();
    return true;
  });
}

}  // namespace veld
