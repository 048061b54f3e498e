#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VornCompiler/CompileStack.h"
#include "VornCompiler/NodeHeap.h"

namespace vm::compiler::testing {
namespace {

struct Place {
  unsigned char* at;
  size_t size;
};

// Puts the compiling heap's setting back as it was.
struct HugeHeapSetting {
  bool on = CompileHeapInHugePages();
  ~HugeHeapSetting() { SetCompileHeapInHugePages(on); }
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

// Compilers on several threads share the heap: each thread's places stay its own while the
// others take and give places of the same sizes.
TEST(NodeHeap, ThreadsTakingAndGivingAtOnceKeepPlacesOfTheirOwn) {
  CNodeHeap heap;
  constexpr size_t kThreads = 4;
  constexpr size_t kRounds = 20000;
  constexpr size_t kKept = 64;
  std::vector<size_t> spoiled(kThreads, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&heap, &spoiled, t] {
      std::vector<Place> kept(kKept, Place{nullptr, 0});
      for (size_t round = 0; round < kRounds; ++round) {
        Place& slot = kept[round % kKept];
        if (slot.at != nullptr) {
          if (!Marked(slot, t + 1)) ++spoiled[t];
          heap.Give(slot.at);
        }
        // Sizes of a few classes that every thread uses, so the threads meet in the same blocks.
        slot.size = 8 + (round % 4) * 8;
        slot.at = static_cast<unsigned char*>(heap.Take(slot.size));
        Mark(slot, t + 1);
      }
      for (const Place& p : kept) {
        if (!Marked(p, t + 1)) ++spoiled[t];
        heap.Give(p.at);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(spoiled[t], 0u) << "thread " << t;
  // Everything is back: at most the one block kept with room for each size used.
  EXPECT_LE(heap.BlockCount(), 4u);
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

// Pages of the 2 MiB block holding `place` that are in memory.
size_t ResidentPages(const void* place) {
  constexpr size_t kBlock = size_t{2} << 20;
  void* block = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(place) & ~(uintptr_t{kBlock} - 1));
  std::vector<unsigned char> in(kBlock / 4096);
  if (mincore(block, kBlock, in.data()) != 0) return 0;
  return static_cast<size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; }));
}

// Places of `size` bytes filling three quarters of a block, each marked with its index.
std::vector<Place> TakeMarked(CNodeHeap& heap, size_t size) {
  std::vector<Place> places;
  for (size_t i = 0; places.size() * size < (size_t{3} << 19); ++i) {
    places.push_back({static_cast<unsigned char*>(heap.Take(size)), size});
    Mark(places.back(), i);
  }
  return places;
}

// Gives back all but one place in `keepEvery`, in address order; the kept ones with their marks.
std::vector<std::pair<Place, size_t>> KeepOneIn(CNodeHeap& heap, const std::vector<Place>& places, size_t keepEvery) {
  std::vector<std::pair<Place, size_t>> kept;
  for (size_t i = 0; i < places.size(); ++i) {
    if (i % keepEvery == 0) {
      kept.emplace_back(places[i], i);
    } else {
      heap.Give(places[i].at);
    }
  }
  return kept;
}

// Nodes kept long among many let go soon: the pages only the ones let go touched go back to the
// system, as they go, while the block stays for the few kept; those keep their bytes, and the
// places taken next never lie on them.
TEST(NodeHeap, ABlockLeftSparseGivesBackThePagesNoTakenPlaceTouches) {
  const struct {
    size_t size;
    size_t keepEvery;  // one place in so many stays taken
    bool hugeHeap;     // the compiling heap in huge pages: blocks bring their pages in ahead
  } cases[] = {{176, 1000, false}, {120, 500, false}, {32, 2000, false}, {56, 200, false},
               {176, 1000, true},  {32, 2000, true}};
  const HugeHeapSetting restore;
  for (const auto& c : cases) {
    SetCompileHeapInHugePages(c.hugeHeap);
    CNodeHeap heap;
    const std::vector<Place> places = TakeMarked(heap, c.size);
    const size_t before = ResidentPages(places.front().at);
    const std::vector<std::pair<Place, size_t>> kept = KeepOneIn(heap, places, c.keepEvery);
    const size_t after = ResidentPages(places.front().at);
    EXPECT_EQ(heap.BlockCount(), 1u) << c.size;
    // Each kept place holds at most two pages; the block's head one more.
    EXPECT_LE(after, 2 * kept.size() + 1) << c.size << ": " << before << " pages before";
    EXPECT_GT(heap.PagesGivenBack(), 0u) << c.size;
    for (const auto& [place, n] : kept) EXPECT_TRUE(Marked(place, n)) << c.size;
    // Taken again: new places, none on a kept one, and what they are given stays.
    std::vector<Place> again;
    for (size_t i = 0; i < places.size() / 2; ++i) {
      again.push_back({static_cast<unsigned char*>(heap.Take(c.size)), c.size});
      Mark(again.back(), i + 7);
    }
    for (const auto& [place, n] : kept) EXPECT_TRUE(Marked(place, n)) << c.size;
    for (size_t i = 0; i < again.size(); ++i) EXPECT_TRUE(Marked(again[i], i + 7)) << c.size;
    for (const Place& p : again) heap.Give(p.at);
    for (const auto& [place, n] : kept) heap.Give(place.at);
    EXPECT_EQ(heap.LiveBytes(), 0u) << c.size;
  }
}

// A block left sparse takes the places on the pages it gave back again before another block is
// mapped: its places never handed out first, then those of the pages given back, which come back
// zeroed by the system and keep what they are given.
TEST(NodeHeap, PlacesOnThePagesGivenBackAreTakenAgainBeforeABlockIsMapped) {
  for (const size_t size : {size_t{24}, size_t{104}, size_t{200}}) {
    CNodeHeap heap;
    const std::vector<Place> places = TakeMarked(heap, size);
    const std::vector<std::pair<Place, size_t>> kept = KeepOneIn(heap, places, 300);
    const size_t givenBack = heap.PagesGivenBack();
    ASSERT_GT(givenBack, 0u) << size;
    // As many places as the block holds beside the kept ones (its head takes less than a page).
    std::vector<Place> again;
    for (size_t i = 0; again.size() + kept.size() < ((size_t{2} << 20) - 4096) / size; ++i) {
      again.push_back({static_cast<unsigned char*>(heap.Take(size)), size});
      Mark(again.back(), i + 3);
    }
    EXPECT_EQ(heap.BlockCount(), 1u) << size;
    EXPECT_LE(heap.PagesGivenBack(), 1u) << size << " of " << givenBack;
    std::vector<unsigned char*> taken;
    for (const Place& p : again) taken.push_back(p.at);
    for (const auto& [place, n] : kept) taken.push_back(place.at);
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end()) << size << ": a place handed out twice";
    for (const auto& [place, n] : kept) EXPECT_TRUE(Marked(place, n)) << size;
    for (size_t i = 0; i < again.size(); ++i) EXPECT_TRUE(Marked(again[i], i + 3)) << size;
    for (const Place& p : again) heap.Give(p.at);
    for (const auto& [place, n] : kept) heap.Give(place.at);
    EXPECT_EQ(heap.LiveBytes(), 0u) << size;
    EXPECT_EQ(heap.PagesGivenBack(), 0u) << size << ": the empty block started again";
  }
}

// Blocks filled, left sparse, their pages given back and taken again, over and over, with
// places of several sizes taken and given in a random order: no two places taken at once
// overlap, each keeps what it was given, and all of it goes back at the end.
TEST(NodeHeap, PlacesTakenAndGivenInARandomOrderNeverOverlapAndKeepTheirBytes) {
  struct Held {
    unsigned char* at;
    size_t size;
    uint64_t id;
  };
  const auto write = [](const Held& h) {
    std::memcpy(h.at, &h.id, sizeof h.id);
    std::memset(h.at + sizeof h.id, static_cast<int>(h.id % 251), h.size - sizeof h.id);
  };
  const auto intact = [](const Held& h) {
    uint64_t id = 0;
    std::memcpy(&id, h.at, sizeof id);
    return id == h.id && std::all_of(h.at + sizeof id, h.at + h.size,
                                     [&h](unsigned char c) { return c == static_cast<unsigned char>(h.id % 251); });
  };
  constexpr size_t kSizes[] = {16, 40, 104, 200, 256};
  const HugeHeapSetting restore;
  for (const bool hugeHeap : {false, true}) {
    SetCompileHeapInHugePages(hugeHeap);
    CNodeHeap heap;
    std::mt19937 random(20261217);
    std::vector<Held> held;
    uint64_t next = 1;
    size_t spoiled = 0;
    const auto check = [&](const char* when) {
      std::vector<Held> byAddress = held;
      std::sort(byAddress.begin(), byAddress.end(), [](const Held& a, const Held& b) { return a.at < b.at; });
      for (size_t i = 1; i < byAddress.size(); ++i) {
        ASSERT_LE(byAddress[i - 1].at + byAddress[i - 1].size, byAddress[i].at) << when << ": two places overlap";
      }
      for (const Held& h : held) spoiled += intact(h) ? 0 : 1;
      EXPECT_EQ(spoiled, 0u) << when;
    };
    for (int cycle = 0; cycle < 4; ++cycle) {
      // Grown to several blocks of each size, places given back now and then on the way.
      while (held.size() < 40'000) {
        if (!held.empty() && random() % 4 == 0) {
          const size_t victim = random() % held.size();
          heap.Give(held[victim].at);
          held[victim] = held.back();
          held.pop_back();
          continue;
        }
        const size_t size = kSizes[random() % std::size(kSizes)];
        held.push_back({static_cast<unsigned char*>(heap.Take(size)), size, next++});
        write(held.back());
      }
      check("grown");
      // Left sparse: all but one place in a hundred given back, in a random order.
      std::shuffle(held.begin(), held.end(), random);
      for (size_t i = held.size(); i-- > held.size() / 100;) heap.Give(held[i].at);
      held.resize(held.size() / 100);
      check("left sparse");
      EXPECT_GT(heap.PagesGivenBack(), 0u) << "cycle " << cycle << (hugeHeap ? ", huge heap" : "");
    }
    for (const Held& h : held) heap.Give(h.at);
    EXPECT_EQ(heap.LiveBytes(), 0u);
    EXPECT_LE(heap.BlockCount(), std::size(kSizes)) << "each size keeps one block at most";
  }
}

// The advice flags ("hg" huge pages, "nh" none) of the mapping that holds `address`, from the
// process's own map; empty when no mapping holds it.
std::string AdviceAt(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(maps, line)) {
    uintptr_t low = 0, high = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> low >> dash >> high && dash == '-') {
      inside = low <= at && at < high;
      continue;
    }
    if (!inside || line.rfind("VmFlags:", 0) != 0) continue;
    std::string advice;
    std::istringstream flags(line.substr(8));
    for (std::string flag; flags >> flag;) {
      if (flag == "hg" || flag == "nh") advice += flag;
    }
    return advice;
  }
  return {};
}

// A process that hosts the compiler keeps every block in small pages, where a huge page would
// count whole however little of it the tree uses; with the compiling heap in huge pages (vornc),
// the blocks after the first of a size are advised into them.
TEST(NodeHeap, OnlyBlocksAfterTheFirstAndOnlyWithTheCompileHeapInHugePagesAreAdvisedIntoThem) {
  const HugeHeapSetting restore;
  struct Case {
    bool hugeHeap;
    const char* laterBlocks;
  };
  for (const Case c : {Case{false, "nh"}, Case{true, "hg"}}) {
    SetCompileHeapInHugePages(c.hugeHeap);
    CNodeHeap heap;
    std::vector<void*> places;
    for (int i = 0; i < 30'000; ++i) places.push_back(heap.Take(104));  // two blocks of 2 MiB
    ASSERT_EQ(heap.BlockCount(), 2u);
    EXPECT_EQ(AdviceAt(places.front()), "nh") << c.hugeHeap;
    EXPECT_EQ(AdviceAt(places.back()), c.laterBlocks) << c.hugeHeap;
    for (void* p : places) heap.Give(p);
  }
}

// With the compiling heap in huge pages (vornc) a block in small pages brings in the pages ahead
// of its places in one call; a process that hosts the compiler holds only the pages it uses. A
// block left empty gives back every page but its head's, those brought in ahead too.
TEST(NodeHeap, OnlyWithTheCompileHeapInHugePagesDoesABlockBringInPagesAhead) {
  const HugeHeapSetting restore;
  for (const bool hugeHeap : {false, true}) {
    SetCompileHeapInHugePages(hugeHeap);
    CNodeHeap heap;
    std::vector<void*> places;
    for (int i = 0; i < 3000; ++i) places.push_back(heap.Take(104));  // 77 pages of the first block
    const size_t used = (static_cast<size_t>(static_cast<unsigned char*>(places.back()) + 104 -
                                             static_cast<unsigned char*>(places.front())) + 4095) / 4096 + 1;
    if (hugeHeap) {
      EXPECT_GT(ResidentPages(places.front()), used) << "brought in ahead";
    } else {
      EXPECT_LE(ResidentPages(places.front()), used + 1) << "the pages used alone";
    }
    for (void* p : places) heap.Give(p);
    // Left empty, the block starts again with its head alone.
    EXPECT_LE(ResidentPages(places.front()), 1u) << hugeHeap;
  }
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

// The live and peak bytes follow every place taken and given back, a place borrowed from a larger
// size counted as large as it is, and what is counted beside the places.
TEST(NodeHeap, LiveAndPeakBytesFollowThePlaces) {
  CNodeHeap heap;
  std::vector<void*> places;
  for (int i = 0; i < 100; ++i) places.push_back(heap.Take(40));
  void* const operation = heap.Take(72);
  void* const other = heap.Take(72);
  EXPECT_EQ(heap.LiveBytes(), 100u * 40 + 2 * 72);
  heap.Give(operation);
  EXPECT_EQ(heap.LiveBytes(), 100u * 40 + 72);
  void* const borrowed = heap.Take(56);  // no block of 56 bytes yet: the place given back
  ASSERT_EQ(borrowed, operation);
  EXPECT_EQ(heap.LiveBytes(), 100u * 40 + 2 * 72);
  heap.CountElsewhere(1000, 0);
  EXPECT_EQ(heap.LiveBytes(), 100u * 40 + 2 * 72 + 1000);
  heap.CountElsewhere(0, 1000);
  heap.Give(borrowed);
  heap.Give(other);
  for (void* p : places) heap.Give(p);
  EXPECT_EQ(heap.LiveBytes(), 0u);
  EXPECT_EQ(heap.PeakBytes(), 100u * 40 + 2 * 72 + 1000);
  heap.ResetPeak();
  EXPECT_EQ(heap.PeakBytes(), 0u);
  heap.Give(heap.Take(8));
  EXPECT_EQ(heap.PeakBytes(), 8u);
}

}  // namespace
}  // namespace vm::compiler::testing
