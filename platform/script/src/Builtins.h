#pragma once
// The built-in functions and constants of the language. Only pure functions: nothing here creates
// objects, reads files or starts programs.

#include <string>
#include <vector>

#include "platform/script/Value.h"

namespace vm::script::detail {

class Interpreter;

struct Builtin {
  int minArgs;
  int maxArgs;
  Value (*fn)(Interpreter& in, std::vector<Value>& args);
};

// The built-in function of that lower-case name, or null.
const Builtin* FindBuiltin(const std::string& lower);
// The built-in constant of that lower-case name; false when there is none.
bool FindBuiltinConstant(const std::string& lower, Value& out);

}  // namespace vm::script::detail
