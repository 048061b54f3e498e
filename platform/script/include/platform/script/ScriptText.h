#pragma once
// Building script text from outside values (paths and names) safely.

#include <string>
#include <string_view>

namespace vm::script {

// The text as a script expression that evaluates to exactly that text: a string literal with every
// '"' doubled, and carriage returns and line feeds (which a literal cannot hold) joined in as vbCr
// and vbLf. An ordinary path gives the plain literal "<path>". Generated script lines use it so a
// path can never end the literal and become script code.
std::string QuoteScriptString(std::string_view text);

}  // namespace vm::script
