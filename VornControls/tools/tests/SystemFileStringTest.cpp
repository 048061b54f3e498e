/*
 * Checks how CZLVSystemFileString splits a firmware file name into product name, build, variant
 * and service pack, joins such a release into text again and compares two names. Parse also
 * changes the object: on success its string is reduced to the bare name without folder and ending,
 * and on failure it stays as it was.
 */
#include <gtest/gtest.h>

#include "VornControls/tools/SystemFileString.h"

namespace vm::vorn {
namespace {

TEST(SystemFileString, NamesParseIntoReleases) {
    // Both kinds of slash end a folder, and the name is cut at its first dot, so "v1.2.msx" leaves
    // "v1". The variant "Beta " keeps its blank, which puts two blanks before SP2 in the formatted
    // text. Without a number after "Build" the build is 0 and the word becomes the variant. A word
    // starting with "sp" in either case is taken as a service pack, so "Special" yields pack 0 and
    // no variant.
    const struct {
        const char* text;
        bool ok;
        const char* normalized;
        const char* name;
        int32_t build;
        const char* variant;
        int32_t servicePack;
        const char* formatted;
    } cases[] = {
        {"D:\\Firmware\\Drive Build 1234 Beta SP2.msx", true, "Drive Build 1234 Beta SP2", "Drive", 1234, "Beta ", 2,
         "Drive Build 1234 Beta  SP2"},
        {"/opt/fw/Tavrix PCI Build 77.msx", true, "Tavrix PCI Build 77", "Tavrix PCI", 77, "", 0, "Tavrix PCI Build 77"},
        {"a/b\\Drive/X Build 5 v1.2.msx", true, "X Build 5 v1", "X", 5, "v1", 0, "X Build 5 v1"},
        {"Drive Build Final", true, "Drive Build Final", "Drive", 0, "Final", 0, "Drive Build 0 Final"},
        {"Drive Build 9 sp", true, "Drive Build 9 sp", "Drive", 9, "", 0, "Drive Build 9"},
        {"Drive Build 9 Special", true, "Drive Build 9 Special", "Drive", 9, "", 0, "Drive Build 9"},
        {"Drive build 5.msx", false, "Drive build 5.msx", "", 0, "", 0, ""},  // "Build" is needed in this case
        {"", false, "", "", 0, "", 0, ""},
    };
    for (const auto& c : cases) {
        CZLVSystemFileString name(c.text);
        SystemFileRelease release;
        ASSERT_EQ(c.ok, name.Parse(release)) << c.text;
        EXPECT_EQ(c.normalized, name.GetString()) << c.text;
        // A name that does not parse has no release to compare, so only its unchanged string is
        // checked.
        if (!c.ok) continue;
        EXPECT_EQ(c.name, release.name) << c.text;
        EXPECT_EQ(c.build, release.build) << c.text;
        EXPECT_EQ(c.variant, release.variant) << c.text;
        EXPECT_EQ(c.servicePack, release.servicePack) << c.text;
        EXPECT_EQ(c.formatted, CZLVSystemFileString::FormatRelease(release)) << c.text;
    }
    SystemFileRelease plain{"Drive", 1, "", 0};
    EXPECT_EQ("None", CZLVSystemFileString::VariantOrNone(plain));
    plain.variant = "Beta";
    EXPECT_EQ("Beta", CZLVSystemFileString::VariantOrNone(plain));
}

TEST(SystemFileString, ReleasesCompareByProductAndVariant) {
    // The build numbers and the letter case differ, but neither counts in the comparison.
    EXPECT_TRUE(CZLVSystemFileString("Drive Build 12").SameRelease("DRIVE Build 13"));
    // Folder, ending and service pack are ignored as well; the variant has to match apart from
    // case.
    EXPECT_TRUE(CZLVSystemFileString("Drive Build 12 Beta SP1").SameRelease("c:\\x\\drive Build 14 BETA SP3.msx"));
    EXPECT_FALSE(CZLVSystemFileString("Drive Build 12 Beta").SameRelease("Drive Build 12"));
    // Even identical texts do not match when they cannot be parsed.
    EXPECT_FALSE(CZLVSystemFileString("Drive build 12").SameRelease("Drive build 12"));  // neither parses
}

}  // namespace
}  // namespace vm::vorn
