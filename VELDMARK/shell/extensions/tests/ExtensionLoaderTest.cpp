// The extension loader with the recording stand-in libraries: which keys are read, which files are
// loaded, how the entry points' answers and exceptions decide, and which files are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VELDMARK/shell/ExtensionLoader.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Library.h"
#include "platform/testing/HermeticFolders.h"

namespace veld {
namespace {

namespace fs = std::filesystem;

class ExtensionLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in libraries, copied into a folder only we can write: the loader takes libraries
    // only from such folders, wherever the build lies.
    const fs::path bin = vm::sys::ExecutablePath().parent_path();
    binFolder_ = vm::testing::MakeClosedFolder("extensions");
    for (const char* name : {"RecordingExtension.so", "RecordingExtensionPlain.so"}) {
      fs::copy_file(bin / name, binFolder_ / name);
    }
    recordFile_ = vm::testing::MakeTempFolder("extension-record") / "calls.txt";
    ::setenv("VELD_EXTENSION_RECORD", recordFile_.c_str(), 1);
    ::unsetenv("VELD_EXTENSION_INIT");
  }
  void TearDown() override {
    ::unsetenv("VELD_EXTENSION_RECORD");
    ::unsetenv("VELD_EXTENSION_INIT");
  }

  CExtensionLoader::Hooks MakeHooks() {
    CExtensionLoader::Hooks hooks;
    hooks.machineString = [this](const char* key) {
      keysRead_.push_back(key);
      auto it = keys_.find(key);
      return it != keys_.end() ? it->second : std::string();
    };
    hooks.showError = [this](const std::string& text) { errors_.push_back(text); };
    hooks.extensionsFolder = binFolder_;
    hooks.serviceUser = ::geteuid();
    return hooks;
  }

  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::ifstream in(recordFile_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path Library(const char* name) const { return binFolder_ / name; }

  fs::path binFolder_;
  fs::path recordFile_;
  std::map<std::string, std::string> keys_;
  std::vector<std::string> keysRead_;
  std::vector<std::string> errors_;
};

TEST_F(ExtensionLoaderTest, LoadsUpToTheFirstEmptyKeyAndReleasesInLoadOrder) {
  keys_["Ext0"] = "";
  keys_["Ext1"] = Library("RecordingExtension.so").string();
  {
    CExtensionLoader loader(MakeHooks());
    loader.LoadExtensionDlls();
    EXPECT_TRUE(loader.LoadedPaths().empty());
    EXPECT_EQ(keysRead_, std::vector<std::string>{"Ext0"});
  }

  keys_["Ext0"] = (binFolder_ / "NoSuchExtension.so").string();  // missing: skipped silently
  keys_["Ext2"] = "RecordingExtensionPlain.so";                  // relative: the extensions folder
  CExtensionLoader loader(MakeHooks());
  loader.LoadExtensionDlls();
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(loader.LoadedPaths().size(), 2u);
  EXPECT_EQ(loader.LoadedPaths()[1], Library("RecordingExtensionPlain.so"));
  EXPECT_TRUE(loader.IsExtensionDllLoaded("recordingextension.SO"));
  EXPECT_FALSE(loader.IsExtensionDllLoaded("InsightX.dll"));
  loader.UnloadExtensionDlls();
  EXPECT_TRUE(loader.LoadedPaths().empty());
  // The libraries found the program's exported version function.
  const std::vector<std::string> expected = {
      "RecordingExtension InitExtEx(null,0) version=259",
      "RecordingExtensionPlain InitExt() version=259",
      "RecordingExtension ExitExt()",
      "RecordingExtensionPlain ExitExt()",
  };
  EXPECT_EQ(Recorded(), expected);
}

TEST_F(ExtensionLoaderTest, RefusingOrFailingInitialisationUnloadsWithoutExit) {
  for (const char* answer : {"1", "throw"}) {
    SCOPED_TRACE(answer);
    fs::remove(recordFile_);
    ::setenv("VELD_EXTENSION_INIT", answer, 1);
    keys_["Ext0"] = Library("RecordingExtension.so").string();
    CExtensionLoader loader(MakeHooks());
    loader.LoadExtensionDlls();
    EXPECT_TRUE(loader.LoadedPaths().empty());
    EXPECT_FALSE(loader.IsExtensionDllLoaded("RecordingExtension"));
    loader.UnloadExtensionDlls();
    EXPECT_EQ(Recorded(), std::vector<std::string>{"RecordingExtension InitExtEx(null,0) version=259"});
  }
}

TEST_F(ExtensionLoaderTest, UnprotectedAndBrokenFilesAreRefusedWithAMessage) {
  // A copy of a good library in a folder others could write.
  const fs::path open = vm::testing::MakeTempFolder("extension-open");
  fs::permissions(open, fs::perms::all);
  fs::copy_file(Library("RecordingExtension.so"), open / "RecordingExtension.so");
  // A file that is no library, in a folder only we can write.
  const fs::path closed = vm::testing::MakeClosedFolder("extension-broken");
  {
    std::ofstream(closed / "Broken.so") << "not a library";
  }
  ::chmod((closed / "Broken.so").c_str(), 0644);
  keys_["Ext0"] = (open / "RecordingExtension.so").string();
  keys_["Ext1"] = (closed / "Broken.so").string();
  CExtensionLoader loader(MakeHooks());
  loader.LoadExtensionDlls();
  EXPECT_TRUE(loader.LoadedPaths().empty());
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_NE(errors_[0].find("not protected"), std::string::npos) << errors_[0];
  EXPECT_NE(errors_[1].find("Broken.so"), std::string::npos) << errors_[1];  // the system's reason
  EXPECT_TRUE(Recorded().empty());
}

TEST(TrustedLibraryFileTest, OwnerWritersLinksAndRelativePaths) {
  const fs::path bin = vm::testing::MakeClosedFolder("trusted");
  const fs::path library = bin / "RecordingExtension.so";
  fs::copy_file(vm::sys::ExecutablePath().parent_path() / library.filename(), library);
  EXPECT_TRUE(vm::sys::IsTrustedLibraryFile(library, ::geteuid()));
  EXPECT_FALSE(vm::sys::IsTrustedLibraryFile("RecordingExtension.so", ::geteuid()));
  EXPECT_FALSE(vm::sys::IsTrustedLibraryFile(bin / ".." / bin.filename() / "RecordingExtension.so", ::geteuid()));
  EXPECT_FALSE(vm::sys::IsTrustedLibraryFile(bin, ::geteuid()));  // a folder is no library
  const fs::path folder = vm::testing::MakeTempFolder("trusted-link");
  fs::create_symlink(library, folder / "link.so");
  EXPECT_FALSE(vm::sys::IsTrustedLibraryFile(folder / "link.so", ::geteuid()));
  // Without a service user only the administrator's files count: this one is another user's.
  if (::geteuid() == 0) ASSERT_EQ(::chown(library.c_str(), 65534, 0), 0);
  EXPECT_FALSE(vm::sys::IsTrustedLibraryFile(library));
}

// Every folder above a library must be closed to others, except a sticky folder of the
// administrator's (as /tmp is), in which nobody can replace what another user put there.
TEST(TrustedLibraryFileTest, OpenFoldersAboveTheLibraryOnlyWhenStickyAndTheAdministrators) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs folders owned by the administrator and by others";
  const fs::path source = vm::sys::ExecutablePath().parent_path() / "RecordingExtension.so";
  const struct {
    const char* what;
    mode_t mode;
    uid_t owner;
    bool trusted;
  } cases[] = {
      {"closed", 0755, 0, true},
      {"sticky, open to all, the administrator's", 01777, 0, true},
      {"open to all, not sticky", 0777, 0, false},
      {"open to its group, not sticky", 0775, 0, false},
      {"sticky, open to all, another user's", 01777, 65534, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path above = vm::testing::MakeClosedFolder("above");
    const fs::path library = above / "closed" / "RecordingExtension.so";
    fs::create_directories(library.parent_path());
    fs::permissions(library.parent_path(), fs::perms(0755));
    fs::copy_file(source, library);
    ASSERT_EQ(::chown(above.c_str(), c.owner, 0), 0);
    ASSERT_EQ(::chmod(above.c_str(), c.mode), 0);
    EXPECT_EQ(vm::sys::IsTrustedLibraryFile(library), c.trusted);
  }
}

}  // namespace
}  // namespace veld
