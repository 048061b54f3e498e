#include "platform/profile/PrivateProfile.h"
#include "platform/profile/ProfileFileCheck.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/profile/IniDocument.h"
#include "platform/sys/Files.h"

namespace vm::profile {
namespace private_profile_detail {

// The file is read on every access, so every write (by any process or program) is seen at once;
// only the parsing is saved while the text is the same as last time.
struct CachedFile {
  std::string text;
  std::shared_ptr<const IniDocument> document;
};

struct Cache {
  std::mutex mutex;
  std::map<std::string, CachedFile> files;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

std::shared_ptr<const IniDocument> Load(const std::filesystem::path& file) {
  auto text = vm::sys::ReadFileContent(file);
  if (!text || !IsProfileText(*text)) {
    return std::make_shared<const IniDocument>();
  }
  auto& cache = TheCache();
  {
    std::lock_guard lock(cache.mutex);
    auto it = cache.files.find(file.string());
    if (it != cache.files.end() && it->second.text == *text) {
      return it->second.document;
    }
  }
  auto document = std::make_shared<const IniDocument>(IniDocument::Parse(*text));
  std::lock_guard lock(cache.mutex);
  if (cache.files.size() > 64) cache.files.clear();
  cache.files[file.string()] = CachedFile{std::move(*text), document};
  return document;
}

// The documents of the read batch open on this thread, by the path asked for; none while no batch
// is open.
struct ReadBatchState {
  int depth = 0;
  std::map<std::string, std::shared_ptr<const IniDocument>> documents;
};

ReadBatchState& Batch() {
  thread_local ReadBatchState batch;
  return batch;
}

// The document of the file asked for: in a read batch the one read first, else read now.
std::shared_ptr<const IniDocument> LoadAsked(const std::filesystem::path& asked) {
  ReadBatchState& batch = Batch();
  if (batch.depth == 0) return Load(vm::sys::ResolveNoCase(asked));
  auto& held = batch.documents[asked.string()];
  if (held == nullptr) held = Load(vm::sys::ResolveNoCase(asked));
  return held;
}

std::string StripQuotes(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Applies `change` to the file under the file's lock; the file is written only when the change
// did something (or created something) to its text, so deleting from a missing file creates
// nothing and writing a value the file holds already leaves the file untouched.
template <class Change>
bool Modify(const std::filesystem::path& asked, Change change) {
  // A batch on this thread reads what is written from now on.
  Batch().documents.clear();
  const auto file = vm::sys::ResolveNoCase(asked);
  vm::sys::PathLock lock(file);
  if (!lock.Held()) {
    return false;
  }
  std::error_code ec;
  const bool existed = std::filesystem::exists(file, ec);
  std::optional<std::string> text;
  if (existed) {
    // A file that is not a profile is left as it is, not rewritten with a few keys added.
    text = vm::sys::ReadFileContent(file);
    if (!text || !IsProfileText(*text)) return false;
  }
  IniDocument document = IniDocument::Parse(text.value_or(std::string()));
  if (!change(document)) {
    return true;
  }
  std::string changed = document.Serialize();
  // A change that leaves the text as it was is not written: the file keeps its time, and no
  // replacement is forced to the disk for nothing.
  if (existed && changed == *text) return true;
  return vm::sys::ReplaceFileContent(file, changed);
}

// Names and values that could not be read back as written: a line break would add lines of
// its own (other keys or sections), a ']' would end the section name early, and a key with '='
// or a leading '[' or ';' would read as another key, a section or a comment.
bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  auto hasBreak = [](std::string_view text) { return text.find_first_of("\r\n") != text.npos; };
  const std::string_view trimmedKey = TrimBlanks(key);
  // A control character (a NUL, an end-of-file mark) would make the whole file no profile text,
  // unreadable and unwritable from then on.
  auto hasControl = [](std::string_view text) {
    for (char c : text)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return true;
    return false;
  };
  if (hasControl(section) || hasControl(key) || hasControl(value)) return false;
  return !hasBreak(section) && !hasBreak(key) && !hasBreak(value) &&
         section.find(']') == section.npos && key.find('=') == key.npos &&
         !trimmedKey.empty() && trimmedKey.front() != '[' && trimmedKey.front() != ';';
}

}  // namespace private_profile_detail

using private_profile_detail::LoadAsked;

ProfileReadBatch::ProfileReadBatch() { ++private_profile_detail::Batch().depth; }

ProfileReadBatch::~ProfileReadBatch() {
  auto& batch = private_profile_detail::Batch();
  if (--batch.depth == 0) batch.documents.clear();
}

bool IsProfileText(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
    if (c == 0x1A && text.find_first_not_of("\x1A\r\n", i) == std::string_view::npos) return true;
    return false;
  }
  return true;
}

ProfileFileState CheckProfileFile(const std::filesystem::path& asked) {
  const auto file = vm::sys::ResolveNoCase(asked);
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (!std::filesystem::exists(status)) return ProfileFileState::Missing;
  if (!std::filesystem::is_regular_file(status)) return ProfileFileState::NotAFile;
  const auto text = vm::sys::ReadFileContent(file);
  if (!text) return ProfileFileState::Unreadable;
  return IsProfileText(*text) ? ProfileFileState::Readable : ProfileFileState::NotText;
}

std::optional<std::string> FindProfileString(const std::filesystem::path& file,
                                             std::string_view section, std::string_view key) {
  auto value = LoadAsked(file)->Find(section, key);
  if (!value) return std::nullopt;
  return private_profile_detail::StripQuotes(std::move(*value));
}

std::string GetProfileString(const std::filesystem::path& file, std::string_view section,
                             std::string_view key, std::string_view defaultValue) {
  if (auto value = FindProfileString(file, section, key)) {
    return *value;
  }
  const auto last = defaultValue.find_last_not_of(" \t");
  return std::string(last == std::string_view::npos ? std::string_view() : defaultValue.substr(0, last + 1));
}

int GetProfileInt(const std::filesystem::path& file, std::string_view section,
                  std::string_view key, int defaultValue) {
  const auto value = FindProfileString(file, section, key);
  if (!value || value->empty()) {
    return defaultValue;
  }
  return ParseProfileInt(*value);
}

std::vector<std::string> GetProfileSectionNames(const std::filesystem::path& file) {
  return LoadAsked(file)->SectionNames();
}

std::vector<std::string> GetProfileKeyNames(const std::filesystem::path& file,
                                            std::string_view section) {
  return LoadAsked(file)->KeyNames(section);
}

std::vector<std::pair<std::string, std::string>> GetProfileSection(
    const std::filesystem::path& file, std::string_view section) {
  return LoadAsked(file)->Entries(section);
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::optional<std::string_view> value) {
  if (!value) {
    return DeleteProfileKey(file, section, key);
  }
  if (!private_profile_detail::Writable(section, key, *value)) {
    return false;
  }
  return private_profile_detail::Modify(file, [&](IniDocument& document) {
    // A key that already holds the value stays as it is written in the file.
    const std::optional<std::string> held = document.Find(section, key);
    if (held && *held == *value) return false;
    document.Set(section, key, *value);
    return true;
  });
}

bool DeleteProfileKey(const std::filesystem::path& file, std::string_view section,
                      std::string_view key) {
  return private_profile_detail::Modify(
      file, [&](IniDocument& document) { return document.RemoveKey(section, key); });
}

bool EraseProfileSection(const std::filesystem::path& file, std::string_view section) {
  return private_profile_detail::Modify(
      file, [&](IniDocument& document) { return document.RemoveSection(section); });
}

IniDocument ReadProfileDocument(const std::filesystem::path& file) {
  return *LoadAsked(file);
}

std::string ProfileValueText(std::string value) {
  return private_profile_detail::StripQuotes(std::move(value));
}

bool ModifyProfile(const std::filesystem::path& file,
                   const std::function<bool(IniDocument&)>& change) {
  return private_profile_detail::Modify(file, [&](IniDocument& document) { return change(document); });
}

}  // namespace vm::profile
