#pragma once
// Texts kept once each and reached by a small index: what many records share (the texts of
// instructions, the texts of diagnostics) is stored a single time however often it recurs.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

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
  const std::string& At(uint32_t index) const { return texts_[index]; }
  size_t Count() const { return texts_.size(); }
  // Forgets every text and gives the memory back.
  void Clear();

 private:
  // A deque keeps its texts in place, so the index can look at them.
  std::deque<std::string> texts_;
  std::unordered_map<std::string_view, uint32_t> index_;
};

}  // namespace vm::compiler
