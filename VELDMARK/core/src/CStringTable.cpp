/*
 * Splits one delimited text into strings that share a single memory block. The block starts with
 * two 32-bit numbers, its total size and the string count, and the text follows from byte 8.
 * SetString rebuilds everything, so pointers from GetAt hold only until the next SetString or
 * successful LoadString.
 */
#include "VELDMARK/core/CStringTable.h"

#include <cstring>

#include "VELDMARK/core/ResStrings.h"

namespace veld::detail {
namespace {
// Stores the lowest byte first, whatever the byte order of the processor.
void PutU32(char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}
}  // namespace
}  // namespace veld::detail

void CStringTable::SetString(const char* text, char delimiter) {
  block_.clear();
  offsets_.clear();
  if (text == nullptr) {
    return;
  }
  const std::size_t length = std::strlen(text);
  block_.resize(8 + length + 1);
  std::memcpy(block_.data() + 8, text, length + 1);
  std::uint32_t start = 8;
  for (std::size_t i = 0; i < length; ++i) {
    char& c = block_[8 + i];
    // Only a delimiter completes an entry. "Open\nClose\n" split at '\n' gives offsets 8 and 13 in
    // a block of 20 bytes; text after the last delimiter gets no offset.
    if (c == delimiter) {
      c = '\0';
      offsets_.push_back(start);
      start = static_cast<std::uint32_t>(8 + i + 1);
    }
  }
  veld::detail::PutU32(block_.data(), static_cast<std::uint32_t>(block_.size()));
  veld::detail::PutU32(block_.data() + 4, static_cast<std::uint32_t>(offsets_.size()));
}

int CStringTable::GetCount() const { return static_cast<int>(offsets_.size()); }

const char* CStringTable::GetAt(int i) const {
  if (i < 0 || i >= GetCount()) {
    return nullptr;
  }
  return block_.data() + offsets_[static_cast<std::size_t>(i)];
}

bool CStringTable::LoadString(int id, char delimiter) {
  const char* text = FindResString(id);
  // An unknown id leaves the present strings as they were.
  if (text == nullptr) {
    return false;
  }
  SetString(text, delimiter);
  return true;
}
