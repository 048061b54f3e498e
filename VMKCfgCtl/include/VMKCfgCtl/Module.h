#pragma once
// The library's module: counts its live objects and locks for the unload answer.
#include "platform/com/Unknown.h"

namespace vmkcfg {

vm::com::ModuleCounter& Module();

}  // namespace vmkcfg
