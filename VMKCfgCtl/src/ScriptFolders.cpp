#include "VMKCfgCtl/ScriptFolders.h"

#include <filesystem>
#include <system_error>

namespace vmkcfg {

namespace scriptfolders_detail {

namespace fs = std::filesystem;

// The absolute form with every existing link followed and "." and ".." resolved; empty when it
// cannot be made.
std::string Resolved(const std::string& path) {
  if (path.empty()) return {};
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return {};
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) return {};
  return resolved.lexically_normal().string();
}

}  // namespace scriptfolders_detail

ScriptFolders::ScriptFolders(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    std::string resolved = scriptfolders_detail::Resolved(folder);
    if (resolved.empty()) continue;
    if (resolved.back() != '/') resolved += '/';
    m_folders.push_back(std::move(resolved));
  }
  // Folders were named but none resolves: nothing is inside.
  if (m_folders.empty() && !folders.empty()) m_folders.push_back(std::string(1, '\0'));
}

bool ScriptFolders::Allows(const std::string& path) const {
  if (!Restricted()) return true;
  const std::string resolved = scriptfolders_detail::Resolved(path);
  if (resolved.empty()) return false;
  for (const std::string& folder : m_folders) {
    // Strictly below the folder: the folder itself is no file to read or write.
    if (resolved.size() > folder.size() && resolved.compare(0, folder.size(), folder) == 0) return true;
  }
  return false;
}

}  // namespace vmkcfg
