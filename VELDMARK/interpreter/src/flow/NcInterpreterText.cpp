#include <vector>

#include "VELDMARK/interpreter/CTextServer.h"
#include "VELDMARK/interpreter/NcInterpreter.h"

namespace veld {

CTextServer* nc_interp_text(NcInterpreter* interp) {
  if (interp->sources != nullptr && !interp->sources->empty()) return interp->sources->back();
  return interp->text;
}

int nc_interp_read_line(NcInterpreter* interp, int index, char* buffer, int size) {
  if (size <= 0) return 0;
  buffer[0] = '\0';
  CTextServer* text = nc_interp_text(interp);
  if (text == nullptr || index < 0) return 0;
  const int n = text->GetLine(index, buffer, size - 1);
  if (n < 0) return -1;
  buffer[n < size ? n : size - 1] = '\0';
  return n;
}

int nc_interp_line_count(NcInterpreter* interp) {
  CTextServer* text = nc_interp_text(interp);
  return text != nullptr ? text->GetLineCount() : 0;
}

}  // namespace veld
