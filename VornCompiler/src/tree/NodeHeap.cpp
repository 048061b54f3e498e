#include "VornCompiler/NodeHeap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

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
  std::byte* fresh = nullptr;  // the first place never handed out
  std::byte* end = nullptr;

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
  if (block->live == 0 && (block->next != nullptr || block->previous != nullptr)) Release(block);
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
