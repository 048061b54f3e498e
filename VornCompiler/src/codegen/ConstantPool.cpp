// The constant pool and the data-table list: values interned by a hash probe into buckets whose
// count stays prime and grows with the entries under the three hash options.
#include "VornCompiler/ConstantPool.h"

#include <algorithm>
#include <cstring>

#include "VornCompiler/Compiler.h"

namespace vm::compiler {

namespace {

// Words the pool starts with, and shrinks back to for the next compilation.
constexpr size_t kInitialWords = 128;

uint32_t StringKey(std::string_view text) {
  uint32_t h = 5381;
  for (const char c : text) h = h * 33 + static_cast<unsigned char>(c);
  return h;
}

uint32_t StringHeader(size_t length) {
  const auto l = static_cast<uint32_t>(length);
  return l | (l << 16);
}

}  // namespace

CConstantPool::CConstantPool(const CCompiler& compiler) : compiler_(compiler) {
  words_.reserve(kInitialWords);
}

void CConstantPool::CreateBuckets(int32_t count) { buckets_.assign(static_cast<size_t>(count), -1); }

void CConstantPool::Chain() {
  const auto count = static_cast<uint32_t>(buckets_.size());
  for (size_t e = 0; e < entries_.size(); ++e) {
    int32_t& last = buckets_[entries_[e].key % count];
    entries_[e].next = last;
    last = static_cast<int32_t>(e);
  }
}

void CConstantPool::Reset() {
  std::vector<Entry>().swap(entries_);
  words_.clear();
  if (words_.capacity() > kInitialWords) {
    words_.shrink_to_fit();
    words_.reserve(kInitialWords);
  }
  std::vector<int32_t>().swap(buckets_);
  CreateBuckets(std::max(1, compiler_.Option(opt::HashInitialSize)));
}

void CConstantPool::Reserve(size_t count) {
  entries_.reserve(entries_.size() + count);
  words_.reserve(words_.size() + count);
}

template <typename Match>
int32_t CConstantPool::Find(uint32_t key, Match match) const {
  if (buckets_.empty()) return -1;
  // A chain runs from the latest entry to the earliest: of the entries of one key that accept
  // (a string's words can begin with an integer entered before it), the earliest is the answer.
  int32_t found = -1;
  for (int32_t e = buckets_[key % static_cast<uint32_t>(buckets_.size())]; e >= 0;) {
    const Entry& entry = entries_[static_cast<size_t>(e)];
    if (entry.key == key && match(entry.index)) found = entry.index;
    e = entry.next;
  }
  return found;
}

int32_t CConstantPool::Enter(uint32_t key, int32_t n) {
  if (buckets_.empty()) CreateBuckets(std::max(1, compiler_.Option(opt::HashInitialSize)));
  if (static_cast<int32_t>(entries_.size()) / BucketCount() >= compiler_.Option(opt::HashResizeThreshold)) Rehash();
  const size_t used = words_.size();
  if (words_.capacity() - used < static_cast<size_t>(n)) {
    words_.reserve(kInitialWords + static_cast<size_t>(n) + used + used / 2);
  }
  const auto index = static_cast<int32_t>(used);
  int32_t& last = buckets_[key % static_cast<uint32_t>(buckets_.size())];
  entries_.push_back(Entry{index, key, last});
  last = static_cast<int32_t>(entries_.size() - 1);
  return index;
}

void CConstantPool::Rehash() {
  const int32_t count = GrownBucketCount(BucketCount(), compiler_.Option(opt::HashResizeThreshold),
                                         compiler_.Option(opt::HashMaximumSize));
  if (count == BucketCount()) return;
  std::vector<int32_t>().swap(buckets_);
  CreateBuckets(count);
  Chain();
}

int32_t CConstantPool::AddInteger(int32_t value) {
  const auto word = static_cast<uint32_t>(value);
  const int32_t found = Find(word, [&](int32_t index) { return words_[static_cast<size_t>(index)] == word; });
  if (found >= 0) return found;
  const int32_t index = Enter(word, 1);
  words_.push_back(word);
  return index;
}

int32_t CConstantPool::AddFloat(uint32_t ieeePattern) {
  const CDataTransform& transform = compiler_.DataTransform();
  const uint32_t word = transform.IntIn(transform.FloatOut(ieeePattern));
  const int32_t found =
      Find(ieeePattern, [&](int32_t index) { return words_[static_cast<size_t>(index)] == word; });
  if (found >= 0) return found;
  const int32_t index = Enter(ieeePattern, 1);
  words_.push_back(word);
  return index;
}

int32_t CConstantPool::AddString(std::string_view text) {
  const uint32_t key = StringKey(text);
  const uint32_t header = StringHeader(text.size());
  const auto words = static_cast<int32_t>(1 + (text.size() + 3) / 4);
  const int32_t found = Find(key, [&](int32_t index) {
    const auto at = static_cast<size_t>(index);
    if (words_[at] != header || at + static_cast<size_t>(words) > words_.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      const uint32_t byte = (words_[at + 1 + i / 4] >> (8 * (i % 4))) & 0xFF;
      if (byte != static_cast<unsigned char>(text[i])) return false;
    }
    return true;
  });
  if (found >= 0) return found;
  const int32_t index = Enter(key, words);
  words_.push_back(header);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4 && i + b < text.size(); ++b) {
      word |= static_cast<uint32_t>(static_cast<unsigned char>(text[i + b])) << (8 * b);
    }
    words_.push_back(word);
  }
  return index;
}

int32_t CDataTableList::Intern(std::vector<uint32_t> table) {
  // A program of a hundred thousand initialised declarations has as many tables: they are found
  // by their words' hash, not by a walk over all of them.
  uint64_t hash = 14695981039346656037ull;
  for (const uint32_t word : table) hash = (hash ^ word) * 1099511628211ull;
  const auto [first, last] = byHash_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (tables_[it->second].words == table) return tables_[it->second].offset;
  }
  const int32_t offset = words_;
  words_ += static_cast<int32_t>(table.size());
  byHash_.emplace(hash, tables_.size());
  tables_.push_back(StoredTable{std::move(table), offset});
  return offset;
}

void CDataTableList::Reset() {
  tables_.clear();
  byHash_.clear();
  words_ = 0;
}

}  // namespace vm::compiler
