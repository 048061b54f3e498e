#include <gtest/gtest.h>

#include "common/host/PackedDate.h"

namespace vm::host {
namespace {

TEST(PackedDateTest, UnpacksEveryField) {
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
    DATE untouched = -1;
    EXPECT_FALSE(PackedDateToDate(PackedDateParts{2005, 2, 30, 0, 0, 0}, &untouched));
    EXPECT_EQ(untouched, -1);
}

}  // namespace
}  // namespace vm::host
