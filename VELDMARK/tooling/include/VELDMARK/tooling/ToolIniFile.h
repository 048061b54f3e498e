#pragma once
// The tool library file read and written key by key with the rules its other readers use:
// integers are read with "%li" (0x hexadecimal, leading-0 octal) and written "%ld", doubles are
// read with "%lf" and written "%.12g", and a key that is missing, empty or does not begin with a
// number gives the default. The whole file is read once for a load and written once, atomically,
// for a save, so a reader never sees half a library.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/profile/IniDocument.h"

namespace veld {

class ToolIniFile {
 public:
  ToolIniFile() = default;
  explicit ToolIniFile(vm::profile::IniDocument document) : document_(std::move(document)) {}

  // The value with matching quotes removed; nullopt when the key is absent.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view defaultValue) const;
  long GetInt(std::string_view section, std::string_view key, long defaultValue) const;
  // A value that is not a finite number gives the default.
  double GetDouble(std::string_view section, std::string_view key, double defaultValue) const;

  // Line breaks in a value become blanks, so that a value stays on its own line.
  void SetString(std::string_view section, std::string_view key, std::string_view value);
  void SetInt(std::string_view section, std::string_view key, long value);
  void SetDouble(std::string_view section, std::string_view key, double value);
  void RemoveKey(std::string_view section, std::string_view key);
  void RemoveSection(std::string_view section);

  const vm::profile::IniDocument& Document() const { return document_; }

 private:
  vm::profile::IniDocument document_;
};

// The section names of the library file: "Tool%02d" (tool number) and "Material%02d"
// (1-based).
std::string ToolSectionName(int tool);
std::string MaterialSectionName(int number);

// The file (looked up without regard to case) read whole; an empty file when it cannot be read.
ToolIniFile ReadToolIniFile(const std::filesystem::path& path);
// Reads the file (none yet: empty), applies `change` and replaces the file (an existing one under
// its own spelling) in one write. False when the file cannot be written.
bool UpdateToolIniFile(const std::filesystem::path& path,
                       const std::function<void(ToolIniFile&)>& change);

}  // namespace veld
