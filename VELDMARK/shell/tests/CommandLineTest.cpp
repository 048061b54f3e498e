// The command line as the shell hands it over, the recent-file list, and the program's entry on
// the user's desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/shell/CommandLineInfo.h"
#include "VELDMARK/shell/RecentFileList.h"
#include "VELDMARK/shell/ShellRegistration.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace {

namespace fs = std::filesystem;

// Each row gives the arguments, without the program's own name, and the result they must parse to.
// Switches match with either "-" or "/" and in any of the cases tried, a print switch turns the
// open into a print whether it stands before or after the file, and of two file names the first is
// kept.
TEST(CommandLineTest, SwitchesAndFileNames) {
  const struct {
    std::vector<std::string> args;
    ShellCommand command;
    const char* file;
    const char* printer;
    bool splash;
  } cases[] = {
      {{}, ShellCommand::FileNew, "", "", true},
      {{"a.nc"}, ShellCommand::FileOpen, "a.nc", "", true},
      // Switches the command line does not know stay for the parts that read them.
      {{"-OFFLINE", "/DS", "a.nc", "b.nc"}, ShellCommand::FileOpen, "a.nc", "", true},
      // An absolute path is a file name, not a switch.
      {{"/home/op/PART 1.NC"}, ShellCommand::FileOpen, "/home/op/PART 1.NC", "", true},
      {{"/a.nc"}, ShellCommand::FileOpen, "/a.nc", "", true},
      {{"/P", "a.nc"}, ShellCommand::FilePrint, "a.nc", "", true},
      {{"a.nc", "-p"}, ShellCommand::FilePrint, "a.nc", "", true},
      {{"/pt", "a.nc", "Shop", "drv", "lp0"}, ShellCommand::FilePrintTo, "a.nc", "Shop", true},
      {{"-dde"}, ShellCommand::FileDDE, "", "", true},
      {{"-Embedding"}, ShellCommand::AppAutomation, "", "", true},
      {{"/Automation"}, ShellCommand::AppAutomation, "", "", true},
      {{"/RegServer"}, ShellCommand::AppRegister, "", "", true},
      {{"-Unregister"}, ShellCommand::AppUnregister, "", "", true},
      {{"-nologo", "a.nc"}, ShellCommand::FileOpen, "a.nc", "", false},
      // A lone switch character is a name.
      {{"-"}, ShellCommand::FileOpen, "-", "", true},
  };
  for (const auto& c : cases) {
    // The empty row has no front() to read, so it gets a label of its own.
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
    const CCommandLineInfo info = ParseCommandLine(c.args);
    EXPECT_EQ(info.shellCommand, c.command);
    EXPECT_EQ(info.fileName, c.file);
    EXPECT_EQ(info.printerName, c.printer);
    EXPECT_EQ(info.showSplash, c.splash);
  }
  // Only "/pt" takes names by position: file, printer, driver, port. The table has no columns for
  // the last two, so they are checked here.
  const CCommandLineInfo printTo = ParseCommandLine({"/pt", "a.nc", "Shop", "drv", "lp0"});
  EXPECT_EQ(printTo.driverName, "drv");
  EXPECT_EQ(printTo.portName, "lp0");
  // Both switches give AppAutomation in the table, so only these two flags tell them apart.
  EXPECT_TRUE(ParseCommandLine({"-Embedding"}).runEmbedded);
  EXPECT_TRUE(ParseCommandLine({"-automation"}).runAutomated);
}

// Each test gets a new folder with its own profile file, so no entries carry over between tests.
// Lists built on profile_ within one test share that file, which is how a later start of the
// program is played.
class RecentFileListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vm::testing::MakeTempFolder("mru");
    profile_.SetProfileName((folder_ / "VELDMARK.ini").string());
  }
  // Creates the file and returns its path. A second call with the same name returns the same
  // string, so the expected lists can use it too.
  std::string Program(const std::string& name) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path) << "G0\n";
    return path;
  }
  fs::path folder_;
  CAppProfile profile_;
};

TEST_F(RecentFileListTest, MostRecentFirstKeptAcrossStarts) {
  CRecentFileList list(profile_, 4);
  list.ReadList();
  for (const char* name : {"A.NC", "B.NC", "C.NC", "D.NC", "E.NC"}) list.Add(Program(name));
  // The same program reached another way moves up instead of repeating.
  list.Add((folder_ / "sub" / ".." / "C.NC").string());
  // With room for four, adding A to E drops A and leaves E, D, C, B; adding C again moves it to
  // the front, giving C, E, D, B.
  const std::vector<std::string> expected = {Program("C.NC"), Program("E.NC"), Program("D.NC"), Program("B.NC")};
  EXPECT_EQ(list.Entries(), expected);

  // The first list is still alive and was never told to save, so what is read here must have been
  // written by Add itself.
  CRecentFileList next(profile_, 4);
  next.ReadList();
  EXPECT_EQ(next.Entries(), expected);
  EXPECT_EQ(profile_.GetProfileString("Recent File List", "File1"), Program("C.NC"));

  next.Remove(0);
  next.Remove(7);  // no such entry: nothing happens
  // Room for eight, so that a stale fourth entry in the profile would be read and show up rather
  // than be cut off.
  CRecentFileList third(profile_, 8);
  third.ReadList();
  EXPECT_EQ(third.Entries(), std::vector<std::string>(expected.begin() + 1, expected.end()));
  // The default comes back because the key is gone: a list that shrinks from four to three must
  // delete File4, not just rewrite the first three.
  EXPECT_EQ(profile_.GetProfileString("Recent File List", "File4", "gone"), "gone");
}

// Indexes count from 0 and the shown numbers from 1. A single "&" marks the menu's access key, so
// one in a path is doubled to be drawn; an index past the end gives an empty text.
TEST_F(RecentFileListTest, MenuTextsNumberTheEntriesAndShowAmpersands) {
  CRecentFileList list(profile_, 8);
  list.Add("/parts/R&D.NC");
  list.Add("/parts/A.NC");
  EXPECT_EQ(list.MenuText(0), "&1 /parts/A.NC");
  EXPECT_EQ(list.MenuText(1), "&2 /parts/R&&D.NC");
  EXPECT_EQ(list.MenuText(2), "");
}

// Two escapings stack up: a quote, dollar sign, backtick or backslash gets a backslash inside the
// quotes, then every backslash is doubled for the entry file. So "$" becomes two backslashes and
// "$", and one backslash becomes four. A percent sign is doubled because "%f" is a field code. A
// path that is relative, empty or holds a line break gives an empty value.
TEST(ShellRegistrationTest, ExecValueQuotesThePathForTheDesktop) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/veld/veldmark", R"("/opt/veld/veldmark" %f)"},
      {"/opt/my tools/veldmark", R"("/opt/my tools/veldmark" %f)"},
      {"/opt/a\"b$c`d/veldmark", R"("/opt/a\\"b\\$c\\`d/veldmark" %f)"},
      {"/opt/back\\slash/veldmark", R"("/opt/back\\\\slash/veldmark" %f)"},
      {"/opt/100%/veldmark", R"("/opt/100%%/veldmark" %f)"},
      {"relative/veldmark", ""},
      {"/opt/new\nline/veldmark", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DesktopExecValue(c.path), c.exec);
  }
}

// The steps build on each other's files in one temporary data folder, so their order matters.
TEST(ShellRegistrationTest, WritesItsOwnEntryAndLeavesAnotherProgramsAlone) {
  const fs::path data = vm::testing::MakeTempFolder("desk");
  const fs::path entry = data / "applications" / "veldmark.desktop";
  const fs::path type = data / "mime" / "packages" / "veldmark-nc.xml";
  EXPECT_EQ(RegisterShellFileTypes("/opt/veld/veldmark", data), ShellRegistration::Written);
  const std::string text = vm::sys::ReadFileContent(entry).value_or("");
  // The line breaks in the searched text make it match a whole line, not part of a longer value.
  EXPECT_NE(text.find("\nExec=\"/opt/veld/veldmark\" %f\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=text/x-qrznc;\n"), std::string::npos) << text;
  EXPECT_NE(vm::sys::ReadFileContent(type).value_or("").find("<glob pattern=\"*.nc\"/>"), std::string::npos);
  EXPECT_EQ(RegisterShellFileTypes("/opt/veld/veldmark", data), ShellRegistration::Unchanged);

  // Another installation's entry stays as it is, and removing ours does not touch it.
  EXPECT_EQ(RegisterShellFileTypes("/usr/other/veldmark", data), ShellRegistration::OtherProgram);
  EXPECT_EQ(vm::sys::ReadFileContent(entry), text);
  // Removal answers true even when the entry belongs to another program and stays in place.
  EXPECT_TRUE(UnregisterShellFileTypes("/usr/other/veldmark", data));
  EXPECT_TRUE(fs::exists(entry));

  EXPECT_TRUE(UnregisterShellFileTypes("/opt/veld/veldmark", data));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(type));
  // A relative path has no Exec value, so registering fails. Both files were removed just before,
  // so the next check shows that the failed call wrote no entry.
  EXPECT_EQ(RegisterShellFileTypes("veldmark", data), ShellRegistration::Failed);
  EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
