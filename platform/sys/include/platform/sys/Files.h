#pragma once
// File-name helpers: case-insensitive lookup of the files and folders the system names (one file
// is spelled several ways by different callers), secure temporary files, a small owned file
// descriptor, and a cross-process lock keyed by a file's path.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vm::sys {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() { const int fd = fd_; fd_ = -1; return fd; }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Compares ASCII letters without regard to case; other bytes compare as they are.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The entry of `folder` named `name` regardless of case: the exact spelling when it exists,
// otherwise the first case-insensitive match in byte order. *matches receives the number of
// entries that match (more than one means the name is ambiguous in this folder).
std::optional<std::filesystem::path> FindNoCase(const std::filesystem::path& folder,
                                                std::string_view name, int* matches = nullptr);

// The path with every component looked up case-insensitively where the exact spelling does not
// exist. Components that exist in no spelling keep the caller's spelling, so a writer creates
// the file under the name it asked for inside the folders that were found. *ambiguous is set when
// some component matched more than one entry.
std::filesystem::path ResolveNoCase(const std::filesystem::path& path, bool* ambiguous = nullptr);

// The entries of `folder` whose names match `pattern` ('*' any run of characters, '?' one
// character) without regard to case, in byte order of their names. "*.*" matches every name, as
// it does on the platform the system's files come from. Empty when the folder cannot be read.
std::vector<std::filesystem::path> FindFilesNoCase(const std::filesystem::path& folder,
                                                   std::string_view pattern);

// A new file created exclusively (0600) in `folder` (default: the temporary folder) with a name
// of `prefix`, six random characters and `suffix`. The file stays on disk; the caller removes it.
struct TempFile {
  UniqueFd fd;
  std::filesystem::path path;
};
std::optional<TempFile> CreateTempFile(std::string_view prefix, std::string_view suffix = {},
                                       const std::filesystem::path& folder = {});

// A new folder (0700) created exclusively below the temporary folder.
std::optional<std::filesystem::path> CreateTempFolder(std::string_view prefix);

// Writes `data` to `path` through a temporary file in the same folder and a rename, so readers
// see either the old or the new content. Keeps the mode of an existing file (new files 0644).
bool ReplaceFileContent(const std::filesystem::path& path, std::string_view data);
// The same, the file getting `mode` whatever the old one had.
bool ReplaceFileContent(const std::filesystem::path& path, std::string_view data, unsigned mode);
// The same for content held in parts, written one after the other (nothing joins them first).
bool ReplaceFileContent(const std::filesystem::path& path, std::span<const std::string_view> parts);

// A file's new content written as it comes, the way ReplaceFileContent writes it whole: into a
// temporary file in the same folder, put in the file's place by Commit. Until then the file is as
// it was; a replacement destroyed without Commit removes its temporary file.
class FileReplacement {
 public:
  // The mode of an existing file is kept (new files 0644).
  explicit FileReplacement(const std::filesystem::path& path);
  // The file gets `mode` whatever the old one had.
  FileReplacement(const std::filesystem::path& path, unsigned mode);
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();
  // Appends to the new content; false (and nothing more is written) once any write has failed.
  bool Write(std::string_view data);
  // Stores what was written and renames it into the file's place; false if any step failed.
  bool Commit();

 private:
  std::filesystem::path path_;
  std::optional<TempFile> temp_;
  bool ok_ = false;
};

// Whether the entry itself (a symbolic link is not followed) is a regular file, or with wantFolder
// a folder, that neither its group nor others may write; with `owner`, it must also belong to that
// user. The test for code and data that only their owner may have put there.
bool IsProtectedEntry(const std::filesystem::path& path, bool wantFolder = false,
                      std::optional<uid_t> owner = std::nullopt);

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::string> ReadFileContent(const std::filesystem::path& path);

// Exclusive lock between threads and processes for read-modify-write of one file. The lock lives
// in the runtime folder (keyed by the file's absolute path), not beside the file, so the file
// itself can be replaced atomically while the lock is held.
class PathLock {
 public:
  explicit PathLock(const std::filesystem::path& file);
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;
  ~PathLock();
  bool Held() const { return fd_.Valid(); }

 private:
  UniqueFd fd_;
};

}  // namespace vm::sys
