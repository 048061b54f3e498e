/*
 * Keeps macro variables as text under their numbers, and gives the fixed answers of NcParseEnv: no
 * names, axes or signals, zero positions and neutral factors.
 */
#include "VELDMARK/interpreter/NcVarStore.h"

#include <new>

#include "VELDMARK/interpreter/NcErrors.h"

namespace veld {

bool NcVarTable::GetText(int number, std::string* text) const {
  auto it = values_.find(number);
  if (it == values_.end()) return false;
  *text = it->second;
  return true;
}

bool NcVarTable::SetText(int number, const char* text) {
  // Null text unsets the variable, which succeeds even when it was not set.
  if (text == nullptr) {
    values_.erase(number);
    return true;
  }
  try {
    values_[number] = text;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int NcParseEnv::SpecialValue(const char** cursor, double* value) {
  (void)cursor;
  (void)value;
  return 0;
}

// This code makes nc_vars_substitute leave the '@' in the line instead of failing.
int NcParseEnv::NamedValue(const char** cursor, char* text256) {
  (void)cursor;
  (void)text256;
  return kNcErrUnknownCode;
}

int NcParseEnv::SetNamedValue(const char** cursor, const char* valueText) {
  (void)cursor;
  (void)valueText;
  return kNcErrUnknownCode;
}

// A negative index makes nc_position_value pass over its axis branch.
int NcParseEnv::AxisIndex(char letter) {
  (void)letter;
  return -1;
}

double NcParseEnv::ProgramPosition(int axis) {
  (void)axis;
  return 0;
}

double NcParseEnv::WorkOffset(int axis) {
  (void)axis;
  return 0;
}

double NcParseEnv::RotaryFactor() { return 1.0; }

bool NcParseEnv::InputOn(long n) {
  (void)n;
  return false;
}

bool NcParseEnv::OutputOn(long n) {
  (void)n;
  return false;
}

int NcParseEnv::Repetition() { return 1; }

unsigned NcParseEnv::Options() { return 0; }

}  // namespace veld
