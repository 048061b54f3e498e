#include "PackedSource.h"

#include <algorithm>

#include "common/host/PackedBlock.h"

namespace vm::compiler::com {

namespace {
// The packer takes room for a whole chunk beside its output. A chunk stays below the size the
// allocator maps on its own: freeing such a block raises that size, and later blocks up to it
// (a growing list's) come from the heap, which then keeps megabytes it no longer uses.
constexpr size_t kChunkBytes = size_t{64} << 10;
}  // namespace

bool CPackedSource::Pack(std::string_view text) {
  Clear();
  for (size_t from = 0; from < text.size(); from += kChunkBytes) {
    const size_t n = std::min(kChunkBytes, text.size() - from);
    std::vector<uint8_t> block;
    if (vm::host::PackedBlockCompress(reinterpret_cast<const uint8_t*>(text.data() + from), static_cast<uint32_t>(n),
                                      &block) != 0) {
      Clear();
      return false;
    }
    block.shrink_to_fit();
    chunks_.push_back(std::move(block));
  }
  length_ = text.size();
  held_ = true;
  return true;
}

std::optional<std::string> CPackedSource::Unpack() const {
  if (!held_) return std::nullopt;
  std::string text(length_, '\0');
  size_t at = 0;
  for (const std::vector<uint8_t>& block : chunks_) {
    uint32_t length = 0;
    if (vm::host::PackedBlockOriginalLength(block, length) != 0 || length > text.size() - at ||
        vm::host::PackedBlockDecompress(block, {reinterpret_cast<uint8_t*>(text.data() + at), length}) != 0) {
      return std::nullopt;
    }
    at += length;
  }
  if (at != text.size()) return std::nullopt;
  return text;
}

void CPackedSource::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  length_ = 0;
  held_ = false;
}

}  // namespace vm::compiler::com
