#pragma once
// The library's module: its class table, the count of its live objects and locks, and its
// exports (DllGetClassObject, DllCanUnloadNow, DllRegisterServer, DllUnregisterServer).
#include "platform/com/InprocModule.h"

namespace vmkcfg {

vm::com::InprocModule& ThisModule();
inline vm::com::ModuleCounter& Module() { return ThisModule().Counter(); }

}  // namespace vmkcfg
