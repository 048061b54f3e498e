#pragma once
// Parses tokens into a Program. The whole text is parsed before any of it runs, so a syntax error
// anywhere means nothing of that text runs.

#include <string>
#include <string_view>

#include "Ast.h"

namespace vm::script::detail {

struct SyntaxError {
  int number = 0;
  std::string description;
  int line = 0;
};

// Parses `text`, numbering its lines from `firstLine`; false with `error` filled when it is not a
// valid script.
bool ParseProgram(std::string_view text, Program& out, SyntaxError& error, int firstLine = 0);

}  // namespace vm::script::detail
