#pragma once
// The block pool is one fixed array, so neither the sanitizers nor a leak check see a slot that
// is never given back. A fixture that uses the pool holds a PoolBalance as its first member: when
// the fixture is destroyed (after its TearDown and its other members) the pool must have as many
// free slots as when the fixture was made.

#include <gtest/gtest.h>

#include "VELDMARK/core/NcBlock.h"

namespace veld::testing {

class PoolBalance {
 public:
  PoolBalance() : free_(nc_block_free_count()) {}
  ~PoolBalance() {
    EXPECT_EQ(nc_block_free_count(), free_) << "blocks of the pool were not given back";
  }
  PoolBalance(const PoolBalance&) = delete;
  PoolBalance& operator=(const PoolBalance&) = delete;

 private:
  int free_;
};

}  // namespace veld::testing
