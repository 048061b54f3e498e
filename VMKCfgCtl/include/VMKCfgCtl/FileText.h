#pragma once
// File access shared by the library's readers and writers: names resolved without regard to
// case, whole-file text reads, replacing writes that never leave a half-written file, and the
// batch that makes the files of one rebuild change together or not at all.
#include <optional>
#include <string>
#include <vector>

namespace vmkcfg {

// The path to open for `path`: the exact spelling when it exists, otherwise the first entry of
// its folder (in byte order) whose name equals the file name without regard to case, otherwise
// `path` unchanged (a file created new keeps the caller's spelling).
std::string ResolveFileName(const std::string& path);

// Reads the whole file as bytes; nullopt when it cannot be opened or is not a regular file. While
// a batch is open on this thread, a file it holds reads as the batch will write it.
std::optional<std::string> ReadFileBytes(const std::string& path);

// Reads the whole file (as ReadFileBytes) and splits it into lines. A line ends at "\n"; one "\r"
// before it belongs to the line end. A last line without a line end is kept. Lines are never cut.
// False when the file cannot be opened or is not a regular file.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// Replaces the file with `content`: the bytes go to a temporary file in the same folder, which
// is then renamed over the target, so a failed write leaves the old file as it was. An existing
// file keeps its permissions. False (and nothing changed) when any step fails. While a batch is
// open on this thread the content is only noted in the batch (false when the target is a folder).
bool ReplaceFile(const std::string& path, const std::string& content);

// Removes the file (resolved as above); true when it is gone afterwards. While a batch is open on
// this thread the removal is only noted.
bool RemoveFile(const std::string& path);

// "Error writing file '<path>': <the system's text for the error>".
std::string WriteErrorText(const std::string& path, int error);
// "Error reading file '<path>': <the system's text for the error>".
std::string ReadErrorText(const std::string& path, int error);

// The writes of one rebuild, held back until all of them are known. While a batch is open, the
// thread's ReplaceFile and RemoveFile calls note what each file will become; Commit then writes
// every new content to a temporary file beside its target and, only when all of them were
// written, puts them all in place and makes the noted removals. A batch closed without a
// successful Commit leaves every file as it was. Batches nest: an inner one hides the outer one.
class FileBatch {
 public:
  FileBatch();
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // True when every file is in place; otherwise nothing changed and *error (when given) is the
  // WriteErrorText of the file that could not be written.
  bool Commit(std::string* error);

  // Used by the functions above.
  static FileBatch* Current();
  void Note(const std::string& path, std::optional<std::string> content);
  const std::optional<std::string>* Find(const std::string& path) const;

 private:
  struct Entry {
    std::string path;
    std::optional<std::string> content;  // nullopt: removed
  };
  std::vector<Entry> entries_;
  FileBatch* outer_;
  bool open_ = true;
};

}  // namespace vmkcfg
