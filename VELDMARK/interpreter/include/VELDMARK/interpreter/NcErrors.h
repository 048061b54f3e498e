#pragma once
// The interpreter's error numbers and the error records of a parsed line.

#include <cstdint>

namespace veld {

struct PtrList;

// Error numbers of the interpreter (texts: nc_error_text). Only the ones the parser itself
// raises are named here; the others (1-26, 1031-1062) belong to the block builder and friends.
enum NcErrorCode : int {
  kNcOk = 0,
  kNcErrOutOfMemory = 1024,
  kNcErrCantOpenCodes = 1025,
  kNcErrInvalidCodes = 1026,
  kNcErrUnknownCode = 1027,
  kNcErrUnknownAddress = 1028,
  kNcErrUnknownGroup = 1029,
  kNcErrMissingNumbers = 1030,
  kNcErrMacroDepth = 1051,
  kNcErrVarRange = 1060,
  kNcErrInvalidSyntax = 1061,
};

// One error found on a line (heap). The line index is filled in by the caller; the column is the
// offset of the word in the line (plus 2 for variable errors); the text is the error's text.
struct NcErrorRecord {
  int32_t code;
  int32_t line;
  int32_t column;
  char text[128];
};

// A record for code at column, with the code's text; null when memory runs out.
NcErrorRecord* nc_error_new(int code, int column);
// Appends a new record to an error list (a PtrList of NcErrorRecord*). False when memory runs
// out (nothing is appended).
bool nc_error_add(PtrList* list, int code, int column);
void nc_error_free(NcErrorRecord* record);
// Frees every record of the list and empties it (the list itself stays).
void nc_error_list_clear(PtrList* list);

}  // namespace veld
