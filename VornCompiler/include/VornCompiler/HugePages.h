#pragma once
// Memory the compiler maps for itself in blocks of whole huge pages: the node heap's blocks, the
// program's words, vornc's copy of a program file.
#include <cstddef>

namespace vm::compiler {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// `bytes` (a multiple of kHugePageBytes) mapped at an address aligned to kHugePageBytes, readable
// and writable, null when no memory is left; given back with munmap. Advised into huge pages, a
// page fault bringing in 2 MiB, or with `huge` false kept in small pages, taken 4 KiB at a time
// as they are used (the first block of a kind, all that a small program needs). Advice only.
void* MapHugePages(size_t bytes, bool huge = true);

}  // namespace vm::compiler
