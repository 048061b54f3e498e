#pragma once
// The node heap: where the program tree's nodes, its expressions and the generated instructions
// live. A large program makes millions of them, all small; the heap carves them from blocks of
// 2 MiB, one for each size, those after the first of a size in huge pages, so making them costs
// neither a header nor a page fault per few objects.
#include <cstddef>
#include <mutex>

#include "VornCompiler/ShortLock.h"

namespace vm::compiler {

class CNodeHeap {
 public:
  // Places of up to this many bytes come from the blocks.
  static constexpr size_t kLargest = 256;

  CNodeHeap() = default;
  CNodeHeap(const CNodeHeap&) = delete;
  CNodeHeap& operator=(const CNodeHeap&) = delete;
  // Unmaps every block (whatever still lives in them goes with them).
  ~CNodeHeap();

  // A place of 1 to kLargest bytes, aligned to 8. A size whose blocks are full takes a place
  // that a size up to kBorrowGrains × 8 bytes larger gave back before it maps a block: the code
  // generator's instructions fill the places of the expressions it has finished with.
  void* Take(size_t size);
  // Gives back a place Take made. A block left empty goes back to the system unless it is the
  // last one with room for its size: a size made and freed in turn would otherwise map and unmap
  // a block each time. A block's pages that no taken place touches go back to the system, a
  // quarter of its pages in memory at a time: nodes kept long (a long program's declarations) and
  // nodes let go soon (its statements) share the blocks, and the few that stay would otherwise
  // hold every page they were made among. The places on a page given back are taken again once
  // the block has no other room, before a new block is mapped.
  void Give(void* place);
  // Blocks mapped now.
  size_t BlockCount() const;
  // Pages of the blocks given back to the system and not yet used again.
  size_t PagesGivenBack() const;
  // Bytes that the places taken and not given back hold (each place whole), with those counted
  // beside them (places of the same users made elsewhere), and the most they held since the last
  // ResetPeak (from the live bytes then). Counted under the heap's own lock, as it is taken anyway.
  void CountElsewhere(size_t made, size_t givenBack);
  size_t LiveBytes() const;
  size_t PeakBytes() const;
  void ResetPeak();

 private:
  struct Block;
  static constexpr size_t kGrain = 8;
  static constexpr size_t kSizes = kLargest / kGrain;
  static constexpr size_t kBorrowGrains = 2;

  Block* NewBlock(size_t sizeIndex);
  // The first block of the next larger sizes with a place given back, or null.
  Block* WithPlaceGivenBack(size_t sizeIndex) const;
  void Link(Block* block);
  void Unlink(Block* block);
  void Release(Block* block);

  mutable CShortLock lock_;
  Block* room_[kSizes] = {};  // per size, the blocks with a free place
  Block* all_ = nullptr;      // every block
  size_t blocks_ = 0;
  size_t blocksOf_[kSizes] = {};  // per size
  size_t live_ = 0;
  size_t peak_ = 0;
};

namespace nodeheap {

// A place of `size` bytes from the process's node heap (the general heap for sizes beyond its
// largest, and in the address-checking build, where a use after free must be caught).
void* Allocate(size_t size);
// Gives back a place Allocate made with the same size.
void Free(void* place, size_t size) noexcept;
// Bytes the places Allocate made and Free has not given back hold now, and the most they held
// since the last ResetPeak (from the live bytes then).
size_t LiveBytes();
size_t PeakBytes();
void ResetPeak();

}  // namespace nodeheap

}  // namespace vm::compiler
