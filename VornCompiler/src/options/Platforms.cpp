#include <strings.h>

#include <optional>

#include "VornCompiler/Compiler.h"
#include "platform/profile/Registry.h"

namespace vm::compiler {

namespace {

using vm::profile::Hive;
using vm::profile::RegKey;

struct PlatformDefaults {
  int32_t floatCode;  // the integer code is 0 on every platform
  int32_t maxTasks;
};

// The platforms the compiler knows without a registry key; nullopt for the others.
std::optional<PlatformDefaults> DefaultsOf(int32_t platform) {
  switch (platform) {
    case 2: case 3: case 4: case 5: case 6: case 9: case 13: case 17: case 19: case 20: case 23:
      return PlatformDefaults{4, 65535};
    case 7: case 8: case 10: case 12:
      return PlatformDefaults{0, 65535};
    case 14:
      return PlatformDefaults{3, 65535};
    case 15: case 25:
      return PlatformDefaults{3, 1};
    case 16:
      return PlatformDefaults{3, 0};
    default:
      return std::nullopt;
  }
}

// Values earlier versions kept in the key; deleted whenever the key is loaded.
constexpr const char* kObsoleteValues[] = {
    "Vorn v4 compatibility", "Show VML functions as uppercase", "Optional parameter warning",
    "Dot parameter warning", "Warning level", "Error in OnError is fatal", "Anachronism warning level",
    "Auto-prime error registers", "Declaration hides VML warning level", "Vorn v6 keywords",
    "Initialise locals", "Vorn v4 keywords", "Vorn v5 keywords", "Abbreviations", "Insert static mappings",
    "Parameters by reference", "String size", "Zero unininitialised locals", "C formatting",
    "Dot parameter warning level", "Convert dot parameters", "Hash table rehash extension (tenths)",
    "Hash table rehash threshold",
};

// The value a platform option missing from an existing key takes: the platform's own default, so
// a key that holds only a few values (such as the one the editor settings page creates) does not
// disable the compiler; the option table's default for a platform the table does not know.
int32_t PlatformDefaultOf(const OptionDescriptor& option, int32_t platform) {
  const std::optional<PlatformDefaults> defaults = DefaultsOf(platform);
  if (!defaults) return option.defaultValue;
  switch (option.id) {
    case opt::MaxTasks: return defaults->maxTasks;
    case opt::DataTransformationCodes: return defaults->floatCode << 16;
    default: return option.defaultValue;
  }
}

}  // namespace

std::string PlatformOptionsKey(int32_t platform) {
  return "Software\\Zelvane\\Compiler\\Controllers\\" + std::to_string(platform);
}

void CCompiler::LoadPlatformOptions(bool wholeSet) {
  const std::optional<RegKey> key = RegKey::Open(Hive::CurrentUser, PlatformOptionsKey(platform_));
  const std::span<const OptionDescriptor> table = OptionTable();
  // Last record first, so "Compatibility mode" comes last and its presets win.
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    const OptionDescriptor& option = *it;
    if (option.category == kPlatformCategory && !wholeSet) continue;
    int32_t value = option.defaultValue;
    if (key) {
      if (const std::optional<uint32_t> stored = key->GetDword(option.name)) {
        value = static_cast<int32_t>(*stored);
      } else {
        if (option.category == kPlatformCategory) value = PlatformDefaultOf(option, platform_);
        key->SetDword(option.name, static_cast<uint32_t>(value));
      }
    }
    // A stored value outside the range is ignored: the option keeps what it had.
    AccessOption(static_cast<uint32_t>(option.id), &value);
  }
  if (key) {
    for (const vm::profile::RegValue& stored : key->Values()) {
      for (const char* name : kObsoleteValues) {
        if (strcasecmp(stored.name.c_str(), name) == 0) key->DeleteValue(name);
      }
    }
  }
}

bool CCompiler::SetPlatform(int32_t platform) {
  platform_ = platform;
  UpdatePlatformConstant();
  if (RegKey::Exists(Hive::CurrentUser, PlatformOptionsKey(platform))) {
    LoadPlatformOptions(true);
    platformSupported_ = true;
    return true;
  }
  const std::optional<PlatformDefaults> defaults = DefaultsOf(platform);
  if (defaults) {
    transform_.SetCodes(0, defaults->floatCode);
    persistent_[opt::MaxTasks] = defaults->maxTasks;
    persistent_[opt::TransformTelegram] = 0;
  }
  LoadPlatformOptions(false);
  platformSupported_ = defaults.has_value();
  return platformSupported_;
}

}  // namespace vm::compiler
