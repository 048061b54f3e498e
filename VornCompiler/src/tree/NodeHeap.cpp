#include "VornCompiler/NodeHeap.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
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
// The system's page, the unit a block gives back when it is left sparse.
constexpr size_t kPageBytes = 4096;
constexpr size_t kPagesPerBlock = kBlockBytes / kPageBytes;
// A block gives pages back once it has handed out this much: the pages of a size made and freed
// in turn (a statement's nodes, one after the other) stay, and their places are taken again.
constexpr size_t kGivesBackAfterBytes = 64 * kPageBytes;
// Where the compiling heap is in huge pages (vornc, which spends memory for speed), a block in
// small pages brings in the pages ahead of its places never handed out as many at a time as it
// has used, up to this many bytes: a page fault each would cost more than the nodes. A process
// that hosts the compiler keeps to the pages it uses.
constexpr size_t kMostBroughtIn = 256 << 10;
constexpr uint16_t kNoPage = UINT16_MAX;
static_assert(kPagesPerBlock < kNoPage);

}  // namespace

// The head of a block, on its first page; its places follow. A block is aligned to its size, so
// a place finds its block by masking its address. The block keeps its free places page by page,
// and counts the taken places that touch each page, so a page that no taken place touches goes
// back to the system with its free places, at a cost that does not grow with the block.
struct CNodeHeap::Block {
  // Some of a block's pages, a bit each.
  class PageSet {
   public:
    bool Has(size_t page) const { return (words_[page / 64] >> (page % 64) & 1) != 0; }
    void Add(size_t page) { words_[page / 64] |= uint64_t{1} << (page % 64); }
    void Remove(size_t page) { words_[page / 64] &= ~(uint64_t{1} << (page % 64)); }
    void Clear() { std::fill(std::begin(words_), std::end(words_), 0); }
    // The lowest page in the set, or kNoPage.
    size_t First() const {
      for (size_t w = 0; w < std::size(words_); ++w) {
        if (words_[w] != 0) return w * 64 + static_cast<size_t>(std::countr_zero(words_[w]));
      }
      return kNoPage;
    }
    // Calls `visit` with each page of the set, lowest first; it may take the page out.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
      for (size_t w = 0; w < std::size(words_); ++w) {
        for (uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
          visit(w * 64 + static_cast<size_t>(std::countr_zero(bits)));
        }
      }
    }

   private:
    uint64_t words_[kPagesPerBlock / 64] = {};
  };

  Block* next = nullptr;  // in the list of blocks with room for the same size
  Block* previous = nullptr;
  Block* nextOfAll = nullptr;
  Block* previousOfAll = nullptr;
  bool listed = false;
  size_t sizeIndex = 0;
  size_t placeBytes = 0;
  size_t live = 0;
  std::byte* begin = nullptr;  // the first place
  std::byte* fresh = nullptr;  // the first place never handed out
  std::byte* end = nullptr;
  bool bringsIn = false;          // brings in the pages ahead of fresh
  std::byte* inMemory = nullptr;  // the pages below it were brought in (the end: none is)
  // Per page: the taken places that touch it, and the first of the free places that start on it
  // (its offset in the page in grains, plus one; 0: none), the others linked through their
  // first word.
  uint16_t taken[kPagesPerBlock] = {};
  uint16_t freedAt[kPagesPerBlock] = {};
  // The pages with a free place, a list from roomPage through nextWithRoom. A page left without
  // one (its places taken, or given back with the page) leaves the list when it comes to its head.
  uint16_t roomPage = kNoPage;
  uint16_t nextWithRoom[kPagesPerBlock];
  PageSet withRoom;
  // Pages that no taken place touched when last seen, gathered until enough are to give back;
  // `newlyEmptied` of them since the last time.
  PageSet emptied;
  size_t newlyEmptied = 0;
  // Pages given back to the system: the places that start on them are all free, in no page's
  // list, until the page is taken again.
  PageSet givenBack;
  size_t pagesGivenBack = 0;

  std::byte* Page(size_t page) { return reinterpret_cast<std::byte*>(this) + page * kPageBytes; }
  size_t PageOf(const std::byte* at) const {
    return static_cast<size_t>(at - reinterpret_cast<const std::byte*>(this)) / kPageBytes;
  }
  // Pages the block has used and not given back.
  size_t PagesInMemory() const { return PageOf(fresh - 1) + 1 - pagesGivenBack; }

  template <typename Visit>
  void ForPagesOf(const std::byte* place, Visit&& visit) const {
    const size_t last = PageOf(place + placeBytes - 1);
    for (size_t page = PageOf(place); page <= last; ++page) visit(page);
  }

  // The page Take uses next, dropping the listed pages left without a free place; kNoPage if
  // none has one.
  size_t PageWithRoom() {
    while (roomPage != kNoPage && freedAt[roomPage] == 0) {
      withRoom.Remove(roomPage);
      roomPage = nextWithRoom[roomPage];
    }
    return roomPage;
  }
  bool Full() {
    return PageWithRoom() == kNoPage && static_cast<size_t>(end - fresh) < placeBytes && pagesGivenBack == 0;
  }

  void PushFree(std::byte* place) {
    const size_t page = PageOf(place);
    *reinterpret_cast<void**>(place) = freedAt[page] == 0 ? nullptr : Page(page) + (freedAt[page] - 1) * kGrain;
    freedAt[page] = static_cast<uint16_t>((place - Page(page)) / kGrain + 1);
    if (!withRoom.Has(page)) {
      withRoom.Add(page);
      nextWithRoom[page] = roomPage;
      roomPage = static_cast<uint16_t>(page);
    }
  }
  std::byte* PopFree(size_t page) {
    std::byte* place = Page(page) + (freedAt[page] - 1) * kGrain;
    auto* following = *reinterpret_cast<std::byte**>(place);
    freedAt[page] = following == nullptr ? 0 : static_cast<uint16_t>((following - Page(page)) / kGrain + 1);
    return place;
  }

  // Brings in the pages after those in memory: one call for many pages costs less than their faults.
  void BringIn() {
    const auto used = static_cast<size_t>(inMemory - Page(0));
    const size_t bytes = std::min({used, kMostBroughtIn, static_cast<size_t>(end - inMemory)});
    madvise(inMemory, bytes, MADV_POPULATE_WRITE);  // advice: a kernel without it faults them in one by one
    inMemory += bytes;
  }

  // Lists the places that start on a page given back again; the page comes back as they are used.
  void Revive(size_t page) {
    givenBack.Remove(page);
    --pagesGivenBack;
    const auto offset = static_cast<size_t>(Page(page) - begin);
    const size_t first = (offset + placeBytes - 1) / placeBytes;
    const size_t last = (std::min(offset + kPageBytes, static_cast<size_t>(fresh - begin)) - 1) / placeBytes;
    for (size_t i = last + 1; i-- > first;) PushFree(begin + i * placeBytes);
  }

  std::byte* TakePlace() {
    std::byte* place = nullptr;
    if (const size_t page = PageWithRoom(); page != kNoPage) {
      place = PopFree(page);
    } else if (static_cast<size_t>(end - fresh) >= placeBytes) {
      place = fresh;
      fresh += placeBytes;
      if (fresh > inMemory) BringIn();
    } else {
      const size_t page = givenBack.First();
      Revive(page);
      place = PopFree(page);
    }
    ForPagesOf(place, [this](size_t page) { ++taken[page]; });
    ++live;
    return place;
  }

  void GivePlace(std::byte* place) {
    PushFree(place);
    ForPagesOf(place, [this](size_t page) {
      if (--taken[page] == 0 && !emptied.Has(page)) {
        emptied.Add(page);
        ++newlyEmptied;
      }
    });
    --live;
  }

  // Gives back the emptied pages all of whose places were handed out, but the one Take uses next
  // (a place made and freed in turn would take its page back at once) and the head's; those stay
  // among the emptied.
  void GiveBackEmptied() {
    newlyEmptied = 0;
    const size_t handedOut = PageOf(fresh);  // the pages below it: every place on them handed out
    const size_t next = PageWithRoom();
    size_t given = 0;
    size_t run = 0;
    size_t runEnd = 0;
    const auto giveBackRun = [&] {
      if (runEnd > run) madvise(Page(run), (runEnd - run) * kPageBytes, MADV_DONTNEED);
    };
    emptied.ForEach([&](size_t page) {
      if (taken[page] != 0 || givenBack.Has(page) || page == 0) {
        emptied.Remove(page);
        return;
      }
      if (page >= handedOut || page == next) return;
      emptied.Remove(page);
      givenBack.Add(page);
      freedAt[page] = 0;
      ++given;
      if (page != runEnd) {
        giveBackRun();
        run = page;
      }
      runEnd = page + 1;
    });
    giveBackRun();
    pagesGivenBack += given;
    // So do the pages brought in ahead of the places never handed out: a sparse block takes its
    // free places first.
    std::byte* const ahead = Page(PageOf(fresh - 1) + 1);
    if (bringsIn && inMemory > ahead) {
      madvise(ahead, static_cast<size_t>(inMemory - ahead), MADV_DONTNEED);
      inMemory = ahead;
    }
  }

  // Starts again as new, every page but the head's given back, those brought in ahead too.
  void StartAgain() {
    std::byte* const used = Page(PageOf(fresh - 1) + 1);
    std::byte* const top = bringsIn ? std::max(used, inMemory) : used;
    if (top > Page(1)) madvise(Page(1), static_cast<size_t>(top - Page(1)), MADV_DONTNEED);
    std::fill(std::begin(freedAt), std::end(freedAt), 0);
    roomPage = kNoPage;
    withRoom.Clear();
    emptied.Clear();
    newlyEmptied = 0;
    givenBack.Clear();
    pagesGivenBack = 0;
    fresh = begin;
    if (bringsIn) inMemory = Page(1);
  }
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
  void* place = block->TakePlace();
  live_ += block->placeBytes;
  peak_ = std::max(peak_, live_);
  if (block->Full()) Unlink(block);
  return place;
}

void CNodeHeap::Give(void* place) {
  auto* block = reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(place) & ~(uintptr_t{kBlockBytes} - 1));
  std::lock_guard<CShortLock> hold(lock_);
  block->GivePlace(static_cast<std::byte*>(place));
  live_ -= block->placeBytes;
  if (!block->listed) Link(block);
  const bool large = static_cast<size_t>(block->fresh - block->begin) >= kGivesBackAfterBytes;
  if (block->live == 0) {
    if (block->next != nullptr || block->previous != nullptr) {
      Release(block);
    } else if (large) {
      block->StartAgain();  // the last block with room for its size, its pages given back
    }
    return;
  }
  // Pages go back once those emptied since the last time are a quarter of the block's in memory.
  if (large && block->newlyEmptied * 4 >= block->PagesInMemory()) block->GiveBackEmptied();
}

size_t CNodeHeap::PagesGivenBack() const {
  std::lock_guard<CShortLock> hold(lock_);
  size_t pages = 0;
  for (const Block* block = all_; block != nullptr; block = block->nextOfAll) pages += block->pagesGivenBack;
  return pages;
}

CNodeHeap::Block* CNodeHeap::WithPlaceGivenBack(size_t sizeIndex) const {
  for (size_t larger = sizeIndex + 1; larger <= sizeIndex + kBorrowGrains && larger < kSizes; ++larger) {
    Block* block = room_[larger];
    if (block != nullptr && block->PageWithRoom() != kNoPage) return block;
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

  static_assert(sizeof(Block) <= kPageBytes, "a block's head fits its first page");
  auto* block = new (memory) Block;
  block->sizeIndex = sizeIndex;
  block->placeBytes = (sizeIndex + 1) * kGrain;
  const size_t head = (sizeof(Block) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                      alignof(std::max_align_t);
  block->begin = memory + head;
  block->fresh = memory + head;
  block->end = memory + kBlockBytes;
  block->bringsIn = !huge && CompileHeapInHugePages();
  block->inMemory = block->bringsIn ? memory + kPageBytes : block->end;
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
