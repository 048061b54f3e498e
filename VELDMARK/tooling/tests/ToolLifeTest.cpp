// Tool life: when a station's life is up, the line rewriting of its custom codes, its file, and
// which tool replaces an expired one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ToolingFixture.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/tooling/ToolLife.h"

namespace veld::test {
namespace tool_life_test {

TEST(ToolLifeTest, AStationExpiresByItsKindLimitAndFailedCheck) {
  // Only the kind's own counter is compared with its limit. With 100 meters allowed, a remainder
  // of 0.0000005 counts as used up and one of 0.01 does not. A limit of 0 means no limit, and a
  // failed check expires the station whatever its kind.
  const struct {
    const char* what;
    int kind;
    int limitSeconds, usedSeconds;
    double limitMeters, usedMeters;
    int failed;
    bool expired;
  } cases[] = {
      {"meters used up to the linear tolerance", kLifeMeters, 0, 0, 100, 99.9999995, 0, true},
      {"meters short of the limit", kLifeMeters, 0, 0, 100, 99.99, 0, false},
      {"a meters limit of 0", kLifeMeters, 0, 0, 0, 5000, 0, false},
      {"hours at the limit", kLifeHours, 3600, 3600, 0, 0, 0, true},
      {"hours below it", kLifeHours, 3600, 3599, 0, 0, 0, false},
      {"an hours limit of 0", kLifeHours, 0, 99999, 0, 0, 0, false},
      {"no kind", kLifeUndefined, 1, 5, 1, 5, 0, false},
      {"a failed length check", kLifeUndefined, 0, 0, 0, 0, 1, true},
  };
  for (const auto& c : cases) {
    CToolStation s;
    s.m_nKind = c.kind;
    s.m_nLimitSeconds = c.limitSeconds;
    s.m_nUsedSeconds = c.usedSeconds;
    s.m_dLimitMeters = c.limitMeters;
    s.m_dUsedMeters = c.usedMeters;
    s.m_bFailedCheck = c.failed;
    EXPECT_EQ(s.IsExpired(), c.expired) << c.what;
  }
}

TEST(ToolLifeTest, TheFirstWordOfTheCodeIsRewritten) {
  // Codes are compared by their encoded number, not their text: a whole number stands for itself,
  // so G0 and g00 are both 0, while a fraction is scaled by 100, so 131.2 is 13120. Words that do
  // not match are passed over, and only the matching word is replaced.
  const struct {
    const char* line;
    char letter;
    int code;
    const char* replacement;
    const char* result;
  } cases[] = {
      {"G0 X1", 'G', 0, "G801.1", "G801.1 X1"},
      {"M06 T3", 'M', 6, "M801.2", "M801.2 T3"},
      {"G131.2 Z-1", 'G', 13120, "G801.3", "G801.3 Z-1"},
      {"G1 X2 g00 Y1", 'G', 0, "G801.1", "G1 X2 G801.1 Y1"},
      {"G01 X1", 'G', 0, "G801.1", "G01 X1"},  // G01 encodes to 1
      {"X1 Y2", 'G', 0, "G801.1", "X1 Y2"},
      {"G X1", 'G', 0, "G801.1", "G X1"},  // a letter without a number
      {"G0X1", 'G', 0, "G801.1", "G801.1X1"},  // the X ends the number
      {"M6T3", 'M', 6, "M801.2", "M801.2T3"},
      {"G2.3 X1", 'G', 230, "G801.1", "G801.1 X1"},  // as the parser encodes 2.3
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToolLifeRewriteLine(c.line, c.letter, c.code, c.replacement), c.result) << c.line;
  }
  // The change to a sister tool keeps the rest of the program's line.
  EXPECT_EQ(ToolLifeSetToolWord("M801.2 T3 (rough)", 12), "M801.2 T12 (rough)");
  // The letter keeps its case, but the digits are written anew, so the leading zero of "03" is not
  // carried over.
  EXPECT_EQ(ToolLifeSetToolWord("M801.2t03", 4), "M801.2t4");
  // A line without a tool word comes back unchanged; none is added.
  EXPECT_EQ(ToolLifeSetToolWord("M801.2", 4), "M801.2");
}

TEST(ToolLifeTest, StationRecordsGoToTheFileAndComeBack) {
  const std::filesystem::path folder = vm::testing::MakeTempFolder("toollife");
  const std::string path = (folder / kToolLifeFileName).string();
  // Only two keys are given, the kind in lower case, so the rest of the record has to come from
  // defaults.
  std::ofstream(path) << "[----------Station2----------]\nMetric=hours\nLimitSeconds=90\n";
  CToolStation read;
  read.Load(path, 2);
  EXPECT_EQ(read.m_nKind, kLifeHours);
  EXPECT_EQ(read.m_nLimitSeconds, 90);
  // No sister is -1, because 0 is a valid station number.
  EXPECT_EQ(read.m_nSister, -1);
  CToolStation missing;
  // There is no section for station 7. The record must still take on its number, since Save has
  // only that to name the section it writes.
  missing.Load(path, 7);
  EXPECT_EQ(missing.m_nStation, 7);
  EXPECT_EQ(missing.m_nKind, kLifeUndefined);

  missing.m_nSister = 3;
  missing.m_dUsedMeters = 12.5;
  ASSERT_TRUE(missing.Save(path));
  read.m_nKind = kLifeMeters;
  read.m_bChangeRequested = 1;
  // Both records share one file, so this save must leave station 7's section, written just before,
  // in place.
  ASSERT_TRUE(read.Save(path));
  const CIniFile file(path.c_str(), nullptr);
  EXPECT_EQ(file.ReadString("----------Station7----------", "Metric", ""), "Undef");
  // The kind is saved in a fixed spelling, however the file spelled it when it was read.
  EXPECT_EQ(file.ReadString("----------Station2----------", "Metric", ""), "Meters");
  CToolStation again;
  again.Load(path, 7);
  EXPECT_EQ(again.m_nSister, 3);
  EXPECT_DOUBLE_EQ(again.m_dUsedMeters, 12.5);
  again.Load(path, 2);
  EXPECT_EQ(again.m_bChangeRequested, 1);
}

class ToolLifeSwapTest : public ToolingRunTest {};

TEST_F(ToolLifeSwapTest, AnExpiredOrRequestedToolIsSwappedForItsSistersTool) {
  Start(kChangerMachine);
  LoadStations();
  // Life records are kept by station while programs name tools, so the stations are looked up from
  // the changer instead of being assumed.
  const int s1 = ctl_tool_station(&core, 1);
  const int s2 = ctl_tool_station(&core, 2);
  const int s3 = ctl_tool_station(&core, 3);
  ASSERT_NE(s1, kAtcNoStation);
  // Station s1 is used up and has s2 as its sister. Station s3 has life left but a change
  // requested and no sister. Station s2 starts unused with 10 meters.
  std::ofstream(folder / kToolLifeFileName)
      << "[" << ToolLifeSection(s1) << "]\nMetric=Hours\nLimitSeconds=60\nUsedSeconds=60\nSister=" << s2 << "\n"
      << "[" << ToolLifeSection(s3) << "]\nMetric=Meters\nLimitMeters=10\nChangeRequested=1\n"
      << "[" << ToolLifeSection(s2) << "]\nMetric=Meters\nLimitMeters=10\n";
  CToolLife life;
  life.m_strPath = (folder / kToolLifeFileName).string();
  // The changer decides how many records there are, not the sections in the file.
  EXPECT_EQ(life.LoadStations(&core), Changer()->StationCount());
  EXPECT_TRUE(life.ToolSwapRequired(&core, 1));
  EXPECT_TRUE(life.ToolSwapRequired(&core, 3));  // asked for, though its life is not up
  EXPECT_FALSE(life.ToolSwapRequired(&core, 2));
  EXPECT_FALSE(life.ToolSwapRequired(&core, 0));
  EXPECT_FALSE(life.ToolSwapRequired(&core, 5));  // no station
  core.currentTool = 1;
  // A tool number of -1 stands for the tool now in the spindle, which is the expired tool 1.
  EXPECT_TRUE(life.ToolSwapRequired(&core, -1));
  // The sister is stored as a station, but the answer is the number of the tool sitting there.
  EXPECT_EQ(life.getStationSisterTool(&core, s1), 2);
  EXPECT_EQ(life.getStationSisterTool(&core, s3), -1);  // no sister
  EXPECT_EQ(life.getStationSisterTool(&core, kAtcNoStation), -1);

  // Cutting with tool 2 uses up its meters; seconds count whole, the fractions carry over.
  for (int i = 0; i < 3; ++i) life.AddUsage(s2, 0.25, 100);
  CToolStation* record = life.Station(s2);
  EXPECT_EQ(record->m_nUsedSeconds, 45);
  EXPECT_NEAR(record->m_dUsedMeters, 7.62, 1e-9);
  life.AddUsage(s2, 0.01, 100);
  // 0.01 minutes is 0.6 seconds, so the total of 45.6 still shows 45. The next 0.6 brings it to
  // 46.2 and the counter to 46; rounding each call down would lose both.
  EXPECT_EQ(record->m_nUsedSeconds, 45);
  life.AddUsage(s2, 0.01, 0);
  EXPECT_EQ(record->m_nUsedSeconds, 46);
  // The fourth 100 inches brought the distance to 10.16 meters, past the limit of 10, so tool 2,
  // which was fine above, is now due.
  EXPECT_TRUE(life.ToolSwapRequired(&core, 2));
  ASSERT_TRUE(life.SaveStations(&core));
  CToolLife reloaded;
  reloaded.m_strPath = life.m_strPath;
  reloaded.LoadStations(&core);
  EXPECT_EQ(reloaded.Station(s2)->m_nUsedSeconds, 46);
}

}  // namespace tool_life_test
}  // namespace veld::test
