#include <benchmark/benchmark.h>

#include <vector>

#include "VELDMARK/core/NcBlock.h"

namespace {

using namespace veld;

// Allocate and free one block: the common case of the run thread.
void BM_AllocFree(benchmark::State& state) {
  for (auto _ : state) {
    NcBlock* b = nc_block_alloc(kNcFeedMove);
    benchmark::DoNotOptimize(b);
    nc_block_free(b);
  }
  nc_block_pool_destroy();
}
BENCHMARK(BM_AllocFree);

// A full pool with two free slots half the pool apart: the second allocation scans from the
// first slot to the other one (256 flags), the longest search the run thread sees in practice.
void BM_AllocScanHalfPool(benchmark::State& state) {
  std::vector<NcBlock*> held;
  for (int i = 0; i < kNcBlockPoolSize; ++i) held.push_back(nc_block_alloc(kNcSync));
  int slot = 0;
  for (auto _ : state) {
    const int other = (slot + kNcBlockPoolSize / 2) % kNcBlockPoolSize;
    nc_block_free(held[other]);
    nc_block_free(held[slot]);
    held[slot] = nc_block_alloc(kNcSync);
    held[other] = nc_block_alloc(kNcSync);
    benchmark::DoNotOptimize(held[other]);
    slot = (slot + 1) % kNcBlockPoolSize;
  }
  for (NcBlock* b : held) nc_block_free(b);
  nc_block_pool_destroy();
}
BENCHMARK(BM_AllocScanHalfPool);

// A feed move built, queued, measured and freed.
void BM_FeedMoveLifecycle(benchmark::State& state) {
  NcBlockList list{};
  const NcAxisPos target{{1, 2, 3, 0}, 0, 0x7};
  const double start[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    NcBlock* b = nc_block_new_feed_move(&target, 25.0, start, 0);
    nc_block_list_push_back(&list, b);
    benchmark::DoNotOptimize(nc_block_minutes(b, 100.0, nullptr));
    nc_block_free(nc_block_list_pop_front(&list));
  }
  nc_block_pool_destroy();
}
BENCHMARK(BM_FeedMoveLifecycle);

}  // namespace
