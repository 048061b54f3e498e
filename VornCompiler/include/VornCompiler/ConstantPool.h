#pragma once
// The program's literal values: integers, floats and strings, each interned once in a pool of
// 32-bit words that the compiled program carries after its code. Code refers to a value by the
// index of its (first) word. Beside it, the list of data tables (initial values of variables),
// interned in the same spirit.
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VornCompiler/Containers.h"

namespace vm::compiler {

class CCompiler;

class CConstantPool {
 public:
  // The engine gives the hash options and the data transformation.
  explicit CConstantPool(const CCompiler& compiler);

  // The word index of the value, added when no equal value is in the pool. A float is given as
  // its IEEE bit pattern and stored so that writing it as an integer word yields the target's
  // float pattern. A string is a header word L | (L << 16) and its bytes, four to a word, the
  // first in the lowest byte, the last word padded with zeros.
  int32_t AddInteger(int32_t value);
  int32_t AddFloat(uint32_t ieeePattern);
  int32_t AddString(std::string_view text);

  // Room for `count` more entries, of a word each (a string takes more words as it comes).
  void Reserve(size_t count);

  // Empties the pool for the next compilation: "Hash table initial size" buckets, no words.
  void Reset();

  int32_t WordCount() const { return static_cast<int32_t>(words_.size()); }
  std::span<const uint32_t> Words() const { return words_; }
  int32_t BucketCount() const { return static_cast<int32_t>(buckets_.size()); }

 private:
  // An entry of a bucket's chain: the index of its first word, its key and the entry entered in
  // the bucket before it (-1 at the chain's end). A bucket is the place of its last entry: a word
  // a bucket, twelve bytes an entry, where a list of its own for each bucket took an allocation.
  struct Entry {
    int32_t index;
    uint32_t key;
    int32_t next;
  };
  // The index of the earliest entry of the key whose words the test accepts, or -1.
  template <typename Match>
  int32_t Find(uint32_t key, Match match) const;
  // Counts the entry (growing the buckets first when the threshold asks for it), makes room for n
  // words and enters {index, key}; returns the index the words go to.
  int32_t Enter(uint32_t key, int32_t n);
  void Rehash();
  void CreateBuckets(int32_t count);
  // Chains every entry into the bucket its key falls in.
  void Chain();

  const CCompiler& compiler_;
  std::vector<uint32_t> words_;
  std::vector<int32_t> buckets_;
  std::vector<Entry> entries_;
};

// The data tables of a compilation: each a list of words at the offset after the ones before it.
class CDataTableList {
 public:
  // The offset of an equal table already listed (the new one is dropped), else of the new one,
  // appended.
  int32_t Intern(std::vector<uint32_t> table);
  void Reset();
  int32_t Count() const { return static_cast<int32_t>(tables_.size()); }
  const std::vector<uint32_t>& Table(int32_t index) const { return tables_.at(static_cast<size_t>(index)).words; }
  int32_t Offset(int32_t index) const { return tables_.at(static_cast<size_t>(index)).offset; }
  // Words of all tables together.
  int32_t WordCount() const { return words_; }

 private:
  struct StoredTable {
    std::vector<uint32_t> words;
    int32_t offset;
  };
  std::vector<StoredTable> tables_;
  // The tables' indices by the hash of their words.
  std::unordered_multimap<uint64_t, size_t> byHash_;
  int32_t words_ = 0;
};

}  // namespace vm::compiler
