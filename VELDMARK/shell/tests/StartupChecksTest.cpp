/*
 * Tries the start-up helpers on real temporary folders and a real program. Failed folder checks
 * are read back from the scripted port's message boxes, while the offline switch, profile names,
 * error texts and program runs are judged by their return values.
 */
#include "VELDMARK/shell/StartupChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ShellFixture.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/WithoutFileRights.h"

namespace {

using StartupChecksTest = ShellTest;

// The second argument asks for a write test on top of the existence test. A failed check reports
// one box, whose text tells a missing folder from one that cannot be written; a passed check
// reports nothing.
TEST_F(StartupChecksTest, FolderChecks) {
  const std::string folder = vm::testing::MakeTempFolder("chk").string();
  EXPECT_TRUE(CheckFolderAccess(folder, true));
  EXPECT_TRUE(CheckFolderAccess(folder, false));
  EXPECT_TRUE(std::filesystem::is_empty(folder));  // the test file is gone again
  EXPECT_TRUE(CheckRequiredFolders());
  EXPECT_TRUE(port_.MessageBoxes().empty());

  EXPECT_FALSE(CheckFolderAccess(folder + "/missing", false));
  ASSERT_EQ(port_.MessageBoxes().size(), 1u);
  EXPECT_EQ(port_.MessageBoxes()[0].text,
            "Required directory '" + folder +
                "/missing' does not exist.  Please reinstall the software.");

  // A file planted under the old fixed test name is left alone.
  WriteFile(folder + "/_test-write_.dat", "keep");
  EXPECT_TRUE(CheckFolderAccess(folder, true));
  std::ifstream in(folder + "/_test-write_.dat");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");

  // No file can be created in /proc, not even by the superuser.
  if (std::filesystem::is_directory("/proc")) {
    EXPECT_FALSE(CheckFolderAccess("/proc", true));
    EXPECT_EQ(port_.MessageBoxes().back().text,
              "You do not have the necessary permissions for directory '/proc'.  Please "
              "reinstall the software.");
    // The folder exists, so without the write test it passes.
    EXPECT_TRUE(CheckFolderAccess("/proc", false));
  }
  // A folder the user may not write (the superuser's power to write anywhere set aside).
  {
    vm::testing::ScopedWithoutFileRights plainUser;
    // A superuser could still write to the folder below and the refusal would not occur, so the
    // test stops here if those rights are not set aside.
    ASSERT_TRUE(plainUser.Held());
    ::chmod(folder.c_str(), 0500);
    EXPECT_FALSE(CheckFolderAccess(folder, true));
    EXPECT_EQ(port_.MessageBoxes().back().text,
              "You do not have the necessary permissions for directory '" + folder +
                  "'.  Please reinstall the software.");
    ::chmod(folder.c_str(), 0700);
  }
}

// A single "-" or "/" must be followed by "offline" in any case, and more may follow. "/OfflineX"
// therefore counts, while "-offlin" is a letter short and "--offline" has a second dash in the
// way.
TEST(StartupHelpersTest, OfflineSwitch) {
  const struct {
    const char* arg;
    bool offline;
  } cases[] = {{"-offline", true}, {"/OFFLINE", true}, {"/OfflineX", true}, {"OFFLINE", false},
               {"-offlin", false}, {"--offline", false}, {"-", false}};
  for (const auto& c : cases) {
    // An argument list holds pointers to writable characters, so the constant text is copied.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s", c.arg);
    char* args[] = {buffer};
    EXPECT_EQ(HasOfflineSwitch(1, args), c.offline) << c.arg;
  }
}

TEST(StartupHelpersTest, NamesTextsAndPrograms) {
  EXPECT_STREQ(GetMachineProfileFileName(4), "VELD4K.INI");
  EXPECT_STREQ(GetMachineProfileFileName(5), "Korvid.INI");
  // Types 0 and 1 share a file name.
  EXPECT_STREQ(GetMachineProfileFileName(0), "TestCtl.ini");
  EXPECT_STREQ(GetMachineProfileFileName(1), "TestCtl.ini");
  const std::string text = FormatSystemError("Error Loading Type Library\n", 2);
  // Finding the text at position 0 makes this a test of the beginning. The system's own wording in
  // between is left open, and the number must follow in brackets.
  EXPECT_EQ(text.rfind("Error Loading Type Library\n: ", 0), 0u);
  EXPECT_NE(text.find("(2)\n"), std::string::npos);
  // Arguments reach the program as they are, never through a shell.
  const std::string folder = vm::testing::MakeTempFolder("run").string();
  EXPECT_EQ(RunProgram("/bin/touch", {folder + "/a b; rm -rf x"}, true), 0);
  EXPECT_TRUE(std::filesystem::exists(folder + "/a b; rm -rf x"));
  EXPECT_NE(RunProgram(folder + "/no-such-program", {}, true), 0);
}

}  // namespace
