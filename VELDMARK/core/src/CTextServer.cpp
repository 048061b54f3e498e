#include "VELDMARK/core/CTextServer.h"

namespace veld {

int CTextServer::SelectLine(int line) {
  const int start = LineIndex(line);
  if (start < 0) return start;
  SetSelection(start, start + LineLength(start), true);
  return start;
}

int CTextServer::ReplaceLine(int line, const char* text) {
  SelectLine(line);
  return ReplaceSelection(text);
}

int CTextServer::InsertLine(int line, const char* text) {
  if (line < 0) line = GetLineCount();
  int position = LineIndex(line);
  // A line past the end has no start: go up to the first line that has one.
  for (int l = line - 1; position < 0 && l >= 0; --l) {
    const int p = LineIndex(l);
    if (p >= 0) position = p + LineLength(p);
  }
  if (position < 0) position = 0;
  SetSelection(position, position, true);
  ReplaceSelection(text);
  return 1;
}

int CTextServer::ClearSelection() { return ReplaceSelection(""); }

}  // namespace veld
