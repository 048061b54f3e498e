#pragma once
// Large buffers that are about to be written whole (a program's text as it is read, the index of
// its lines). Memory new to the process is mapped in by the system one page at a time as it is
// first written, and on some machines each of those faults costs more than the write itself: a
// buffer of a few tens of megabytes then takes a good part of a second to fill. Prepared here,
// the buffer is mapped in one call, with large pages where the system offers them.
#include <cstddef>
#include <string>
#include <vector>

namespace vm::sys {

// Maps in the whole pages of [data, data + size) for writing, with large pages where possible.
// Does nothing for a buffer under a few megabytes, or where the system does not support it; the
// contents are left as they are.
void PrepareBulkWrite(void* data, std::size_t size);

// Gives `text` room for `size` characters in all, prepared as above.
void ReserveBulk(std::string& text, std::size_t size);

// Gives `values` room for `count` elements in all, prepared as above.
template <class T>
void ReserveBulk(std::vector<T>& values, std::size_t count) {
  values.reserve(count);
  PrepareBulkWrite(values.data() + values.size(), (values.capacity() - values.size()) * sizeof(T));
}

}  // namespace vm::sys
