#include <cstdint>
#include <cstring>
#include <new>

#include "VELDMARK/core/NcBlock.h"

namespace veld {

namespace pool_detail {

// The one block pool of the process: fixed slots, their in-use flags, the free slots as a stack
// linked through `nextFree` (the slot freed last is taken first) and the number of free slots.
struct BlockPool {
  NcBlock* slots = nullptr;
  int32_t* inUse = nullptr;
  int32_t* nextFree = nullptr;
  int freeHead = -1;
  int freeCount = kNcBlockPoolSize;
};

BlockPool g_pool;

bool EnsurePool() {
  if (g_pool.slots != nullptr) return true;
  auto* slots = new (std::nothrow) NcBlock[kNcBlockPoolSize];
  auto* inUse = new (std::nothrow) int32_t[kNcBlockPoolSize];
  auto* nextFree = new (std::nothrow) int32_t[kNcBlockPoolSize];
  if (slots == nullptr || inUse == nullptr || nextFree == nullptr) {
    delete[] slots;
    delete[] inUse;
    delete[] nextFree;
    return false;
  }
  std::memset(static_cast<void*>(slots), 0, sizeof(NcBlock) * kNcBlockPoolSize);
  std::memset(inUse, 0, sizeof(int32_t) * kNcBlockPoolSize);
  for (int i = 0; i < kNcBlockPoolSize; ++i) nextFree[i] = i + 1 < kNcBlockPoolSize ? i + 1 : -1;
  g_pool.slots = slots;
  g_pool.inUse = inUse;
  g_pool.nextFree = nextFree;
  g_pool.freeHead = 0;
  g_pool.freeCount = kNcBlockPoolSize;
  return true;
}

// Slot index of a pool block, or -1 for a pointer that is not a slot of the pool.
int SlotIndex(const NcBlock* b) {
  if (b == nullptr || g_pool.slots == nullptr) return -1;
  const auto base = reinterpret_cast<std::uintptr_t>(g_pool.slots);
  const auto addr = reinterpret_cast<std::uintptr_t>(b);
  if (addr < base) return -1;
  const std::uintptr_t offset = addr - base;
  if (offset % sizeof(NcBlock) != 0) return -1;
  const std::uintptr_t index = offset / sizeof(NcBlock);
  if (index >= static_cast<std::uintptr_t>(kNcBlockPoolSize)) return -1;
  return static_cast<int>(index);
}

}  // namespace pool_detail

using namespace pool_detail;

NcBlock* nc_block_alloc(int type) {
  if (!EnsurePool() || g_pool.freeHead < 0) return nullptr;
  const int index = g_pool.freeHead;
  g_pool.freeHead = g_pool.nextFree[index];
  g_pool.inUse[index] = 1;
  --g_pool.freeCount;
  NcBlock* b = &g_pool.slots[index];
  std::memset(static_cast<void*>(b), 0, sizeof(NcBlock));
  b->type = type;
  return b;
}

void nc_block_free(NcBlock* b) {
  const int index = SlotIndex(b);
  if (index < 0 || g_pool.inUse[index] == 0) return;

  // Release what the block owns. A nested block that is the block itself is not freed twice.
  switch (b->type) {
    case kNcObject:
      if (b->object.generator != nullptr) b->object.generator(nullptr, b);
      break;
    case kNcCallback:
      if (b->callback.fn != nullptr) b->callback.fn(nullptr, b, 7);
      break;
    case kNcError:
      if (b->error.nested != b) nc_block_free(b->error.nested);
      break;
    case kNcSkipMove:
      if (b->skipMove.nested != b) nc_block_free(b->skipMove.nested);
      break;
    default:
      break;
  }

  ++g_pool.freeCount;
  g_pool.inUse[index] = 0;
  g_pool.nextFree[index] = g_pool.freeHead;  // the next allocation takes this slot first
  g_pool.freeHead = index;
}

int nc_block_free_count() { return g_pool.slots == nullptr ? kNcBlockPoolSize : g_pool.freeCount; }

void nc_block_pool_destroy() {
  delete[] g_pool.slots;
  delete[] g_pool.inUse;
  delete[] g_pool.nextFree;
  g_pool = BlockPool{};
}

NcBlock* nc_block_copy(const NcBlock* b) {
  if (b == nullptr) return nullptr;
  NcBlock* copy = nc_block_alloc(b->type);
  if (copy == nullptr) return nullptr;
  std::memcpy(static_cast<void*>(copy), b, sizeof(NcBlock));

  // Each owner frees its nested block, so the copy needs its own.
  NcBlock** nested = nullptr;
  if (b->type == kNcError) nested = &copy->error.nested;
  if (b->type == kNcSkipMove) nested = &copy->skipMove.nested;
  if (nested != nullptr && *nested != nullptr) {
    if (*nested == b) {
      *nested = nullptr;
    } else {
      NcBlock* inner = nc_block_copy(*nested);
      if (inner == nullptr) {
        copy->type = 0;  // the nested pointer is the original's: release nothing
        nc_block_free(copy);
        return nullptr;
      }
      *nested = inner;
    }
  }
  return copy;
}

}  // namespace veld
