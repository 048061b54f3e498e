#include "VMKCfgCtl/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/sys/Files.h"

namespace fs = std::filesystem;

namespace vmkcfg {

namespace filetext_detail {

thread_local FileBatch* t_batch = nullptr;

// The file a write goes to: the resolved name, or the file a link points at (a write through a
// link replaces the file it points at, not the link). Empty when it cannot be found out.
std::string WriteTarget(const std::string& path) {
  std::error_code ec;
  fs::path target = ResolveFileName(path);
  if (fs::is_symlink(target, ec)) {
    target = fs::weakly_canonical(target, ec);
    if (ec) return {};
  }
  return target.string();
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A new content written beside its target, not yet in place.
struct Prepared {
  std::string target;
  std::string temp;    // empty for a removal
  std::string backup;  // a second name of the old file while the new ones go in place
};

// Writes the content to a new file in the target's folder with the target's permissions.
bool WriteBeside(const std::string& target, const std::string& content, std::string& temp) {
  fs::path folder = fs::path(target).parent_path();
  if (folder.empty()) folder = ".";
  auto file = vm::sys::CreateTempFile("." + fs::path(target).filename().string() + ".", ".new", folder);
  if (!file) return false;
  temp = file->path.string();
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const bool ok = ::fchmod(file->fd.Get(), mode) == 0 && WriteAll(file->fd.Get(), content) && ::fsync(file->fd.Get()) == 0;
  const int saved = errno;
  const bool closed = ::close(file->fd.Release()) == 0;
  errno = ok ? errno : saved;
  return ok && closed;
}

// A second name for the old file, so that it can be put back; empty when there is no old file.
std::string LinkBackup(const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return {};
  fs::path folder = fs::path(target).parent_path();
  if (folder.empty()) folder = ".";
  auto file = vm::sys::CreateTempFile("." + fs::path(target).filename().string() + ".", ".old", folder);
  if (!file) return {};
  const std::string name = file->path.string();
  file->fd.Reset();
  ::unlink(name.c_str());
  return ::link(target.c_str(), name.c_str()) == 0 ? name : std::string();
}

}  // namespace filetext_detail

using filetext_detail::t_batch;

std::string ResolveFileName(const std::string& path) {
  if (path.empty()) return path;
  return vm::sys::ResolveNoCase(path).string();
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const std::string resolved = ResolveFileName(path);
  if (t_batch != nullptr) {
    if (const std::optional<std::string>* noted = t_batch->Find(filetext_detail::WriteTarget(path))) return *noted;
  }
  return vm::sys::ReadFileContent(resolved);
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  const auto content = ReadFileBytes(path);
  if (!content) return false;
  const std::string& text = *content;
  lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    size_t stop = end;
    if (!last && stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text, start, stop - start);
    start = last ? text.size() : end + 1;
  }
  return true;
}

bool ReplaceFile(const std::string& path, const std::string& content) {
  if (path.empty()) return false;
  const std::string target = filetext_detail::WriteTarget(path);
  if (target.empty()) return false;
  std::error_code ec;
  if (fs::is_directory(target, ec)) {
    errno = EISDIR;
    return false;
  }
  if (t_batch != nullptr) {
    t_batch->Note(target, content);
    return true;
  }
  return vm::sys::ReplaceFileContent(target, content);
}

bool RemoveFile(const std::string& path) {
  std::error_code ec;
  const fs::path resolved = ResolveFileName(path);
  if (fs::is_directory(fs::symlink_status(resolved, ec))) {  // only files are removed
    errno = EISDIR;
    return false;
  }
  if (t_batch != nullptr) {
    t_batch->Note(resolved.string(), std::nullopt);
    return true;
  }
  fs::remove(resolved, ec);
  return !fs::exists(fs::symlink_status(resolved, ec));
}

std::string WriteErrorText(const std::string& path, int error) {
  return "Error writing file '" + path + "': " + std::strerror(error);
}

std::string ReadErrorText(const std::string& path, int error) {
  return "Error reading file '" + path + "': " + std::strerror(error);
}

FileBatch::FileBatch() : outer_(t_batch) { t_batch = this; }

FileBatch::~FileBatch() {
  if (t_batch == this) t_batch = outer_;
}

FileBatch* FileBatch::Current() { return t_batch; }

void FileBatch::Note(const std::string& path, std::optional<std::string> content) {
  for (Entry& e : entries_) {
    if (e.path == path) {
      e.content = std::move(content);
      return;
    }
  }
  entries_.push_back({path, std::move(content)});
}

const std::optional<std::string>* FileBatch::Find(const std::string& path) const {
  for (const Entry& e : entries_)
    if (e.path == path) return &e.content;
  return nullptr;
}

bool FileBatch::Commit(std::string* error) {
  using filetext_detail::Prepared;
  if (t_batch == this) t_batch = outer_;  // from here on the writes are real
  std::vector<Prepared> prepared;
  auto fail = [&](const std::string& path) {
    const int saved = errno;
    for (const Prepared& p : prepared) {
      if (!p.temp.empty()) ::unlink(p.temp.c_str());
      if (!p.backup.empty()) ::unlink(p.backup.c_str());
    }
    if (error != nullptr) *error = WriteErrorText(path, saved);
    return false;
  };
  // Every new content is written out before any target changes.
  for (const Entry& e : entries_) {
    Prepared p{e.path, {}, {}};
    if (e.content && !filetext_detail::WriteBeside(e.path, *e.content, p.temp)) {
      if (!p.temp.empty()) ::unlink(p.temp.c_str());
      return fail(e.path);
    }
    prepared.push_back(std::move(p));
  }
  for (Prepared& p : prepared) p.backup = filetext_detail::LinkBackup(p.target);
  // Then all go in place; a step that fails puts back what went before it.
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    Prepared& p = prepared[i];
    const bool ok = p.temp.empty() ? (::unlink(p.target.c_str()) == 0 || errno == ENOENT)
                                   : ::rename(p.temp.c_str(), p.target.c_str()) == 0;
    if (ok) continue;
    const int saved = errno;
    for (std::size_t j = 0; j < i; ++j) {
      const Prepared& done = prepared[j];
      if (!done.backup.empty()) ::rename(done.backup.c_str(), done.target.c_str());
      else if (!done.temp.empty()) ::unlink(done.target.c_str());
    }
    for (std::size_t j = 0; j < i; ++j) prepared[j].temp.clear(), prepared[j].backup.clear();  // used up
    errno = saved;
    return fail(p.target);
  }
  for (const Prepared& p : prepared)
    if (!p.backup.empty()) ::unlink(p.backup.c_str());
  entries_.clear();
  return true;
}

}  // namespace vmkcfg
