#include "ThreadHeap.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vm::compiler {

namespace {

// The size and alignment of the C library's thread heaps on 64-bit systems (twice the largest
// threshold above which blocks are mapped on their own).
constexpr uintptr_t kThreadHeapBytes = uintptr_t{64} << 20;

// Whether [from, to) is covered without a gap by private anonymous mappings, the first starting
// at `from`.
bool AnonymousFrom(uintptr_t from, uintptr_t to) {
  std::ifstream maps("/proc/self/maps");
  uintptr_t covered = from;
  std::string line;
  while (covered < to && std::getline(maps, line)) {
    unsigned long start = 0, end = 0, offset = 0, inode = 0;
    unsigned major = 0, minor = 0;
    char permissions[5] = {};
    int consumed = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %lx %x:%x %lu%n", &start, &end, permissions, &offset, &major, &minor,
                    &inode, &consumed) != 7) {
      return false;
    }
    if (end <= covered) continue;
    const bool anonymous = inode == 0 && permissions[3] == 'p' && line.find_first_not_of(' ', consumed) == std::string::npos;
    if (start != covered || !anonymous) return false;
    covered = end;
  }
  return covered >= to;
}

}  // namespace

void AdviseHugePagesForThreadHeap() {
  void* const probe = std::malloc(1);
  if (probe == nullptr) return;
  const uintptr_t base = reinterpret_cast<uintptr_t>(probe) & ~(kThreadHeapBytes - 1);
  std::free(probe);
  if (!AnonymousFrom(base, base + kThreadHeapBytes)) return;
  // The library makes its heap writable as it grows, a few pages past its top at a time: a range
  // of 2 MiB that is writable only in part takes small pages. Made writable whole at once (still
  // no memory until a page is used), every range of it can take a huge page.
  mprotect(reinterpret_cast<void*>(base), kThreadHeapBytes, PROT_READ | PROT_WRITE);
  madvise(reinterpret_cast<void*>(base), kThreadHeapBytes, MADV_HUGEPAGE);
}

}  // namespace vm::compiler
