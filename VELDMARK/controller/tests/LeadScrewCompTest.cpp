// Lead-screw compensation files: reading, checking and loading them into the controller.

#include <gmock/gmock.h>

#include "CtvxFixture.h"
#include "VELDMARK/controller/LeadScrewComp.h"

namespace veld::testing {
namespace {

class LecFileTest : public ::testing::Test {
 protected:
  // Each call overwrites the same file, so a shorter text leaves nothing of the one before.
  std::string Write(const std::string& text) {
    const auto path = folder_ / "LSAxis0.LEC";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path.string();
  }
  std::filesystem::path folder_ = vm::testing::MakeTempFolder("lec");
};

TEST_F(LecFileTest, HeaderAndStepChecks) {
  struct Case {
    const char* name;
    const char* text;
    int code;
  };
  // The header holds unit, start, count and spacing, then optionally a flag for two directions and
  // an option number. Steps are measured in spacings with their sign: 1.001 and 0.8 pass, 0.4 and
  // 1.6 fail, and rising values fail a negative spacing. Both 1 and 0x3 have bit 0 set, which
  // turns the check off.
  const Case cases[] = {
      {"inches, one direction", "1 0 3 1\n1.0\n2.001\n3.0\n", kLecOk},
      {"step of 1.6 spacings", "1 0 3 1\n1.0\n2.6\n3.5\n", kLecBadValue},
      {"step check off by option bit 0", "1 0 3 1 0 1\n1.0\n2.6\n3.5\n", kLecOk},
      {"option in hexadecimal", "1 0 3 1 0 0x3\n1.0\n2.6\n3.5\n", kLecOk},
      {"step of 0.4 spacings", "1 0 2 1\n1.0\n1.4\n", kLecBadValue},
      {"negative spacing, values falling", "1 10 3 -1\n10\n9\n8.2\n", kLecOk},
      {"negative spacing, values rising", "1 10 2 -1\n10\n11\n", kLecBadValue},
      {"three header fields", "1 0 3\n1\n2\n3\n", kLecShortHeader},
      {"empty file", "", kLecShortHeader},
      {"count 0", "1 0 0 1\n", kLecNoPoints},
      {"negative count", "1 0 -2 1\n1\n2\n", kLecBadValue},
      {"zero spacing", "1 0 2 0.0000001\n1\n2\n", kLecBadValue},
      {"ends early", "1 0 3 1\n1\n2\n", kLecFileEndsEarly},
      {"reverse table ends early", "1 0 2 1 1\n1\n2\n1\n", kLecFileEndsEarly},
      {"a count the file cannot hold", "1 0 2000000000 1\n1\n2\n", kLecFileEndsEarly},
      {"surplus lines are not read", "1 0 2 1\n1\n2\nnot a number\n", kLecOk},
      {"CR LF lines", "1 0 2 1\r\n1\r\n2\r\n", kLecOk},
  };
  for (const auto& c : cases) {
    LeadScrewCompTable table;
    EXPECT_EQ(tvx_ctl_read_lec_file(Write(c.text), table), c.code) << c.name;
    if (c.code != kLecOk) {
      // A failed read must leave no half-filled table behind.
      EXPECT_EQ(table.Count(), 0) << c.name;
    }
  }
  LeadScrewCompTable table;
  EXPECT_EQ(tvx_ctl_read_lec_file((folder_ / "missing.LEC").string(), table), kLecCannotOpen);
}

TEST_F(LecFileTest, MillimetreTwoDirectionTableIsScaledToInches) {
  LeadScrewCompTable table;
  // A unit field of 0 means millimetres, so start, spacing and values are all divided by 25.4. The
  // forward values come first in the file, then the reverse ones.
  ASSERT_EQ(tvx_ctl_read_lec_file(Write("0 25.4 2 25.4 1\n25.4\n50.8\n25.5\n50.9\n"), table), kLecOk);
  EXPECT_TRUE(table.TwoDirection());
  EXPECT_EQ(table.Count(), 2);
  EXPECT_NEAR(table.Start(), 1.0, 1e-12);
  EXPECT_NEAR(table.Spacing(), 1.0, 1e-12);
  const float* forward = table.GetTable(LeadScrewCompTable::kForward);
  const float* reverse = table.GetTable(LeadScrewCompTable::kReverse);
  ASSERT_NE(forward, nullptr);
  ASSERT_NE(reverse, nullptr);
  // The forward table starts with the count, so point i sits at i + 1; the reverse table has no
  // count and starts with its first point.
  EXPECT_FLOAT_EQ(forward[0], 2.0f);  // the count
  EXPECT_FLOAT_EQ(forward[1], 1.0f);
  EXPECT_FLOAT_EQ(forward[2], 2.0f);
  EXPECT_FLOAT_EQ(reverse[0], static_cast<float>(25.5 / 25.4));
  EXPECT_FLOAT_EQ(reverse[1], static_cast<float>(50.9 / 25.4));

  // Text after a number is ignored, so the values are 1.5 and 0. That step of -1.5 goes against
  // the spacing of 1. The single point in the next read has no step to fail.
  ASSERT_EQ(tvx_ctl_read_lec_file(Write("1 0 2 1\n 1.5abc\n\n"), table), kLecBadValue);  // "" reads 0
  ASSERT_EQ(tvx_ctl_read_lec_file(Write("1 0 1 1\n 1.5abc\n"), table), kLecOk);
  EXPECT_FLOAT_EQ(table.GetTable(LeadScrewCompTable::kForward)[1], 1.5f);
  EXPECT_EQ(table.GetTable(LeadScrewCompTable::kReverse), nullptr);
  // Index 1 is past the end of a table with one point, and a table for one direction has no
  // reverse side to set.
  EXPECT_FALSE(table.SetValue(1, LeadScrewCompTable::kForward, 0));
  EXPECT_FALSE(table.SetValue(0, LeadScrewCompTable::kReverse, 0));
}

class LeadScrewLoadTest : public StartedCtvxTest {};

TEST_F(LeadScrewLoadTest, EachAxisIsLoadedOrReportedAndLeftUncompensated) {
  Start("NumAxes=4\n", "AxisMap=1 0 2 3 4 5 6 7\n");
  std::ofstream(folder_ / "LSAxis0.LEC") << "1 0 3 1\n1.0\n2.001\n3.0\n";
  std::ofstream(folder_ / "lsaxis2.lec") << "1 0 0 1\n";  // no points: silent
  std::ofstream(folder_ / "LSAxis3.LEC") << "0 0 2 25.4 1\n0\n25.4\n0\n25.4\n";
  std::uint8_t mask = 0b1111;
  // Axis 0 loads for one direction and axis 3 for two. Axis 1 has no file and axis 2 no points, so
  // their bits are cleared and the result is 0.
  EXPECT_EQ(tvx_ctl_load_leadscrew_comp(tvx_.get(), &mask), 0);
  EXPECT_EQ(mask, 0b1001);
  // Calls use physical axes: logical 0 is written as 1, and logical 1 is switched off as 0. The
  // last two calls switch the loaded tables off again, so loading alone does not start
  // compensation.
  EXPECT_EQ(w_->Calls(),
            (std::vector<std::string>{
                "setPrecisionTable(1,<table>,(null))", "PutPrecisionIncrement(1,1)", "PutPrecisionOffset(1,0)",
                "PutPrecisionMode(1,1)", "PutPrecisionMode(0,0)", "PutPrecisionMode(2,0)",
                "setPrecisionTable(3,<table>,<table>)", "PutPrecisionIncrement(3,1)", "PutPrecisionOffset(3,0)",
                "PutPrecisionMode(3,2)", "COMMSWrite(98,0)", "PutPrecisionMode(1,0)", "PutPrecisionMode(3,0)"}));
  std::vector<std::string> texts;
  for (const auto& box : ui_.MessageBoxes()) texts.push_back(box.text);
  EXPECT_EQ(texts, std::vector<std::string>{"Error Loading Leadscrew Comp table for axis #1 : (2)."});
  // The configuration keeps the mode of each loaded table by logical axis, 1 for one direction and
  // 2 for two, although the controller's modes are now 0.
  EXPECT_EQ(tvx_->Config().iPrecisionMode[0], 1);
  EXPECT_EQ(tvx_->Config().iPrecisionMode[1], 0);
  EXPECT_EQ(tvx_->Config().iPrecisionMode[3], 2);
  EXPECT_EQ(tvx_->m_bCompTablesOn, 0);

  // Only the asked axes are read; all loaded is 1.
  w_->ClearCalls();
  mask = 0b0001;
  EXPECT_EQ(tvx_ctl_load_leadscrew_comp(tvx_.get(), &mask), 1);
  EXPECT_EQ(mask, 0b0001);
  // Still the one box from the first call: axis 1 was not asked for, so its missing file is not
  // reported again.
  EXPECT_EQ(ui_.MessageBoxes().size(), 1u);
}

}  // namespace
}  // namespace veld::testing
