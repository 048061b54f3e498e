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
#include "platform/sys/Files.h"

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

// Reads the current hive (shared while the file is unchanged); null when it is unreadable. On a
// thread that batches the file: the batch's hive, changes and all.
std::shared_ptr<const HiveData> ReadHive(const std::filesystem::path& file);
// Reads, changes and replaces the hive under the cross-process lock; on a thread that batches the
// file, changes the batch's hive instead. `change` returns false to leave the hive untouched (its
// result is then also the call's result), and decides so before it changes anything: in a batch
// it works on the batch's hive itself.
template <class Change>
bool ModifyHive(const std::filesystem::path& file, Change change);

bool ModifyHiveImpl(const std::filesystem::path& file, bool (*change)(HiveData&, void*), void* context);

// The changes of one thread to one hive file that a RegBatch makes one.
struct Batch {
  std::filesystem::path file;
  std::unique_ptr<vm::sys::PathLock> lock;
  std::shared_ptr<HiveData> hive;   // null: the file could not be locked or read
  std::optional<std::string> text;  // the file's text when the batch began; nullopt: no file
  bool changed = false;
  bool dropped = false;  // a batch that joined it ended without Commit
};

// This thread's batch of the file, or null.
Batch* ThreadBatch(const std::filesystem::path& file);
// Locks and reads the file and makes it this thread's batch of it until EndBatch.
std::unique_ptr<Batch> BeginBatch(const std::filesystem::path& file);
// Replaces the file with the batch's hive when that differs from what the file held.
bool WriteBatch(Batch& batch);
void EndBatch(Batch& batch);

template <class Change>
bool ModifyHive(const std::filesystem::path& file, Change change) {
  return ModifyHiveImpl(
      file, [](HiveData& hive, void* context) { return (*static_cast<Change*>(context))(hive); },
      &change);
}

}  // namespace vm::profile::registry_detail
