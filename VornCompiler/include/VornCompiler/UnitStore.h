#pragma once
// The words the units keep between their assembly and the program's write (their code,
// relocations and line pairs), in an unnamed temporary file where one can be made: the system's
// file cache holds them, not the process, and only the units the program keeps are read back.
// Where no such file can be made the words stay in memory, with the same answers. The file is
// gone with the store (it never has a name), whatever way the process ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "VornCompiler/WordStore.h"

namespace vm::compiler {

class CUnitStore {
 public:
  CUnitStore() = default;
  ~CUnitStore() { Clear(); }
  CUnitStore(const CUnitStore&) = delete;
  CUnitStore& operator=(const CUnitStore&) = delete;

  // Forgets what is held and starts again: in a file in `folder`, or in memory where none can be
  // made there.
  void Open(const std::filesystem::path& folder);
  bool InFile() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }
  // Appends the words. False when the file cannot take them: the store answers nothing after.
  bool Append(std::span<const uint32_t> words);
  // The words [from, from + out.size()), read into `out`; false when they cannot be read.
  bool Read(uint64_t from, std::span<uint32_t> out);
  // Writes the words over those from `from` on; false when the file cannot take them.
  bool Overwrite(uint64_t from, std::span<const uint32_t> words);
  // Gives back the memory of the words before `index`, nothing reads them again (in memory only).
  void ReleaseBefore(uint64_t index);
  // Forgets every word, closes the file and gives the memory back.
  void Clear();

 private:
  // Sends the words appended to the file since the last time.
  bool Flush();

  int fd_ = -1;
  bool failed_ = false;
  uint64_t size_ = 0;
  // The file's words not yet written to it, the first at `size_ - pending words`, little-endian.
  std::vector<uint8_t> pending_;
  // The file's words from `aheadFrom_` on, read ahead for the short reads that follow one another
  // (each unit's words, one unit after the other), little-endian.
  std::vector<uint8_t> ahead_;
  uint64_t aheadFrom_ = 0;
  CWordStore memory_;
};

}  // namespace vm::compiler
