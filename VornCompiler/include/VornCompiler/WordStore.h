#pragma once
// Words appended in chunks that never move, each mapped on its own: a large program's code grows
// without copying what it holds, and the chunks read for the last time go back to the system at
// once, whatever the allocator's state (from the heap their memory could stay with the process).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vm::compiler {

class CWordStore {
 public:
  CWordStore() = default;
  CWordStore(const CWordStore&) = delete;
  CWordStore& operator=(const CWordStore&) = delete;

  size_t Size() const { return size_; }
  void Append(std::span<const uint32_t> words);
  uint32_t& operator[](size_t index) { return chunks_[index >> kChunkBits][index & kChunkMask]; }
  uint32_t operator[](size_t index) const { return chunks_[index >> kChunkBits][index & kChunkMask]; }
  // The words [from, to) as runs that each lie in one chunk, in order, while `each` returns true.
  template <class Each>
  bool Runs(size_t from, size_t to, Each each) const {
    while (from < to) {
      const size_t end = std::min(to, (from | kChunkMask) + 1);
      if (!each(std::span<const uint32_t>(&chunks_[from >> kChunkBits][from & kChunkMask], end - from))) return false;
      from = end;
    }
    return true;
  }
  // Gives back the chunks that hold only words before `index` (nothing reads them again).
  void ReleaseBefore(size_t index);
  // Forgets every word and gives the memory back.
  void Clear();

 private:
  static constexpr size_t kChunkBits = 19;  // 2 MiB, a huge page
  static constexpr size_t kChunkWords = size_t{1} << kChunkBits;
  static constexpr size_t kChunkMask = kChunkWords - 1;
  struct ChunkUnmap {
    void operator()(uint32_t* chunk) const;
  };
  using Chunk = std::unique_ptr<uint32_t[], ChunkUnmap>;

  std::vector<Chunk> chunks_;
  size_t size_ = 0;
};

}  // namespace vm::compiler
