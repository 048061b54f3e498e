/*
 * Selects the word conversions for integer and float data by code. SetCodes looks each code up in
 * kOut and kIn and keeps the four resulting function pointers beside the codes.
 */
#include "VornCompiler/DataTransform.h"

#include "common/host/DSPFloat.h"

namespace vm::compiler {

namespace {

uint32_t Unchanged(uint32_t w) { return w; }

uint32_t ReverseBits(uint32_t w) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) {
    r = (r << 1) | (w & 1u);
    w >>= 1;
  }
  return r;
}

// 0x11223344 becomes 0x22114433; applying it twice restores the word, so it serves both
// directions.
uint32_t SwapBytesInHalves(uint32_t w) { return ((w & 0x00FF00FFu) << 8) | ((w >> 8) & 0x00FF00FFu); }

uint32_t SwapHalves(uint32_t w) { return (w << 16) | (w >> 16); }

// Index = code; "out" and "in" differ only for code 4.
constexpr uint32_t (*kOut[5])(uint32_t) = {Unchanged, ReverseBits, SwapBytesInHalves, SwapHalves,
                                           vm::host::IEEEBitsToDSPFloat};
constexpr uint32_t (*kIn[5])(uint32_t) = {Unchanged, ReverseBits, SwapBytesInHalves, SwapHalves,
                                          vm::host::DSPFloatToIEEEBits};

bool ValidCode(int32_t code) { return code >= 0 && code <= 4; }

}  // namespace

bool CDataTransform::SetCodes(int32_t integerCode, int32_t floatCode) {
  // Both codes are checked before either is stored, so a refused pair leaves the former
  // conversions in force.
  if (!ValidCode(integerCode) || !ValidCode(floatCode)) return false;
  integerCode_ = integerCode;
  floatCode_ = floatCode;
  intOut_ = kOut[integerCode];
  intIn_ = kIn[integerCode];
  floatOut_ = kOut[floatCode];
  floatIn_ = kIn[floatCode];
  return true;
}

}  // namespace vm::compiler
