#pragma once
// A text split at a delimiter into items, kept in one heap block: a 32-bit total size, a 32-bit
// item count and the text with every delimiter replaced by a terminating zero. The count is the
// number of delimiters; text after the last delimiter is not an item.

#include <cstdint>
#include <vector>

class CStringTable {
 public:
  CStringTable() = default;
  ~CStringTable() = default;
  CStringTable(const CStringTable&) = delete;
  CStringTable& operator=(const CStringTable&) = delete;

  void SetString(const char* text, char delimiter);
  int GetCount() const;
  // Item i for 0 <= i < count, else null.
  const char* GetAt(int i) const;
  // Loads a text of the string table and splits it; false when the id has no text.
  bool LoadString(int id, char delimiter);

 private:
  std::vector<char> block_;              // size, count, text (little-endian header)
  std::vector<std::uint32_t> offsets_;   // start of each item within block_
};
