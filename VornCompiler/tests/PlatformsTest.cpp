#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <string>

#include "CompilerFixture.h"
#include "VornCompiler/CompileEx.h"
#include "VornCompiler/DataTransform.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::testing {
namespace {

using vm::profile::RegKey;

TEST(DataTransform, CodesOutAndIn) {
  struct Case {
    int32_t code;
    uint32_t host;
    uint32_t target;
  };
  const Case cases[] = {
      {0, 0x12345678u, 0x12345678u}, {1, 0x00000001u, 0x80000000u}, {1, 0x12345678u, 0x1E6A2C48u},
      {2, 0x12345678u, 0x34127856u}, {3, 0x12345678u, 0x56781234u},
      {4, std::bit_cast<uint32_t>(-1.0f), 0xFF800000u}, {4, std::bit_cast<uint32_t>(1.5f), 0x00400000u},
  };
  for (const Case& c : cases) {
    CDataTransform t;
    ASSERT_TRUE(t.SetCodes(c.code, c.code));
    EXPECT_EQ(t.IntOut(c.host), c.target) << c.code;
    EXPECT_EQ(t.FloatOut(c.host), c.target) << c.code;
    EXPECT_EQ(t.IntIn(c.target), c.host) << c.code;
    EXPECT_EQ(t.FloatIn(c.target), c.host) << c.code;
  }
  CDataTransform t;
  ASSERT_TRUE(t.SetCodes(0, 4));
  for (float value : {1.0f, -1.0f, 0.5f, -0.75f}) {
    EXPECT_EQ(std::bit_cast<float>(t.FloatIn(t.FloatOut(std::bit_cast<uint32_t>(value)))), value);
    EXPECT_EQ(t.IntOut(std::bit_cast<uint32_t>(value)), std::bit_cast<uint32_t>(value)) << "integers stay";
  }
  EXPECT_FALSE(t.SetCodes(5, 0));
  EXPECT_FALSE(t.SetCodes(0, -1));
  EXPECT_EQ(t.IntegerCode(), 0);
  EXPECT_EQ(t.FloatCode(), 4);
}

int32_t Tasks(CCompiler& c) {
  int32_t value = 0;
  c.AccessOption(kOptionRead | opt::MaxTasks, &value);
  return value;
}

// Platforms without a key take the table's float code and task limit; the other numbers are
// refused and leave both as they were, while the other options return to their defaults.
TEST_F(CompilerTest, PlatformTableWithoutAKey) {
  struct Case {
    int32_t platform;
    bool supported;
    int32_t floatCode;
    int32_t tasks;
  };
  const Case cases[] = {
      {2, true, 4, 65535},  {23, true, 4, 65535}, {7, true, 0, 65535},  {12, true, 0, 65535},
      {14, true, 3, 65535}, {15, true, 3, 1},     {25, true, 3, 1},     {16, true, 3, 0},
      {11, false, 3, 1},    {18, false, 3, 1},    {24, false, 3, 1},    {1, false, 3, 1},
      {26, false, 3, 1},    {-4, false, 3, 1},
  };
  CCompiler c;
  for (const Case& k : cases) {
    // Start every refused case from platform 15's values, so "unchanged" is visible.
    if (!k.supported) c.SetPlatform(15);
    Write(c, opt::TransformTelegram, 1);
    Write(c, opt::OptimisationLevel, 4);
    EXPECT_EQ(c.SetPlatform(k.platform), k.supported) << k.platform;
    EXPECT_EQ(c.Platform(), k.platform);
    EXPECT_EQ(c.DataTransform().FloatCode(), k.floatCode) << k.platform;
    EXPECT_EQ(c.DataTransform().IntegerCode(), 0);
    EXPECT_EQ(Tasks(c), k.tasks) << k.platform;
    EXPECT_EQ(c.Option(opt::TransformTelegram), k.supported ? 0 : 1) << k.platform;
    EXPECT_EQ(c.Option(opt::OptimisationLevel), 2) << k.platform;
  }
  EXPECT_FALSE(RegKey::Exists(vm::profile::Hive::CurrentUser, "Software\\Zelvane\\Compiler")) << "nothing written";
}

TEST_F(CompilerTest, PlatformSixteenCompilesToTheSingleNoVornError) {
  CCompiler c;
  EXPECT_TRUE(c.SetPlatform(16));
  EXPECT_EQ(c.DataTransform().FloatCode(), 3);
  EXPECT_EQ(Tasks(c), 0);
  for (bool generate : {true, false}) {
    CompileEx(c, generate, "Print 1\n", "", 0);
    ASSERT_EQ(c.Diagnostics().Count(), 1);
    EXPECT_EQ(c.Diagnostics().At(0).Code(), 2333);
    EXPECT_EQ(c.Diagnostics().At(0).Text(), "This platform does not support Vorn");
    EXPECT_TRUE(c.Diagnostics().At(0).IsError());
  }
  // A key that allows tasks lets compilations through.
  WriteKey(16, {{"Maximum number of tasks", 8}});
  EXPECT_TRUE(c.SetPlatform(16));
  EXPECT_EQ(Tasks(c), 8);
  CompileEx(c, true, "Print 1\n", "", 0);
  EXPECT_FALSE(c.Diagnostics().HasError());
}

// A refused platform is stored anyway; every compilation for it gives the single 2333 and writes
// no file, whatever the previous platform left.
TEST_F(CompilerTest, ARefusedPlatformCompilesNothing) {
  CCompiler c;
  EXPECT_FALSE(c.SetPlatform(11));
  EXPECT_EQ(Tasks(c), 65535);
  const std::filesystem::path out = vm::testing::MakeTempFolder("refused") / "program.bin";
  EXPECT_TRUE(CompileEx(c, true, "", out.string(), kAppendSource));
  ASSERT_EQ(c.Diagnostics().Count(), 1);
  EXPECT_EQ(c.Diagnostics().At(0).Code(), 2333);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(c.SetPlatform(12));
  CompileEx(c, true, "", "", 0);
  EXPECT_EQ(c.Diagnostics().Count(), 0);
}

// A key holding only the value the editor settings page writes: the platform's options missing
// from it take the platform's defaults (and are written), so platform 12 still compiles.
TEST_F(CompilerTest, APartialKeyTakesThePlatformsDefaults) {
  RegKey key = WriteKey(12, {{"Convert VML functions to uppercase", 1}});
  CCompiler c(12);
  EXPECT_EQ(Tasks(c), 65535);
  EXPECT_EQ(c.DataTransform().FloatCode(), 0);
  CompileEx(c, true, "Print 1\n", "", 0);
  EXPECT_FALSE(c.Diagnostics().HasError());
  EXPECT_EQ(key.GetDword("Maximum number of tasks"), 65535u);
  EXPECT_EQ(key.GetDword("Data transformation codes"), 0u);

  // Platform 2's float code 4 is written as (4 << 16); a key written whole keeps its own values.
  RegKey two = WriteKey(2, {{"Convert VML functions to uppercase", 1}});
  EXPECT_TRUE(c.SetPlatform(2));
  EXPECT_EQ(two.GetDword("Data transformation codes"), 4u << 16);
  EXPECT_EQ(c.DataTransform().FloatCode(), 4);
  RegKey whole = WriteKey(3, {{"Maximum number of tasks", 0}, {"Data transformation codes", 2}, {"Transform API telegram data", 1}});
  EXPECT_TRUE(c.SetPlatform(3));
  EXPECT_EQ(Tasks(c), 0);
  EXPECT_EQ(c.DataTransform().IntegerCode(), 2);
  EXPECT_EQ(c.DataTransform().FloatCode(), 0);
  EXPECT_EQ(c.Option(opt::TransformTelegram), 1);
}

}  // namespace
}  // namespace vm::compiler::testing
