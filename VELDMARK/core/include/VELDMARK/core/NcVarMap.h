#pragma once
// The macro-variable store: variable number -> value kept as text. The core keeps one
// (CtlCore::macroVars); the interpreter's line parser reads and assigns through it, the core
// loads #500-#531 from the application profile at start-up and saves them at shut-down.
//
// The run thread (parser), the UI thread (value dialog, start-up and shut-down) may use it at the
// same time, so every access takes the store's lock and texts are handed out as copies.

#include <map>
#include <mutex>
#include <string>

namespace veld {

class NcVarMap {
 public:
  NcVarMap() = default;
  NcVarMap(const NcVarMap&) = delete;
  NcVarMap& operator=(const NcVarMap&) = delete;

  // The text of a defined variable into *text; false (text untouched) when it is not defined.
  bool GetText(int number, std::string* text) const;
  // Defines the variable or replaces its text; a null text removes it. False when memory runs
  // out (the variable is then unchanged).
  bool SetText(int number, const char* text);
  bool IsDefined(int number) const;
  void Clear();
  int Count() const;

 private:
  mutable std::mutex mutex_;
  std::map<int, std::string> values_;
};

// The value of a variable: true when it is defined, with its text converted by the standard
// decimal conversion; false with 0 when it is not.
bool nc_var_get(const NcVarMap* vars, int number, double* out);
// Defines or replaces a variable's text; a null text removes it. False on allocation failure.
bool nc_var_set_text(NcVarMap* vars, int number, const char* text);
// Stores the value as "%.6lf" text.
bool nc_var_set(NcVarMap* vars, int number, double value);

}  // namespace veld
