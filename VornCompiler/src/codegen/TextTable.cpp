#include "VornCompiler/TextTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace vm::compiler {

namespace {
// Blocks of texts: small for a table of a few texts, 64 KiB once it holds many.
constexpr size_t kFirstBlock = 256;
constexpr size_t kLargestBlock = size_t{64} << 10;
}  // namespace

void CTextTable::Place(uint32_t index) {
  const size_t mask = slots_.size() - 1;
  for (size_t slot = std::hash<std::string_view>{}(texts_[index]) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0) {
      slots_[slot] = index + 1;
      return;
    }
  }
}

uint32_t CTextTable::Add(std::string_view text) {
  if (!slots_.empty()) {
    const size_t mask = slots_.size() - 1;
    for (size_t slot = std::hash<std::string_view>{}(text) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      if (texts_[slots_[slot] - 1] == text) return slots_[slot] - 1;
    }
  }
  // The text's characters, in the current block or a new one (a long text gets one of its own).
  if (blocks_.empty() || blockSize_ - blockUsed_ < text.size()) {
    blockSize_ = std::max(text.size(), std::min(kLargestBlock, blockSize_ == 0 ? kFirstBlock : 2 * blockSize_));
    blocks_.push_back(std::make_unique<char[]>(blockSize_));
    blockUsed_ = 0;
  }
  char* at = blocks_.back().get() + blockUsed_;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  blockUsed_ += text.size();
  const auto index = static_cast<uint32_t>(texts_.size());
  texts_.emplace_back(at, text.size());
  if (2 * texts_.size() > slots_.size()) {
    std::vector<uint32_t>(std::bit_ceil(std::max<size_t>(16, 4 * texts_.size())), 0).swap(slots_);
    for (uint32_t i = 0; i < texts_.size(); ++i) Place(i);
  } else {
    Place(index);
  }
  return index;
}

void CTextTable::Clear() {
  std::vector<std::unique_ptr<char[]>>().swap(blocks_);
  blockUsed_ = 0;
  blockSize_ = 0;
  std::vector<std::string_view>().swap(texts_);
  std::vector<uint32_t>().swap(slots_);
}

}  // namespace vm::compiler
