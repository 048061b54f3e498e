/*
 * Exercises reading and writing of INI-style profile files, working on files in temporary folders
 * and comparing either the value read or the complete bytes left behind. One text with awkward
 * lines (repeated names, stray blanks, quotes, a key without "=") serves several tests, so
 * changing it shifts their expectations together. Beyond plain values the tests pin what callers
 * build on: a write without effect leaves the file alone, a read batch holds one view of a file
 * for its thread, and refused input leaves the bytes as they were. Writers on several threads must
 * not lose one another's keys.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/profile/IniDocument.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/profile/ProfileFileCheck.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace {

namespace fs = std::filesystem;
using namespace vm::profile;

// Binary mode keeps "\r\n" and control bytes exactly as given. The stream is a temporary, so it is
// flushed and closed at the end of its statement, before the caller gets the path.
fs::path WriteFile(const std::string& name, const std::string& text) {
  const auto path = vm::testing::MakeTempFolder("ini") / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string ReadAll(const fs::path& path) { return vm::sys::ReadFileContent(path).value_or("<none>"); }

// The special lines matter: Units occurs twice with different case, Settings is opened twice,
// FlowCtl has blanks inside its brackets, Bare has no "=", Half has a single quote mark and Orphan
// stands before the first header.
const char kMachineProfile[] =
    "; machine profile\r\n"
    "Orphan=before any section\r\n"
    "\r\n"
    "[Settings]\r\n"
    "  Units  =  1  \r\n"
    "Name= \"Mill 3\" \r\n"
    "Quoted='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "Bare\r\n"
    "units=2\r\n"
    "\r\n"
    "[ FlowCtl ]\r\n"
    "MaxSubs=20\r\n"
    "[settings]\r\n"
    "Later=3\r\n";

// The default "dflt" occurs nowhere in the text, so a result of "dflt" means that the lookup found
// no value.
TEST(PrivateProfile, ReadsWithCaseInsensitiveNamesTrimmingAndDefaults) {
  const auto file = WriteFile("TestCtl.INI", kMachineProfile);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  // Empty and Bare show the difference between an empty value and none: "Empty=" reads as "",
  // while "Bare" falls back to the default. Quotes are removed as a pair, so Half keeps its single
  // one.
  const Case cases[] = {
      {"Settings", "Units", "1"},       {"SETTINGS", "units", "1"},  // first of two keys
      {"Settings", "Name", "Mill 3"},   {"Settings", "Quoted", "x"},
      {"Settings", "Half", "\"open"},   {"Settings", "Empty", ""},
      {"Settings", "Bare", "dflt"},     {"Settings", "Missing", "dflt"},
      {"FlowCtl", "MaxSubs", "20"},     {"flowctl", "MAXSUBS", "20"},
      {"Settings", "Later", "dflt"},    // only the first section of a name is read
      {"", "Orphan", "dflt"},           {"Nowhere", "Units", "dflt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetProfileString(file, c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
  }
  // Trailing blanks are cut from the default too, not just from values found in the file.
  EXPECT_EQ(GetProfileString(file, "Settings", "Missing", "with blanks  "), "with blanks");
  EXPECT_EQ(GetProfileString(file.parent_path() / "none.ini", "a", "b", "d"), "d");
  EXPECT_FALSE(FindProfileString(file, "Settings", "Bare"));
  // Text that was found but doesn't start with a number gives 0, as "Mill 3" does; an empty value
  // or a missing key gives the default instead, here 9 and -4.
  EXPECT_EQ(GetProfileInt(file, "settings", "units", 9), 1);
  EXPECT_EQ(GetProfileInt(file, "Settings", "Empty", 9), 9);
  EXPECT_EQ(GetProfileInt(file, "Settings", "Name", 9), 0);
  EXPECT_EQ(GetProfileInt(file, "Settings", "None", -4), -4);
}

// Enumeration applies the same rules as lookup: the second [settings] adds neither a name nor its
// key Later.
TEST(PrivateProfile, ListsSectionsKeysAndEntriesInFileOrder) {
  const auto file = WriteFile("a.ini", kMachineProfile);
  EXPECT_EQ(GetProfileSectionNames(file), (std::vector<std::string>{"Settings", "FlowCtl"}));
  // The repeated "units" is left out and the first spelling stays. Bare is listed although it has
  // no value, so a listed key can still read as absent.
  EXPECT_EQ(GetProfileKeyNames(file, "settings"),
            (std::vector<std::string>{"Units", "Name", "Quoted", "Half", "Empty", "Bare"}));
  const auto entries = GetProfileSection(file, "FlowCtl");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"MaxSubs", "20"}));
  EXPECT_TRUE(GetProfileSectionNames(file.parent_path() / "none.ini").empty());
}

// The whole file is compared after three writes, so a change to spacing, comments, line ends or
// the order of other lines would show.
TEST(PrivateProfile, WritesKeepEverythingElseByteForByte) {
  const auto file = WriteFile("keep.ini", kMachineProfile);
  ASSERT_TRUE(WriteProfileString(file, "FLOWCTL", "maxsubs", "30"));  // stored spelling kept
  // A new key goes after the last filled line of its section, here behind "units=2" and before the
  // blank line. It joins the first Settings section, since a key in the second would not be found.
  // Its value is stored with its blanks.
  ASSERT_TRUE(WriteProfileString(file, "Settings", "Added", " v "));
  // A new section goes to the end of the file behind a blank line and takes over the "\r\n" line
  // ends used there.
  ASSERT_TRUE(WriteProfileString(file, "New", "Key", "1"));
  EXPECT_EQ(ReadAll(file),
            "; machine profile\r\n"
            "Orphan=before any section\r\n"
            "\r\n"
            "[Settings]\r\n"
            "  Units  =  1  \r\n"
            "Name= \"Mill 3\" \r\n"
            "Quoted='x'\r\n"
            "Half=\"open\r\n"
            "Empty=\r\n"
            "Bare\r\n"
            "units=2\r\n"
            "Added= v \r\n"
            "\r\n"
            "[ FlowCtl ]\r\n"
            "MaxSubs=30\r\n"
            "[settings]\r\n"
            "Later=3\r\n"
            "\r\n"
            "[New]\r\n"
            "Key=1\r\n");
  // The blanks stored around the value are removed when it is read.
  EXPECT_EQ(GetProfileString(file, "settings", "added"), "v");
}

// Starting without a file, the writes use "\n" line ends and put a blank line between sections.
TEST(PrivateProfile, WritesCreateFileAndSectionsAndRoundTripInOrder) {
  const auto file = vm::testing::MakeTempFolder("ini") / "VELDMARK.ini";
  ASSERT_TRUE(WriteProfileString(file, "MacroVars", "#100", "1.5"));
  ASSERT_TRUE(WriteProfileString(file, "Settings", "LastCtlType", "2"));
  // MacroVars is no longer the last section, so #101 has to be inserted before Settings. The
  // second write of #100 then replaces 1.5 by 7 in its place, ahead of #101.
  ASSERT_TRUE(WriteProfileString(file, "MacroVars", "#101", "2"));
  ASSERT_TRUE(WriteProfileString(file, "MacroVars", "#100", "7"));
  EXPECT_EQ(ReadAll(file), "[MacroVars]\n#100=7\n#101=2\n\n[Settings]\nLastCtlType=2\n");
  EXPECT_EQ(GetProfileSectionNames(file), (std::vector<std::string>{"MacroVars", "Settings"}));
  // The file is created on demand, its folder is not: a write below a missing folder fails.
  EXPECT_FALSE(WriteProfileString(file.parent_path() / "missing" / "x.ini", "a", "b", "c"));
}

TEST(PrivateProfile, AFileWithoutAFinalLineEndKeepsItsLastLine) {
  const auto file = WriteFile("noeol.ini", "[S]\nA=1\n[T]\nC=3");
  // The new line lands in the middle of the file, so "C=3" remains the last line and still has no
  // line end.
  ASSERT_TRUE(WriteProfileString(file, "S", "B", "2"));
  EXPECT_EQ(ReadAll(file), "[S]\nA=1\nB=2\n[T]\nC=3");
  // Now the new key follows the unfinished line. "C=3" must get its line end first, or the two
  // would run together as "C=3D=4".
  ASSERT_TRUE(WriteProfileString(file, "T", "D", "4"));
  EXPECT_EQ(ReadAll(file), "[S]\nA=1\nB=2\n[T]\nC=3\nD=4\n");
  EXPECT_EQ(GetProfileInt(file, "t", "c", 0), 3);
}

TEST(PrivateProfile, DeletesKeysAndErasesSections) {
  const auto file = WriteFile("del.ini", kMachineProfile);
  // A nullopt value deletes the key, and one call removes one copy: with "  Units  =  1  " gone,
  // the later "units=2" becomes the first match.
  ASSERT_TRUE(WriteProfileString(file, "Settings", "UNITS", std::nullopt));
  EXPECT_EQ(GetProfileString(file, "Settings", "Units"), "2");  // the second copy remains
  ASSERT_TRUE(DeleteProfileKey(file, "Settings", "Units"));
  EXPECT_FALSE(FindProfileString(file, "Settings", "Units"));
  // Both sections named Settings go, including the later one with the key Later. The lines ahead
  // of the first header belong to no section and stay.
  ASSERT_TRUE(EraseProfileSection(file, "SETTINGS"));
  EXPECT_EQ(GetProfileSectionNames(file), (std::vector<std::string>{"FlowCtl"}));
  EXPECT_EQ(ReadAll(file), "; machine profile\r\nOrphan=before any section\r\n\r\n[ FlowCtl ]\r\nMaxSubs=20\r\n");

  // Deleting from a missing file counts as success, because what was to be removed is not there.
  const auto none = file.parent_path() / "none.ini";
  EXPECT_TRUE(DeleteProfileKey(none, "a", "b"));
  EXPECT_TRUE(EraseProfileSection(none, "a"));
  EXPECT_FALSE(fs::exists(none));  // deleting creates nothing
}

// The file's identity: a write replaces the file (a new one renamed over it), so a file that was
// not written keeps its inode.
ino_t FileId(const fs::path& path) {
  struct stat info {};
  // 0 stands for a failed stat. The test insists on a nonzero id before the write, so that two
  // failures can't pass for an unchanged file.
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(PrivateProfile, AWriteThatChangesNothingLeavesTheFileUntouched) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> write;
    bool changes;
  };
  // What counts is the stored text, not the value read: "Quoted='x'" already reads as x, yet
  // writing x drops the quotes and changes the file. Writing "" to Bare gives it an empty value
  // where it had none.
  const Case cases[] = {
      {"the value held, blanks around it",
       [](const fs::path& f) { return WriteProfileString(f, "SETTINGS", "units", "1"); }, false},
      {"the value held", [](const fs::path& f) { return WriteProfileString(f, "FlowCtl", "MaxSubs", "20"); }, false},
      {"an empty value held", [](const fs::path& f) { return WriteProfileString(f, "Settings", "Empty", ""); }, false},
      {"a key that is not there deleted",
       [](const fs::path& f) { return DeleteProfileKey(f, "Settings", "Absent"); }, false},
      {"a batch that sets what is there",
       [](const fs::path& f) {
         // The callback answers true, meaning success, and still the file is not replaced, because
         // the document comes out as it was.
         return ModifyProfile(f, [](IniDocument& d) {
           d.Set("FlowCtl", "MaxSubs", "20");
           return true;
         });
       },
       false},
      {"another value", [](const fs::path& f) { return WriteProfileString(f, "FlowCtl", "MaxSubs", "21"); }, true},
      {"a value for a key without one",
       [](const fs::path& f) { return WriteProfileString(f, "Settings", "Bare", ""); }, true},
      {"the quoted value without its quotes",
       [](const fs::path& f) { return WriteProfileString(f, "Settings", "Quoted", "x"); }, true},
  };
  // A new file for each case keeps the cases independent of one another.
  for (const Case& c : cases) {
    const auto file = WriteFile("same.ini", kMachineProfile);
    const ino_t before = FileId(file);
    ASSERT_NE(before, 0u) << c.name;
    ASSERT_TRUE(c.write(file)) << c.name;
    // The bytes alone would miss a rewrite with identical content; the inode shows that as well.
    EXPECT_EQ(ReadAll(file) != kMachineProfile, c.changes) << c.name;
    EXPECT_EQ(FileId(file) != before, c.changes) << c.name;
  }
}

TEST(PrivateProfile, AReadBatchReadsEachFileOnceUntilItWritesOrEnds) {
  const auto file = WriteFile("batch.ini", "[S]\nA=1\nB=2\n");
  const auto other = file.parent_path() / "BATCH.INI";  // the same file, asked another way
  // Another program's edit, made behind the library's back.
  auto edit = [&](const char* text) { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; };
  {
    const ProfileReadBatch batch;
    // The first read inside the batch fixes what this thread sees of the file: after the edit to
    // B=20 below, B still reads as 2.
    EXPECT_EQ(GetProfileInt(other, "S", "A", 0), 1);
    edit("[S]\nA=10\nB=20\n");
    EXPECT_EQ(GetProfileInt(other, "S", "B", 0), 2);  // the file as the batch first read it
    {
      // A nested batch shares the view of the outer one instead of reading the file anew, so A is
      // still 1 and not 10.
      const ProfileReadBatch inner;
      EXPECT_EQ(GetProfileInt(other, "S", "A", 0), 1);
    }
    EXPECT_EQ(GetProfileSection(other, "S").size(), 2u);
    EXPECT_EQ(GetProfileInt(other, "S", "A", 0), 1);  // the inner batch's end kept the outer's
    // A write of its own is read back at once, with what the other program wrote.
    ASSERT_TRUE(WriteProfileString(other, "S", "C", "3"));
    // The write started from the file on disk and not from the view held by the batch: A moves
    // from 1 to the 10 of the edit, next to the new C=3. That result becomes the new view.
    EXPECT_EQ(GetProfileInt(other, "S", "C", 0), 3);
    EXPECT_EQ(GetProfileInt(other, "S", "A", 0), 10);
    // The view is held again after the write, so A stays 10 until the batch ends.
    edit("[S]\nA=100\n");
    EXPECT_EQ(GetProfileInt(other, "S", "A", 0), 10);
  }
  EXPECT_EQ(GetProfileInt(other, "S", "A", 0), 100);  // no batch: every read reads the file
  edit("[S]\nA=1000\n");
  EXPECT_EQ(GetProfileInt(other, "S", "A", 0), 1000);
  // A batch on one thread leaves the reads of another as they are.
  const ProfileReadBatch batch;
  EXPECT_EQ(GetProfileInt(other, "S", "A", 0), 1000);
  edit("[S]\nA=7\n");
  int seen = 0;
  // The join comes before seen is read, so the plain int needs no further synchronisation. The new
  // thread has no batch and gets 7 from the file, while this one keeps 1000.
  std::thread([&] { seen = GetProfileInt(other, "S", "A", 0); }).join();
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(GetProfileInt(other, "S", "A", 0), 1000);
}

TEST(PrivateProfile, FindsAndRewritesTheFileUnderItsOwnSpelling) {
  const auto file = WriteFile("QRZTools.INI", "[Tools]\nCount=3\n");
  const auto other = file.parent_path() / "QRZTOOLS.INI";
  EXPECT_EQ(GetProfileInt(other, "Tools", "Count", 0), 3);
  ASSERT_TRUE(WriteProfileString(other, "Tools", "Count", "4"));
  // The write must not leave a second file beside the first under the spelling that was asked for.
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(ReadAll(file), "[Tools]\nCount=4\n");
}

TEST(PrivateProfile, RefusesTextThatWouldNotReadBackAsWritten) {
  const auto file = WriteFile("safe.ini", "[Tools]\nCount=3\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Each entry would be parsed as something else: a line break in a value starts a new line, "]"
  // ends a header early, "=" in a key moves the split, and a leading "[" or ";" makes the line a
  // header or a comment, even behind blanks. A key of blanks would have no name left.
  const Case cases[] = {
      {"Tools", "Name", "x\n[Security]\nPassword=1"}, {"Tools", "Name", "x\ry"},
      {"Tools\n[X]", "Name", "v"},                  {"To]ols", "Name", "v"},
      {"Tools", "Na=me", "v"},                       {"Tools", "Na\nme", "v"},
      {"Tools", "[Name", "v"},                       {"Tools", " ;Name", "v"},
      {"Tools", "  ", "v"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(WriteProfileString(file, c.section, c.key, c.value)) << c.section << "/" << c.key;
  }
  // A byte that would make the file no profile text at all.
  EXPECT_FALSE(WriteProfileString(file, "Tools", "Name", std::string_view("x\0y", 3)));
  EXPECT_FALSE(WriteProfileString(file, "Tools", "Name", "x\x1Ay"));
  EXPECT_EQ(ReadAll(file), "[Tools]\nCount=3\n");
  // The same characters are harmless inside a value, since the key has already been split off at
  // the first "=".
  EXPECT_TRUE(WriteProfileString(file, "Tools", "Path", "C:\\x;y=z [a]"));
  EXPECT_EQ(GetProfileString(file, "Tools", "Path"), "C:\\x;y=z [a]");
}

TEST(PrivateProfile, AFileThatIsNoProfileReadsEmptyAndIsNeverWritten) {
  const char bytes[] = "[Settings]\nUnits=1\n\x01\x02\0\xff[Other]\nA=2\n";
  // The length is passed because the array has a zero byte in its middle; minus one leaves out the
  // terminator.
  const std::string binary(bytes, sizeof bytes - 1);
  struct Case {
    std::string text;
    ProfileFileState state;
  };
  // The position of the \x1A byte decides: at the very end it is accepted, with text behind it the
  // file is no profile. Tabs, form feeds and a byte such as \xe4 are still text.
  const Case cases[] = {
      {"[Settings]\r\nUnits=1\r\n\x1A", ProfileFileState::Readable},  // a closing end-of-file mark
      {"[Settings]\tx\f\vUnits=1\n\xe4\n", ProfileFileState::Readable},
      {binary, ProfileFileState::NotText},
      {"[Settings]\nUnits=1\x1A\nA=2\n", ProfileFileState::NotText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    const auto file = WriteFile("TestCtl.INI", c.text);
    EXPECT_EQ(CheckProfileFile(file), c.state);
    // The checks below are for refused files, which must give the default 7 although both texts
    // contain "Units=1".
    if (c.state == ProfileFileState::Readable) continue;
    EXPECT_EQ(GetProfileInt(file, "Settings", "Units", 7), 7);
    EXPECT_TRUE(GetProfileSectionNames(file).empty());
    EXPECT_FALSE(WriteProfileString(file, "Axis0", "Pos", "1"));
    EXPECT_FALSE(EraseProfileSection(file, "Settings"));
    EXPECT_EQ(ReadAll(file), c.text);
  }
  // A folder or a FIFO in a profile's place: never opened for good, never written.
  const auto folder = vm::testing::MakeTempFolder("ini");
  fs::create_directory(folder / "dir.ini");
  // Opening a FIFO for reading blocks until a writer appears, so a library that simply opened it
  // would hang this test.
  ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
  for (const char* name : {"dir.ini", "fifo.ini"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CheckProfileFile(folder / name), ProfileFileState::NotAFile);
    EXPECT_EQ(GetProfileString(folder / name, "Settings", "Units", "d"), "d");
    EXPECT_FALSE(WriteProfileString(folder / name, "Settings", "Units", "1"));
  }
  // Replacing the FIFO by a renamed regular file would also be a write, and its type would show
  // it.
  EXPECT_EQ(fs::status(folder / "fifo.ini").type(), fs::file_type::fifo);
  EXPECT_EQ(CheckProfileFile(folder / "missing.ini"), ProfileFileState::Missing);
}

// Each write reads, changes and replaces the whole file. Without a lock around those steps, two
// overlapping writers would start from the same text and the later one would drop the key of the
// earlier.
TEST(PrivateProfile, ConcurrentWritersLoseNothing) {
  const auto file = vm::testing::MakeTempFolder("ini") / "busy.ini";
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // The loop changes t, so each thread takes a copy; the file path may be shared by reference
    // because the threads are joined before it goes away.
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        WriteProfileString(file, "S" + std::to_string(t), "K" + std::to_string(i), std::to_string(i));
      }
    });
  }
  for (auto& w : writers) w.join();
  // The results of the writes are not looked at in the threads; a failed or lost one shows here as
  // fewer than 25 keys in its section.
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(GetProfileKeyNames(file, "S" + std::to_string(t)).size(), 25u) << t;
  }
}

}  // namespace
