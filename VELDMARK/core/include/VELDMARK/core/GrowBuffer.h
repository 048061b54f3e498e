#pragma once
// A growable text buffer: either one string that grows by concatenation (single-string mode) or
// a packed list of terminated strings. One extra character always holds a terminating zero.

#include <cstddef>

class GrowBuffer {
 public:
  // step: the growth step (at least 16).
  GrowBuffer(std::size_t step, bool singleString);
  ~GrowBuffer();
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;

  // Appends text; answers the length before the call + 1 (in list mode the 1-based position where
  // the text starts), or 0 when memory is short (the contents are then unchanged).
  std::size_t Append(const char* text);
  // The address of character n (1-based), or null for n = 0, past the end or an empty buffer.
  char* At(std::size_t n);
  char* Data() { return data_; }
  std::size_t Length() const { return length_; }
  std::size_t Count() const { return count_; }
  // Releases the data; the buffer is then empty.
  void Free();

 private:
  bool Grow(std::size_t needed);

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
  std::size_t step_;
  std::size_t count_ = 0;
  bool singleString_;
};
