/*
 * Exercises the numbered variable store from two sides: how texts and numbers turn into each other
 * and are removed again, and how one writer and one reader share a map. Each test builds its own
 * map, so no value carries over.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "VELDMARK/core/NcVarMap.h"

namespace veld {
namespace {

TEST(NcVarMap, TextsValuesAndRemoval) {
  NcVarMap vars;
  // Starts at 7 so that the 0 below shows the failed read did write its output.
  double value = 7;
  EXPECT_FALSE(nc_var_get(&vars, 100, &value));
  EXPECT_DOUBLE_EQ(value, 0);  // an unset variable reads 0
  ASSERT_TRUE(nc_var_set_text(&vars, 100, "5"));
  EXPECT_TRUE(nc_var_get(&vars, 100, &value));
  EXPECT_DOUBLE_EQ(value, 5);
  ASSERT_TRUE(nc_var_set_text(&vars, 100, "2.5e1xyz"));  // replaced in place
  EXPECT_TRUE(nc_var_get(&vars, 100, &value));
  EXPECT_DOUBLE_EQ(value, 25);
  ASSERT_TRUE(nc_var_set_text(&vars, 101, "abc"));  // defined, but no number
  EXPECT_TRUE(nc_var_get(&vars, 101, &value));
  EXPECT_DOUBLE_EQ(value, 0);
  ASSERT_TRUE(nc_var_set(&vars, 102, -1.0 / 3.0));
  std::string text;
  ASSERT_TRUE(vars.GetText(102, &text));
  EXPECT_EQ(text, "-0.333333");
  ASSERT_TRUE(nc_var_set(&vars, 103, 1e300));  // the widest numbers fit
  ASSERT_TRUE(vars.GetText(103, &text));
  EXPECT_EQ(text.substr(text.size() - 7), ".000000");
  // Variables 100 to 103: setting 100 a second time added no entry.
  EXPECT_EQ(vars.Count(), 4);
  ASSERT_TRUE(nc_var_set_text(&vars, 100, nullptr));
  EXPECT_FALSE(vars.IsDefined(100));
  EXPECT_FALSE(nc_var_get(nullptr, 100, &value));
  EXPECT_FALSE(nc_var_set_text(nullptr, 100, "1"));
}

TEST(NcVarMap, ReadersAndWritersOnTwoThreads) {
  NcVarMap vars;
  std::thread writer([&vars] {
    // The index runs from 500 to 531, so 2000 writes leave 32 entries.
    for (int i = 0; i < 2000; ++i) nc_var_set(&vars, 500 + i % 32, i);
  });
  double value = 0;
  for (int i = 0; i < 2000; ++i) nc_var_get(&vars, 500 + i % 32, &value);
  writer.join();
  EXPECT_EQ(vars.Count(), 32);
}

}  // namespace
}  // namespace veld
