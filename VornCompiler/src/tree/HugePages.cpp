/*
 * Maps anonymous memory aligned to a huge page and advises the kernel for or against huge pages.
 */
#include "VornCompiler/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace vm::compiler {

void* MapHugePages(size_t bytes, bool huge) {
  // Larger by a huge page, then trimmed to the aligned range inside it.
  void* mapped = mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  // Rounds up, which needs kHugePageBytes to be a power of two.
  const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(uintptr_t{kHugePageBytes} - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t tail = aligned + bytes;
  if (tail < start + bytes + kHugePageBytes) munmap(reinterpret_cast<void*>(tail), start + bytes + kHugePageBytes - tail);
  // Only advice: its result is ignored, and the mapping is returned either way.
  madvise(reinterpret_cast<void*>(aligned), bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace vm::compiler
