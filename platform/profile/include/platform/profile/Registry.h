#pragma once
// The registry as a file-backed store. HKEY_CURRENT_USER lives below the per-user registry root
// and HKEY_LOCAL_MACHINE below the per-machine one (see platform/sys/Folders.h); the classes root
// is HKEY_LOCAL_MACHINE\Software\Classes. Keys hold sub-keys and typed values; key and value names
// match without regard to case and keep the spelling they were created with. A missing key or
// value reads as absent. Every change is written through at once: under a lock shared by all
// processes, the hive file is read, changed and atomically replaced, so a value written by one
// process is seen by the next read in any other. A RegBatch makes many changes one.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vm::profile {

namespace registry_detail {
struct Batch;
}

enum class Hive { CurrentUser, LocalMachine, ClassesRoot };

// The platform's value type numbers.
enum class RegType : uint32_t {
  None = 0,
  String = 1,
  ExpandString = 2,
  Binary = 3,
  Dword = 4,
  MultiString = 7,
  Qword = 11,
};

struct RegValue {
  std::string name;  // "" is the key's default value
  RegType type = RegType::None;
  std::string data;  // the bytes: text without terminator for strings, little-endian numbers
};

class RegKey {
 public:
  // The existing key (path parts separated by '\'); nullopt when it does not exist.
  static std::optional<RegKey> Open(Hive hive, std::string_view path);
  // The key, created with any missing parents; nullopt when the store cannot be written.
  static std::optional<RegKey> Create(Hive hive, std::string_view path);
  static bool Exists(Hive hive, std::string_view path);
  // Deletes a key that has no sub-keys; false when it is missing or still has sub-keys.
  static bool Delete(Hive hive, std::string_view path);
  // Deletes the key with all its sub-keys; false when it is missing.
  static bool DeleteTree(Hive hive, std::string_view path);

  // The file that holds the hive's keys (the classes root shares the machine hive's file).
  static std::filesystem::path StoreFile(Hive hive);
  // True when the hive's file can be read and replaced now: it is written back unchanged under
  // the store's lock. False for a file that is not a hive or a folder that cannot be written.
  static bool StoreWritable(Hive hive);

  std::optional<RegKey> OpenSubKey(std::string_view name) const;
  std::optional<RegKey> CreateSubKey(std::string_view name) const;

  // Typed reads; nullopt when the value is missing or of another type.
  std::optional<uint32_t> GetDword(std::string_view name) const;
  std::optional<std::string> GetString(std::string_view name) const;  // String or ExpandString
  std::optional<RegValue> GetValue(std::string_view name) const;

  // Writes fail (false) when the key has been deleted meanwhile or the store cannot be written.
  bool SetDword(std::string_view name, uint32_t value) const;
  bool SetString(std::string_view name, std::string_view value) const;
  bool SetBinary(std::string_view name, std::span<const uint8_t> bytes) const;
  bool SetValue(const RegValue& value) const;
  bool DeleteValue(std::string_view name) const;

  // Values in the order they were first written; sub-key names in name order.
  std::vector<RegValue> Values() const;
  std::vector<std::string> SubKeys() const;

  // Changes are on disk when the call that made them returns; kept for callers that flush.
  bool Flush() const { return Exists(hive_, path_); }

  Hive GetHive() const { return hive_; }
  const std::string& Path() const { return path_; }

 private:
  RegKey(Hive hive, std::string path) : hive_(hive), path_(std::move(path)) {}
  Hive hive_;
  std::string path_;  // normalised: no leading, trailing or doubled separators
};

// Makes the changes that this thread makes to a hive's file while it is held one change of the
// file, as a registration is one. It holds the store's lock from its start, so other processes'
// and threads' changes of the file wait for it; this thread's reads see its changes, while the
// others read the file as it was until Commit replaces it with all of them at once. A batch that
// ends without Commit leaves the file as it was. A batch begun on a file that this thread batches
// already joins that one: the outer one writes, and writes nothing when a joined one ended without
// Commit. Used on the thread that made it only.
class RegBatch {
 public:
  explicit RegBatch(Hive hive);
  ~RegBatch();
  RegBatch(const RegBatch&) = delete;
  RegBatch& operator=(const RegBatch&) = delete;

  // False when the store could not be locked or its file read: the changes then fail.
  bool Held() const;
  // Replaces the file with the changes, once (not at all when they leave it as it was), and ends
  // the batch. False when the file could not be replaced, the batch is not held or a batch that
  // joined it was dropped: the file is then as it was.
  bool Commit();

 private:
  std::unique_ptr<registry_detail::Batch> own_;  // null when it joined another
  registry_detail::Batch* batch_;
  bool ended_ = false;
};

}  // namespace vm::profile
