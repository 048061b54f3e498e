/*
 * Checks compiler options from the range and prime helpers up to the selector, the option list and
 * the platform key. Most tests write through AccessOption and read back, because a write may be
 * refused, rounded or change other options. Values persist in the compiler object, so later steps
 * of a test depend on earlier ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CompilerFixture.h"
#include "VornCompiler/Options.h"

namespace vm::compiler::testing {
namespace {

using vm::profile::Hive;
using vm::profile::RegKey;

TEST(OptionTable, RangesAndThePrimeSearch) {
  struct Range {
    const char* range;
    int32_t value;
    bool accepted;
  };
  // A range is a comma-separated list of single values and low-high spans. "0,2-2147483647" takes
  // 0 and everything from 2, so 1 falls in the gap; an empty range accepts even -7.
  for (const Range& r : {Range{"0,5000,5400,5500,6000", 5400, true}, Range{"0,5000,5400,5500,6000", 5401, false},
                         Range{"0,5000,5400,5500,6000", 0, true}, Range{"0,2-2147483647", 1, false},
                         Range{"0,2-2147483647", 2147483647, true}, Range{"1-2147483647", 0, false},
                         Range{"0-4", -1, false}, Range{"", -7, true}}) {
    EXPECT_EQ(OptionValueInRange(r.range, r.value), r.accepted) << r.range << " " << r.value;
  }
  EXPECT_EQ(NextPrimeAfter(1), 3);  // never 2
  EXPECT_EQ(NextPrimeAfter(4), 5);
  // The result is strictly greater than the argument, so a prime does not answer itself.
  EXPECT_EQ(NextPrimeAfter(13), 17);
  // 2147483647 is prime and the largest int32_t, so the search has to reach it without stepping
  // past the type's range.
  EXPECT_EQ(NextPrimeAfter(2147483646), 2147483647);
}

// Every write through the selector: the result, and what reads back from the persistent set.
TEST_F(CompilerTest, AccessOptionResultsAndStoredValues) {
  CCompiler c;
  struct Case {
    int32_t id;
    int32_t written;
    int32_t result;
    int32_t readBack;
  };
  // The rows run in order on one compiler, so a refused write (result 1) reads back what an
  // earlier row left: the initial size 1 still reads 7, stored when 6 was rounded up to a prime.
  // An accepted write can also read back changed, as a maximum size of 10 gives 7 and 0 gives -1.
  // The transformation codes pack two 16-bit halves, and a value with either half zero is refused.
  const Case cases[] = {
      {opt::OptimisationLevel, 4, 0, 4},    {opt::OptimisationLevel, 5, 1, 4},  // refused: nothing stored
      {opt::HashInitialSize, 2, 0, 3},      {opt::HashInitialSize, 6, 0, 7},    {opt::HashInitialSize, 1, 1, 7},
      {opt::HashMaximumSize, 10, 0, 7},     {opt::HashMaximumSize, 0, 0, -1},   {opt::HashMaximumSize, 13, 0, 13},
      {opt::HashMaximumSize, 1, 1, 13},     {opt::MaxErrors, 0, 1, 100},        {opt::MaxErrors, 3, 0, 3},
      {opt::CompatibilityMode, 5401, 1, 5000},
      {opt::Abbreviations, 1, 0, 1},        {opt::Abbreviations, 0, 0, 0},      {opt::Abbreviations, 2, 1, 0},
      {opt::DataTransformationCodes, (4 << 16) | 3, 0, (4 << 16) | 3},
      {opt::DataTransformationCodes, 5, 1, (4 << 16) | 3},
      {opt::DataTransformationCodes, 5 << 16, 1, (4 << 16) | 3},
      {opt::MaxTasks, 65536, 1, 65535},     {opt::MaxTasks, 0, 0, 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Write(c, k.id, k.written), k.result) << "id " << k.id << " = " << k.written;
    EXPECT_EQ(Read(c, k.id), k.readBack) << "id " << k.id << " = " << k.written;
  }
  // Numbers that name no option answer -2 for reading and writing alike, which keeps them apart
  // from a value out of range, answered with 1.
  for (int32_t notAnOption : {24, 40, 53, 59, 60, 62, 63, 1000}) {
    int32_t value = 0;
    EXPECT_EQ(c.AccessOption(static_cast<uint32_t>(notAnOption), &value), -2) << notAnOption;
    EXPECT_EQ(c.AccessOption(kOptionRead | static_cast<uint32_t>(notAnOption), &value), -2) << notAnOption;
  }
  int32_t value = 1;
  EXPECT_EQ(c.AccessOption(opt::InitialiseStatically, &value), -1);
  // A null value pointer gives 2 in both directions, except for the reload request below, which
  // needs no value and succeeds.
  EXPECT_EQ(c.AccessOption(opt::OptimisationLevel, nullptr), 2);
  EXPECT_EQ(c.AccessOption(kOptionRead | opt::OptimisationLevel, nullptr), 2);
  EXPECT_EQ(c.AccessOption(opt::ReloadPlatformOptions, nullptr), 0);
}

// Reading "Maximum number of errors" answers the diagnostic list's limit, which a write sets.
TEST_F(CompilerTest, MaximumNumberOfErrorsIsTheListsLimit) {
  CCompiler c;
  EXPECT_EQ(Write(c, opt::MaxErrors, 7), 0);
  EXPECT_EQ(c.Diagnostics().ErrorLimit(), 7);
  // Set on the list directly, bypassing the selector; a limit stored separately with the options
  // would still read 7.
  c.Diagnostics().SetErrorLimit(12);
  EXPECT_EQ(Read(c, opt::MaxErrors), 12);
}

TEST_F(CompilerTest, CompatibilityModeAppliesItsPresetsToTheSameSet) {
  CCompiler c;
  // Both options start at 1, a value that mode 5000 changes, so the reads below show the presets
  // at work: 1 becomes 0 for the format strings and 2 for the error registers.
  ASSERT_EQ(Write(c, opt::CFormatStrings, 1), 0);
  ASSERT_EQ(Write(c, opt::ErrorRegisters, 1), 0);
  ASSERT_EQ(Write(c, opt::CompatibilityMode, 5000), 0);
  EXPECT_EQ(Read(c, opt::CFormatStrings), 0);
  EXPECT_EQ(Read(c, opt::ErrorRegisters), 2);

  ASSERT_EQ(Write(c, opt::CompatibilityMode, 6000), 0);
  EXPECT_EQ(Read(c, opt::CFormatStrings), 1);
  EXPECT_EQ(Read(c, opt::LegacyKeywords), 0);
  EXPECT_EQ(Read(c, opt::ModuleNesting), 1);

  // Mode 0 presets nothing; a mode written to the copy leaves the persistent set alone.
  ASSERT_EQ(Write(c, opt::ErrorRegisters, 0), 0);
  ASSERT_EQ(Write(c, opt::CompatibilityMode, 0), 0);
  EXPECT_EQ(Read(c, opt::ErrorRegisters), 0);
  // The same preset lands in the copy only: the error registers read 2 there, while the persistent
  // set keeps the 0 written before.
  ASSERT_EQ(Write(c, opt::CompatibilityMode, 5000, true), 0);
  EXPECT_EQ(Read(c, opt::ErrorRegisters, true), 2);
  EXPECT_EQ(Read(c, opt::ErrorRegisters), 0);
}

// Bit 31 addresses the per-compilation copy of the options stored "copy"; engine-wide options have
// one value whatever the bit says.
TEST_F(CompilerTest, CopyAndPersistentSets) {
  CCompiler c;
  ASSERT_EQ(Write(c, opt::ArrayBase, 0, true), 0);
  EXPECT_EQ(Read(c, opt::ArrayBase, true), 0);
  EXPECT_EQ(Read(c, opt::ArrayBase), 1);
  EXPECT_EQ(c.Option(opt::ArrayBase), 0) << "the phases read the copy";
  // Written with the copy bit but read back without it: an engine-wide option must give 8 by
  // either route.
  ASSERT_EQ(Write(c, opt::IndentationDepth, 8, true), 0);
  EXPECT_EQ(Read(c, opt::IndentationDepth), 8);
  EXPECT_EQ(c.Option(opt::IndentationDepth), 8);
}

TEST_F(CompilerTest, OptionListHoldsFiftyRecords) {
  CCompiler c;
  const std::string list = c.GetOptionList();
  // Each record ends with a colon, so counting colons counts records.
  EXPECT_EQ(std::count(list.begin(), list.end(), ':'), 50);
  EXPECT_NE(list.find("Optimisation level;Int;0-4;2;2;Code generation:"), std::string::npos) << list;
  EXPECT_NE(list.find("Compatibility mode;Int;0,5000,5400,5500,6000;5000;5000;Compatibility:"), std::string::npos);
  // Options can be left out of the list and still be reachable through the selector, as the
  // maximum number of tasks is.
  EXPECT_EQ(list.find("Maximum number of tasks"), std::string::npos);
  EXPECT_EQ(list.find("Inline assembler"), std::string::npos);
  // The value column follows the persistent set.
  Write(c, opt::OptimisationLevel, 0);
  // Only the fifth field moves from 2 to 0; the fourth, the default, stays 2.
  EXPECT_NE(c.GetOptionList().find("Optimisation level;Int;0-4;2;0;Code generation:"), std::string::npos);
}

// Loading a key: the mode comes last and wins over the values it presets; a stored value out of
// range leaves the option as it was; missing values are written with their defaults; values of
// earlier versions are deleted.
TEST_F(CompilerTest, PlatformKeyLoadsInTableOrderBackwards) {
  // The key has to be filled before the compiler is constructed with the same number, 12, because
  // construction loads it.
  RegKey key = WriteKey(12, {{"Allow C format strings", 1},
                             {"Compatibility mode", 5000},
                             {"Optimisation level", 9},
                             {"Array base", 0},
                             {"Maximum number of tasks", 65535},
                             {"C formatting", 1},
                             {"Vorn v4 keywords", 1}});
  CCompiler c(12);
  EXPECT_EQ(Read(c, opt::CFormatStrings), 0);
  // The stored 9 lies outside 0-4, so the level stays at its default of 2.
  EXPECT_EQ(Read(c, opt::OptimisationLevel), 2);
  EXPECT_EQ(Read(c, opt::ArrayBase), 0);
  EXPECT_EQ(key.GetDword("Optimisation level"), 9u) << "a value out of range is ignored, not rewritten";
  // This value and the next were not stored above; loading added them.
  EXPECT_EQ(key.GetDword("Hash table initial size"), 5u);
  EXPECT_EQ(key.GetDword("Show compilation statistics"), 0u);
  EXPECT_FALSE(key.GetValue("C formatting").has_value());
  EXPECT_FALSE(key.GetValue("Vorn v4 keywords").has_value());
  // Five of the seven values stored above are among these; the two deleted names are not.
  EXPECT_EQ(key.Values().size(), 55u);

  // "SaveOptions" (id 44) reads the key again, without the platform's options.
  key.SetDword("Array base", 1);
  // Changed in the key so that the reload can be seen to skip it: the task limit still reads
  // 65535, while the array base goes from 0 to 1.
  key.SetDword("Maximum number of tasks", 3);
  EXPECT_EQ(c.AccessOption(opt::ReloadPlatformOptions, nullptr), 0);
  EXPECT_EQ(Read(c, opt::ArrayBase), 1);
  EXPECT_EQ(Read(c, opt::MaxTasks), 65535);
}

}  // namespace
}  // namespace vm::compiler::testing
