/*
 * Exercises the administration functions directly, without a server or a COM object, on real files
 * in temporary folders. Each test checks the answer code together with what is left behind: file
 * contents, INI entries, the registry value, or the log that the stub library writes when its
 * registration runs.
 */
#include "outside/admin/AdminService.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/profile/PrivateProfile.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::admin {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of its statement, so the text is on disk before the
// mode is set. The explicit chmod makes the mode independent of the umask.
fs::path Write(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
}

TEST(AdminService, MovesReplacingTheDestination) {
    const fs::path folder = vm::testing::MakeTempFolder("admin-move");
    Write(folder / "new.dll", "new");
    Write(folder / "old.dll", "old");
    EXPECT_EQ(0, MoveFileReplacing((folder / "new.dll").string(), (folder / "old.dll").string()));
    EXPECT_EQ("new", sys::ReadFileContent(folder / "old.dll").value_or(""));
    EXPECT_FALSE(fs::exists(folder / "new.dll"));

    EXPECT_EQ(kFileNotFound, MoveFileReplacing((folder / "gone").string(), (folder / "x").string()));
    // The source exists here; the missing destination folder makes the rename fail with ENOENT,
    // which gives the same answer as a missing source.
    EXPECT_EQ(kFileNotFound, MoveFileReplacing((folder / "old.dll").string(), (folder / "no/such/x").string()));
    EXPECT_EQ(kInvalidParameter, MoveFileReplacing("", (folder / "x").string()));
    // The failed move above must leave its source in place.
    EXPECT_TRUE(fs::exists(folder / "old.dll"));
}

TEST(AdminService, WritesIniEntries) {
    const fs::path folder = vm::testing::MakeTempFolder("admin-ini");
    const fs::path ini = folder / "Drive build 1234.ini";
    EXPECT_EQ(0, WriteIniEntry(ini.string(), "Components", "Firmware", "Drive build 1234.chx"));
    EXPECT_EQ("Drive build 1234.chx", profile::GetProfileString(ini, "Components", "Firmware", ""));
    // The INI file's folder does not exist, so nothing can be written.
    EXPECT_NE(0, WriteIniEntry((folder / "missing/x.ini").string(), "Components", "Firmware", "x"));
}

TEST(AdminService, RegistersLibrariesByTheirEntryPointAndRecordsOtherFiles) {
    const fs::path folder = vm::testing::MakeTempFolder("admin-register");
    const fs::path log = folder / "registered.log";
    ::setenv("VORN_COMPILER_STUB_LOG", log.c_str(), 1);
    const fs::path library = folder / "VornCompiler13.dll";
    fs::copy_file(VORN_STUB_13_5, library);
    ::chmod(library.c_str(), 0755);
    EXPECT_EQ(0, RegisterFile(library.string()));
    // One line with the library's path shows that its entry point ran exactly once.
    EXPECT_EQ(library.string() + "\n", sys::ReadFileContent(log).value_or(""));

    // Plain text does not load as a library, so this file takes the recording branch.
    const fs::path image = Write(folder / "Drive build 1234.chx", "firmware");
    EXPECT_EQ(0, RegisterFile(image.string()));
    auto key = profile::RegKey::Open(profile::Hive::CurrentUser, "Software\\Zelvane\\Administration\\Registered Files");
    ASSERT_TRUE(key);
    EXPECT_EQ("registered", key->GetString(image.string()).value_or(""));

    // A file that others may change is neither loaded nor recorded.
    fs::copy_file(VORN_STUB_13_5, folder / "VornCompiler14.dll");
    ::chmod((folder / "VornCompiler14.dll").c_str(), 0777);
    EXPECT_EQ(kAccessDenied, RegisterFile((folder / "VornCompiler14.dll").string()));
    // The log is unchanged, so the refused library's entry point did not run.
    EXPECT_EQ(library.string() + "\n", sys::ReadFileContent(log).value_or(""));
    EXPECT_EQ(kFileNotFound, RegisterFile((folder / "missing.dll").string()));
    // Refused for being relative, before the file system is asked.
    EXPECT_EQ(kInvalidParameter, RegisterFile("relative.dll"));
    ::unsetenv("VORN_COMPILER_STUB_LOG");
}

TEST(AdminService, GrantsTheRightsWhenTheFolderIsWritable) {
    EXPECT_TRUE(MayAdminister(vm::testing::MakeTempFolder("admin-rights")));
    EXPECT_FALSE(MayAdminister(vm::testing::MakeTempFolder("admin-rights") / "missing"));
}

}  // namespace
}  // namespace vm::admin
