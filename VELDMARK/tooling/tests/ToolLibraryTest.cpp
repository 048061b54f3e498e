// The tool library over its file: load rules, the reference tool, the reference length, saving
// and the texts of a tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "VELDMARK/tooling/ToolLibrary.h"
#include "platform/testing/GoldenCases.h"
#include "platform/testing/HermeticFolders.h"

namespace veld {
namespace {

namespace fs = std::filesystem;

// Each test runs on a new fixture object, so it starts with an empty library and a folder of its
// own. Path() gives the usual spelling of the file name, while Write can create the file under
// another one.
class ToolLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = vm::testing::MakeTempFolder("tools"); }
  std::string Write(const std::string& text, const std::string& name = "QRZTools.INI") {
    // The temporary stream is closed when the statement ends, so a Load that follows sees the
    // whole text.
    std::ofstream(folder / name, std::ios::binary) << text;
    return (folder / name).string();
  }
  std::string Path() const { return (folder / "QRZTools.INI").string(); }

  fs::path folder;
  CToolLibrary library;
};

// Material sections count from 1 but GetMaterial counts from 0: Carbide is [Material02] and index
// 1. Tests that expect a load to succeed need at least one material in the file.
constexpr const char* kTwoMaterials =
    "[ToolMaterials]\nToolMaterialCount=2\n"
    "[Material01]\nName=HSS\nCategory=0\nFactor=1\n"
    "[Material02]\nName=Carbide\nCategory=1\nFactor=2.5\n";

TEST_F(ToolLibraryTest, ValuesReadWithTheirDefaultsAndLimits) {
  Write(std::string(kTwoMaterials) +
        "[Tools]\nShaftHeight=2.5\n"
        "[Tool01]\nType=1\nMatl=carbide\nDesc=\"Quarter inch\"\nDiam=0.25\nDiamOffset=0.01\n"
        "Height=-0.5\nStation=0x2\nTeeth=4 flutes\nExtra1=1\nExtra2=2\n"
        "[Tool02]\nType=4\nDiam=0\nHeight=abc\nStation=010\n"
        "[Tool03]\nType=2\nDiam=nan\n"
        "[Material03]\nName=Beyond the count\n");
  ASSERT_TRUE(library.Load(Path()));
  EXPECT_EQ(library.m_nToolCount, kToolLibrarySlots);
  // The count key decides, not the sections present: [Material03] is in the file but lies past the
  // count of 2.
  EXPECT_EQ(library.GetMaterialCount(), 2);
  EXPECT_EQ(library.GetMaterial(1).m_nCategory, 1);
  EXPECT_DOUBLE_EQ(library.GetMaterial(1).m_dFactor, 2.5);
  EXPECT_DOUBLE_EQ(library.m_dShaftHeight, 2.5);

  const CTool& t1 = library.GetTool(1);
  EXPECT_EQ(t1.m_nType, kToolEndMill);
  // The tool keeps the spelling of its file, although the material is named "Carbide". Ignoring
  // case is left to the lookup.
  EXPECT_EQ(t1.m_strMatl, "carbide");
  EXPECT_EQ(t1.m_strDesc, "Quarter inch");
  EXPECT_DOUBLE_EQ(t1.m_dDiamOffset, 0.01);
  EXPECT_DOUBLE_EQ(t1.m_dHeight, -0.5);
  EXPECT_EQ(t1.m_nStation, 2);  // hexadecimal
  EXPECT_EQ(t1.m_nTeeth, 4);    // the number before the text
  EXPECT_DOUBLE_EQ(t1.m_dExtra2, 2);

  const CTool& t2 = library.GetTool(2);
  EXPECT_DOUBLE_EQ(t2.m_dDiam, kToolMinDiameter);  // a zero diameter is raised
  EXPECT_DOUBLE_EQ(t2.m_dHeight, 0);                // unparsable: the default
  EXPECT_EQ(t2.m_nStation, 8);                      // octal
  EXPECT_DOUBLE_EQ(library.GetTool(3).m_dDiam, kToolMinDiameter);  // not a finite number
  EXPECT_FALSE(library.GetTool(4).IsDefined());
  // Loading has raised two diameters and made up a tool 0, yet none of this counts as a
  // modification.
  EXPECT_EQ(library.m_bModified, 0);
  // The shortest tool is still drawn ShaftHeight long.
  EXPECT_DOUBLE_EQ(library.m_dReferenceLength, 3.0);
  // Tools 2 and 3 name no material; "carbide" is found in any case.
  EXPECT_EQ(library.Validate(), kToolLibUnknownMaterial);
}

TEST_F(ToolLibraryTest, AFileWithoutMaterialsLoadsNoTools) {
  const struct {
    const char* name;
    const char* text;  // null: no file at all
  } cases[] = {
      {"no file", nullptr},
      {"empty file", ""},
      {"count 0 with tool sections", "[ToolMaterials]\nToolMaterialCount=0\n[Material01]\nName=HSS\n"
                                     "[Tool01]\nType=1\nDiam=0.5\n"},
      {"negative count", "[ToolMaterials]\nToolMaterialCount=-3\n[Tool01]\nType=1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case wrote, so that the case with a null text really finds no
    // file. Removing a file that does not exist is no error.
    fs::remove(folder / "QRZTools.INI");
    if (c.text != nullptr) Write(c.text);
    CToolLibrary fresh;
    EXPECT_FALSE(fresh.Load(Path()));
    EXPECT_EQ(fresh.m_nToolCount, 0);
    // A failed load leaves no slots at all, rather than a full set of undefined tools.
    EXPECT_TRUE(fresh.m_arrTools.empty());
    // Only this one bit is tested, so Validate may report other problems along with it.
    EXPECT_EQ(fresh.Validate() & kToolLibNoMaterial, kToolLibNoMaterial);
  }
}

TEST_F(ToolLibraryTest, AlwaysTwentyOneSlotsWhateverToolCountSays) {
  // ToolCount=5 is ignored, so [Tool20] is still read. The last valid index is 20, which leaves
  // [Tool21] without a slot.
  Write(std::string(kTwoMaterials) + "[Tools]\nToolCount=5\n[Tool20]\nType=1\n[Tool21]\nType=1\n");
  ASSERT_TRUE(library.Load(Path()));
  EXPECT_EQ(library.m_nToolCount, 21);
  EXPECT_TRUE(library.GetTool(20).IsDefined());
  EXPECT_THROW(library.GetTool(21), std::invalid_argument);
  EXPECT_THROW(library.GetTool(-1), std::invalid_argument);
  // Two materials give the indexes 0 and 1, so the count itself is already out of range.
  EXPECT_THROW(library.GetMaterial(2), std::invalid_argument);
}

TEST_F(ToolLibraryTest, ToolZeroIsTheReferenceTool) {
  // Undefined: a quarter-inch end mill of the first material.
  Write(kTwoMaterials);
  ASSERT_TRUE(library.Load(Path()));
  const CTool& made = library.GetTool(0);
  EXPECT_EQ(made.m_nType, kToolEndMill);
  EXPECT_DOUBLE_EQ(made.m_dDiam, 0.25);
  EXPECT_EQ(made.m_nTeeth, 1);
  EXPECT_EQ(made.m_strMatl, "HSS");
  EXPECT_EQ(made.m_strDesc, "None/Reference");

  // Defined: keeps its type, loses station and height.
  Write(std::string(kTwoMaterials) + "[Tool00]\nType=4\nDiam=0.5\nHeight=2\nStation=3\nDesc=x\n");
  // A second library keeps the reference to the made-up tool valid and makes sure that nothing
  // from the first load carries over.
  CToolLibrary again;
  ASSERT_TRUE(again.Load(Path()));
  const CTool& kept = again.GetTool(0);
  EXPECT_EQ(kept.m_nType, kToolDrill);
  EXPECT_DOUBLE_EQ(kept.m_dDiam, 0.5);
  // The file gave station 3, height 2 and description "x". All three are overridden on loading,
  // while type and diameter are kept.
  EXPECT_EQ(kept.m_nStation, 0);
  EXPECT_DOUBLE_EQ(kept.m_dHeight, 0);
  EXPECT_EQ(kept.m_strDesc, "None/Reference");
}

TEST_F(ToolLibraryTest, ReferenceLengthFollowsTheShortestTool) {
  Write(std::string(kTwoMaterials) + "[Tools]\nShaftHeight=3\n" +
        "[Tool01]\nType=1\nHeight=0.5\n[Tool02]\nType=1\nHeight=-1.25\n[Tool03]\nType=1\nHeight=2\n"
        "[Tool04]\nType=0\nHeight=-9\n");
  ASSERT_TRUE(library.Load(Path()));
  // The length is ShaftHeight minus the lowest height: 3 - (-1.25) = 4.25. Tool 4's -9 would have
  // made it 12.
  EXPECT_DOUBLE_EQ(library.m_dReferenceLength, 4.25);  // an undefined tool does not count

  EXPECT_TRUE(library.SetToolHeight(2, 1.0));
  // The length is worked out again at once. The heights 0.5, 1 and 2 alone would give 2.5; the
  // result of 3 shows that a height of 0 still bounds the minimum.
  EXPECT_DOUBLE_EQ(library.m_dReferenceLength, 3.0);
  // A new height does not set the flag by itself.
  EXPECT_EQ(library.m_bModified, 0);

  // Tool 0 and undefined tools keep their heights.
  EXPECT_FALSE(library.SetToolHeight(0, -5));
  EXPECT_FALSE(library.SetToolHeight(4, -5));
  // An index out of range is answered with false here, whereas GetTool throws for the same index.
  EXPECT_FALSE(library.SetToolHeight(21, -5));
  EXPECT_DOUBLE_EQ(library.GetTool(4).m_dHeight, -9);
  EXPECT_DOUBLE_EQ(library.m_dReferenceLength, 3.0);
}

TEST_F(ToolLibraryTest, MaterialsAreUniqueWithoutRegardToCase) {
  Write(std::string(kTwoMaterials) + "[Tool01]\nType=1\nMatl=Cobalt\n");
  ASSERT_TRUE(library.Load(Path()));
  EXPECT_EQ(library.Validate(), kToolLibUnknownMaterial);
  auto duplicate = std::make_unique<ToolMaterial>();
  duplicate->m_strName = "CARBIDE";
  // The name differs from "Carbide" only in case, so the material is refused. The pointer was
  // moved into the call and must not be used afterwards, whatever the result.
  EXPECT_FALSE(library.AddMaterial(std::move(duplicate)));
  auto cobalt = std::make_unique<ToolMaterial>();
  cobalt->m_strName = "Cobalt";
  EXPECT_TRUE(library.AddMaterial(std::move(cobalt)));
  EXPECT_EQ(library.GetMaterialCount(), 3);
  // Validate judges the present contents, so adding the missing material settles tool 1's unknown
  // name without another load.
  EXPECT_EQ(library.Validate(), 0);
  // The lookup returns the stored object itself, not a copy.
  EXPECT_EQ(library.FindMaterial("cobalt"), &library.GetMaterial(2));
}

TEST_F(ToolLibraryTest, SaveRewritesTheFileItFoundAndDropsUndefinedTools) {
  // Written under another spelling, with a comment and sensor data of its own.
  Write(std::string("; shop tools\n") + kTwoMaterials +
            "[Tools]\nHeightSensorPosition=1,2,3\n"
            "[Tool01]\nType=1\nDiam=0.5\nHeightSensorInfo=0,0.1,0.2,0\n"
            "[Tool02]\nType=2\nDiam=0.125\nHeightSensorInfo=0,0.3,0.4,0\n",
        "qrztools.ini");
  // The path asked for differs in case from the file on disk, so loading has to find the file by a
  // name match that ignores case, even where the file system does not.
  ASSERT_TRUE(library.Load(Path()));
  library.GetTool(2).Clear();
  // A line break in the description would split its entry in the INI file. Saving turns it into a
  // blank, as checked below.
  library.GetTool(1).Set(kToolBullMill, "Carbide", "line\nbreak", 0.75, 0, -0.25, 3, 2, 0.1, 0);
  library.m_bModified = 1;
  ASSERT_TRUE(library.Save(Path()));
  EXPECT_EQ(library.m_bModified, 0);

  // One file, its own spelling, nothing lost but the undefined tool.
  int files = 0;
  // Each regular file adds 1. Where names are case-sensitive, a save to the literal path would
  // leave a second file and a count of 2.
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
  const std::string text = vm::testing::ReadGoldenFile(folder / "qrztools.ini");
  EXPECT_NE(text.find("; shop tools"), std::string::npos);
  EXPECT_NE(text.find("HeightSensorInfo=0,0.1,0.2,0"), std::string::npos);
  EXPECT_EQ(text.find("[Tool02]"), std::string::npos);
  EXPECT_NE(text.find("ToolCount=21"), std::string::npos);
  EXPECT_NE(text.find("Desc=line break"), std::string::npos);

  // Reading back into a new library proves the values came from the file and not from memory.
  CToolLibrary reloaded;
  ASSERT_TRUE(reloaded.Load(Path()));
  const CTool& t1 = reloaded.GetTool(1);
  EXPECT_EQ(t1.m_nType, kToolBullMill);
  EXPECT_EQ(t1.m_strMatl, "Carbide");
  EXPECT_DOUBLE_EQ(t1.m_dDiam, 0.75);
  EXPECT_DOUBLE_EQ(t1.m_dHeight, -0.25);
  EXPECT_EQ(t1.m_nStation, 3);
  EXPECT_DOUBLE_EQ(t1.m_dExtra1, 0.1);
  EXPECT_FALSE(reloaded.GetTool(2).IsDefined());
  EXPECT_EQ(reloaded.GetMaterial(1).m_strName, "Carbide");
}

TEST_F(ToolLibraryTest, AFailedSaveSaysSoAndKeepsTheModifiedFlag) {
  Write(kTwoMaterials);
  ASSERT_TRUE(library.Load(Path()));
  library.m_bModified = 1;
  // Uses a regular file as if it were a folder. No such path can be created, so the save fails
  // whatever rights the test runs with.
  const std::string inside = (folder / "QRZTools.INI" / "sub" / "QRZTools.INI").string();
  EXPECT_FALSE(library.Save(inside));
  // The flag still stands after the failure, so the unsaved changes are not taken for saved ones.
  EXPECT_EQ(library.m_bModified, 1);
}

TEST_F(ToolLibraryTest, ADamagedMaterialCountIsCutToTheFile) {
  Write(std::string("[ToolMaterials]\nToolMaterialCount=2000000000\n[Material01]\nName=HSS\n"));
  ASSERT_TRUE(library.Load(Path()));
  // The exact cut is left open: one or two materials pass. What matters is that two billion
  // entries are not created and that the real one survives.
  EXPECT_LE(library.GetMaterialCount(), 2);
  EXPECT_EQ(library.GetMaterial(0).m_strName, "HSS");
}

TEST_F(ToolLibraryTest, CopyFromIsADeepCopy) {
  Write(std::string(kTwoMaterials) + "[Tools]\nShaftHeight=2\n[Tool05]\nType=3\nDiam=0.5\n");
  ASSERT_TRUE(library.Load(Path()));
  library.m_bModified = 1;
  CToolLibrary copy;
  copy.CopyFrom(library);
  EXPECT_EQ(copy.m_nToolCount, 21);
  EXPECT_EQ(copy.m_bModified, 1);
  EXPECT_DOUBLE_EQ(copy.m_dShaftHeight, 2);
  EXPECT_EQ(copy.GetTool(5).m_nType, kToolBullMill);
  // Both edits go to the copy. If it shared tools or materials with its source, the checks on the
  // library below would see them.
  copy.GetTool(5).m_dDiam = 1;
  copy.GetMaterial(0).m_strName = "Changed";
  EXPECT_DOUBLE_EQ(library.GetTool(5).m_dDiam, 0.5);
  EXPECT_EQ(library.GetMaterial(0).m_strName, "HSS");
  EXPECT_EQ(copy.IndexOfTool(&copy.GetTool(5)), 5);
  // Tools are matched by address, not by content, so the source's tool 5 is a stranger to the
  // copy. The answer 0 is also the index of the reference tool, so it does not by itself mean that
  // a tool was found.
  EXPECT_EQ(copy.IndexOfTool(&library.GetTool(5)), 0);
}

TEST(CToolText, DescriptionsAndDiametersInInchesAndMillimetres) {
  CTool tool;
  const struct {
    int type;
    bool metric;
    const char* description;
    const char* diameter;
  } cases[] = {
      {kToolUndefined, false, "Undefined Tool", "Undefined Tool"},
      {kToolEndMill, false, "End Mill\nHeight: 1.5\nDiameter: 0.5\nStation: 2\n# Teeth: 4",
       "0.5\" End Mill"},
      {kToolDrill, false, "Drilll\nHeight: 1.5\nDiameter: 0.5\nStation: 2\n# Teeth: 4",
       "0.5\" Drill"},
      {kToolBullMill, true,
       "Bull Mill\nHeight: 38.1\nDiameter: 12.7\nCorner Rad: 2.54\nStation: 2\n# Teeth: 4",
       "12.7mm Bull Mill"},
      {kToolTaperedEndMill, false,
       "Tapered End Mill\nHeight: 1.5\nDiameter: 0.5\nOuter Diam: 0.75\nStation: 2\n# Teeth: 4",
       "0.5\" Tapered End Mill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // All types get the same values, so the table shows which ones each type prints: a bull mill
    // the 0.1 as corner radius, a tapered end mill the 0.75 as outer diameter. Metric texts
    // multiply lengths by 25.4, as in 1.5 to 38.1, but leave station and teeth alone.
    tool.Set(c.type, "HSS", "", 0.5, 0, 1.5, 2, 4, 0.1, 0.75);
    EXPECT_EQ(tool.FormatDescription(c.metric), c.description);
    EXPECT_EQ(tool.FormatDiameter(c.metric), c.diameter);
  }
}

}  // namespace
}  // namespace veld
