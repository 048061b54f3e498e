#pragma once
// How every 32-bit word of a compiled program is laid out for the target's processor. An integer
// code and a float code (0 to 4) choose the converters from host to target ("out", used when
// writing) and back ("in", used by the constant pool):
//   0 unchanged; 1 the 32 bits in reverse order; 2 the bytes of each 16-bit half exchanged;
//   3 the 16-bit halves exchanged; 4 IEEE single to the DSP float format (and back for "in").
#include <cstdint>

namespace vm::compiler {

class CDataTransform {
 public:
  CDataTransform() { SetCodes(0, 0); }

  // False when either code is outside 0..4 (nothing changes); otherwise stores both.
  bool SetCodes(int32_t integerCode, int32_t floatCode);
  int32_t IntegerCode() const { return integerCode_; }
  int32_t FloatCode() const { return floatCode_; }

  // One word each; floats as their IEEE bit pattern.
  uint32_t IntOut(uint32_t word) const { return intOut_(word); }
  uint32_t FloatOut(uint32_t word) const { return floatOut_(word); }
  uint32_t IntIn(uint32_t word) const { return intIn_(word); }
  uint32_t FloatIn(uint32_t word) const { return floatIn_(word); }

 private:
  using Converter = uint32_t (*)(uint32_t);
  int32_t integerCode_ = 0;
  int32_t floatCode_ = 0;
  Converter intOut_ = nullptr;
  Converter floatOut_ = nullptr;
  Converter intIn_ = nullptr;
  Converter floatIn_ = nullptr;
};

}  // namespace vm::compiler
