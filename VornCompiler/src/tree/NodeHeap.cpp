#include "VornCompiler/NodeHeap.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstdint>
#include <new>
#include <vector>

#include "VornCompiler/CompileStack.h"
#include "VornCompiler/HugePages.h"
#include "platform/sys/CheckingAllocator.h"

namespace vm::compiler {

namespace {

// The checking build keeps every node on the general heap, where a use after free is caught.
#if defined(VM_CHECKING_ALLOCATOR)
constexpr bool kOwnHeap = false;
#else
constexpr bool kOwnHeap = true;
#endif

constexpr size_t kBlockBytes = kHugePageBytes;
// The system's page, the unit a block gives back when it is left sparse.
constexpr size_t kPageBytes = 4096;
constexpr size_t kPagesPerBlock = kBlockBytes / kPageBytes;
// A block trims once it has handed out this much: the pages of a size made and freed in turn (a
// statement's nodes, one after the other) stay, and their places are taken again.
constexpr size_t kTrimmedBytes = 64 * kPageBytes;

}  // namespace

// The head of a block; its places follow. A block is aligned to its size, so a place finds its
// block by masking its address.
struct CNodeHeap::Block {
  Block* next = nullptr;  // in the list of blocks with room for the same size
  Block* previous = nullptr;
  Block* nextOfAll = nullptr;
  Block* previousOfAll = nullptr;
  bool listed = false;
  size_t sizeIndex = 0;
  size_t placeBytes = 0;
  size_t live = 0;
  void* freed = nullptr;       // places given back, linked through their first word
  std::byte* begin = nullptr;  // the first place
  std::byte* fresh = nullptr;  // the first place never handed out
  std::byte* end = nullptr;
  // The places taken when the block was last trimmed (none: never), and the pages it gave back
  // then, one bit each: a place that touches one of them is neither taken nor among the freed.
  size_t trimmedAt = SIZE_MAX;
  uint64_t givenBack[kPagesPerBlock / 64] = {};

  bool PageGivenBack(size_t page) const { return (givenBack[page / 64] >> (page % 64) & 1) != 0; }
  size_t PagesGivenBack() const {
    size_t n = 0;
    for (const uint64_t word : givenBack) n += static_cast<size_t>(std::popcount(word));
    return n;
  }

  bool Full() const { return freed == nullptr && static_cast<size_t>(end - fresh) < placeBytes; }
};

CNodeHeap::~CNodeHeap() {
  while (all_ != nullptr) Release(all_);
}

void* CNodeHeap::Take(size_t size) {
  const size_t index = (size + kGrain - 1) / kGrain - 1;
  std::lock_guard<CShortLock> hold(lock_);
  Block* block = room_[index];
  if (block == nullptr) block = WithPlaceGivenBack(index);
  if (block == nullptr) {
    block = NewBlock(index);
    Link(block);
  }
  void* place = nullptr;
  if (block->freed != nullptr) {
    place = block->freed;
    block->freed = *static_cast<void**>(place);
  } else {
    place = block->fresh;
    block->fresh += block->placeBytes;
  }
  ++block->live;
  live_ += block->placeBytes;
  peak_ = std::max(peak_, live_);
  if (block->Full()) Unlink(block);
  return place;
}

void CNodeHeap::Give(void* place) {
  auto* block = reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(place) & ~(uintptr_t{kBlockBytes} - 1));
  std::lock_guard<CShortLock> hold(lock_);
  *static_cast<void**>(place) = block->freed;
  block->freed = place;
  --block->live;
  live_ -= block->placeBytes;
  if (!block->listed) Link(block);
  const auto handedOut = static_cast<size_t>(block->fresh - block->begin);
  if (block->live == 0) {
    if (block->next != nullptr || block->previous != nullptr) {
      Release(block);
    } else if (handedOut >= kTrimmedBytes) {
      // The last block with room for its size starts again, its pages given back.
      const size_t used = (static_cast<size_t>(block->fresh - reinterpret_cast<std::byte*>(block)) + kPageBytes - 1) / kPageBytes;
      madvise(reinterpret_cast<std::byte*>(block) + kPageBytes, (used - 1) * kPageBytes, MADV_DONTNEED);
      pagesGivenBack_ -= block->PagesGivenBack();
      std::fill(std::begin(block->givenBack), std::end(block->givenBack), 0);
      block->freed = nullptr;
      block->fresh = block->begin;
      block->trimmedAt = SIZE_MAX;
    }
    return;
  }
  // Trimmed again each time an eighth of what it held at the last trim has gone.
  if (block->live * block->placeBytes * 8 < handedOut * 7 && block->live < block->trimmedAt - block->trimmedAt / 8 &&
      handedOut >= kTrimmedBytes) {
    Trim(block);
    if (block->Full()) Unlink(block);
  }
}

void CNodeHeap::Trim(Block* block) {
  block->trimmedAt = block->live;
  const size_t placeBytes = block->placeBytes;
  const size_t places = static_cast<size_t>(block->fresh - block->begin) / placeBytes;
  const auto base = reinterpret_cast<uintptr_t>(block);
  const auto pageOf = [&](size_t place, size_t byte) {
    return (reinterpret_cast<uintptr_t>(block->begin) + place * placeBytes + byte - base) / kPageBytes;
  };
  // The places given back, then those given back with the pages: what is neither is taken.
  std::vector<bool> free(places, false);
  for (void* p = block->freed; p != nullptr; p = *static_cast<void**>(p)) {
    free[static_cast<size_t>(static_cast<std::byte*>(p) - block->begin) / placeBytes] = true;
  }
  std::vector<bool> needed(kPagesPerBlock, false);
  needed[0] = true;  // the block's head
  for (size_t i = 0; i < places; ++i) {
    if (free[i]) continue;
    const size_t first = pageOf(i, 0);
    const size_t last = pageOf(i, placeBytes - 1);
    bool lost = false;
    for (size_t page = first; page <= last; ++page) lost = lost || block->PageGivenBack(page);
    if (lost) continue;  // given back with its pages before: never handed out since
    for (size_t page = first; page <= last; ++page) needed[page] = true;
  }
  // Every page up to the first never used that no taken place touches goes back.
  const size_t used = (reinterpret_cast<uintptr_t>(block->fresh) - base + kPageBytes - 1) / kPageBytes;
  for (size_t page = 1; page < used;) {
    if (needed[page] || block->PageGivenBack(page)) {
      ++page;
      continue;
    }
    size_t run = page;
    while (run < used && !needed[run] && !block->PageGivenBack(run)) {
      block->givenBack[run / 64] |= uint64_t{1} << (run % 64);
      ++run;
    }
    madvise(reinterpret_cast<void*>(base + page * kPageBytes), (run - page) * kPageBytes, MADV_DONTNEED);
    pagesGivenBack_ += run - page;
    page = run;
  }
  // The places left free whose pages all stay are the block's free list, in address order.
  void* head = nullptr;
  for (size_t i = places; i-- > 0;) {
    if (!free[i]) continue;
    bool kept = true;
    for (size_t page = pageOf(i, 0); page <= pageOf(i, placeBytes - 1) && kept; ++page) {
      kept = !block->PageGivenBack(page);
    }
    if (!kept) continue;
    void* place = block->begin + i * placeBytes;
    *static_cast<void**>(place) = head;
    head = place;
  }
  block->freed = head;
}

size_t CNodeHeap::PagesGivenBack() const {
  std::lock_guard<CShortLock> hold(lock_);
  return pagesGivenBack_;
}

CNodeHeap::Block* CNodeHeap::WithPlaceGivenBack(size_t sizeIndex) const {
  for (size_t larger = sizeIndex + 1; larger <= sizeIndex + kBorrowGrains && larger < kSizes; ++larger) {
    Block* block = room_[larger];
    if (block != nullptr && block->freed != nullptr) return block;
  }
  return nullptr;
}

size_t CNodeHeap::BlockCount() const {
  std::lock_guard<CShortLock> hold(lock_);
  return blocks_;
}

void CNodeHeap::CountElsewhere(size_t made, size_t givenBack) {
  std::lock_guard<CShortLock> hold(lock_);
  live_ = live_ + made - givenBack;
  peak_ = std::max(peak_, live_);
}

size_t CNodeHeap::LiveBytes() const {
  std::lock_guard<CShortLock> hold(lock_);
  return live_;
}

size_t CNodeHeap::PeakBytes() const {
  std::lock_guard<CShortLock> hold(lock_);
  return peak_;
}

void CNodeHeap::ResetPeak() {
  std::lock_guard<CShortLock> hold(lock_);
  peak_ = live_;
}

CNodeHeap::Block* CNodeHeap::NewBlock(size_t sizeIndex) {
  // The first block of a size takes its pages one by one as they are used, so a small program
  // costs little; the blocks after it are for a large one and, where the compiling thread's heap
  // is in huge pages too (vornc), take whole huge pages, a page fault for 2 MiB. A process that
  // hosts the compiler keeps them in small pages: a huge page counts whole in its memory however
  // little of it the tree still uses.
  const bool huge = blocksOf_[sizeIndex] != 0 && CompileHeapInHugePages();
  auto* memory = static_cast<std::byte*>(MapHugePages(kBlockBytes, huge));
  if (memory == nullptr) throw std::bad_alloc();
  ++blocksOf_[sizeIndex];

  auto* block = new (memory) Block;
  block->sizeIndex = sizeIndex;
  block->placeBytes = (sizeIndex + 1) * kGrain;
  const size_t head = (sizeof(Block) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                      alignof(std::max_align_t);
  block->begin = memory + head;
  block->fresh = memory + head;
  block->end = memory + kBlockBytes;
  block->nextOfAll = all_;
  if (all_ != nullptr) all_->previousOfAll = block;
  all_ = block;
  ++blocks_;
  return block;
}

void CNodeHeap::Link(Block* block) {
  Block*& head = room_[block->sizeIndex];
  block->previous = nullptr;
  block->next = head;
  if (head != nullptr) head->previous = block;
  head = block;
  block->listed = true;
}

void CNodeHeap::Unlink(Block* block) {
  if (block->previous != nullptr) {
    block->previous->next = block->next;
  } else {
    room_[block->sizeIndex] = block->next;
  }
  if (block->next != nullptr) block->next->previous = block->previous;
  block->next = nullptr;
  block->previous = nullptr;
  block->listed = false;
}

void CNodeHeap::Release(Block* block) {
  if (block->listed) Unlink(block);
  if (block->previousOfAll != nullptr) {
    block->previousOfAll->nextOfAll = block->nextOfAll;
  } else {
    all_ = block->nextOfAll;
  }
  if (block->nextOfAll != nullptr) block->nextOfAll->previousOfAll = block->previousOfAll;
  --blocks_;
  --blocksOf_[block->sizeIndex];
  pagesGivenBack_ -= block->PagesGivenBack();
  block->~Block();
  munmap(block, kBlockBytes);
}

namespace nodeheap {

namespace {

// Never destroyed: nodes of engines that outlive the program's static objects still free into it.
CNodeHeap& Heap() {
  static auto* heap = new CNodeHeap;
  return *heap;
}

bool Owned(size_t size) { return kOwnHeap && size > 0 && size <= CNodeHeap::kLargest; }

}  // namespace

void* Allocate(size_t size) {
  if (Owned(size)) return Heap().Take(size);
  Heap().CountElsewhere(size, 0);
  return ::operator new(size);
}

void Free(void* place, size_t size) noexcept {
  if (place == nullptr) return;
  if (Owned(size)) {
    Heap().Give(place);
    return;
  }
  Heap().CountElsewhere(0, size);
  ::operator delete(place);
}

size_t LiveBytes() { return Heap().LiveBytes(); }

size_t PeakBytes() { return Heap().PeakBytes(); }

void ResetPeak() { Heap().ResetPeak(); }

}  // namespace nodeheap

}  // namespace vm::compiler
