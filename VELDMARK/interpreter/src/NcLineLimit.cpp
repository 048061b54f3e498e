// The length limit of a program line.

#include <cstring>

#include "VELDMARK/interpreter/NcParse.h"

namespace veld {

int nc_line_fit(const char* text, int length, const char* commentChars) {
  // Blanks at the end carry nothing.
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
  if (length <= kNcMaxLine) return length;
  // Only comment text may lie past the limit: a comment character outside a bracketed
  // expression, at or before the limit, makes the rest of the line a comment.
  int depth = 0;
  for (int i = 0; i <= kNcMaxLine && i < length; ++i) {
    const char c = text[i];
    if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (depth == 0 && c != '\0' && commentChars != nullptr &&
               std::strchr(commentChars, c) != nullptr) {
      return kNcMaxLine;
    }
  }
  return -1;
}

}  // namespace veld
