/*
 * Gives the interpreter its program lines and line count from the core's text sources, keeping the
 * text now being read apart from the main program's text.
 */
#include "VELDMARK/core/CTextServer.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/interpreter/NcInterpreter.h"

namespace veld {

CTextServer* nc_interp_text(NcInterpreter* interp) {
  return ctl_current_text_server(interp->host.core);
}

CTextServer* nc_interp_program_text(NcInterpreter* interp) {
  return ctl_program_text_server(interp->host.core);
}

// Returns the line's length, or -1 when the read failed. No source, a negative index and an empty
// line all give 0, with buffer an empty string.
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
  const CtlCore* core = interp->host.core;
  if (core == nullptr || core->textSource == nullptr || core->textSource->server == nullptr)
    return 0;
  return TextSource_GetLineCount(core->textSource);
}

}  // namespace veld
