/*
 * Checks the two conversions from profile text to integers against tables of texts and expected
 * results.
 */
#include <gtest/gtest.h>

#include "platform/profile/PrivateProfile.h"

namespace {

TEST(ProfileNumbers, ProfileIntegersReadDecimalUpToTheFirstNonDigit) {
  // Base prefixes mean nothing here: "0x10" stops at the x and gives 0.
  const std::pair<const char*, int> cases[] = {
      {"42", 42},   {"  \t42", 42}, {"-7", -7},   {"+5", 5},      {"12abc", 12},
      {"abc", 0},   {"0x10", 0},    {"010", 10},  {"- 3", 0},     {"3.9", 3},
      {"4294967295", -1},  // wraps as the platform's unsigned result does
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(vm::profile::ParseProfileInt(text), expected) << '"' << text << '"';
  }
}

TEST(ProfileNumbers, ScanLongReadsDecimalHexAndOctal) {
  // The prefix picks the base: "010" is octal 8, while "08" stops before the 8 and gives 0. Text
  // without a number gives nullopt, not 0.
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"010", 8},       {"0x1F", 31},   {"0X1f", 31},     {" -12", -12},   {"+7", 7},
      {"0", 0},         {"08", 0},      {"0x", 0},        {"0xg", 0},      {"12abc", 12},
      {"-0x10", -16},   {"abc", std::nullopt},            {"", std::nullopt},
      {"-", std::nullopt}, {"4294967295", -1},            {"-987612345", -987612345},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(vm::profile::ScanLong(text), expected) << '"' << text << '"';
  }
}

}  // namespace
