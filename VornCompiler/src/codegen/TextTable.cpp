#include "VornCompiler/TextTable.h"

namespace vm::compiler {

uint32_t CTextTable::Add(std::string_view text) {
  if (const auto found = index_.find(text); found != index_.end()) return found->second;
  const auto index = static_cast<uint32_t>(texts_.size());
  texts_.emplace_back(text);
  index_.emplace(texts_.back(), index);
  return index;
}

void CTextTable::Clear() {
  std::deque<std::string>().swap(texts_);
  std::unordered_map<std::string_view, uint32_t>().swap(index_);
}

}  // namespace vm::compiler
