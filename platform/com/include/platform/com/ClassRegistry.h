// Where the registry store says an in-process class lives, for a program that must reach the
// library behind a class it created (its exported functions other than the class objects).
#pragma once

#include <string>

#include "platform/com/Guid.h"

namespace vm::com {

// The library registered for an in-process class (InprocServer32 of CLSID\{clsid}, the user's
// classes over the machine's), or empty when the class has none.
std::string InprocServerPath(REFCLSID clsid);

}  // namespace vm::com
