// Named output files: the record expansion, the list of open files, the write-to-file blocks and
// which files a program may write.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ExecuteFixture.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/handlers/NamedFiles.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::handlertest {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the line ends as written, so a test can compare exact bytes. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// tm_year counts from 1900 and tm_mon from 0, so 126, 11 and 12 give 12 December 2026, the date
// that @D writes as 12/12/26.
std::tm At(int hour, int minute) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 12;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

TEST(FormatElapsedTest, HoursOnlyWhenThereAreAnyAndMinutesAsTwoDigitsOrZero) {
  // Zero minutes are written as a single 0: 3605 s is 1 h, 0 min and 5 s and gives 1:0:05, while
  // 7261 s gives 2:01:01.
  const std::pair<int, const char*> cases[] = {
      {65, "01:05"}, {5, "0:05"}, {3605, "1:0:05"}, {0, "0:00"}, {7261, "2:01:01"}, {600, "10:00"},
  };
  for (const auto& [seconds, text] : cases) {
    char out[32];
    EXPECT_STREQ(FormatElapsed(out, seconds), text) << seconds;
  }
}

class NamedFileTest : public ExecuteTest {
 protected:
  void SetUp() override {
    ExecuteTest::SetUp();
    folder = vm::testing::MakeTempFolder("namedfiles");
    // Relative names in the blocks resolve against the folder of this path, which is why the tests
    // find their output in folder.
    source.path = (folder / "job.nc").string();
    core.axisCount = 3;
  }
  void TearDown() override {
    // The tests often close the files themselves first, so this call must also cope with an empty
    // list.
    NamedFile_CloseAll(&core);
    ExecuteTest::TearDown();
  }
  // Runs one write-to-file block; its node's stop status.
  int Write(const char* text, int variant = 0) {
    // The text is the name in parentheses, with an optional ,A (append) or ,C (close), and then
    // the record. Status 0 means that the record was accepted.
    Node(nc_block_new_named_file_write(text, variant));
    Call(kPhasePrepare);
    Call(kPhaseStart);
    return node->status;
  }
  fs::path folder;
};

TEST_F(NamedFileTest, TheThirdPassAtFiveAfterTwoLogsItsNumberAndTime) {
  // The count holds finished passes, so the pass now running is 2 + 1 = 3.
  core.passes.count = 2;
  EXPECT_EQ(NamedFile_ExpandAt(&core, " Part @C done at @TD", false, At(14, 5)),
            " Part 3 done at  2:05PM");
}

TEST_F(NamedFileTest, TimeOfDayUsesATwelveHourClock) {
  // Hour 0 becomes 12 AM and hour 12 stays 12 PM. A one-digit hour is padded with a space, which
  // keeps the text seven characters wide.
  const std::tuple<int, int, const char*> cases[] = {
      {0, 7, "12:07AM"}, {9, 5, " 9:05AM"}, {11, 59, "11:59AM"}, {12, 30, "12:30PM"},
      {23, 59, "11:59PM"},
  };
  for (const auto& [hour, minute, text] : cases) {
    EXPECT_EQ(NamedFile_ExpandAt(&core, "@TD", false, At(hour, minute)), text) << hour;
  }
  EXPECT_EQ(NamedFile_ExpandAt(&core, "@D", false, At(14, 5)), "12/12/26");
}

TEST_F(NamedFileTest, RecordsReplaceTheirCodesAndEscapes) {
  core.axes[0].pos = 1.5;
  core.axes[1].pos = 3;
  // The offset is taken off the position, so @Y gives 3 - 1 = 2.
  core.totalOffset[1] = 1;
  core.currentTool = 4;
  const std::pair<const char*, const char*> cases[] = {
      {"@X @Y @Z", "1.5 2 0"},
      {"@x", "1.5"},
      {"T@TL", "T4"},
      {"@FN", "job.nc"},
      {"@TA", "??:??"},
      {"a~~b", "a\nb"},
      {"a~b", "a~b"},
      {"a\\tb", "a\tb"},
      {"a\\\\b", "a\\b"},
      {"a\\nb", "a\\nb"},
      {"[@Q]", "[]"},
      {"100%", "100%"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(NamedFile_Expand(&core, text, false), expected) << text;
  }
}

TEST_F(NamedFileTest, PositionsAreInProgramUnits) {
  core.axisCount = 4;
  core.axes[0].pos = 1;
  core.axes[3].pos = 0.5;
  // The rotary axis is scaled by this factor instead of by 25.4: 0.5 * 50 = 25, while X goes from
  // 1 to 25.4.
  core.rotaryFactor = 50;
  core.units = 1;
  EXPECT_EQ(NamedFile_Expand(&core, "@X @A", false), "25.4 25");
}

TEST_F(NamedFileTest, AveragePassTimeComesFromThePassesCounted) {
  // The call with false starts the timing without counting a pass. The two counted passes take 60
  // s and 70 s, so the total is 130 s (02:10) and the average 65 s (01:05).
  ctl_record_pass(&core, false);
  clock.Advance(60000);
  ctl_record_pass(&core, true);
  clock.Advance(70000);
  ctl_record_pass(&core, true);
  EXPECT_EQ(NamedFile_Expand(&core, "@TA @TT @TC", false), "01:05 02:10 0:00");
}

TEST_F(NamedFileTest, ARecordExpandingFarBeyondItsTextIsWrittenWhole) {
  core.axes[0].pos = 123.456789;
  std::string text;
  std::string expected;
  // Thirty codes of 3 characters make 90 characters of text but expand to 30 * 11 = 330.
  for (int i = 0; i < 30; ++i) {
    text += "@X ";
    expected += "123.456789 ";
  }
  EXPECT_EQ(Write(("(long)" + text).c_str()), 0);
  NamedFile_CloseAll(&core);
  EXPECT_EQ(ReadFile(folder / "long"), expected + "\n");
  EXPECT_GT(expected.size(), 300u);
}

TEST_F(NamedFileTest, RecordsToOneNameGoToOneOpenFileUntilTheRunEnds) {
  EXPECT_EQ(Write("(log.txt) first"), 0);
  // Names are matched without regard to case, so this record joins the file opened as log.txt.
  EXPECT_EQ(Write("(LOG.TXT) second"), 0);
  EXPECT_NE(NamedFile_Find(&core, "Log.Txt"), nullptr);
  NamedFile_CloseAll(&core);
  EXPECT_EQ(core.namedFiles, nullptr);
  EXPECT_EQ(ReadFile(folder / "log.txt"), " first\n second\n");

  // A later run: without A the file starts again, with A it grows.
  EXPECT_EQ(Write("(log.txt) third"), 0);
  NamedFile_CloseAll(&core);
  EXPECT_EQ(ReadFile(folder / "log.txt"), " third\n");
  EXPECT_EQ(Write("(log.txt,A) fourth"), 0);
  NamedFile_CloseAll(&core);
  EXPECT_EQ(ReadFile(folder / "log.txt"), " third\n fourth\n");
}

TEST_F(NamedFileTest, CloseEndsTheFileAndAnEmptyNameWritesToTheFirstOpenOne) {
  EXPECT_EQ(Write("(a.txt) one"), 0);
  EXPECT_EQ(Write("() two"), 0);
  EXPECT_EQ(Write("(a.txt,C)"), 0);
  EXPECT_EQ(core.namedFiles, nullptr);
  // The closing block has no text of its own but still writes its line end, hence the empty last
  // line.
  EXPECT_EQ(ReadFile(folder / "a.txt"), " one\n two\n\n");
}

TEST_F(NamedFileTest, ABlankRecordWritesEveryAxisPosition) {
  core.axes[0].pos = 1.5;
  core.axes[1].pos = 2;
  EXPECT_EQ(Write("(pos.txt)   "), 0);
  NamedFile_CloseAll(&core);
  EXPECT_EQ(ReadFile(folder / "pos.txt"), "1.5 2 0\n");
}

TEST_F(NamedFileTest, BadCommandsAndFilesStopTheRun) {
  struct Case {
    const char* name;
    const char* text;
    int status;
  };
  // Status 30 is for a command that cannot be parsed, 31 for a file that cannot be used. /dev/full
  // can be opened but refuses the data, so that failure shows up only when the record is written
  // out.
  const Case cases[] = {
      {"no parentheses", "log.txt hello", 30},
      {"closing parenthesis missing", "(log.txt hello", 30},
      {"empty name with no open file", "() hello", 31},
      {"a folder that does not exist", "(missing/log.txt) hello", 31},
      {"a file that cannot take the record", "(/dev/full) hello", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An open file left from an earlier case would give the empty name something to write to.
    NamedFile_CloseAll(&core);
    EXPECT_EQ(Write(c.text), c.status);
  }
}

TEST_F(NamedFileTest, TheSystemsOwnFilesCannotBeWritten) {
  const std::string data = GetDataFolder();
  const std::string program = GetProgramFolder();
  fs::create_directories(data);
  const fs::path machine = vm::testing::MakeTempFolder("machine");
  GetMachineSettings().SetMachineDir(machine.string().c_str());
  std::ofstream(fs::path(data) / "VELDMARK.ini") << "[Settings]\n";
  // Some names are refused for their folder, as notes.txt is. Security.dat, the VELDMARK.ini
  // reached through sub/.. and controls.INI lie in the job's own folder and are refused for the
  // name itself, whatever its case.
  const std::string refused[] = {
      (fs::path(data) / "VELDMARK.ini").string(),
      (fs::path(data) / "notes.txt").string(),
      (machine / "TestCtl.ini").string(),
      (fs::path(program) / "out.txt").string(),
      "Security.dat",
      "sub/../VELDMARK.ini",
      (folder / "controls.INI").string(),
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    // An empty path is how a refusal is reported, and the block turns it into status 31.
    EXPECT_EQ(NamedFile_Resolve(&core, name.c_str()), "");
    EXPECT_EQ(Write(("(" + name + ") hacked").c_str()), 31);
  }
  EXPECT_EQ(ReadFile(fs::path(data) / "VELDMARK.ini"), "[Settings]\n");
  EXPECT_FALSE(fs::exists(machine / "TestCtl.ini"));
  GetMachineSettings().SetMachineDir(nullptr);

  // The parts folder does not exist, so the expected path needs weakly_canonical, which accepts
  // missing parts where canonical would fail.
  EXPECT_EQ(fs::path(NamedFile_Resolve(&core, "parts/log.txt")),
            fs::weakly_canonical(folder / "parts" / "log.txt"));
}

}  // namespace
}  // namespace veld::handlertest
