// vornc: the motion-language compiler from a shell. See VorncDriver.cpp for the arguments.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <iostream>
#include <string>
#include <vector>

#include "VornCompiler/Compiler.h"
#include "VorncDriver.h"

namespace {

// The compiling thread allocates from the process's one heap, whose first 128 MiB are taken at
// once (only address space until they are used) and advised into huge pages: a page fault then
// brings in 2 MiB instead of 4 KiB, and a long program's tree, names and code take thousands of
// them. The heap is never trimmed: what is freed is used again by the same compilation, and the
// process ends after it. Advice only: without huge pages the heap works the same.
void AdviseHugeHeap() {
  constexpr size_t kReserve = size_t{128} << 20;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kReserve * 2));
  mallopt(M_TOP_PAD, static_cast<int>(kReserve));
  // The heap grows when a block does not fit what it holds; blocks below the mapping threshold
  // come from it.
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  void* held[4] = {};
  for (void*& block : held) {
    if (reinterpret_cast<uintptr_t>(sbrk(0)) != before) break;
    block = std::malloc(120 * 1024);
  }
  const uintptr_t start = (before + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
  if (start < end) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  for (void* block : held) std::free(block);
  mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks (the expanded text, the instruction records, the output's pieces) go back to the
  // system as soon as they are freed. With the threshold sliding, as it does by default, the first
  // large block freed would move those after it into the heap, which keeps them after their use.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // The heap grows 16 MB at a time: grown by the default 128 KB, a long program's tree and code,
  // which grow and go unit by unit, cost a sixth more page faults (a twentieth of the time).
  mallopt(M_TOP_PAD, 16 * 1024 * 1024);
  AdviseHugeHeap();
  std::vector<std::string> args(argv + 1, argv + argc);
  // The engine stays until the process ends: a large program's tree and code go with the process
  // at once instead of node by node.
  static auto* const engine = new vm::compiler::CCompiler();
  const int code = vm::compiler::RunVornc(args, std::cout, std::cerr, *engine);
  std::cout.flush();
  return code;
}
