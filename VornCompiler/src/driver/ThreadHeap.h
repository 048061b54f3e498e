#pragma once
// The heap a compiling thread allocates from, in huge pages.

namespace vm::compiler {

// Advises the heap of the calling thread's arena into huge pages when it is one of the C
// library's thread heaps (an anonymous mapping of 64 MiB at an address aligned to its size): a
// long program's tree, names and code take thousands of pages, and in huge pages a fault brings
// 2 MiB in instead of 4 KiB. The main heap, or any other allocator's, is left as it is. The heap
// works the same without huge pages.
void AdviseHugePagesForThreadHeap();

}  // namespace vm::compiler
