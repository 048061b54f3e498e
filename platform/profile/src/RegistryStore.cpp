/*
 * Stores a hive as one text file: a header line, then "key" lines, each followed by its "val"
 * lines. Outside a batch, ReadHive reads the file on each call and reuses the cached decoding when
 * the text is equal; ModifyHiveImpl locks the file, alters a private copy, replaces the file and
 * caches the result. A batch registered for the thread holds the lock and one hive across calls,
 * so that reads and changes of its file stay in memory until WriteBatch. BeginBatch must be paired
 * with EndBatch before the batch is destroyed, because the thread's list holds plain pointers.
 */
#include "RegistryStore.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"

namespace vm::profile::registry_detail {
namespace {

constexpr std::string_view kHeader = "VMREG 1";

// Control characters become \xNN, so a line break in a name or value cannot split its line: a
// newline is written as \x0A. Bytes from 0x80 up pass through unchanged.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at the start of `in` and moves past it. The runs between escapes are
// copied whole: a hive is decoded on every change, and a name rarely holds an escape.
std::optional<std::string> TakeQuoted(std::string_view& in) {
  if (in.empty() || in.front() != '"') return std::nullopt;
  std::string out;
  size_t i = 1;
  for (; i < in.size() && in[i] != '"'; ++i) {
    if (in[i] != '\\') {
      // find_first_of gives npos when no quote or backslash is left; min turns that into the end
      // of the text, and the check after the loop then reports the missing quote.
      const size_t run = std::min(in.find_first_of("\"\\", i), in.size());
      out.append(in.substr(i, run - i));
      // The loop's ++i then lands on the quote or backslash that ended the run.
      i = run - 1;
      continue;
    }
    if (++i >= in.size()) return std::nullopt;
    if (in[i] == 'x') {
      if (i + 2 >= in.size() || HexDigit(in[i + 1]) < 0 || HexDigit(in[i + 2]) < 0) return std::nullopt;
      out += static_cast<char>(HexDigit(in[i + 1]) * 16 + HexDigit(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  if (i >= in.size()) return std::nullopt;
  // `in` moves only on success; after a failure it is still at the opening quote.
  in.remove_prefix(i + 1);
  return out;
}

// Blanks are dropped on both sides of the word, so that a TakeQuoted after it finds its quote at
// the front.
std::string_view TakeWord(std::string_view& in) {
  while (!in.empty() && in.front() == ' ') in.remove_prefix(1);
  const auto end = in.find(' ');
  const auto word = in.substr(0, end);
  in.remove_prefix(end == in.npos ? in.size() : end);
  while (!in.empty() && in.front() == ' ') in.remove_prefix(1);
  return word;
}

std::optional<std::string> FromHex(std::string_view hex) {
  // Each byte takes two digits, "0aff" giving 0A FF; an empty text is valid and stands for empty
  // data.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// An entry is good only while the file's whole text equals `text`. The data is const and shared,
// so a reader may go on using it after the entry is replaced.
struct CachedHive {
  std::string text;
  std::shared_ptr<const HiveData> data;
};

struct HiveCache {
  std::mutex mutex;
  std::map<std::string, CachedHive> files;
};

HiveCache& TheHiveCache() {
  static HiveCache cache;
  return cache;
}

}  // namespace

// Only ASCII letters change, one byte for one, so the result has the same length as the path;
// RegKey::SubKeys depends on that.
std::string LowerPath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string NormalisePath(std::string_view path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('\\', start);
    if (end == path.npos) end = path.size();
    // Empty parts are skipped, so "\A\\B\" becomes "A\B" and a path of backslashes alone becomes
    // the root's empty path.
    if (end > start) {
      if (!out.empty()) out += '\\';
      out.append(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

std::string Encode(const HiveData& hive) {
  std::string out(kHeader);
  out += '\n';
  for (const auto& [lower, key] : hive.keys) {
    // A root without values is left out, as Decode puts it back by itself.
    if (lower.empty() && key.values.empty()) continue;
    out += "key ";
    AppendQuoted(out, key.path);
    out += '\n';
    for (const auto& value : key.values) {
      out += "val ";
      AppendQuoted(out, value.name);
      // A Dword whose data is not 4 bytes long goes to the "hex:" form below, which keeps its type
      // and exact bytes.
      if (value.type == RegType::Dword && value.data.size() == 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(value.data.data());
        char text[24];
        std::snprintf(text, sizeof text, " dword 0x%08X",
                      static_cast<unsigned>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24));
        out += text;
      } else if (value.type == RegType::String) {
        out += " sz ";
        AppendQuoted(out, value.data);
      } else {
        // The type is written as a decimal number, so types without a form of their own survive a
        // round trip.
        out += " hex:" + std::to_string(static_cast<uint32_t>(value.type)) + " ";
        static const char kHex[] = "0123456789abcdef";
        for (unsigned char c : value.data) {
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
      }
      out += '\n';
    }
  }
  return out;
}

std::optional<HiveData> Decode(std::string_view text) {
  HiveData hive;
  // The root key is present in every decoded hive, so opening the empty path works even when no
  // file exists.
  hive.keys[""] = KeyData{};
  if (text.empty()) return hive;
  KeyData* current = nullptr;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == text.npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kHeader) return std::nullopt;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    const auto word = TakeWord(line);
    auto name = TakeQuoted(line);
    if (!name) return std::nullopt;
    if (word == "key") {
      const auto path = NormalisePath(*name);
      auto& key = hive.keys[LowerPath(path)];
      // A key listed twice is one key: the first spelling stays and the values of both places are
      // collected in it.
      if (key.path.empty()) key.path = path;
      current = &key;
      continue;
    }
    // A value line belongs to the latest key line, so one before any key makes the whole text
    // invalid, as does an unknown word.
    if (word != "val" || current == nullptr) return std::nullopt;
    const auto kind = TakeWord(line);
    RegValue value{*name, RegType::None, {}};
    if (kind == "dword") {
      unsigned number = 0;
      // sscanf needs a terminated string, which a view into the text is not; hence the copy.
      if (std::sscanf(std::string(line).c_str(), "0x%x", &number) != 1) return std::nullopt;
      value.type = RegType::Dword;
      for (int i = 0; i < 4; ++i) value.data += static_cast<char>((number >> (8 * i)) & 0xFF);
    } else if (kind == "sz") {
      auto data = TakeQuoted(line);
      if (!data) return std::nullopt;
      value.type = RegType::String;
      value.data = std::move(*data);
    } else if (kind.substr(0, 4) == "hex:") {
      auto data = FromHex(line);
      if (!data) return std::nullopt;
      const auto number = kind.substr(4);
      // Nine digits at most keep the number below 2^32, and the digit check keeps stoul from
      // throwing.
      if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != number.npos) {
        return std::nullopt;
      }
      value.type = static_cast<RegType>(std::stoul(std::string(number)));
      value.data = std::move(*data);
    } else {
      return std::nullopt;
    }
    current->values.push_back(std::move(value));
  }
  if (first) return std::nullopt;
  return hive;
}

std::filesystem::path HiveFile(Hive hive) {
  // Every hive but CurrentUser shares the file in HklmFolder; ClassesRoot is a subtree of it, set
  // apart by HivePrefix.
  return (hive == Hive::CurrentUser ? vm::sys::HkcuFolder() : vm::sys::HklmFolder()) / "registry.hive";
}

std::string HivePrefix(Hive hive) { return hive == Hive::ClassesRoot ? "Software\\Classes" : ""; }

namespace {

// The decoded hive the cache holds for exactly this text of the file, or null.
std::shared_ptr<const HiveData> CachedDecoding(const std::filesystem::path& file, const std::string& text) {
  auto& cache = TheHiveCache();
  std::lock_guard lock(cache.mutex);
  auto it = cache.files.find(file.string());
  if (it != cache.files.end() && it->second.text == text) return it->second.data;
  return nullptr;
}

void CacheDecoding(const std::filesystem::path& file, std::string text, std::shared_ptr<const HiveData> data) {
  auto& cache = TheHiveCache();
  std::lock_guard lock(cache.mutex);
  cache.files[file.string()] = CachedHive{std::move(text), std::move(data)};
}

// The hive of the file for a change under the store's lock, a copy the change may alter (empty
// when there is no file), and the text it was read from; null when the file cannot be read or is
// not a hive.
std::shared_ptr<HiveData> ReadLocked(const std::filesystem::path& file, std::optional<std::string>* read) {
  std::error_code ec;
  // `read` stays empty here, which is how WriteBatch knows that there was no file.
  if (!std::filesystem::exists(file, ec)) return std::make_shared<HiveData>(*Decode(""));
  auto text = vm::sys::ReadFileContent(file);
  if (!text) return nullptr;
  std::shared_ptr<HiveData> hive;
  if (auto cached = CachedDecoding(file, *text)) {
    // The cached hive is shared with readers, so the change gets a copy of its own.
    hive = std::make_shared<HiveData>(*cached);
  } else if (auto decoded = Decode(*text)) {
    hive = std::make_shared<HiveData>(std::move(*decoded));
  }
  if (hive) *read = std::move(*text);
  return hive;
}

}  // namespace

// The hive file is read on every access so that other processes' writes are seen at once; only
// the decoding is saved while the text is unchanged.
std::shared_ptr<const HiveData> ReadHive(const std::filesystem::path& file) {
  // Inside a batch this is the live hive and not a snapshot: later changes in the batch show
  // through the pointer. A batch without a hive falls through to the file.
  if (const Batch* batch = ThreadBatch(file); batch != nullptr && batch->hive) return batch->hive;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    // A missing file counts as an empty hive; null is kept for a file that cannot be read or
    // decoded.
    return std::make_shared<const HiveData>(*Decode(""));
  }
  auto text = vm::sys::ReadFileContent(file);
  if (!text) return nullptr;
  if (auto cached = CachedDecoding(file, *text)) return cached;
  auto decoded = Decode(*text);
  if (!decoded) return nullptr;
  auto data = std::make_shared<const HiveData>(std::move(*decoded));
  CacheDecoding(file, std::move(*text), data);
  return data;
}

// A change starts from the decoding of the text it read and leaves the text it wrote decoded:
// the reads after it, and the next change, decode nothing while no other process writes.
bool ModifyHiveImpl(const std::filesystem::path& file, bool (*change)(HiveData&, void*), void* context) {
  if (Batch* batch = ThreadBatch(file)) {
    // Nothing is undone when a change returns false, so a callback must decide before it alters
    // the batch's hive. Outside a batch the altered copy is simply thrown away.
    if (!batch->hive || !change(*batch->hive, context)) return false;
    batch->changed = true;
    return true;
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  vm::sys::PathLock lock(file);
  if (!lock.Held()) return false;
  std::optional<std::string> read;
  auto hive = ReadLocked(file, &read);
  if (!hive) return false;  // never overwrite a file we cannot read
  if (!change(*hive, context)) return false;
  std::string text = Encode(*hive);
  if (!vm::sys::ReplaceFileContent(file, text)) return false;
  // Caching comes after the replacement has succeeded, so a failed write leaves no decoding of a
  // text the file never held.
  CacheDecoding(file, std::move(text), std::move(hive));
  return true;
}

namespace {

// The batches of this thread, the latest last.
thread_local std::vector<Batch*> t_batches;

}  // namespace

Batch* ThreadBatch(const std::filesystem::path& file) {
  for (Batch* batch : t_batches) {
    // Paths are compared as they stand, and another thread's batch is not found.
    if (batch->file == file) return batch;
  }
  return nullptr;
}

std::unique_ptr<Batch> BeginBatch(const std::filesystem::path& file) {
  auto batch = std::make_unique<Batch>();
  batch->file = file;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  batch->lock = std::make_unique<vm::sys::PathLock>(file);
  // The file is read only once the lock is held. If either step fails, the batch is still
  // registered but has no hive: changes through it return false.
  if (batch->lock->Held()) batch->hive = ReadLocked(file, &batch->text);
  t_batches.push_back(batch.get());
  return batch;
}

bool WriteBatch(Batch& batch) {
  if (!batch.hive) return false;
  std::string text = Encode(*batch.hive);
  // With a file read before, equal text means nothing to write. Without one, the file is created
  // only if a change was made, so a batch that just read leaves none behind.
  if (batch.text ? *batch.text == text : !batch.changed) return true;
  if (!vm::sys::ReplaceFileContent(batch.file, text)) return false;
  // From here the cache shares the batch's hive, so it must not be changed any more;
  // RegBatch::Commit ends the batch right after.
  CacheDecoding(batch.file, std::move(text), batch.hive);
  return true;
}

// This neither writes nor unlocks; the lock lasts until its owner resets it or the batch is
// destroyed.
void EndBatch(Batch& batch) { std::erase(t_batches, &batch); }

}  // namespace vm::profile::registry_detail
