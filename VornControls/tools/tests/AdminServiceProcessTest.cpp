// The module's administration client against the administration stand-in running as its own
// program, started on demand through the local-server activation.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "VornControls/tools/AdminWrap.h"
#include "VornControls/tools/CompilerLibrary.h"
#include "platform/com/Guid.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"
#include "platform/sys/Process.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

// Registers the program before each test and removes the registration afterwards, so a test can
// start it by class id. If an assertion in SetUp fails, GoogleTest skips the test body but still
// runs TearDown.
class AdminServiceProcess : public ::testing::Test {
protected:
    void SetUp() override {
        auto code = sys::RunProcess(VORN_ADMIN_PROGRAM, {"/RegServer"});
        ASSERT_TRUE(code.has_value());
        ASSERT_EQ(0, *code);
        // This must follow /RegServer, because the key is opened and not created here. Its default
        // value is the command line that activation runs, so replacing it adds the idle switch;
        // the quotes keep a path with blanks in one piece.
        auto key = profile::RegKey::Open(profile::Hive::ClassesRoot,
                                         "CLSID\\" + com::GuidToString(CLSID_ZLVAdmin) + "\\LocalServer32");
        ASSERT_TRUE(key.has_value());
        key->SetString("", "\"" + std::string(VORN_ADMIN_PROGRAM) + "\" --idle-ms=200");
    }
    void TearDown() override {
        sys::RunProcess(VORN_ADMIN_PROGRAM, {"/UnregServer"});
        ::unsetenv("VORN_COMPILER_STUB_LOG");
    }
};

TEST_F(AdminServiceProcess, InstallsACompilerLibraryAndWritesTheInstallRecords) {
    // The variable for the log has to be set before the first call on the wrapper, since a process
    // started later gets a copy of the environment as it is at that moment.
    const fs::path folder = vm::testing::MakeTempFolder("admin-process");
    const std::string module = folder.string() + "/";
    const fs::path log = folder / "registered.log";
    ::setenv("VORN_COMPILER_STUB_LOG", log.c_str(), 1);  // the service inherits it
    // The mode set next leaves write access to the owner alone. A library that others may change
    // is not installed, so the wrong mode would make the test fail for another reason.
    fs::copy_file(VORN_STUB_13_5, folder / "VornCompiler.dll");
    ::chmod((folder / "VornCompiler.dll").c_str(), 0755);

    CZLVAdminWrap admin;
    // Asserted and not just expected: without a connection none of the following steps can work.
    // FALSE keeps a failure from showing a message.
    ASSERT_TRUE(CheckInstallRights(admin, FALSE));
    // The stub reports target format 13, which gives the new name VornCompiler13.dll. The file is
    // moved, not copied, so the source must be gone.
    InstallCompilerLibraryFile(module, admin);
    EXPECT_FALSE(fs::exists(folder / "VornCompiler.dll"));
    EXPECT_TRUE(fs::exists(folder / "VornCompiler13.dll"));
    // The library's registration entry point ran in the service.
    EXPECT_EQ(module + "VornCompiler13.dll\n", sys::ReadFileContent(log).value_or(""));

    const fs::path ini = folder / "Drive build 1234.ini";
    // The blanks in the file name and in the value must survive the call into the other process.
    EXPECT_TRUE(admin.WriteIniEntry(ini.string(), "Components", "Firmware", "Drive build 1234.chx"));
    // Reads the file directly and not through the service, so it proves that the entry reached the
    // disk.
    EXPECT_EQ("Drive build 1234.chx", profile::GetProfileString(ini, "Components", "Firmware", ""));
    // A failed operation returns false here, and its result code must come back across the process
    // boundary for GetLastResult.
    EXPECT_FALSE(admin.MoveFile((folder / "missing").string(), (folder / "x").string()));
    EXPECT_EQ(2, admin.GetLastResult());
}

}  // namespace
}  // namespace vm::vorn::testing
