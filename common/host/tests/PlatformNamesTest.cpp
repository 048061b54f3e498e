/*
 * Pins the tables that link platform codes, their names, their families and CAN node types. The
 * lookups fail in different ways: a code without a name or family gives null, an unmatched text
 * gives -1, and an unnamed node type gives an empty string. The tables do not cover the same
 * codes, so a change to one does not carry over to another.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/host/PlatformNames.h"

namespace vm::host {
namespace {

// Makes null printable and distinct from "", and lets the tests compare characters instead of
// pointers.
std::string Text(const char* p) { return p ? p : "<null>"; }

TEST(PlatformNamesTest, NamesOfCodes) {
    EXPECT_EQ(Text(GetPlatformName(0)), "Hadrune");
    EXPECT_EQ(Text(GetPlatformName(9)), "Tavrix PCI");
    EXPECT_EQ(Text(GetPlatformName(36)), "Tavrix ESB-2");
    for (int32_t code : {5, 11, 33, 34, 37, -1, 1000}) EXPECT_EQ(GetPlatformName(code), nullptr) << code;
}

TEST(PlatformNamesTest, PlatformFromName) {
    // A name matches when it is the whole text or a blank follows it, in any letter case. "Tavrix
    // BX II 5.6" meets this for both code 2 and code 17, and the longer name decides for 17.
    const struct {
        const char* text;
        int32_t code;
    } cases[] = {
        {"tavrix pci", 9},
        {"Tavrix PCI 5.6", 9},
        {"Tavrix PCI-2 5.6", 29},
        {"Pendrel e100B7", 27},
        {"Tavrix e100B1", 31},
        {"Dunmora e100B2", 32},
        {"Tavrix ESB", 23},
        {"", -1},
        {"K7 Servo Build 12345", 30},
        {"k7 drive", 30},          // whole name, case ignored
        {"TAVRIX BX II", 17},
        {"Tavrix PC2", 4},
        {"Tavrix PCI5", -1},        // a name needs a blank after it
        {"Tavrix BXB 1", -1},       // 'B' only after the e100 platforms
        {"Unknown box", -1},
        // The longest name wins over a shorter name that begins it.
        {"Tavrix BX II 5.6", 17},
        {"VornDrive II 2.0", 14},
        {"Dunmora e100 with Vorn 1.2", 35},
        {"Tavrix BX 5.6", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(GetPlatformFromName(c.text), c.code) << c.text;
    EXPECT_EQ(GetPlatformFromName(nullptr), -1);
}

TEST(PlatformNamesTest, FamilyNames) {
    EXPECT_EQ(Text(GetPlatformFamilyName(12)), "Tavrix e100");
    EXPECT_EQ(Text(GetPlatformFamilyName(25)), "Roskelt");
    EXPECT_EQ(Text(GetPlatformFamilyName(14)), "Roskelt");
    EXPECT_EQ(Text(GetPlatformFamilyName(2)), "Tavrix");
    EXPECT_EQ(Text(GetPlatformFamilyName(5)), "Tavrix");
    EXPECT_EQ(Text(GetPlatformFamilyName(34)), "JQD");
    // Code 0 has a platform name but no family, while 5 and 34 above have a family but no name.
    for (int32_t code : {0, 1, 7, 11, 22, 28, 37, -3}) EXPECT_EQ(GetPlatformFamilyName(code), nullptr) << code;
    EXPECT_TRUE(IsRoskeltPlatform(16));
    EXPECT_FALSE(IsRoskeltPlatform(17));
}

TEST(PlatformNamesTest, CanNodeTypes) {
    // Negative types count as remote IO too; the range ends at 15.
    EXPECT_EQ(Text(GetCANNodeTypeName(-5)), "Remote IO (DS401)");
    EXPECT_EQ(Text(GetCANNodeTypeName(15)), "Remote IO (DS401)");
    EXPECT_EQ(Text(GetCANNodeTypeName(16)), "");
    EXPECT_EQ(Text(GetCANNodeTypeName(300)), "");
    EXPECT_EQ(Text(GetCANNodeTypeName(37)), "Pendrel e100");
    EXPECT_EQ(Text(GetCANNodeTypeName(38)), "Tavrix e100");
    EXPECT_EQ(Text(GetCANNodeTypeName(39)), "Dunmora e100");
    EXPECT_EQ(Text(GetCANNodeTypeName(40)), "Remote Encoder (DS406)");
    EXPECT_EQ(Text(GetCANNodeTypeName(41)), "HMI Panel");
    EXPECT_EQ(Text(GetCANNodeTypeName(42)), "Remote Drive (DS402)");
    EXPECT_EQ(Text(GetCANNodeTypeName(255)), "Custom Node");
    EXPECT_EQ(GetPlatformFromCANNodeType(37), 27);
    EXPECT_EQ(GetPlatformFromCANNodeType(38), 31);
    EXPECT_EQ(GetPlatformFromCANNodeType(39), 32);
    // A node type without a platform gives 0, not -1, and 0 is also a named platform code.
    EXPECT_EQ(GetPlatformFromCANNodeType(40), 0);
}

}  // namespace
}  // namespace vm::host
