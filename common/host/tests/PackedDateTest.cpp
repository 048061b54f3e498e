/*
 * Checks the conversion between a 32-bit word and its date and time parts in both directions, and
 * from the parts to a DATE. Unpacking takes whatever the bits say, so validity is a separate
 * question put to IsValidPackedDate. PackDate and PackedDateToDate refuse by returning false.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/host/PackedDate.h"

namespace vm::host {
namespace {

TEST(PackedDateTest, UnpacksEveryField) {
    // From the top bit down: year minus 2000 in 6 bits, month 4, day 5, hour 5, minute 6, second
    // 6. Here these are 9, 7, 15, 13, 45 and 30.
    const PackedDateParts p = UnpackDate(0x25DEDB5Eu);
    EXPECT_EQ(p.year, 2009);
    EXPECT_EQ(p.month, 7);
    EXPECT_EQ(p.day, 15);
    EXPECT_EQ(p.hour, 13);
    EXPECT_EQ(p.minute, 45);
    EXPECT_EQ(p.second, 30);
    EXPECT_TRUE(IsValidPackedDate(p));

    const PackedDateParts last = UnpackDate(0xFFFFFFFFu);
    EXPECT_EQ(last.year, 2063);
    EXPECT_FALSE(IsValidPackedDate(last));  // month 15
    EXPECT_FALSE(IsValidPackedDate(UnpackDate(0)));
    EXPECT_FALSE(IsValidPackedDate(PackedDateParts{2001, 2, 29, 0, 0, 0}));
    EXPECT_TRUE(IsValidPackedDate(PackedDateParts{2004, 2, 29, 23, 59, 59}));
}

TEST(PackedDateTest, OnlyRealCalendarDatesBecomeDates) {
    DATE date = -1;
    EXPECT_TRUE(PackedDateToDate(PackedDateParts{2005, 3, 14, 15, 9, 26}, &date));
    EXPECT_GT(date, 0);
    // The -1 must survive the refusal: a failed conversion leaves the caller's value alone.
    DATE untouched = -1;
    EXPECT_FALSE(PackedDateToDate(PackedDateParts{2005, 2, 30, 0, 0, 0}, &untouched));
    EXPECT_EQ(untouched, -1);
}

TEST(PackedDateTest, PacksOnlyWhatItsFieldsHold) {
    struct Case {
        PackedDateParts parts;
        bool packs;
        uint32_t word;
    };
    // Month 13, hour 24 and minute 60 would fit their bits, yet they are refused as well.
    const Case cases[] = {
        {{2009, 7, 15, 13, 45, 30}, true, 0x25DEDB5Eu},
        {{2005, 3, 1, 8, 30, 15}, true, 0x14C2878Fu},
        {{2063, 12, 31, 23, 59, 59}, true, 0xFF3F7EFBu},
        {{2000, 1, 1, 0, 0, 0}, true, 0x00420000u},
        // Years the six bits cannot hold are refused, not wrapped onto another year.
        {{1999, 12, 31, 0, 0, 0}, false, 0},
        {{2064, 1, 1, 0, 0, 0}, false, 0},
        {{2010, 0, 1, 0, 0, 0}, false, 0},
        {{2010, 13, 1, 0, 0, 0}, false, 0},
        {{2010, 1, 0, 0, 0, 0}, false, 0},
        {{2010, 1, 32, 0, 0, 0}, false, 0},
        {{2010, 1, 1, 24, 0, 0}, false, 0},
        {{2010, 1, 1, 0, 60, 0}, false, 0},
        {{2010, 1, 1, 0, 0, 60}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts.year * 10000 + c.parts.month * 100 + c.parts.day);
        uint32_t word = 0xDEADu;
        EXPECT_EQ(c.packs, PackDate(c.parts, &word));
        if (!c.packs) continue;
        EXPECT_EQ(c.word, word);
        const PackedDateParts back = UnpackDate(word);
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ((std::vector<int>{c.parts.year, c.parts.month, c.parts.day, c.parts.hour, c.parts.minute, c.parts.second}),
                  (std::vector<int>{back.year, back.month, back.day, back.hour, back.minute, back.second}));
    }
}

}  // namespace
}  // namespace vm::host
