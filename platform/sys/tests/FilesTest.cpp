/*
 * Checks folder lookup, case-insensitive names, temporary files, whole-file replacement and
 * permission checks against a real file system. Most cases build a tree of their own with
 * MakeTempFolder and Touch, then compare paths, contents or the mode bits from ModeOf. The folder
 * functions follow environment variables that all cases in the process share, so a test that
 * changes one puts it back at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

namespace {

namespace fs = std::filesystem;

// Creates the parents first because an ofstream does not create folders. The stream is a
// temporary, so the text is flushed and the file closed before Touch returns.
void Touch(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The mask drops the file type but keeps the set-id and sticky bits, so an unexpected special bit
// also fails a comparison with a value such as 0700.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Folders, EachFolderFollowsItsVariable) {
  // The variables must be set before this runs, because a null result from getenv cannot make an
  // fs::path.
  const std::pair<const char*, fs::path (*)()> table[] = {
      {"VELD_COMMON_APPDATA", vm::sys::CommonAppDataFolder},
      {"VELD_TEMP_DIR", vm::sys::TempFolder},
      {"VELD_USER_CONFIG_DIR", vm::sys::UserConfigFolder},
      {"VELD_HKCU_DIR", vm::sys::HkcuFolder},
      {"VELD_HKLM_DIR", vm::sys::HklmFolder},
      {"VELD_USER_DATA_DIR", vm::sys::UserDataFolder},
  };
  for (const auto& [variable, folder] : table) {
    EXPECT_EQ(folder(), fs::path(std::getenv(variable))) << variable;
  }
  EXPECT_EQ(vm::sys::RuntimeFolder(), fs::path(std::getenv("VELD_RUNTIME_DIR")));
}

TEST(Folders, ProgramFolderIsTheExecutablesUnlessOverridden) {
  EXPECT_EQ(vm::sys::ProgramFolder(), vm::sys::ExecutablePath().parent_path());
  EXPECT_TRUE(fs::exists(vm::sys::ProgramFolder() / "PlatformSysTest"));
  const auto other = vm::testing::MakeTempFolder("prog");
  // The call above already returned the executable's folder, so the override works only if the
  // variable is read again on each call.
  setenv("VELD_PROGRAM_DIR", other.c_str(), 1);
  EXPECT_EQ(vm::sys::ProgramFolder(), other);
  unsetenv("VELD_PROGRAM_DIR");
}

TEST(Folders, RuntimeFolderIsPrivateAndAWiderOneIsTightened) {
  const auto saved = std::string(std::getenv("VELD_RUNTIME_DIR"));
  // "run" does not exist yet, so the first RuntimeFolder call has to create it.
  const auto fresh = vm::testing::MakeTempFolder("rt") / "run";
  setenv("VELD_RUNTIME_DIR", fresh.c_str(), 1);
  ASSERT_EQ(vm::sys::RuntimeFolder(), fresh);
  EXPECT_EQ(ModeOf(fresh), 0700u);
  ::chmod(fresh.c_str(), 0777);
  // The path is unchanged but its mode is now 0777, so the check has to run for an existing folder
  // too, not just at creation.
  ASSERT_EQ(vm::sys::RuntimeFolder(), fresh);
  EXPECT_EQ(ModeOf(fresh), 0700u);
  const auto sub = vm::sys::RuntimeSubFolder("mutex");
  EXPECT_EQ(sub, fresh / "mutex");
  EXPECT_EQ(ModeOf(sub), 0700u);
  // A file in place of the folder is refused, not followed.
  const auto file = vm::testing::MakeTempFolder("rt") / "notafolder";
  Touch(file);
  setenv("VELD_RUNTIME_DIR", file.c_str(), 1);
  std::string error;
  // An empty path is the failure signal, and the reason goes into the string.
  EXPECT_TRUE(vm::sys::RuntimeFolder(&error).empty());
  EXPECT_FALSE(error.empty());
  // Later cases need the real runtime folder again.
  setenv("VELD_RUNTIME_DIR", saved.c_str(), 1);
}

TEST(CaseInsensitiveLookup, FindsOneFileSpelledSeveralWays) {
  const auto dir = vm::testing::MakeTempFolder("nocase");
  Touch(dir / "QRZTools.INI");
  Touch(dir / "Testctl.cfg");
  // These two names differ only in case, so the test needs a case-sensitive file system.
  Touch(dir / "b.txt");
  Touch(dir / "B.TXT");
  struct Case {
    const char* asked;
    const char* found;  // nullptr: none
    int matches;
  };
  // `matches` counts each entry that fits when case is ignored, even when an exact spelling
  // settles the choice, hence 2 for "b.txt". For "B.txt" neither file is exact, and 'B' (0x42)
  // sorts before 'b' (0x62), so B.TXT is returned.
  const Case cases[] = {
      {"QRZTOOLS.INI", "QRZTools.INI", 1}, {"qrztools.ini", "QRZTools.INI", 1},
      {"QRZTools.INI", "QRZTools.INI", 1}, {"TestCtl.cfg", "Testctl.cfg", 1},
      {"b.txt", "b.txt", 2},  // the exact spelling wins
      {"B.txt", "B.TXT", 2},  // otherwise the first in byte order
      {"missing.ini", nullptr, 0},         {"QRZTools.IN", nullptr, 0},
  };
  for (const auto& c : cases) {
    int matches = -1;
    const auto found = vm::sys::FindNoCase(dir, c.asked, &matches);
    EXPECT_EQ(matches, c.matches) << c.asked;
    if (c.found == nullptr) {
      EXPECT_FALSE(found) << c.asked;
    } else {
      // Must be an ASSERT, since the next line dereferences the result.
      ASSERT_TRUE(found) << c.asked;
      EXPECT_EQ(*found, dir / c.found) << c.asked;
    }
  }
}

TEST(CaseInsensitiveLookup, ResolvesFoldersAndKeepsTheWritersSpellingForNewFiles) {
  const auto dir = vm::testing::MakeTempFolder("resolve");
  Touch(dir / "#Mill" / "Logs" / "Control.log");
  EXPECT_EQ(vm::sys::ResolveNoCase(dir / "#MILL" / "logs" / "CONTROL.LOG"),
            dir / "#Mill" / "Logs" / "Control.log");
  // Parts that exist take the spelling on disk, while a part that is missing keeps the caller's:
  // "#mill" becomes "#Mill" and "New.ini" stays.
  EXPECT_EQ(vm::sys::ResolveNoCase(dir / "#mill" / "New.ini"), dir / "#Mill" / "New.ini");
  EXPECT_EQ(vm::sys::ResolveNoCase(dir / "Other" / "Sub" / "A.ini"), dir / "Other" / "Sub" / "A.ini");
  // Touch uses the exact spelling, so this makes a second folder beside "#Mill". "#MILL" then fits
  // both and equals neither, which sets the flag.
  Touch(dir / "#mill" / "x");
  bool ambiguous = false;
  vm::sys::ResolveNoCase(dir / "#MILL" / "y", &ambiguous);
  EXPECT_TRUE(ambiguous);
}

TEST(CaseInsensitiveLookup, FindsFilesByPatternInNameOrder) {
  const auto dir = vm::testing::MakeTempFolder("glob");
  for (const char* name : {"Probe.MOP", "atc.mop", "Spindle.Mop", "notes.txt", "README",
                           "Control.Faults.2024.log", "Control.Faults.log.bak", "#Mill", "#Lathe"}) {
    Touch(dir / name);
  }
  // Keeps the order in which the paths were returned, so the comparisons below check sorting as
  // well as matching.
  auto names = [&](const char* pattern) {
    std::vector<std::string> out;
    for (const auto& path : vm::sys::FindFilesNoCase(dir, pattern)) out.push_back(path.filename().string());
    return out;
  };
  // Matching ignores case but the order is by byte: "Spindle.Mop" comes before "atc.mop" because
  // capitals sort first.
  EXPECT_EQ(names("*.MOP"), (std::vector<std::string>{"Probe.MOP", "Spindle.Mop", "atc.mop"}));
  // The pattern has to cover the whole name, so "Control.Faults.log.bak" stays out because of its
  // ending.
  EXPECT_EQ(names("control.faults.*.LOG"), std::vector<std::string>{"Control.Faults.2024.log"});
  EXPECT_EQ(names("#*"), (std::vector<std::string>{"#Lathe", "#Mill"}));
  EXPECT_EQ(names("?tc.mop"), std::vector<std::string>{"atc.mop"});
  EXPECT_EQ(names("*.*").size(), 9u);  // names without a dot too
  EXPECT_TRUE(names("*.xyz").empty());
  // A missing folder gives an empty list, the same as a folder without matches.
  EXPECT_TRUE(vm::sys::FindFilesNoCase(dir / "missing", "*").empty());
}

TEST(TempFiles, AreCreatedExclusivelyPrivateAndUnpredictable) {
  std::set<fs::path> seen;
  for (int i = 0; i < 20; ++i) {
    auto temp = vm::sys::CreateTempFile("vc_", ".tmp");
    ASSERT_TRUE(temp);
    EXPECT_TRUE(temp->fd.Valid());
    EXPECT_EQ(temp->path.parent_path(), vm::sys::TempFolder());
    const auto name = temp->path.filename().string();
    EXPECT_EQ(name.rfind("vc_", 0), 0u);
    // The prefix "vc_" has 3 characters, the varying part 6 and ".tmp" 4, which makes 13.
    EXPECT_EQ(name.size(), 3u + 6u + 4u);
    EXPECT_EQ(ModeOf(temp->path), 0600u);
    EXPECT_TRUE(seen.insert(temp->path).second);
  }
  // The third argument replaces the default temporary folder, and a folder that does not exist
  // makes the call fail.
  EXPECT_FALSE(vm::sys::CreateTempFile("x", "", "/nonexistent-folder"));
  const auto folder = vm::sys::CreateTempFolder("VRNC");
  ASSERT_TRUE(folder);
  EXPECT_EQ(ModeOf(*folder), 0700u);
}

TEST(ReplaceFileContent, ReplacesWholeAndKeepsTheMode) {
  const auto file = vm::testing::MakeTempFolder("replace") / "a.ini";
  ASSERT_TRUE(vm::sys::ReplaceFileContent(file, "one"));
  EXPECT_EQ(*vm::sys::ReadFileContent(file), "one");
  ::chmod(file.c_str(), 0640);
  // The mode was changed to 0640 just above and has to survive the replacement. The "\r\n" checks
  // that line ends are not translated.
  ASSERT_TRUE(vm::sys::ReplaceFileContent(file, "two\r\n"));
  EXPECT_EQ(*vm::sys::ReadFileContent(file), "two\r\n");
  EXPECT_EQ(ModeOf(file), 0640u);
  // A working file left beside the target would make this 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(vm::sys::ReplaceFileContent(file.parent_path() / "no" / "such.ini", "x"));
  EXPECT_FALSE(vm::sys::ReadFileContent(file.parent_path() / "none"));
}

// Content written chunk by chunk reaches the file only at Commit; until then, and for good if
// the replacement goes without one, the file is as it was and nothing else is in its folder.
TEST(FileReplacement, ReplacesOnlyAtCommit) {
  const auto folder = vm::testing::MakeTempFolder("replacement");
  const auto file = folder / "a.bin";
  ASSERT_TRUE(vm::sys::ReplaceFileContent(file, "old"));
  ::chmod(file.c_str(), 0640);
  const auto entries = [&folder] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
  {
    // Leaving this scope destroys the replacement without a Commit, which has to discard what was
    // written.
    vm::sys::FileReplacement replacement(file);
    ASSERT_TRUE(replacement.Write("new content that is never committed"));
    EXPECT_EQ(*vm::sys::ReadFileContent(file), "old");
  }
  EXPECT_EQ(*vm::sys::ReadFileContent(file), "old");
  EXPECT_EQ(entries(), 1);

  vm::sys::FileReplacement replacement(file);
  const std::string large(100'000, 'y');
  // A short chunk followed by a large one must arrive in order and complete: 3 + 100,000 bytes.
  EXPECT_TRUE(replacement.Write("one"));
  EXPECT_TRUE(replacement.Write(large));
  EXPECT_EQ(*vm::sys::ReadFileContent(file), "old");
  ASSERT_TRUE(replacement.Commit());
  EXPECT_EQ(*vm::sys::ReadFileContent(file), "one" + large);
  EXPECT_EQ(ModeOf(file), 0640u);
  EXPECT_EQ(entries(), 1);
  EXPECT_FALSE(replacement.Commit()) << "a replacement is committed once";

  // The constructor gives no sign that the folder is missing. The failure shows in the result of
  // Write, and again in Commit.
  vm::sys::FileReplacement nowhere(folder / "no" / "such.bin");
  EXPECT_FALSE(nowhere.Write("x"));
  EXPECT_FALSE(nowhere.Commit());
}

TEST(ReplaceFileContent, PartsFollowOneAnother) {
  const auto file = vm::testing::MakeTempFolder("replace parts") / "a.bin";
  const std::string large(100'000, 'x');
  // The explicit length is needed because a view built from the bare literal would end at the
  // leading NUL and be empty. The parts add up to 3 + 0 + 4 + 100,000 bytes.
  const std::string_view parts[] = {"one", "", std::string_view("\0two", 4), large};
  ASSERT_TRUE(vm::sys::ReplaceFileContent(file, parts));
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both large contents.
  EXPECT_TRUE(*vm::sys::ReadFileContent(file) == std::string("one") + std::string("\0two", 4) + large);
  // No parts at all still counts as a replacement: the file becomes empty instead of keeping its
  // content.
  ASSERT_TRUE(vm::sys::ReplaceFileContent(file, std::span<const std::string_view>()));
  EXPECT_EQ(*vm::sys::ReadFileContent(file), "");
  EXPECT_FALSE(vm::sys::ReplaceFileContent(file.parent_path() / "no" / "such.bin", parts));
}

}  // namespace

namespace {

TEST(Files, ProtectedEntriesAreClosedToGroupAndOthers) {
  const fs::path root = vm::testing::MakeTempFolder("protected");
  // The mode is set by chmod after creation because the umask limits the mode a new file gets.
  auto file = [&](const char* name, mode_t mode) {
    Touch(root / name);
    ::chmod((root / name).c_str(), mode);
    return root / name;
  };
  // Being readable by others is allowed. 0644 has neither the group write bit (020) nor the others
  // write bit (002), 0664 has the first and 0646 the second.
  const fs::path good = file("good", 0644);
  const fs::path groupWritable = file("group", 0664);
  const fs::path othersWritable = file("others", 0646);
  // The target passes the check, so the expected refusal shows that the link itself is judged and
  // not what it points to.
  fs::create_symlink(good, root / "link");
  fs::create_directory(root / "folder");
  ::chmod((root / "folder").c_str(), 0755);
  fs::create_directory(root / "open-folder");
  ::chmod((root / "open-folder").c_str(), 0777);

  // The kind has to match as well as the mode: "folder" passes only when a folder is wanted, and
  // "good" only when one is not. A missing path is simply not protected.
  const struct {
    fs::path path;
    bool wantFolder;
    bool expected;
  } cases[] = {
      {good, false, true},           {groupWritable, false, false}, {othersWritable, false, false},
      {root / "link", false, false}, {root / "folder", false, false}, {root / "folder", true, true},
      {root / "open-folder", true, false}, {good, true, false},     {root / "missing", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, vm::sys::IsProtectedEntry(c.path, c.wantFolder)) << c.path;
  // The third argument is the user id that must own the entry. The file belongs to the user
  // running the test, so the next id up is refused.
  EXPECT_TRUE(vm::sys::IsProtectedEntry(good, false, ::getuid()));
  EXPECT_FALSE(vm::sys::IsProtectedEntry(good, false, ::getuid() + 1));
}

}  // namespace
