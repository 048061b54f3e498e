// The macro-variable store.
#include "VELDMARK/core/NcVarMap.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace veld {

// Copies the text out under the lock, so the caller's string stays valid when another thread
// changes the variable. An undefined number leaves the caller's string untouched; a null pointer
// just tests for presence.
bool NcVarMap::GetText(int number, std::string* text) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = values_.find(number);
  if (found == values_.end()) return false;
  if (text != nullptr) *text = found->second;
  return true;
}

// Null undefines the variable and succeeds even if it was not defined, whereas an empty string
// still counts as defined.
bool NcVarMap::SetText(int number, const char* text) {
  std::lock_guard<std::mutex> hold(mutex_);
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

bool NcVarMap::IsDefined(int number) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return values_.count(number) != 0;
}

void NcVarMap::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  values_.clear();
}

int NcVarMap::Count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int>(values_.size());
}

// Text that does not start with a number reads as 0 yet returns true, so only the return value
// tells an undefined variable from a zero.
bool nc_var_get(const NcVarMap* vars, int number, double* out) {
  std::string text;
  const bool defined = vars != nullptr && vars->GetText(number, &text);
  if (out != nullptr) *out = defined ? std::strtod(text.c_str(), nullptr) : 0.0;
  return defined;
}

bool nc_var_set_text(NcVarMap* vars, int number, const char* text) {
  return vars != nullptr && vars->SetText(number, text);
}

bool nc_var_set(NcVarMap* vars, int number, double value) {
  char text[400];  // the widest double in "%.6lf" takes 317 characters
  // Six decimals are kept: a third is stored as 0.333333, and 0.0000001 reads back as 0.
  std::snprintf(text, sizeof text, "%.6lf", value);
  return nc_var_set_text(vars, number, text);
}

}  // namespace veld
