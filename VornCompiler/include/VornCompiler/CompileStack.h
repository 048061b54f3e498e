#pragma once
// The stack a compilation runs on. The phases walk a program's tree by recursion, as deep as the
// program nests (CParser::kMaxNesting levels of blocks and brackets, CParser::kMaxHeight operands
// in a chain): a thread's ordinary stack holds far less, so each entry point of the engine that
// walks a tree runs on a thread of its own whose stack holds the deepest program the parser takes.
#include <cstddef>
#include <functional>

namespace vm::compiler {

// Runs `body` on a thread with a stack of kCompileStackBytes and waits for it; what `body`
// throws is thrown here. Already on such a thread (a nested entry point), runs it in place.
void OnCompileStack(const std::function<void()>& body);

// Reserved address space, not memory: a page is only taken when a walk reaches it.
inline constexpr size_t kCompileStackBytes = size_t{1} << 30;

// Whether the heap of the thread a compilation runs on, and the node heap's blocks after the first
// of each size, are advised into huge pages from now on (off until set). A long program's tree,
// names and code then fault in 2 MiB at a time instead of 4 KiB, a few hundredths of its time, but
// every 2 MiB range it touches counts whole in the process's memory: for a program that compiles
// and ends (vornc), not for a process that hosts the compiler among other work.
void SetCompileHeapInHugePages(bool on);
bool CompileHeapInHugePages();

}  // namespace vm::compiler
