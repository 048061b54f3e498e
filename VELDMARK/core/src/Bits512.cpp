#include "VELDMARK/core/Bits512.h"

// The sets are read by other threads without a lock (the controller's inputs and outputs), so
// every word is read and written atomically (relaxed: single bits, no ordering with other data).
namespace {
std::uint32_t LoadWord(const std::uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
void StoreWord(std::uint32_t& word, std::uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }
}  // namespace

void Bits512_Copy(Bits512* dst, const Bits512* src) {
  for (int i = 0; i < 16; ++i) StoreWord(dst->w[i], LoadWord(src->w[i]));
}

void Bits512_Clear(Bits512* set) {
  for (auto& word : set->w) {
    StoreWord(word, 0);
  }
}

void Bits512_Xor(Bits512* out, const Bits512* a, const Bits512* b) {
  for (int i = 0; i < 16; ++i) {
    StoreWord(out->w[i], LoadWord(a->w[i]) ^ LoadWord(b->w[i]));
  }
}

void Bits512_And(Bits512* out, const Bits512* a, const Bits512* b) {
  for (int i = 0; i < 16; ++i) {
    StoreWord(out->w[i], LoadWord(a->w[i]) & LoadWord(b->w[i]));
  }
}

void Bits512_Set(Bits512* set, int bit, bool on) {
  if (bit < 0 || bit >= 512) {
    return;
  }
  const std::uint32_t mask = 1u << (bit % 32);
  if (on) {
    __atomic_fetch_or(&set->w[bit / 32], mask, __ATOMIC_RELAXED);
  } else {
    __atomic_fetch_and(&set->w[bit / 32], ~mask, __ATOMIC_RELAXED);
  }
}

bool Bits512_IsEmpty(const Bits512* set) {
  for (const auto& word : set->w) {
    if (LoadWord(word) != 0) {
      return false;
    }
  }
  return true;
}

bool Bits512_Test(const Bits512* set, int bit) {
  if (bit < 0 || bit >= 512) {
    return false;
  }
  return ((LoadWord(set->w[bit / 32]) >> (bit % 32)) & 1u) != 0;
}
