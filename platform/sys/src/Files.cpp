/*
 * Finds, creates, replaces, reads and locks files. Lookups without regard to case list a folder
 * and compare names by their ASCII letters, preferring the exact spelling. A replacement goes
 * through a temporary file beside the target: the constructor opens it, Write fills it, Commit
 * syncs it and renames it over the target, and the destructor removes it if that did not happen.
 * The ReplaceFileContent forms run that whole sequence in one call. Failures come back as empty
 * values or false.
 */
#include "platform/sys/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/sys/Folders.h"
#include "platform/sys/NamedMutex.h"
#include "platform/sys/PrivateFiles.h"

namespace vm::sys {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Reset(other.Release());
  }
  return *this;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = fd;
}

namespace files_detail {

// Folds A to Z only, whatever the locale; the bytes of accented letters in UTF-8 compare as they
// are.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A folder that cannot be opened gives an empty list, just as an empty one does.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(std::move(name));
    }
  }
  ::closedir(dir);
  return names;
}

// write may take only part of the data, so the loop drops what went out and offers the rest; an
// interrupted call is repeated.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace files_detail

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (files_detail::LowerAscii(a[i]) != files_detail::LowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

std::optional<std::filesystem::path> FindNoCase(const std::filesystem::path& folder,
                                                std::string_view name, int* matches) {
  if (matches) *matches = 0;
  if (name.empty() || name == "." || name == "..") {
    return std::nullopt;
  }
  std::vector<std::string> found;
  for (auto& entry : files_detail::FolderEntries(folder)) {
    if (EqualsNoCase(entry, name)) {
      found.push_back(std::move(entry));
    }
  }
  if (matches) *matches = static_cast<int>(found.size());
  if (found.empty()) {
    return std::nullopt;
  }
  if (std::find(found.begin(), found.end(), name) != found.end()) {
    return folder / std::string(name);
  }
  // Listing order is arbitrary, so sorting makes the choice repeatable: asked for "data.txt" with
  // "DATA.TXT" and "Data.txt" present, this gives "DATA.TXT" and a match count of 2.
  std::sort(found.begin(), found.end());
  return folder / found.front();
}

std::vector<std::filesystem::path> FindFilesNoCase(const std::filesystem::path& folder,
                                                   std::string_view pattern) {
  // "*.*" has to find names without a dot too, which fnmatch would leave out.
  const std::string glob = pattern == "*.*" ? std::string("*") : std::string(pattern);
  auto names = files_detail::FolderEntries(folder);
  std::sort(names.begin(), names.end());
  std::vector<std::filesystem::path> found;
  for (const auto& name : names) {
    if (::fnmatch(glob.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0) {
      found.push_back(folder / name);
    }
  }
  return found;
}

// Walks the path one component at a time and corrects only those that do not exist as spelled.
// With "/data/maps" on disk, "/Data/Maps/new.txt" becomes "/data/maps/new.txt": the missing last
// part keeps the caller's spelling, so the result can be used to create a file. A link counts as
// existing even when its target is gone. `ambiguous` is set only where a component had no exact
// match and several others.
std::filesystem::path ResolveNoCase(const std::filesystem::path& path, bool* ambiguous) {
  if (ambiguous) *ambiguous = false;
  std::error_code ec;
  if (path.empty() || std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    return path;
  }
  std::filesystem::path result = path.root_path();
  bool searching = true;
  for (const auto& part : path.relative_path()) {
    const std::string name = part.string();
    if (!searching || name.empty() || name == "." || name == "..") {
      result /= part;
      continue;
    }
    const auto exact = result / part;
    if (std::filesystem::exists(std::filesystem::symlink_status(exact, ec))) {
      result = exact;
      continue;
    }
    int matches = 0;
    if (auto found = FindNoCase(result.empty() ? std::filesystem::path() : result, name, &matches)) {
      // For a relative path the search ran in the current folder; the bare name keeps the result
      // relative.
      result = result.empty() ? found->filename() : *found;
      if (matches > 1 && ambiguous) *ambiguous = true;
    } else {
      result = exact;
      searching = false;  // nothing below a missing component can exist
    }
  }
  return result;
}

std::optional<TempFile> CreateTempFile(std::string_view prefix, std::string_view suffix,
                                       const std::filesystem::path& folder) {
  const auto dir = folder.empty() ? TempFolder() : folder;
  std::string pattern = (dir / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
  // mkostemps writes the chosen name over the X's in `pattern`, and needs the suffix length to
  // find them.
  const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  return TempFile{UniqueFd(fd), std::filesystem::path(pattern)};
}

std::optional<std::filesystem::path> CreateTempFolder(std::string_view prefix) {
  std::string pattern = (TempFolder() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::nullopt;
  }
  return std::filesystem::path(pattern);
}

UniqueFd OpenRegularNoFollow(const std::filesystem::path& path, int flags, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd.Valid()) return fd;
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so it speaks of the very file that
  // is returned.
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  return fd;
}

namespace {

mode_t ModeToKeep(const std::filesystem::path& path) {
  struct stat st {};
  // An existing file passes on its permission bits; a path that cannot be examined, such as a new
  // file's, gets 0644.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
}

bool ReplaceWithMode(const std::filesystem::path& path, std::span<const std::string_view> parts, mode_t mode) {
  FileReplacement replacement(path, mode);
  for (const std::string_view part : parts) replacement.Write(part);
  return replacement.Commit();
}

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& path) : FileReplacement(path, ModeToKeep(path)) {}

FileReplacement::FileReplacement(const std::filesystem::path& path, unsigned mode) : path_(path) {
  auto folder = path.parent_path();
  // An empty folder would make CreateTempFile use the temporary folder; rename works only within
  // one file system, so the file must lie beside its target.
  if (folder.empty()) folder = ".";
  temp_ = CreateTempFile("." + path.filename().string() + ".", ".tmp", folder);
  // mkostemps creates the file with mode 0600, and fchmod sets the wanted bits without the umask
  // taking part.
  ok_ = temp_.has_value() && ::fchmod(temp_->fd.Get(), static_cast<mode_t>(mode & 07777)) == 0;
}

FileReplacement::~FileReplacement() {
  if (temp_) ::unlink(temp_->path.c_str());
}

bool FileReplacement::Write(std::string_view data) {
  // Failure sticks: after one failed write, or when no temporary file was made, later writes are
  // skipped and Commit refuses, so a file with a gap is not put in place.
  ok_ = ok_ && files_detail::WriteAll(temp_->fd.Get(), data);
  return ok_;
}

bool FileReplacement::Commit() {
  if (!temp_) return false;
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  bool ok = ok_ && ::fsync(temp_->fd.Get()) == 0;
  temp_->fd.Reset();
  ok = ok && ::rename(temp_->path.c_str(), path_.c_str()) == 0;
  if (ok) temp_.reset();  // renamed: nothing of it to remove
  // One Commit per object: whatever the outcome, later calls to Write and Commit return false.
  ok_ = false;
  return ok;
}

bool ReplaceFileContent(const std::filesystem::path& path, std::span<const std::string_view> parts) {
  return ReplaceWithMode(path, parts, ModeToKeep(path));
}

bool ReplaceFileContent(const std::filesystem::path& path, std::string_view data) {
  return ReplaceFileContent(path, std::span<const std::string_view>(&data, 1));
}

bool ReplaceFileContent(const std::filesystem::path& path, std::string_view data, unsigned mode) {
  return ReplaceWithMode(path, std::span<const std::string_view>(&data, 1), static_cast<mode_t>(mode & 07777));
}

bool IsProtectedEntry(const std::filesystem::path& path, bool wantFolder, std::optional<uid_t> owner) {
  struct stat info {};
  // lstat does not follow a link, so a link in the entry's place fails the type check below.
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (wantFolder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return false;
  if (owner && info.st_uid != *owner) return false;
  // Mode 0755 passes; 0775 fails because the group may write.
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Only regular files are read: a folder, a FIFO or a device in a file's place is refused, and
// the open does not wait (a FIFO must not hold the reader up for good).
std::optional<std::string> ReadFileContent(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) {
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // The calls may have succeeded and left errno stale; this gives the caller a reason for the
    // refusal.
    errno = EINVAL;
    return std::nullopt;
  }
  std::string content;
  // The size is only a hint: the file may grow or shrink while it is read.
  content.reserve(static_cast<size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

PathLock::PathLock(const std::filesystem::path& file) {
  std::error_code ec;
  // The normalised absolute path names the lock file, so "a/../b" and "b" share one lock. fd_ is
  // set only once the lock is held; after a failure it stays invalid.
  auto absolute = std::filesystem::absolute(file, ec).lexically_normal();
  const auto folder = RuntimeSubFolder("filelocks");
  if (folder.empty()) {
    return;
  }
  UniqueFd fd(::open((folder / (EncodeObjectName(absolute.string()) + ".lock")).c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid()) {
    return;
  }
  // Blocks until the present holder lets go. flock belongs to the open file, and each PathLock
  // opens its own, so two in one process exclude each other too; a thread that locks the same path
  // twice waits for itself.
  while (::flock(fd.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  fd_ = std::move(fd);
}

PathLock::~PathLock() {
  // The lock file stays: removing it could leave a waiter locking the deleted file while a
  // newcomer locks a fresh one.
  if (fd_.Valid()) {
    ::flock(fd_.Get(), LOCK_UN);
  }
}

}  // namespace vm::sys
