#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "VornControls/protocol/PackedDate.h"
#include "VornControls/protocol/TempFileHolder.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn {
namespace {

TEST(TempFileHolderTest, DeletesItsFileUnlessKept) {
    const auto folder = vm::testing::MakeTempFolder("tmpfile");
    const auto gone = folder / "gone.tmp";
    const auto kept = folder / "kept.tmp";
    std::ofstream(gone) << "x";
    std::ofstream(kept) << "x";
    {
        CTempFileHolder a(gone.string());
        CTempFileHolder b(kept.string());
        b.SetKeep(true);
        CTempFileHolder missing((folder / "never-created").string());  // failed deletion is ignored
    }
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(kept));
}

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

}  // namespace
}  // namespace vm::vorn
