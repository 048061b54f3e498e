#include "VornCompiler/TextPool.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "VornCompiler/ShortLock.h"

namespace vm::compiler::textpool {

namespace {

// FNV-1a: leaf texts are mostly short names and numbers, where it beats the library's hash.
uint64_t HashOf(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// An open-addressed table with linear probing: a lookup reads one array of hashes and pointers
// and touches an entry only when its hash matches. Kept at most half full; an entry that goes
// takes the later entries of its run back towards their home slots, so no run has holes.
class Table {
 public:
  CPooledText* Find(std::string_view text, uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(hash);; i = Following(i)) {
      const Slot& slot = slots_[i];
      if (slot.entry == nullptr) return nullptr;
      if (slot.hash == hash && slot.entry->text == text) return slot.entry;
    }
  }

  void Insert(CPooledText* entry, uint64_t hash) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Place(Slot{hash, entry});
    ++count_;
  }

  void Erase(const CPooledText* entry, uint64_t hash) {
    size_t hole = Home(hash);
    while (slots_[hole].entry != entry) hole = Following(hole);
    slots_[hole] = Slot{};
    for (size_t i = Following(hole); slots_[i].entry != nullptr; i = Following(i)) {
      // An entry may fill the hole only if its home is not between the hole and its own slot.
      const size_t home = Home(slots_[i].hash);
      const bool homeAfterHole = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
      if (homeAfterHole) continue;
      slots_[hole] = slots_[i];
      slots_[i] = Slot{};
      hole = i;
    }
    --count_;
  }

  size_t Count() const { return count_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    CPooledText* entry = nullptr;
  };

  size_t Home(uint64_t hash) const { return static_cast<size_t>(hash) & (slots_.size() - 1); }
  size_t Following(size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void Place(const Slot& slot) {
    size_t i = Home(slot.hash);
    while (slots_[i].entry != nullptr) i = Following(i);
    slots_[i] = slot;
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.entry != nullptr) Place(slot);
    }
  }

  std::vector<Slot> slots_;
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
  const uint64_t hash = HashOf(text);
  Pool& pool = ThePool();
  std::lock_guard<CShortLock> hold(pool.lock);
  CPooledText* found = pool.texts.Find(text, hash);
  if (found == nullptr) {
    auto entry = std::make_unique<CPooledText>();
    entry->text.assign(text);
    pool.texts.Insert(entry.get(), hash);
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
  pool.texts.Erase(text, HashOf(text->text));
  delete text;
}

size_t Count() {
  Pool& pool = ThePool();
  std::lock_guard<CShortLock> hold(pool.lock);
  return pool.texts.Count();
}

}  // namespace vm::compiler::textpool
