#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "VornCompiler/NodeHeap.h"

namespace vm::compiler::testing {
namespace {

struct Place {
  unsigned char* at;
  size_t size;
};

// Fills the place with a byte of its own.
void Mark(const Place& p, size_t n) { std::memset(p.at, static_cast<int>(n & 0xFF), p.size); }
bool Marked(const Place& p, size_t n) {
  return std::all_of(p.at, p.at + p.size, [n](unsigned char c) { return c == static_cast<unsigned char>(n & 0xFF); });
}

TEST(NodeHeap, PlacesOfEverySizeAreAlignedAndKeepTheirBytes) {
  CNodeHeap heap;
  std::vector<Place> places;
  for (int round = 0; round < 3; ++round) {
    for (size_t size = 1; size <= CNodeHeap::kLargest; ++size) {
      places.push_back({static_cast<unsigned char*>(heap.Take(size)), size});
      EXPECT_EQ(reinterpret_cast<uintptr_t>(places.back().at) % 8, 0u) << size;
    }
  }
  for (size_t i = 0; i < places.size(); ++i) Mark(places[i], i);
  // Every other place back, then taken again: the survivors keep their bytes.
  for (size_t i = 0; i < places.size(); i += 2) heap.Give(places[i].at);
  for (size_t i = 0; i < places.size(); i += 2) {
    places[i].at = static_cast<unsigned char*>(heap.Take(places[i].size));
    Mark(places[i], i);
  }
  for (size_t i = 0; i < places.size(); ++i) EXPECT_TRUE(Marked(places[i], i)) << "place " << i;
  for (const Place& p : places) heap.Give(p.at);
}

TEST(NodeHeap, EmptyBlocksGoBackButTheLastWithRoomForItsSize) {
  CNodeHeap heap;
  // More 104-byte places than one block holds, and a few of another size.
  std::vector<void*> instructions;
  for (int i = 0; i < 50'000; ++i) instructions.push_back(heap.Take(104));
  std::vector<void*> leaves;
  for (int i = 0; i < 10; ++i) leaves.push_back(heap.Take(48));
  EXPECT_GE(heap.BlockCount(), 4u);  // 50,000 × 104 bytes need three blocks of 2 MiB
  const void* freed = instructions.back();
  heap.Give(instructions.back());
  instructions.pop_back();
  EXPECT_EQ(heap.Take(104), freed);  // a place given back is the next one taken
  instructions.push_back(const_cast<void*>(freed));

  for (void* p : instructions) heap.Give(p);
  EXPECT_EQ(heap.BlockCount(), 2u);  // one block of each size stays
  for (void* p : leaves) heap.Give(p);
  EXPECT_EQ(heap.BlockCount(), 2u);
  // Taking and giving one place in turn maps nothing new.
  for (int i = 0; i < 1000; ++i) heap.Give(heap.Take(104));
  EXPECT_EQ(heap.BlockCount(), 2u);
}

TEST(NodeHeap, ASizeWithoutRoomTakesThePlacesASlightlyLargerSizeGaveBack) {
  CNodeHeap heap;
  std::vector<void*> operations;
  for (int i = 0; i < 1000; ++i) operations.push_back(heap.Take(72));
  ASSERT_EQ(heap.BlockCount(), 1u);
  std::vector<void*> givenBack(operations.begin(), operations.begin() + 500);
  for (void* p : givenBack) heap.Give(p);
  // 56 and 64 bytes fit a 72-byte place; 48 bytes would waste more than two grains of it.
  std::vector<void*> instructions;
  for (int i = 0; i < 400; ++i) instructions.push_back(heap.Take(56));
  for (int i = 0; i < 100; ++i) instructions.push_back(heap.Take(64));
  EXPECT_EQ(heap.BlockCount(), 1u) << "the places given back were taken, no block mapped";
  std::sort(givenBack.begin(), givenBack.end());
  for (void* p : instructions) EXPECT_TRUE(std::binary_search(givenBack.begin(), givenBack.end(), p));
  void* leaf = heap.Take(48);
  void* next = heap.Take(56);
  EXPECT_EQ(heap.BlockCount(), 3u) << "48 and 56 bytes each took a block of their own";
  // Borrowed places go back to the block they came from, which goes when it is empty.
  for (void* p : instructions) heap.Give(p);
  for (size_t i = 500; i < operations.size(); ++i) heap.Give(operations[i]);
  heap.Give(leaf);
  heap.Give(next);
  EXPECT_EQ(heap.BlockCount(), 3u) << "each size keeps its last block";
  for (int i = 0; i < 100; ++i) {
    void* p = heap.Take(56);
    std::memset(p, 7, 56);
    heap.Give(p);
  }
  EXPECT_EQ(heap.BlockCount(), 3u);
}

TEST(NodeHeap, LargerObjectsComeFromTheGeneralHeap) {
  void* large = nodeheap::Allocate(CNodeHeap::kLargest + 8);
  void* small = nodeheap::Allocate(16);
  ASSERT_NE(large, nullptr);
  ASSERT_NE(small, nullptr);
  std::memset(large, 1, CNodeHeap::kLargest + 8);
  std::memset(small, 2, 16);
  nodeheap::Free(large, CNodeHeap::kLargest + 8);
  nodeheap::Free(small, 16);
  nodeheap::Free(nullptr, 16);
}

}  // namespace
}  // namespace vm::compiler::testing
