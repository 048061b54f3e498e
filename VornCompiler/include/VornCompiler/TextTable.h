#pragma once
// Texts kept once each and reached by a small index: what many records share (the texts of
// instructions, the texts of diagnostics) is stored a single time however often it recurs. The
// texts lie one after another in blocks that never move, found again through a table of their
// indices: a text costs its characters and a few words, not a string and a map node of its own.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vm::compiler {

class CTextTable {
 public:
  CTextTable() = default;
  CTextTable(const CTextTable&) = delete;
  CTextTable& operator=(const CTextTable&) = delete;
  // A moved table's texts stay where they are, so its index stays right.
  CTextTable(CTextTable&&) = default;
  CTextTable& operator=(CTextTable&&) = default;

  // The index of the text, entered when it is new.
  uint32_t Add(std::string_view text);
  // The text; it stays where it is until the table is cleared.
  std::string_view At(uint32_t index) const { return texts_[index]; }
  size_t Count() const { return texts_.size(); }
  // Forgets every text and gives the memory back.
  void Clear();

 private:
  // Enters the index in the slot its text's hash leads to.
  void Place(uint32_t index);

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0;
  size_t blockSize_ = 0;
  std::vector<std::string_view> texts_;
  // Open addressing: each slot an index + 1, or 0 where empty; never more than half full.
  std::vector<uint32_t> slots_;
};

}  // namespace vm::compiler
