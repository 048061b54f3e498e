/*
 * Turns text into a script string expression, doubling quotes and joining line breaks in as vbCr
 * and vbLf outside the literal.
 */
#include "platform/script/ScriptText.h"

namespace vm::script {

std::string QuoteScriptString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\r') {
      out += "\" & vbCr & \"";
    } else if (c == '\n') {
      out += "\" & vbLf & \"";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace vm::script
