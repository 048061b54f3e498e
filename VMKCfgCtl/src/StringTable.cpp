/*
 * Cuts a text into items at a delimiter; an item counts only when a delimiter follows it, so "a,b"
 * yields just "a".
 */
#include "VMKCfgCtl/StringTable.h"

namespace vmkcfg {

void CStringTable::SetString(const std::string& text, char delimiter) {
  m_items.clear();
  size_t start = 0;
  for (size_t pos = text.find(delimiter); pos != std::string::npos; pos = text.find(delimiter, start)) {
    m_items.emplace_back(text, start, pos - start);
    start = pos + 1;
  }
}

// The pointer belongs to the item and lasts only until the table changes.
const char* CStringTable::GetAt(int i) const {
  if (i < 0 || i >= GetCount()) return nullptr;
  return m_items[static_cast<size_t>(i)].c_str();
}

}  // namespace vmkcfg
