/*
 * Gives access to the keys and values of a hive file through handles that hold just a hive and a
 * normalised path. Reads fetch the hive through ReadHive and look up the lowercased path; changes
 * pass a callback to ModifyHive, and the callback returns true only when the hive is to be stored.
 * A handle can therefore outlive its key: its reads then come back empty and its changes return
 * false. RegBatch lets the calls of one thread share a single locked hive in memory, which the
 * outermost batch writes once in Commit.
 */
#include "platform/profile/Registry.h"

#include <algorithm>
#include <memory>

#include "RegistryStore.h"
#include "platform/sys/Files.h"

namespace vm::profile {
namespace registry_api_detail {

using registry_detail::HiveData;
using registry_detail::KeyData;
using registry_detail::LowerPath;
using registry_detail::NormalisePath;

// The path inside the hive file for a key of `hive`.
std::string StorePath(Hive hive, std::string_view path) {
  const std::string prefix = registry_detail::HivePrefix(hive);
  const std::string normal = NormalisePath(path);
  if (prefix.empty()) return normal;
  // For ClassesRoot, ".txt" becomes "Software\Classes\.txt", and an empty path means
  // "Software\Classes" itself.
  return normal.empty() ? prefix : prefix + "\\" + normal;
}

// The pointer leads into `hive`, so callers keep the shared hive alive while they use it.
const KeyData* FindKey(const HiveData& hive, const std::string& storePath) {
  auto it = hive.keys.find(LowerPath(storePath));
  return it == hive.keys.end() ? nullptr : &it->second;
}

std::shared_ptr<const HiveData> Read(Hive hive) { return registry_detail::ReadHive(registry_detail::HiveFile(hive)); }

// Adds the key and its missing parents, keeping the spelling of existing ones.
KeyData& AddKey(HiveData& hive, const std::string& storePath) {
  std::string partial;
  // The root key has the empty path; it is the result when storePath is empty.
  KeyData* key = &hive.keys[""];
  size_t start = 0;
  while (start < storePath.size()) {
    auto end = storePath.find('\\', start);
    if (end == std::string::npos) end = storePath.size();
    if (!partial.empty()) partial += '\\';
    partial += storePath.substr(start, end - start);
    // For "A\B" this visits "a" and then "a\b". A key made here has an empty path, which is how
    // the next line tells it from one whose spelling must stay.
    key = &hive.keys[LowerPath(partial)];
    if (key->path.empty()) key->path = partial;
    start = end + 1;
  }
  return *key;
}

bool HasSubKeys(const HiveData& hive, const std::string& lowerPath) {
  const std::string prefix = lowerPath.empty() ? "" : lowerPath + "\\";
  // Every key below sorts at or after the prefix; keys such as "a b" sort between "a" and "a\".
  for (auto it = hive.keys.lower_bound(prefix); it != hive.keys.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) return false;
    // With an empty prefix the root key matches itself; the size test passes over it, so only a
    // real subkey counts.
    if (it->first.size() > prefix.size()) return true;
  }
  return false;
}

std::vector<RegValue>::iterator FindValue(std::vector<RegValue>& values, std::string_view name) {
  return std::find_if(values.begin(), values.end(),
                      [&](const RegValue& v) { return vm::sys::EqualsNoCase(v.name, name); });
}

}  // namespace registry_api_detail

using namespace registry_api_detail;

std::optional<RegKey> RegKey::Open(Hive hive, std::string_view path) {
  if (!Exists(hive, path)) return std::nullopt;
  return RegKey(hive, NormalisePath(path));
}

std::filesystem::path RegKey::StoreFile(Hive hive) { return registry_detail::HiveFile(hive); }

// The callback changes nothing but returns true, so outside a batch the file is really replaced,
// or created when missing, and the result shows whether that worked. Inside a batch it tells only
// whether the batch holds a hive.
bool RegKey::StoreWritable(Hive hive) {
  return registry_detail::ModifyHive(registry_detail::HiveFile(hive), [](HiveData&) { return true; });
}

std::optional<RegKey> RegKey::Create(Hive hive, std::string_view path) {
  // A key that is there already is not looked for again under the store's lock.
  if (Exists(hive, path)) return RegKey(hive, NormalisePath(path));
  const std::string store = StorePath(hive, path);
  bool ok = registry_detail::ModifyHive(registry_detail::HiveFile(hive), [&](HiveData& data) {
    if (FindKey(data, store) != nullptr) return false;  // exists: nothing to write
    AddKey(data, store);
    return true;
  });
  // ModifyHive also returns false when the callback found the key already there, made by someone
  // else since the first check. Looking again separates that case from a real failure.
  if (!ok && !Exists(hive, path)) return std::nullopt;
  return RegKey(hive, NormalisePath(path));
}

bool RegKey::Exists(Hive hive, std::string_view path) {
  const auto data = Read(hive);
  return data && FindKey(*data, StorePath(hive, path)) != nullptr;
}

bool RegKey::Delete(Hive hive, std::string_view path) {
  const std::string lower = LowerPath(StorePath(hive, path));
  // The top of a hive cannot be deleted, and for ClassesRoot that top is "Software\Classes".
  // DeleteTree keeps the same rule.
  if (lower.empty() || lower == LowerPath(registry_detail::HivePrefix(hive))) return false;
  return registry_detail::ModifyHive(registry_detail::HiveFile(hive), [&](HiveData& data) {
    auto it = data.keys.find(lower);
    if (it == data.keys.end() || HasSubKeys(data, lower)) return false;
    data.keys.erase(it);
    return true;
  });
}

bool RegKey::DeleteTree(Hive hive, std::string_view path) {
  const std::string lower = LowerPath(StorePath(hive, path));
  if (lower.empty() || lower == LowerPath(registry_detail::HivePrefix(hive))) return false;
  return registry_detail::ModifyHive(registry_detail::HiveFile(hive), [&](HiveData& data) {
    if (data.keys.find(lower) == data.keys.end()) return false;
    // The backslash keeps siblings out: deleting "a" removes "a\b" but leaves "ab".
    const std::string prefix = lower + "\\";
    std::erase_if(data.keys, [&](const auto& entry) {
      return entry.first == lower || entry.first.compare(0, prefix.size(), prefix) == 0;
    });
    return true;
  });
}

std::optional<RegKey> RegKey::OpenSubKey(std::string_view name) const {
  // An empty path_ gives a leading backslash here, which normalising drops.
  return Open(hive_, path_ + "\\" + std::string(name));
}

std::optional<RegKey> RegKey::CreateSubKey(std::string_view name) const {
  // Create adds missing parents, so without this check a key already deleted would come back along
  // with its new subkey.
  if (!Exists(hive_, path_)) return std::nullopt;
  return Create(hive_, path_ + "\\" + std::string(name));
}

std::optional<RegValue> RegKey::GetValue(std::string_view name) const {
  auto data = Read(hive_);
  if (!data) return std::nullopt;
  const KeyData* key = FindKey(*data, StorePath(hive_, path_));
  if (key == nullptr) return std::nullopt;
  for (const auto& value : key->values) {
    if (vm::sys::EqualsNoCase(value.name, name)) return value;
  }
  return std::nullopt;
}

std::optional<uint32_t> RegKey::GetDword(std::string_view name) const {
  const auto value = GetValue(name);
  // A Dword of another length can come from the "hex:" form in the file, so the size is checked
  // before four bytes are read.
  if (!value || value->type != RegType::Dword || value->data.size() != 4) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(value->data.data());
  // The lowest byte comes first whatever the machine's own order: bytes 34 12 00 00 give 0x1234.
  // SetDword writes the same order.
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

std::optional<std::string> RegKey::GetString(std::string_view name) const {
  const auto value = GetValue(name);
  if (!value || (value->type != RegType::String && value->type != RegType::ExpandString)) {
    return std::nullopt;
  }
  // An ExpandString is returned as stored, with nothing in it expanded.
  return value->data;
}

bool RegKey::SetValue(const RegValue& value) const {
  // A value that holds this already is not written again: the store is not rewritten for nothing.
  if (const auto held = GetValue(value.name); held && held->type == value.type && held->data == value.data) {
    return true;
  }
  const std::string store = StorePath(hive_, path_);
  return registry_detail::ModifyHive(registry_detail::HiveFile(hive_), [&](HiveData& data) {
    auto it = data.keys.find(LowerPath(store));
    if (it == data.keys.end()) return false;  // deleted meanwhile
    auto& values = it->second.values;
    auto found = FindValue(values, value.name);
    if (found == values.end()) {
      values.push_back(value);
    } else {
      // The value is changed in place, so it keeps its position and the spelling of its name.
      found->type = value.type;
      found->data = value.data;
    }
    return true;
  });
}

bool RegKey::SetDword(std::string_view name, uint32_t value) const {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return SetValue(RegValue{std::string(name), RegType::Dword, bytes});
}

bool RegKey::SetString(std::string_view name, std::string_view value) const {
  return SetValue(RegValue{std::string(name), RegType::String, std::string(value)});
}

bool RegKey::SetBinary(std::string_view name, std::span<const uint8_t> bytes) const {
  return SetValue(RegValue{std::string(name), RegType::Binary,
                           std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
}

bool RegKey::DeleteValue(std::string_view name) const {
  const std::string store = StorePath(hive_, path_);
  return registry_detail::ModifyHive(registry_detail::HiveFile(hive_), [&](HiveData& data) {
    auto it = data.keys.find(LowerPath(store));
    if (it == data.keys.end()) return false;
    auto found = FindValue(it->second.values, name);
    // Deleting a value that is not there returns false and leaves the store unwritten.
    if (found == it->second.values.end()) return false;
    it->second.values.erase(found);
    return true;
  });
}

std::vector<RegValue> RegKey::Values() const {
  auto data = Read(hive_);
  if (!data) return {};
  const KeyData* key = FindKey(*data, StorePath(hive_, path_));
  return key == nullptr ? std::vector<RegValue>() : key->values;
}

std::vector<std::string> RegKey::SubKeys() const {
  std::vector<std::string> names;
  auto data = Read(hive_);
  if (!data) return names;
  const std::string lower = LowerPath(StorePath(hive_, path_));
  if (data->keys.find(lower) == data->keys.end()) return names;
  const std::string prefix = lower.empty() ? "" : lower + "\\";
  for (auto it = data->keys.lower_bound(prefix); it != data->keys.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    const std::string rest = it->first.substr(prefix.size());
    if (!rest.empty() && rest.find('\\') == std::string::npos) {
      // The map key is lowercase, so the name is cut from the end of the stored path. Lowercasing
      // keeps the length: for "software\foo" the rest has 3 characters, and the last 3 of
      // "Software\Foo" give "Foo".
      names.push_back(it->second.path.substr(it->second.path.size() - rest.size()));
    }
  }
  return names;
}

RegBatch::RegBatch(Hive hive) {
  const std::filesystem::path file = registry_detail::HiveFile(hive);
  batch_ = registry_detail::ThreadBatch(file);
  // A batch opened inside another on the same file and thread joins the outer one and leaves own_
  // empty; only the owner holds the lock and writes.
  if (batch_ == nullptr) {
    own_ = registry_detail::BeginBatch(file);
    batch_ = own_.get();
  }
}

RegBatch::~RegBatch() {
  if (!own_) {
    // An inner batch that ends without Commit spoils the shared one, since its changes cannot be
    // picked out again: the outer Commit then writes nothing and returns false.
    if (!ended_) batch_->dropped = true;
    return;
  }
  if (!ended_) registry_detail::EndBatch(*own_);
}

bool RegBatch::Held() const { return batch_->hive != nullptr; }

bool RegBatch::Commit() {
  if (ended_) return false;
  ended_ = true;
  // An inner Commit writes nothing yet; true means only that the outer batch can still be written.
  if (!own_) return Held() && !batch_->dropped;
  // The write must come before the lock is released, or another lock holder could change the file
  // after this batch read it and have that change overwritten.
  const bool written = !own_->dropped && registry_detail::WriteBatch(*own_);
  registry_detail::EndBatch(*own_);
  own_->lock.reset();
  return written;
}

}  // namespace vm::profile
