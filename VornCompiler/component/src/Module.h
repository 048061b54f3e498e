#pragma once
// The library's module: the live-object count behind DllCanUnloadNow and the per-user class
// identifier under which the compiler is registered.
#include "platform/com/InprocModule.h"

namespace vm::compiler::com {

vm::com::InprocModule& ThisModule();
inline vm::com::ModuleCounter& Module() { return ThisModule().Counter(); }

// The per-format class identifier of the current user: read from the value "13" of
// HKEY_CURRENT_USER "Software\Zelvane\Compiler", or made and stored there when the value is
// missing. False when it can be neither read nor stored (or the stored text is no identifier).
// Cached per user registry root once known.
bool PerFormatClassId(CLSID* out);

}  // namespace vm::compiler::com
