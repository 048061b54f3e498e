#include "VELDMARK/core/Bits512.h"

void Bits512_Copy(Bits512* dst, const Bits512* src) { *dst = *src; }

void Bits512_Clear(Bits512* set) {
  for (auto& word : set->w) {
    word = 0;
  }
}

void Bits512_Xor(Bits512* out, const Bits512* a, const Bits512* b) {
  for (int i = 0; i < 16; ++i) {
    out->w[i] = a->w[i] ^ b->w[i];
  }
}

void Bits512_And(Bits512* out, const Bits512* a, const Bits512* b) {
  for (int i = 0; i < 16; ++i) {
    out->w[i] = a->w[i] & b->w[i];
  }
}

void Bits512_Set(Bits512* set, int bit, bool on) {
  if (bit < 0 || bit >= 512) {
    return;
  }
  const std::uint32_t mask = 1u << (bit % 32);
  if (on) {
    set->w[bit / 32] |= mask;
  } else {
    set->w[bit / 32] &= ~mask;
  }
}

bool Bits512_IsEmpty(const Bits512* set) {
  for (auto word : set->w) {
    if (word != 0) {
      return false;
    }
  }
  return true;
}
