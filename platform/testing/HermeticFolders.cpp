/*
 * Gives the test process a root folder of its own and numbered work folders below it. The root is
 * made on first use and passed to PointFoldersBelow before its path is handed out.
 */
#include "platform/testing/HermeticFolders.h"

#include "platform/testing/PrivateFolders.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace vm::testing {
namespace {

std::filesystem::path MakeRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vmtest-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::abort();
  }
  const std::filesystem::path root(pattern);
  PointFoldersBelow(root);
  return root;
}

}  // namespace

const std::filesystem::path& TestRoot() {
  static const std::filesystem::path root = MakeRoot();
  return root;
}

std::filesystem::path MakeTempFolder(const char* hint) {
  static std::atomic<unsigned> counter{0};
  // The counter is shared by all hints, so two calls with "run" give different folders.
  auto folder = TestRoot() / "work" / (std::string(hint) + std::to_string(++counter));
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path MakeClosedFolder(const char* hint) {
  namespace fs = std::filesystem;
  const fs::path folder = MakeTempFolder(hint);
  // This is mode 755: others may enter and read, but only the owner writes. The parent folder gets
  // it too.
  const fs::perms closed = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  for (const fs::path& step : {folder.parent_path(), folder}) fs::permissions(step, closed);
  return folder;
}

ScopedRuntimeFolder::ScopedRuntimeFolder() {
  // An unset variable leaves m_previous empty, so the destructor removes the variable instead of
  // setting an empty one.
  if (const char* previous = std::getenv("VELD_RUNTIME_DIR")) m_previous = previous;
  const auto folder = MakeTempFolder("run");
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  setenv("VELD_RUNTIME_DIR", folder.c_str(), 1);
}

ScopedRuntimeFolder::~ScopedRuntimeFolder() {
  if (m_previous)
    setenv("VELD_RUNTIME_DIR", m_previous->c_str(), 1);
  else
    unsetenv("VELD_RUNTIME_DIR");
}

}  // namespace vm::testing
