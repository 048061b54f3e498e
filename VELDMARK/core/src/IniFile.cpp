/*
 * Reads and writes typed values in an INI file through the vm::profile functions. The numeric and
 * boolean readers all go through ReadString and the typed writers through WriteString, so the
 * null-argument rules of those two apply to them as well. The object itself keeps just a path and
 * the current and default section names.
 */
#include "VELDMARK/core/IniFile.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/profile/PrivateProfile.h"

namespace veld::detail {
namespace {
constexpr std::size_t kIniReadLimit = 4095;

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) {
    // Names are added whole or not at all. The result is a double-zero list: "A" and "B" give A,
    // zero, B, zero, zero, and no names give a single zero.
    if (list.size() + name.size() + 1 > kIniReadLimit) {
      break;
    }
    list += name;
    list.push_back('\0');
  }
  list.push_back('\0');
  return list;
}
}  // namespace
}  // namespace veld::detail

bool ScanLongText(const std::string& text, long& value) {
  const auto scanned = vm::profile::ScanLong(text);
  if (!scanned) {
    return false;
  }
  value = *scanned;
  return true;
}

bool ScanDoubleText(const std::string& text, double& value) {
  const char* start = text.c_str();
  char* end = nullptr;
  const double number = std::strtod(start, &end);
  // strtod stops at the first character it can't use, so "2.5mm" yields 2.5. Just text with no
  // leading number fails, and value then stays untouched.
  if (end == start) {
    return false;
  }
  value = number;
  return true;
}

std::string FormatDouble12g(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

CIniFile::CIniFile(const char* path, const char* section) : path_(path == nullptr ? "" : path) {
  SetSection(section);
}

void CIniFile::SetSection(const char* name) {
  if (name == nullptr) {
    section_ = defaultSection_;
    return;
  }
  section_ = name;
  // The first non-empty name becomes the default, and a later null returns to it: after "A", then
  // "B", null selects "A" again.
  if (defaultSection_.empty()) {
    defaultSection_ = name;
  }
}

std::string CIniFile::ReadString(const char* section, const char* key,
                                 const char* defaultValue) const {
  if (section == nullptr) {
    return veld::detail::NameList(vm::profile::GetProfileSectionNames(path_));
  }
  if (key == nullptr) {
    return veld::detail::NameList(vm::profile::GetProfileKeyNames(path_, section));
  }
  std::string value = vm::profile::GetProfileString(path_, section, key,
                                                    defaultValue == nullptr ? "" : defaultValue);
  if (value.size() > veld::detail::kIniReadLimit) {
    value.resize(veld::detail::kIniReadLimit);
  }
  return value;
}

long CIniFile::ReadInt(const char* section, const char* key, long defaultValue) const {
  long value = 0;
  // The empty default lets a missing key fall through to defaultValue when the scan fails.
  return ScanLongText(ReadString(section, key, ""), value) ? value : defaultValue;
}

double CIniFile::ReadDouble(const char* section, const char* key, double defaultValue) const {
  double value = 0;
  return ScanDoubleText(ReadString(section, key, ""), value) ? value : defaultValue;
}

bool CIniFile::ReadBool(const char* section, const char* key, bool defaultValue) const {
  const std::string text = ReadString(section, key, defaultValue ? "Y" : "N");
  if (text.empty()) {
    return defaultValue;
  }
  // The first character decides, so "No" and "0.5" are both false. Other text is true just when it
  // scans as a nonzero number; if the scan fails the result is false, not defaultValue.
  switch (std::toupper(static_cast<unsigned char>(text[0]))) {
    case '0':
    case 'F':
    case 'N':
      return false;
    case '1':
    case 'T':
    case 'Y':
      return true;
    default: {
      long value = 0;
      return ScanLongText(text, value) && value != 0;
    }
  }
}

bool CIniFile::WriteString(const char* section, const char* key, const char* value) const {
  if (section == nullptr) {
    return false;
  }
  // A null key erases the whole section, so callers must not pass one by accident.
  if (key == nullptr) {
    return vm::profile::EraseProfileSection(path_, section);
  }
  return vm::profile::WriteProfileString(
      path_, section, key, value == nullptr ? std::nullopt : std::optional<std::string_view>(value));
}

bool CIniFile::WriteInt(const char* section, const char* key, long value) const {
  return WriteString(section, key, std::to_string(value).c_str());
}

bool CIniFile::WriteDouble(const char* section, const char* key, double value) const {
  // Twelve significant digits are kept, so a value may read back slightly changed: 1.0/3 is stored
  // as 0.333333333333.
  return WriteString(section, key, FormatDouble12g(value).c_str());
}
