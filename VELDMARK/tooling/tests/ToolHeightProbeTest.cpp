// The tool-height sensor's data: default entries, and its keys in the tool library file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "VELDMARK/tooling/ToolHeightProbe.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "platform/testing/GoldenCases.h"
#include "platform/testing/HermeticFolders.h"

namespace veld {
namespace {

namespace fs = std::filesystem;

// Fills in all four members of the record. Orientation defaults to 0, so cases about plain offsets
// can leave it out.
ToolProbeRecord Record(uint8_t flags, double x, double y, double orientation = 0) {
  ToolProbeRecord r;
  r.flags = flags;
  r.xOffset = x;
  r.yOffset = y;
  r.orientation = orientation;
  return r;
}

TEST(ToolHeightProbeRecords, NearZeroOffsetsMakeADefaultEntry) {
  CToolHeightProbe probe;
  ToolProbeRecord out;
  // A tool that was never given a record has none, which callers can tell apart from a default
  // entry by the false result.
  EXPECT_FALSE(probe.GetToolRecord(3, &out));

  // Both offsets are 5e-7 and the flags are 0. The probe stores the centreline flag with offsets
  // of exactly 0, so the checks below compare for equality rather than closeness.
  probe.SetToolRecord(3, Record(0, 0.0000005, 0.0000005));
  ASSERT_TRUE(probe.GetToolRecord(3, &out));
  EXPECT_EQ(out.flags, kProbeCentreline);
  EXPECT_EQ(out.xOffset, 0);
  EXPECT_EQ(out.yOffset, 0);
  EXPECT_TRUE(probe.IsChanged());

  // An orientation request keeps even zero offsets as a record of their own.
  probe.SetToolRecord(4, Record(kProbeOrient, 0, 0, 0.25));
  ASSERT_TRUE(probe.GetToolRecord(4, &out));
  EXPECT_EQ(out.flags, kProbeOrient);
  EXPECT_DOUBLE_EQ(out.orientation, 0.25);
}

TEST(ToolHeightProbeRecords, ACentrelineRecordOverAStoredOneMakesItADefaultEntry) {
  CToolHeightProbe probe;
  probe.SetToolRecord(5, Record(0, 0.5, -0.25));
  ToolProbeRecord out;
  ASSERT_TRUE(probe.GetToolRecord(5, &out));
  EXPECT_DOUBLE_EQ(out.xOffset, 0.5);
  // The offsets of 9 must not survive: with the centreline flag set they are dropped, and the
  // stored 0.5 and -0.25 go with them. The entry is replaced, not merged.
  probe.SetToolRecord(5, Record(kProbeCentreline, 9, 9));
  ASSERT_TRUE(probe.GetToolRecord(5, &out));
  EXPECT_EQ(out.flags, kProbeCentreline);
  EXPECT_EQ(out.xOffset, 0);
}

class ToolHeightProbeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = vm::testing::MakeTempFolder("probe");
    path = (folder / "QRZTools.INI").string();
  }
  // The library is shared by the whole process. Without this reset, the next test could work on a
  // library and a path that belong to this test's folder.
  void TearDown() override { SetToolLibrary(nullptr, ""); }
  // Installs both the library and its path, because the probe's Load and Save take no arguments
  // and work on what is installed here. A failed assertion leaves only this helper, not the test
  // that called it.
  void Publish(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // library reads it.
    std::ofstream(path, std::ios::binary) << text;
    auto library = std::make_shared<CToolLibrary>();
    ASSERT_TRUE(library->Load(path));
    SetToolLibrary(library, path);
  }

  fs::path folder;
  std::string path;
};

TEST_F(ToolHeightProbeFileTest, ReadsCompleteEntriesOnlyAndWritesForDefinedTools) {
  // A material has to be present because the library refuses to load without one. Each tool
  // section is then one case for the probe.
  Publish(
      "[ToolMaterials]\nToolMaterialCount=1\n[Material01]\nName=HSS\n"
      "[Tools]\nHeightSensorPosition=1.5,-2,0.25\n"
      "[Tool00]\nType=1\nHeightSensorInfo=0,1,1,0\n"
      "[Tool01]\nType=1\nHeightSensorInfo=2,0.125,-0.5,0.75\n"
      "[Tool02]\nType=1\nHeightSensorInfo=0,0.1\n"
      "[Tool03]\nType=0\nHeightSensorInfo=0,0.3,0.3,0\n"
      "[Tool04]\nType=1\nHeightSensorInfo=259,0.2,0.2,0\n");
  CToolHeightProbe probe;
  ASSERT_TRUE(probe.Load());
  EXPECT_FALSE(probe.IsChanged());
  double sensor[3];
  ASSERT_TRUE(probe.GetSensorInfo(sensor));
  EXPECT_DOUBLE_EQ(sensor[0], 1.5);
  EXPECT_DOUBLE_EQ(sensor[2], 0.25);
  ToolProbeRecord out;
  EXPECT_FALSE(probe.GetToolRecord(0, &out));  // tool 0 is never read
  ASSERT_TRUE(probe.GetToolRecord(1, &out));
  EXPECT_EQ(out.flags, kProbeOrient);
  EXPECT_DOUBLE_EQ(out.yOffset, -0.5);
  EXPECT_DOUBLE_EQ(out.orientation, 0.75);
  EXPECT_FALSE(probe.GetToolRecord(2, &out));  // too few numbers
  EXPECT_FALSE(probe.GetToolRecord(3, &out));  // undefined tool
  // 259 is 256 + 3, and the 8-bit flags keep the 3, which is centreline (1) plus orientation (2).
  // Centreline wins: the orientation bit is gone from the stored flags.
  ASSERT_TRUE(probe.GetToolRecord(4, &out));
  EXPECT_EQ(out.flags, kProbeCentreline);  // low byte 3 has the centreline bit: a default entry

  // The same record again is no change; another one is.
  probe.SetToolRecord(1, Record(2, 0.125, -0.5, 0.75));
  EXPECT_FALSE(probe.IsChanged());
  // Only the orientation differs, 0.5 against 0.75, and that alone marks the data as changed.
  probe.SetToolRecord(1, Record(2, 0.125, -0.5, 0.5));
  EXPECT_TRUE(probe.IsChanged());

  // Tool 1 becomes undefined in the library; the sensor moves.
  GetToolLibrary()->GetTool(1).Clear();
  const double moved[3] = {0, 0, -1};
  probe.SetSensorInfo(moved);
  // Which tools get a key is decided by the library as it stands now, not as it was at loading.
  // Tool 1 still has a record in the probe, but its key goes because the tool was cleared.
  ASSERT_TRUE(probe.Save());
  EXPECT_FALSE(probe.IsChanged());
  const std::string text = vm::testing::ReadGoldenFile(path);
  EXPECT_NE(text.find("HeightSensorPosition=0,0,-1"), std::string::npos);
  // The section itself stays with its old type: the probe edits its own keys in the file and does
  // not write the library's cleared tool.
  EXPECT_NE(text.find("[Tool01]\nType=1\n"), std::string::npos);
  // The search stops after the flags, so it would catch tool 1's entry with either the old or the
  // new orientation.
  EXPECT_EQ(text.find("HeightSensorInfo=2,"), std::string::npos);
  EXPECT_NE(text.find("HeightSensorInfo=1,0,0,0"), std::string::npos);  // tool 4's default
  EXPECT_NE(text.find("HeightSensorInfo=0,1,1,0"), std::string::npos);  // tool 0 untouched
}

TEST_F(ToolHeightProbeFileTest, AShortSensorPositionLeavesTheSensorUndefined) {
  Publish("[ToolMaterials]\nToolMaterialCount=1\n[Tools]\nHeightSensorPosition=1,2\n");
  CToolHeightProbe probe;
  ASSERT_TRUE(probe.Load());
  // The sevens show that the call overwrites the caller's array with zeros even when it returns
  // false.
  double sensor[3] = {7, 7, 7};
  EXPECT_FALSE(probe.GetSensorInfo(sensor));
  EXPECT_EQ(sensor[0], 0);
  // Saving an undefined sensor removes its key.
  probe.SetToolRecord(1, Record(0, 0, 0));
  ASSERT_TRUE(probe.Save());
  EXPECT_EQ(vm::testing::ReadGoldenFile(path).find("HeightSensorPosition"), std::string::npos);
}

}  // namespace
}  // namespace veld
