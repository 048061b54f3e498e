/*
 * Tests the layers that settings pass through: plain ini files, machine settings that look in a
 * profile first and a configuration file second, the standard folders, and the saved layout of
 * control bars. Most tests write small files into a temporary folder, call the code, and then
 * compare either the returned values or what is on disk. The machine settings keep their folder,
 * file names and section between calls, so the order of the setters within a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/BarState.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/core/MachineSettings.h"
#include "platform/testing/HermeticFolders.h"

namespace {

// The temporary stream is closed at the end of its statement, so the text is on disk before the
// path is returned. Binary mode keeps line ends as written.
std::string WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// A file that cannot be opened yields an empty text, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CIniFile, ConversionsOfReadValues) {
  const auto folder = vm::testing::MakeTempFolder("ini");
  const std::string path = WriteFile(folder / "t.ini",
                                     "[S]\nyes=yes\nno=no\ntwo=2\nx=x\nmixed=12abc\nabc=abc\n"
                                     "hex=0x1F\noct=010\nneg=-7\nempty=\nd=2.5e1xyz\n");
  CIniFile ini(path.c_str(), "S");
  struct BoolCase {
    const char* key;
    bool defaultValue;
    bool expected;
  } bools[] = {{"yes", false, true},  {"no", true, false},     {"two", false, true},
               {"x", true, false},    {"missing", true, true}, {"missing", false, false},
               {"empty", true, true}, {"oct", false, false}};
  // A missing or empty value gives the default, but text that is present and means nothing, such
  // as x, reads as false even when the default is true.
  for (const auto& c : bools) {
    EXPECT_EQ(ini.ReadBool("S", c.key, c.defaultValue), c.expected) << c.key;
  }
  struct IntCase {
    const char* key;
    long expected;
  } ints[] = {{"mixed", 12}, {"abc", 99}, {"hex", 31},     {"oct", 8},
              {"neg", -7},   {"empty", 99}, {"missing", 99}};
  // The prefix sets the base: 0x1F is 31 and 010 is 8. Digits count up to the first other
  // character, so 12abc is 12, while text without leading digits gives the default 99.
  for (const auto& c : ints) {
    EXPECT_EQ(ini.ReadInt("S", c.key, 99), c.expected) << c.key;
  }
  // As with integers, the trailing letters are ignored: 2.5e1 is 25.
  EXPECT_DOUBLE_EQ(ini.ReadDouble("S", "d", 0), 25.0);
  EXPECT_DOUBLE_EQ(ini.ReadDouble("S", "abc", 1.5), 1.5);
  EXPECT_EQ(ini.ReadString("s", "YES", "d"), "yes");  // names in any case
  EXPECT_EQ(ini.ReadString("S", "missing", nullptr), "");
}

TEST(CIniFile, WritesNumbersInTheirFormatsAndListsNames) {
  const auto folder = vm::testing::MakeTempFolder("ini");
  const std::string path = (folder / "w.ini").string();
  CIniFile ini(path.c_str(), "A");
  EXPECT_TRUE(ini.WriteDouble("A", "tenth", 0.1));
  EXPECT_TRUE(ini.WriteDouble("A", "half", 2.5));
  EXPECT_TRUE(ini.WriteInt("B", "n", -786433));
  EXPECT_EQ(ini.ReadString("A", "tenth", ""), "0.1");
  EXPECT_EQ(ini.ReadString("A", "half", ""), "2.5");
  EXPECT_EQ(ini.ReadString("B", "n", ""), "-786433");
  // A null section lists the section names and a null key lists the keys of one section. Each name
  // ends in a zero and one more closes the list: "A", 0, "B", 0, 0 makes 5 characters. The
  // explicit lengths are needed because a plain literal would stop at the first zero.
  EXPECT_EQ(ini.ReadString(nullptr, nullptr, ""), std::string("A\0B\0\0", 5));
  EXPECT_EQ(ini.ReadString("A", nullptr, ""), std::string("tenth\0half\0\0", 12));

  // A long value is written without complaint, but reading returns no more than its first 4095
  // characters.
  std::string longText(5000, 'v');
  ini.WriteString("A", "long", longText.c_str());
  EXPECT_EQ(ini.ReadString("A", "long", "").size(), 4095u);
}

TEST(CIniFile, SectionsFollowTheFirstNameGiven) {
  // The null given here does not count as the first name; "First" does, and a later null brings it
  // back.
  CIniFile ini("x.ini", nullptr);
  EXPECT_EQ(ini.GetSection(), "");
  ini.SetSection("First");
  ini.SetSection("Second");
  EXPECT_EQ(ini.GetSection(), "Second");
  ini.SetSection(nullptr);
  EXPECT_EQ(ini.GetSection(), "First");
}

// Both files share some keys with different values, so a result tells which file it came from:
// Both is 1 in the profile and 2 in the configuration file.
class MachineSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.SetMachineDir(folder_.c_str());
    settings_.SetMachineProfileName("TestCtl");
    WriteFile(folder_ + "TestCtl.INI",
              "[Settings]\nBoth=1\nOnlyProfile=7\nMarked=-987612345\nHex=0x10\nOct=010\n"
              "Word=abc\nReal=2.5\nMarkedReal=-987612345\n[Other]\nBoth=3\n");
    WriteFile(folder_ + "TestCtl.cfg",
              "[Settings]\nBoth=2\nOnlyConfig=9\nMarked=5\nText=cfg\nMarkedReal=0.25\n");
    settings_.SetMachineConfigFile((folder_ + "TestCtl.cfg").c_str());
  }
  std::string folder_ = vm::testing::MakeTempFolder("machine").string() + "/";
  CMachineSettings settings_;
};

TEST_F(MachineSettingsTest, ProfileFirstThenConfigurationFileThenDefault) {
  EXPECT_TRUE(settings_.IsFallbackActive());
  // The profile wins with 1 over the configuration file's 2.
  EXPECT_EQ(settings_.GetMachineInt("Both", 0), 1);
  EXPECT_EQ(settings_.GetMachineInt("OnlyConfig", 0), 9);
  EXPECT_EQ(settings_.GetMachineInt("Nowhere", 42), 42);
  EXPECT_EQ(settings_.GetMachineInt("Marked", 0), 5);  // the marker reads as absent
  EXPECT_EQ(settings_.GetMachineString("Text", "d"), "cfg");
  EXPECT_EQ(settings_.GetMachineString("Nowhere", nullptr), "");
  EXPECT_DOUBLE_EQ(settings_.GetMachineReal("Real", 0), 2.5);
  // The marker works for reals as well: the profile's -987612345 is skipped and 0.25 comes from
  // the configuration file.
  EXPECT_DOUBLE_EQ(settings_.GetMachineReal("MarkedReal", 0), 0.25);
  EXPECT_DOUBLE_EQ(settings_.GetMachineReal("Word", 1), 0.0);  // text that is no number
  EXPECT_DOUBLE_EQ(settings_.GetMachineReal("Nowhere", 1.5), 1.5);
  EXPECT_EQ(settings_.GetMachineLong("Hex", 0), 16);
  EXPECT_EQ(settings_.GetMachineLong("Oct", 0), 8);
  // Unlike the real reader above, which turns the same word into 0, the integer reader falls back
  // to the caller's default.
  EXPECT_EQ(settings_.GetMachineLong("Word", 77), 77);

  settings_.SetMachineSection("Other");
  EXPECT_EQ(settings_.GetMachineInt("Both", 0), 3);
  // Null returns to the standard section, not to an empty name.
  settings_.SetMachineSection(nullptr);
  EXPECT_EQ(settings_.GetMachineSection(), "Settings");
}

TEST_F(MachineSettingsTest, WithoutFallbackAnAbsentKeyGivesTheDefault) {
  settings_.SetMachineConfigFile(nullptr);
  EXPECT_FALSE(settings_.IsFallbackActive());
  EXPECT_EQ(settings_.GetMachineInt("OnlyConfig", -1), -1);
  // With no second file to ask, the marker gives the caller's default and is never handed out as a
  // value.
  EXPECT_EQ(settings_.GetMachineInt("Marked", -1), -1);
  // A configuration file that is the profile itself (any case) is no fallback.
  settings_.SetMachineConfigFile((folder_ + "testctl.ini").c_str());
  EXPECT_FALSE(settings_.IsFallbackActive());
}

TEST_F(MachineSettingsTest, WritesGoToTheProfileUnlessSuppressed) {
  // Whole files are compared, so that a write to either of them under suppression would show.
  const std::string before = ReadFile(folder_ + "TestCtl.INI");
  const std::string beforeCfg = ReadFile(folder_ + "TestCtl.cfg");
  settings_.SetWritesSuppressed(true);
  // Suppressed writes still report 1, so callers cannot tell from the result that nothing was
  // stored.
  EXPECT_EQ(settings_.WriteMachineInt("Both", 11), 1);
  EXPECT_EQ(settings_.WriteMachineReal("Real", 0.1, true), 1);
  EXPECT_EQ(ReadFile(folder_ + "TestCtl.INI"), before);
  EXPECT_EQ(ReadFile(folder_ + "TestCtl.cfg"), beforeCfg);

  settings_.SetWritesSuppressed(false);
  EXPECT_EQ(settings_.WriteMachineReal("Real", 0.1), 1);
  // The last argument true sends the value to the configuration file instead of the profile.
  EXPECT_EQ(settings_.WriteMachineString("OnlyConfig", "4", true), 1);
  // Separate readers on the same files show what was really stored, without the lookup order of
  // the settings object.
  CIniFile profile((folder_ + "TestCtl.INI").c_str(), "Settings");
  CIniFile config((folder_ + "TestCtl.cfg").c_str(), "Settings");
  EXPECT_EQ(profile.ReadString("Settings", "Real", ""), "0.1");
  EXPECT_EQ(config.ReadString("Settings", "OnlyConfig", ""), "4");
  EXPECT_EQ(settings_.WriteMachineString(nullptr, nullptr), 1);  // clears the section
  EXPECT_EQ(profile.ReadString("Settings", "Real", "gone"), "gone");
  // The clearing touched only the profile, so the lookup now falls through to the configuration
  // file's 2.
  EXPECT_EQ(settings_.GetMachineInt("Both", 0), 2);
}

TEST_F(MachineSettingsTest, FindDataFilePrefersMachineThenDataThenProgramFolder) {
  const std::string data = GetDataFolder();
  CreateDirectoryPath(data);
  WriteFile(data + "Shared.cod", "data");
  WriteFile(data + "OnlyData.cod", "data");
  WriteFile(folder_ + "Shared.cod", "machine");
  // The file exists in both folders, and the machine folder is asked first.
  EXPECT_EQ(settings_.FindDataFile("Shared.cod"), folder_ + "Shared.cod");
  // The name matches in any case, and the result carries the spelling found on disk.
  EXPECT_EQ(settings_.FindDataFile("ONLYDATA.COD"), data + "OnlyData.cod");
  EXPECT_EQ(settings_.FindDataFile("Nowhere.cod"), std::nullopt);
  settings_.SetMachineDir(nullptr);  // machine folder = data folder: searched once
  EXPECT_EQ(settings_.FindDataFile("Shared.cod"), data + "Shared.cod");
}

TEST_F(MachineSettingsTest, FindDataFileWarnsOnceWhenSeveralSpellingsMatch) {
  // Counts the warnings in the log file. The log may hold older entries, so the test compares
  // differences with the count taken before.
  const auto warnings = [] {
    const std::string log = ReadFile(GetLog().GetLogFileName(false));
    int count = 0;
    for (auto at = log.find("Several files match the name"); at != std::string::npos;
         at = log.find("Several files match the name", at + 1)) {
      ++count;
    }
    return count;
  };
  WriteFile(folder_ + "prog.nc", "lower");
  // This needs a file system that tells upper from lower case; elsewhere the second write would
  // replace the first file and there would be one match.
  WriteFile(folder_ + "PROG.NC", "upper");
  WriteFile(folder_ + "Single.nc", "one");
  const int before = warnings();
  EXPECT_EQ(settings_.FindDataFile("Single.NC"), folder_ + "Single.nc");
  EXPECT_EQ(warnings(), before);
  // No exact spelling: the first match in byte order.
  EXPECT_EQ(settings_.FindDataFile("Prog.nc"), folder_ + "PROG.NC");
  EXPECT_EQ(warnings(), before + 1);
  // The exact spelling wins, and the other spelling is still worth the warning.
  EXPECT_EQ(settings_.FindDataFile("prog.nc"), folder_ + "prog.nc");
  EXPECT_EQ(warnings(), before + 2);
}

TEST(Folders, DataFolderLiesBelowTheMachineWideFolder) {
  // The expected path is built from this variable, so the test cannot run without it.
  const char* appData = std::getenv("VELD_COMMON_APPDATA");
  ASSERT_NE(appData, nullptr);
  EXPECT_EQ(GetDataFolder(), std::string(appData) + "/Dravik/VELDMARK/");
  EXPECT_EQ(GetLogsFolder(), GetDataFolder() + "Logs/");
  EXPECT_TRUE(DirectoryExists(GetLogsFolder()));
  EXPECT_EQ(GetHelpFolder(), GetProgramFolder() + "Help/");
  EXPECT_EQ(GetTempFolder().back(), '/');
  const auto folder = vm::testing::MakeTempFolder("dirs");
  EXPECT_TRUE(CreateDirectoryPath((folder / "a/b/c").string()));
  EXPECT_TRUE(DirectoryExists((folder / "a/b").string()));
  // This function makes one level only: x is missing, so y cannot be created. CreateDirectoryPath
  // above makes every level.
  EXPECT_FALSE(CreateDirectoryIfMissing((folder / "x/y").string()));
  // A plain file stands where a folder would be needed, so creating the path has to fail.
  WriteFile(folder / "file", "");
  EXPECT_FALSE(CreateDirectoryPath((folder / "file/sub").string()));
}

class AppProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { AppSetActiveIniPath(path_); }
  void TearDown() override { AppSetActiveIniPath(""); }
  std::string path_ = (vm::testing::MakeTempFolder("app") / "VELDMARK.ini").string();
};

TEST_F(AppProfileTest, BarSectionWithADuplicateIsCutBack) {
  // In the first bar section entry 2 repeats entry 0. The list is cut at the repeat: the count
  // drops from 3 to 2 and the key Bar#2 is removed, while the entries before it stay.
  WriteFile(path_,
            "[Main-Summary]\nBars=2\n[Main-Bar0]\nBars=3\nBar#0=59419\nBar#1=0\nBar#2=59419\n"
            "[Main-Bar1]\nBars=2\nBar#0=100\nBar#1=0\n");
  EXPECT_EQ(ValidateBarState("Main"), 1);
  CAppProfile& profile = GetAppProfile();
  EXPECT_EQ(profile.GetProfileInt("Main-Bar0", "Bars", 0), 2);
  EXPECT_EQ(profile.GetProfileString("Main-Bar0", "Bar#2", "gone"), "gone");
  EXPECT_EQ(profile.GetProfileInt("Main-Bar0", "Bar#0", 0), 59419);
  EXPECT_EQ(ValidateBarState("Main"), 0);  // nothing left to repair
}

TEST_F(AppProfileTest, MissingBarKeysReadAsMinusOneAndTheSecondIsADuplicate) {
  // Five bars are announced but only one is stored. Bar#1 and Bar#2 both read as -1, so the second
  // of them ends the list and the count becomes 2.
  WriteFile(path_, "[T-Summary]\nBars=1\n[T-Bar0]\nBars=5\nBar#0=7\n");
  EXPECT_EQ(ValidateBarState("T"), 1);
  EXPECT_EQ(GetAppProfile().GetProfileInt("T-Bar0", "Bars", 0), 2);
  EXPECT_EQ(ValidateBarState("None"), 0);
}

TEST(BarState, CleanDockStateRemovesPlaceholdersDuplicatesAndTrailingBreaks) {
  std::vector<ControlBarInfo> bars = {
      {0xE81B, 0xE81B, {0x10064, 0, 0x10064, 0, 0}},  // dock bar: holds a placeholder of 0x64
      {0xE81C, 0, {0x10064, 0x65, 0x65, 0, 0x10064}},  // another dock bar
      {0x64, 0xE81B, {}},                             // bar 0x64 docked last in 0xE81B
      {0xE81D, 0, {0, 0}},
  };
  // A placeholder is the bar's id plus 0x10000, so 0x10064 stands for 0x64. Repeated ids turn into
  // 0 first; then trailing zeros shrink to a single one. A list that ends in an id, like the
  // second, gets a closing 0 added.
  CleanDockState(bars);
  // 0xE81B is 0x64's own dock bar: its placeholder stays (first), the later duplicate goes.
  EXPECT_EQ(bars[0].barIds, (std::vector<std::uint32_t>{0x10064, 0}));
  // Elsewhere the placeholder is cleared, except in the last entry, which is not examined.
  EXPECT_EQ(bars[1].barIds, (std::vector<std::uint32_t>{0, 0x65, 0, 0, 0x10064, 0}));
  EXPECT_TRUE(bars[2].barIds.empty());
  // With no id in the list, not even the closing 0 is kept.
  EXPECT_TRUE(bars[3].barIds.empty());
}

}  // namespace
