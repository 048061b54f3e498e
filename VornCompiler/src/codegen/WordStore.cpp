/*
 * Keeps a growing run of 32-bit words in separately mapped chunks of fixed size, so appending
 * leaves earlier words where they are and whole chunks at the front can be unmapped while the end
 * still grows.
 */
#include "VornCompiler/WordStore.h"

#include "VornCompiler/HugePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace vm::compiler {

void CWordStore::ChunkUnmap::operator()(uint32_t* chunk) const { munmap(chunk, kChunkWords * sizeof(uint32_t)); }

void CWordStore::Append(std::span<const uint32_t> words) {
  while (!words.empty()) {
    if ((size_ & kChunkMask) == 0 && (size_ >> kChunkBits) == chunks_.size()) {
      // The first chunk in small pages (all a small program needs), those after it in huge ones.
      void* mapped = MapHugePages(kChunkWords * sizeof(uint32_t), !chunks_.empty());
      if (mapped == nullptr) throw std::bad_alloc();
      chunks_.emplace_back(static_cast<uint32_t*>(mapped));
    }
    const size_t n = std::min(words.size(), kChunkWords - (size_ & kChunkMask));
    std::copy_n(words.begin(), n, &(*this)[size_]);
    size_ += n;
    words = words.subspan(n);
  }
}

void CWordStore::ReleaseBefore(size_t index) {
  // Rounded down, so the chunk that holds index stays mapped. Released chunks leave null entries
  // in chunks_, which keeps the chunk numbers of later words unchanged.
  const size_t whole = std::min(index >> kChunkBits, chunks_.size());
  for (size_t c = 0; c < whole; ++c) chunks_[c].reset();
}

void CWordStore::Clear() {
  std::vector<Chunk>().swap(chunks_);
  size_ = 0;
}

}  // namespace vm::compiler
