// The members that forward to the K7 sequencer's parameter operations, on a USB link to a scripted
// drive: counts, drive parameters, the parameter CSV, the definition-table upload and the value-table
// download.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DispatchValues.h"
#include "K7DriveControlTest.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/tools/APIDefinitionTable.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;
using vm::com::Variant;

// Calls on the control are checked against a scripted drive: counts and float parameters first,
// then a round trip through files. In the round trip the drive's descriptors become a definition
// table, one value is added to it and saved, and that file is downloaded into a value table. The
// steps build on each other, since the download needs the file made from the uploaded definitions.
class K7ParameterMembersTest : public K7DriveControlTest {
protected:
    // The test framework builds a new fixture object for each test, so the folder is made anew for
    // each test too.
    fs::path folder = vm::testing::MakeTempFolder("k7members");
};

TEST_F(K7ParameterMembersTest, CountsAndDriveParametersComeFromTheDrive) {
    Variant count;
    ASSERT_EQ(S_OK, Get("NumberOf", {Variant(SHORT{2})}, &count));
    EXPECT_EQ(VT_I2, count.vt);
    // No count was scripted for item 2, and the member still succeeds with 8 instead of raising an
    // error.
    EXPECT_EQ(8, count.iVal) << "a drive that does not know the item";

    // The tenth word separates the two parameters: 11 has a 2 there and is read as a float, while
    // 10 has no such word and is refused with 1158.
    Drive().descriptors = {{10, 0, 0, 3, 2}, {11, 0, 0, 3, 0, 0, 0, 0, 0, 2}};
    Drive().SetParameter(10, 77);
    Drive().SetParameter(11, static_cast<int32_t>(FloatBits(1.25f)));
    Variant real;
    ASSERT_EQ(S_OK, Get("DriveParameterFloat", {Variant(SHORT{0}), Variant(SHORT{11})}, &real));
    EXPECT_EQ(VT_R4, real.vt);
    EXPECT_EQ(1.25f, real.fltVal);
    Variant refused;
    EXPECT_EQ(Raised(1158), Get("DriveParameterFloat", {Variant(SHORT{0}), Variant(SHORT{10})}, &refused));
    // Parameter 12 has no descriptor, yet the write is accepted and the float's bits arrive
    // unconverted.
    ASSERT_EQ(S_OK, Put("DriveParameterFloat", {Variant(SHORT{0}), Variant(SHORT{12})}, Variant(2.5f)));
    EXPECT_EQ(static_cast<int32_t>(FloatBits(2.5f)), Drive().Parameter(12));
}

TEST_F(K7ParameterMembersTest, TheDriveDescribesItselfAsADefinitionTableAndTakesAValueTable) {
    // The drive offers two descriptors, and the count scripted for item 30 is the same 2. The
    // float words in the second are 0, 100 and 50.
    Drive().descriptors = {{0}, {2409, 0, 0x000B, 4, 0, 0, FloatBits(0), FloatBits(100), FloatBits(50), 1}};
    Drive().numbersOf[{30, 0}] = 2;
    Drive().texts[{2, 2409}] = "Speed limit.~The highest speed";
    Drive().texts[{7, 2409}] = "SPEED LOOP";
    Drive().SetParameter(2409, static_cast<int32_t>(FloatBits(12.5f)));
    const fs::path definitions = folder / "drive.ptxml";
    ASSERT_EQ(S_OK, Call("DoAPIDefinitionTableUpload", {Variant(definitions.string())}));
    {
        CAPIDefinitionTable table;
        ASSERT_TRUE(table.LoadFromXML(definitions.string(), false));
        EXPECT_TRUE(table.HasDefinition(2409));
    }

    // A value for the definition, downloaded into the table after the active one (P52 = 1).
    {
        CAPIDefinitionTable table;
        ASSERT_TRUE(table.LoadFromXML(definitions.string(), false));
        // The lock is handed to the lookup and lives to the end of the block, so it is still held
        // while the definition is changed and the table saved. Being declared after the table, it
        // is destroyed before it.
        host::CTakeMutex lock(nullptr, false);
        CAPIDefinition* speed = table.LookupDefinition(2409, lock);
        ASSERT_NE(nullptr, speed);
        // The instances are sized before a value is set. The empty index list addresses the single
        // value of a definition without dimensions.
        speed->ResizeInstances();
        speed->SetInstanceValue({}, Variant(12.5f));
        ASSERT_TRUE(table.SaveToXML((folder / "values.ptxml").string(), true, FamilyIndexSet(), FamilyIndexSet()));
    }
    Drive().SetParameter(52, 1);
    ASSERT_EQ(S_OK, Call("DoAPIValueTableDownload", {Variant(SHORT{0}), Variant((folder / "values.ptxml").string())}));
    // Table 1 is active, so the entry must land in table 2, as the parameter number and the bits
    // of 12.5, which are 0x41480000.
    EXPECT_EQ((std::vector<std::pair<uint16_t, uint32_t>>{{2409, FloatBits(12.5f)}}), Drive().tables[2].entries);

    const fs::path csv = folder / "drive.csv";
    ASSERT_EQ(S_OK, Call("DoAPIValueTableUploadCSV", {Variant(SHORT{0}), Variant(csv.string())}));
    std::ifstream in(csv);
    std::string line;
    // The rest of a matching line is not compared: rfind from position 0 tests just the prefix.
    // The group "SPEED LOOP" appears there as "Speed Loop", the name ends before ".~", and 12.5
    // comes from parameter 2409.
    bool found = false;
    while (std::getline(in, line)) found = found || line.rfind("Unknown,Speed Loop,2409,\"Speed limit\",12.5,", 0) == 0;
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vm::vorn::testing
