/*
 * Reads a process's resident memory from /proc in KiB, either as the kernel's one total or summed
 * over its mappings, which lets the address sanitizer's shadow be left out.
 */
#include "platform/testing/ResidentMemory.h"

#include "platform/sys/CheckingAllocator.h"

#if defined(VM_CHECKING_ALLOCATOR)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vm::testing {

long ResidentKiB(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

long HeldKiB(long pid) {
  std::uint64_t shadowBegin = 0, shadowEnd = 0;
#if defined(VM_CHECKING_ALLOCATOR)
  std::size_t scale = 0, offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  shadowBegin = offset;
  shadowEnd = offset + (std::uint64_t{1} << (47 - scale));
#endif
  std::ifstream maps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  bool shadow = false;
  long total = 0;
  while (std::getline(maps, line)) {
    unsigned long long begin = 0, end = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (fields >> std::hex >> begin >> dash >> end && dash == '-') {
      // Holds for the lines up to the next mapping's header. Without the sanitizer both bounds are
      // 0, so no mapping fits between them and every Rss line counts.
      shadow = begin >= shadowBegin && end <= shadowEnd;
    } else if (!shadow && line.rfind("Rss:", 0) == 0) {
      total += std::atol(line.c_str() + 4);
    }
  }
  return total;
}

}  // namespace vm::testing
