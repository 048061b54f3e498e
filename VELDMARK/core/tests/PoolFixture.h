#pragma once

#include <gtest/gtest.h>

#include "VELDMARK/core/NcBlock.h"

namespace veld::testing {

// Every block test starts with an untouched pool and must give back all it took.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(nc_block_free_count(), kNcBlockPoolSize); }
  void TearDown() override {
    EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize) << "a test left blocks allocated";
    nc_block_pool_destroy();
  }
};

}  // namespace veld::testing
