#include "VMKCfgCtl/FileText.h"
#include "VMKCfgCtl/IniText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace vmkcfg {

namespace filetext_detail {

mode_t DefaultFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

bool WriteAll(int fd, const std::string& content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace filetext_detail

std::string ResolveFileName(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  if (path.empty() || fs::exists(fs::symlink_status(p, ec))) return path;
  const std::string name = p.filename().string();
  if (name.empty()) return path;
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::vector<std::string> matches;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (EqualNoCase(candidate, name)) matches.push_back(candidate);
  }
  if (matches.empty()) return path;
  std::sort(matches.begin(), matches.end());
  return (p.has_parent_path() ? (p.parent_path() / matches.front()) : fs::path(matches.front())).string();
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  const std::string resolved = ResolveFileName(path);
  std::error_code ec;
  if (!fs::is_regular_file(resolved, ec)) return false;
  std::ifstream in(resolved, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  const std::string text = buffer.str();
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
  std::error_code ec;
  fs::path target(ResolveFileName(path));
  // Writing through a link replaces the file it points at, not the link.
  if (fs::is_symlink(target, ec)) {
    const fs::path real = fs::weakly_canonical(target, ec);
    if (ec) return false;
    target = real;
  }
  if (fs::is_directory(target, ec)) return false;

  mode_t mode = filetext_detail::DefaultFileMode();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  bool ok = filetext_detail::WriteAll(fd, content);
  ok = ok && ::fchmod(fd, mode) == 0;
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tmpl.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

bool RemoveFile(const std::string& path) {
  std::error_code ec;
  const std::string resolved = ResolveFileName(path);
  fs::remove(resolved, ec);
  return !fs::exists(fs::symlink_status(resolved, ec));
}

}  // namespace vmkcfg
