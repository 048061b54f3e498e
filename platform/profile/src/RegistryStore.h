#pragma once
// The in-memory form of one hive file and its text encoding (private to the registry).
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/Registry.h"

namespace vm::profile::registry_detail {

struct KeyData {
  std::string path;  // as first spelled
  std::vector<RegValue> values;
};

struct HiveData {
  // Keyed by the lower-case path; the root key has the path "".
  std::map<std::string, KeyData> keys;
};

std::string LowerPath(std::string_view path);
std::string NormalisePath(std::string_view path);

std::string Encode(const HiveData& hive);
// nullopt when the text is not a hive file (the store then refuses to overwrite it).
std::optional<HiveData> Decode(std::string_view text);

// The file of a hive and the path prefix inside it (the classes root lives in the machine hive).
std::filesystem::path HiveFile(Hive hive);
std::string HivePrefix(Hive hive);

// Reads the current hive (shared while the file is unchanged); null when it is unreadable.
std::shared_ptr<const HiveData> ReadHive(const std::filesystem::path& file);
// Reads, changes and replaces the hive under the cross-process lock. `change` returns false to
// leave the file untouched (its result is then also the call's result).
template <class Change>
bool ModifyHive(const std::filesystem::path& file, Change change);

bool ModifyHiveImpl(const std::filesystem::path& file, bool (*change)(HiveData&, void*), void* context);

template <class Change>
bool ModifyHive(const std::filesystem::path& file, Change change) {
  return ModifyHiveImpl(
      file, [](HiveData& hive, void* context) { return (*static_cast<Change*>(context))(hive); },
      &change);
}

}  // namespace vm::profile::registry_detail
