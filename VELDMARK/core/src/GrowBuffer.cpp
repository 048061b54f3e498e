/*
 * Packs zero-terminated strings into one heap block that grows in steps of at least 16 bytes.
 * Append hands out 1-based positions, with 0 for failure, and At turns a position into a pointer.
 * Growing may move the block, so pointers from At can dangle after an Append. In single-string
 * mode the texts are joined into one string instead.
 */
#include "VELDMARK/core/GrowBuffer.h"

#include <cstdlib>
#include <cstring>

GrowBuffer::GrowBuffer(std::size_t step, bool singleString)
    : step_(step < 16 ? 16 : step), singleString_(singleString) {
  if (singleString_ && Grow(1)) {
    data_[0] = '\0';
    length_ = 1;
  }
}

GrowBuffer::~GrowBuffer() { Free(); }

bool GrowBuffer::Grow(std::size_t needed) {
  if (length_ + needed <= capacity_ && data_ != nullptr) {
    return true;
  }
  std::size_t capacity = capacity_;
  while (capacity < length_ + needed) {
    capacity += step_;
  }
  // The extra byte leaves room for a zero at data_[length_] even when the block is full.
  auto* grown = static_cast<char*>(std::realloc(data_, capacity + 1));
  if (grown == nullptr) {
    return false;
  }
  data_ = grown;
  capacity_ = capacity;
  data_[length_] = '\0';
  return true;
}

std::size_t GrowBuffer::Append(const char* text) {
  if (text == nullptr) {
    text = "";
  }
  const std::size_t n = std::strlen(text);
  if (singleString_) {
    // The text replaces the terminating zero, which moves behind it.
    const std::size_t before = length_;
    // With "ab" held, length_ is 3, so "cd" lands at offset 2 and length_ becomes 5.
    const std::size_t at = length_ > 0 ? length_ - 1 : 0;
    const std::size_t total = at + n + 1;
    if (!Grow(total > length_ ? total - length_ : 0)) {
      return 0;
    }
    std::memcpy(data_ + at, text, n + 1);
    length_ = at + n + 1;
    return before + 1;
  }
  if (!Grow(n + 1)) {
    return 0;
  }
  const std::size_t before = length_;
  std::memcpy(data_ + length_, text, n + 1);
  length_ += n + 1;
  data_[length_] = '\0';
  ++count_;
  return before + 1;
}

char* GrowBuffer::At(std::size_t n) {
  if (n == 0 || data_ == nullptr || length_ == 0 || n > length_) {
    return nullptr;
  }
  return data_ + (n - 1);
}

void GrowBuffer::Free() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
  length_ = 0;
  count_ = 0;
}
