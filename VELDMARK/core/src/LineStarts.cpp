#include "VELDMARK/core/LineStarts.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/BulkMemory.h"

namespace veld {

void LineStarts::Begin(const char* text, std::size_t size) {
  starts_.clear();
  scanned_ = 0;
  lineFeeds_ = 0;
  crPending_ = false;
  if (text != nullptr && size > 0) {
    std::size_t ends = static_cast<std::size_t>(std::count(text, text + size, '\n'));
    if (std::memchr(text, '\r', size) != nullptr) {
      for (std::size_t i = 0; i < size; ++i) {
        ends += text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n');
      }
    }
    vm::sys::ReserveBulk(starts_, ends + 1);
  } else if (size > 0) {
    // About one line per 24 characters: a guess that spares most of the growing.
    vm::sys::ReserveBulk(starts_, size / 24 + 1);
  }
  starts_.push_back(0);
}

void LineStarts::Add(std::size_t start) {
  if (start <= kMostPosition) starts_.push_back(static_cast<uint32_t>(start));
}

void LineStarts::Scan(const char* chunk, std::size_t size) {
  if (size == 0) return;
  const std::size_t base = scanned_;
  scanned_ += size;
  std::size_t from = 0;
  // A carriage return that ended the last chunk ends its line unless a line feed follows.
  if (crPending_) {
    crPending_ = false;
    if (chunk[0] != '\n') Add(base);
  }
  // Line feeds are found with memchr; only a chunk that holds a carriage return is looked at for
  // lone ones.
  const bool anyCr = std::memchr(chunk, '\r', size) != nullptr;
  while (from < size) {
    const auto* nl = static_cast<const char*>(std::memchr(chunk + from, '\n', size - from));
    const std::size_t lineEnd = nl != nullptr ? static_cast<std::size_t>(nl - chunk) : size;
    if (anyCr) {
      for (std::size_t i = from; i < lineEnd; ++i) {
        if (chunk[i] != '\r') continue;
        if (i + 1 == size) {
          crPending_ = true;
        } else if (chunk[i + 1] != '\n') {
          Add(base + i + 1);
        }
      }
    }
    if (nl == nullptr) break;
    ++lineFeeds_;
    Add(base + lineEnd + 1);
    from = lineEnd + 1;
  }
}

void LineStarts::End() {
  if (crPending_) Add(scanned_);
  crPending_ = false;
}

std::size_t LineStarts::LineAt(std::size_t position) const {
  const auto at = std::upper_bound(starts_.begin(), starts_.end(), position);
  return static_cast<std::size_t>(at - starts_.begin()) - 1;
}

}  // namespace veld
