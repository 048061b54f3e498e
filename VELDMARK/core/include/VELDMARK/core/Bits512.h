#pragma once
// A 512-bit set (16 words of 32 bits), used for the logical inputs and outputs 0-511. The
// functions below read and write each word atomically, so a set may be read by other threads
// while one thread changes it; Bits512_Test reads one bit that way.

#include <cstdint>

struct Bits512 {
  std::uint32_t w[16];
};

void Bits512_Copy(Bits512* dst, const Bits512* src);
void Bits512_Clear(Bits512* set);
void Bits512_Xor(Bits512* out, const Bits512* a, const Bits512* b);
void Bits512_And(Bits512* out, const Bits512* a, const Bits512* b);
// Bits outside 0-511 are ignored.
void Bits512_Set(Bits512* set, int bit, bool on);
bool Bits512_IsEmpty(const Bits512* set);
bool Bits512_Test(const Bits512* set, int bit);
