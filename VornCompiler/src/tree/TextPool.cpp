#include "VornCompiler/TextPool.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "VornCompiler/ShortLock.h"

namespace vm::compiler::textpool {

namespace {

// FNV-1a, folded to 32 bits: leaf texts are mostly short names and numbers, where it beats the
// library's hash.
uint32_t HashOf(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// An open-addressed table with linear probing over the entries themselves, each holding its hash:
// a slot is one pointer (a program of tens of thousands of Subs pools each one's name). Kept at
// most half full; an entry that goes takes the later entries of its run back towards their home
// slots, so no run has holes.
class Table {
 public:
  CPooledText* Find(std::string_view text, uint32_t hash) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(hash);; i = Following(i)) {
      CPooledText* entry = slots_[i];
      if (entry == nullptr) return nullptr;
      if (entry->hash == hash && entry->text == text) return entry;
    }
  }

  void Insert(CPooledText* entry) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Place(entry);
    ++count_;
  }

  void Erase(const CPooledText* entry) {
    size_t hole = Home(entry->hash);
    while (slots_[hole] != entry) hole = Following(hole);
    slots_[hole] = nullptr;
    for (size_t i = Following(hole); slots_[i] != nullptr; i = Following(i)) {
      // An entry may fill the hole only if its home is not between the hole and its own slot.
      const size_t home = Home(slots_[i]->hash);
      const bool homeAfterHole = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
      if (homeAfterHole) continue;
      slots_[hole] = slots_[i];
      slots_[i] = nullptr;
      hole = i;
    }
    --count_;
  }

  size_t Count() const { return count_; }

 private:
  size_t Home(uint32_t hash) const { return static_cast<size_t>(hash) & (slots_.size() - 1); }
  size_t Following(size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void Place(CPooledText* entry) {
    size_t i = Home(entry->hash);
    while (slots_[i] != nullptr) i = Following(i);
    slots_[i] = entry;
  }

  void Grow() {
    std::vector<CPooledText*> old(slots_.empty() ? 1024 : slots_.size() * 2, nullptr);
    old.swap(slots_);
    for (CPooledText* entry : old) {
      if (entry != nullptr) Place(entry);
    }
  }

  std::vector<CPooledText*> slots_;
  size_t count_ = 0;
};

struct Pool {
  CShortLock lock;
  Table texts;  // owns its entries
};

// Never destroyed: leaves of engines that outlive the program's static objects still give back.
Pool& ThePool() {
  static auto* pool = new Pool;
  return *pool;
}

}  // namespace

CPooledText* Take(std::string_view text) {
  if (text.empty()) return nullptr;
  const uint32_t hash = HashOf(text);
  Pool& pool = ThePool();
  std::lock_guard<CShortLock> hold(pool.lock);
  CPooledText* found = pool.texts.Find(text, hash);
  if (found == nullptr) {
    auto entry = std::make_unique<CPooledText>();
    entry->text.assign(text);
    entry->hash = hash;
    pool.texts.Insert(entry.get());
    found = entry.release();
  }
  ++found->uses;
  return found;
}

CPooledText* Share(CPooledText* text) noexcept {
  if (text == nullptr) return nullptr;
  Pool& pool = ThePool();
  std::lock_guard<CShortLock> hold(pool.lock);
  ++text->uses;
  return text;
}

void Give(CPooledText* text) noexcept {
  if (text == nullptr) return;
  Pool& pool = ThePool();
  std::lock_guard<CShortLock> hold(pool.lock);
  if (--text->uses != 0) return;
  pool.texts.Erase(text);
  delete text;
}

size_t Count() {
  Pool& pool = ThePool();
  std::lock_guard<CShortLock> hold(pool.lock);
  return pool.texts.Count();
}

}  // namespace vm::compiler::textpool
