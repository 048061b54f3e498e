#include "platform/sys/BulkMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vm::sys {

namespace {

// Below this, page faults cost too little to be worth a system call.
constexpr std::size_t kBulkMinimum = std::size_t{2} << 20;

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it, which is fine
#endif

}  // namespace

void PrepareBulkWrite(void* data, std::size_t size) {
  if (data == nullptr || size < kBulkMinimum) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + size) & ~(page - 1);
  if (last <= first) return;
  void* const from = reinterpret_cast<void*>(first);
  const std::size_t length = last - first;
  // Both are advice: a refusal leaves the memory as it was.
  (void)madvise(from, length, MADV_HUGEPAGE);
  (void)madvise(from, length, MADV_POPULATE_WRITE);
}

void ReserveBulk(std::string& text, std::size_t size) {
  text.reserve(size);
  PrepareBulkWrite(text.data() + text.size(), text.capacity() - text.size());
}

}  // namespace vm::sys
