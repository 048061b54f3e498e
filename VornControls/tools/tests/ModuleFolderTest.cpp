/*
 * Checks that GetModuleFolder names the running module's folder and that CreateFolderPath builds
 * nested folders, accepts existing ones and refuses paths blocked by a file.
 */
#include "VornControls/tools/ModuleFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

TEST(ModuleFolder, IsTheFolderOfTheModuleWithATrailingSeparator) {
    // The tools are linked into this test program, so the program is the module.
    const std::string folder = GetModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ('/', folder.back());
    // This compares the folders themselves and not their spelling, so the trailing separator does
    // no harm.
    EXPECT_TRUE(std::filesystem::equivalent(folder, sys::ExecutablePath().parent_path()));
}

TEST(ModuleFolder, CreateFolderPathMakesEveryMissingLevel) {
    const auto root = vm::testing::MakeTempFolder("folders");
    // The trailing separator must not count as a further, nameless level.
    const std::string deep = (root / "a" / "b" / "c").string() + "/";
    EXPECT_TRUE(CreateFolderPath(deep));
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b" / "c"));
    EXPECT_TRUE(CreateFolderPath(deep));  // existing already

    std::ofstream(root / "file") << "x";
    // An existing name is not enough: a plain file at the path, or above it, must give false.
    EXPECT_FALSE(CreateFolderPath((root / "file").string()));
    EXPECT_FALSE(CreateFolderPath((root / "file" / "below").string()));
    EXPECT_FALSE(CreateFolderPath(""));
}

}  // namespace
}  // namespace vm::vorn::testing
