#pragma once
// A list of strings cut from one text at a delimiter; only text followed by a delimiter becomes
// an item, items are not trimmed and may be empty.
#include <string>
#include <vector>

namespace vmkcfg {

class CStringTable {
 public:
  virtual ~CStringTable() = default;

  // Drops the old contents and cuts `text` at every `delimiter`.
  void SetString(const std::string& text, char delimiter);
  int GetCount() const { return static_cast<int>(m_items.size()); }
  // Item i for 0 <= i < count, else null.
  const char* GetAt(int i) const;
  void Clear() { m_items.clear(); }

 private:
  std::vector<std::string> m_items;
};

}  // namespace vmkcfg
