#include "common/machines/DeleteFolderTree.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void Note(std::string* failed, const fs::path& path) {
  if (failed != nullptr && failed->empty()) *failed = path.string();
}

// Deleting a file is what counts, not its protection: a write-protected file loses the
// protection first, as the machine folders' files are often copied from read-only media.
void DeleteFile(const fs::path& path, const fs::file_status& status, std::string* stuck) {
  std::error_code error;
  if (fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none) {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
  }
  if (!fs::remove(path, error) || error) Note(stuck, path);
}

}  // namespace

bool DeleteFolderTree(const std::string& folder, std::string* failed) {
  fs::path root = fs::path(folder);
  // "a/b/" names the folder b.
  if (!root.has_filename() && root.has_parent_path()) root = root.parent_path();
  std::error_code error;
  fs::directory_iterator it(root, error);
  if (error) {
    if (!fs::exists(fs::symlink_status(root, error))) return true;
    Note(failed, root);
    return false;
  }
  std::string stuck;
  for (const fs::directory_entry& entry : it) {
    const fs::file_status status = entry.symlink_status(error);
    if (!error && fs::is_directory(status)) {
      if (!DeleteFolderTree(entry.path().string(), failed)) return false;
    } else {
      DeleteFile(entry.path(), status, &stuck);
    }
  }
  if (root == root.root_path()) return true;
  if (fs::remove(root, error) && !error) return true;
  Note(failed, stuck.empty() ? root : fs::path(stuck));
  return false;
}
