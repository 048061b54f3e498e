/*
 * Answers the parser's queries from the core state. Variable access is forwarded with the caller's
 * cursor to the ctl_var functions, while axis, offset and input/output queries read the core's
 * fields at each call, so nothing is cached here.
 */
#include "VELDMARK/interpreter/NcCoreParseEnv.h"

#include <cctype>

#include "VELDMARK/core/CtlCore.h"

namespace veld {
namespace env_detail {

bool BitOn(const Bits512& set, long n) {
  if (n < 0 || n > 511) return false;
  // Bit n lies in word n / 32: n = 37 reads bit 5 of word 1.
  return ((set.w[n / 32] >> (n % 32)) & 1u) != 0;
}

}  // namespace env_detail

int NcCoreParseEnv::SpecialValue(const char** cursor, double* value) {
  return ctl_var_read(core_, cursor, value);
}

int NcCoreParseEnv::NamedValue(const char** cursor, char* text256) {
  return ctl_var_name(core_, cursor, text256);
}

int NcCoreParseEnv::SetNamedValue(const char** cursor, const char* valueText) {
  return ctl_var_write(core_, cursor, valueText);
}

int NcCoreParseEnv::AxisIndex(char letter) {
  const int count = core_->axisCount < 4 ? core_->axisCount : 4;
  for (int i = 0; i < count; ++i) {
    // The stored letter alone is raised to upper case, so a lower-case argument matches no axis.
    if (std::toupper(static_cast<unsigned char>(core_->axisLetters[i])) == letter) return i;
  }
  return -1;
}

double NcCoreParseEnv::ProgramPosition(int axis) { return core_->currentPos[axis]; }

double NcCoreParseEnv::WorkOffset(int axis) { return core_->totalOffset[axis]; }

double NcCoreParseEnv::RotaryFactor() { return core_->rotaryFactor; }

bool NcCoreParseEnv::InputOn(long n) { return env_detail::BitOn(core_->inputStates, n); }

bool NcCoreParseEnv::OutputOn(long n) { return env_detail::BitOn(core_->outputStates, n); }

}  // namespace veld
