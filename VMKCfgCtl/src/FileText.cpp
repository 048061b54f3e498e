#include "VMKCfgCtl/FileText.h"

#include <filesystem>
#include <system_error>

#include "platform/sys/Files.h"

namespace fs = std::filesystem;

namespace vmkcfg {

std::string ResolveFileName(const std::string& path) {
  if (path.empty()) return path;
  return vm::sys::ResolveNoCase(path).string();
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  if (path.empty()) return false;
  const auto content = vm::sys::ReadFileContent(ResolveFileName(path));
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
  std::error_code ec;
  fs::path target = ResolveFileName(path);
  // Writing through a link replaces the file it points at, not the link.
  if (fs::is_symlink(target, ec)) {
    target = fs::weakly_canonical(target, ec);
    if (ec) return false;
  }
  if (fs::is_directory(target, ec)) return false;
  return vm::sys::ReplaceFileContent(target, content);
}

bool RemoveFile(const std::string& path) {
  std::error_code ec;
  const fs::path resolved = ResolveFileName(path);
  if (fs::is_directory(fs::symlink_status(resolved, ec))) return false;  // only files are removed
  fs::remove(resolved, ec);
  return !fs::exists(fs::symlink_status(resolved, ec));
}

}  // namespace vmkcfg
