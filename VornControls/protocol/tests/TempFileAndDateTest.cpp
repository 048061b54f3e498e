/*
 * Checks, on real files in a fresh temporary folder, that a CTempFileHolder deletes the file it
 * names when it goes out of scope, unless SetKeep(true) was called on it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
    // The inner scope has closed, so the destructors have already run.
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace vm::vorn
