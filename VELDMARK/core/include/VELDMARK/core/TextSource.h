#pragma once
// The program text source: the one text server the core and the interpreter read the program
// through, with the line count taken when the server was attached and the program's name and
// path. The core's current source is CtlCore::textSource; sub-program sources are pushed on top
// of it (CtlTextSource.h).

#include <cstdint>
#include <string>

namespace veld {

class CTextServer;

class CTextSource {
 public:
  CTextSource() = default;
  ~CTextSource();
  CTextSource(const CTextSource&) = delete;
  CTextSource& operator=(const CTextSource&) = delete;

  CTextServer* server = nullptr;  // owned
  // Taken when the server was attached; -1 while a pushed server is current (its count grows
  // as its lines arrive, so it is asked every time).
  int32_t lineCount = 1;
  std::string programName;
  std::string path;  // of the document the text belongs to (empty: none)
};

// Largest line the readers hand out (without the terminator).
inline constexpr int kTextSourceLineMax = 127;
// What TextSource_GetLine gives for a line that is not there.
inline constexpr const char* kTextSourceEndMarker = ";NA";

// A holder with a new, empty in-memory text server; null when memory runs out.
CTextSource* TextSource_New();
// Attaches server (taking it over; null: none); the previous server is destroyed and the line
// count is taken from the new one.
void TextSource_Attach(CTextSource* source, CTextServer* server);
// The number of lines; 1 without a server.
int TextSource_GetLineCount(const CTextSource* source);
// Line n of at most 127 characters into buf (128 bytes); an empty line gives the empty text, a
// line that is not there (past the end, or not received yet) the end marker ";NA".
const char* TextSource_GetLine(CTextSource* source, int n, char* buf);
// Inserts text before line n (at the end for a negative n).
void TextSource_InsertLine(CTextSource* source, const char* text, int n);
// Selects the whole text; TextSource_Clear deletes the selection.
void TextSource_Reset(CTextSource* source);
void TextSource_Clear(CTextSource* source);
// Destroys the server and the holder.
void TextSource_Delete(CTextSource* source);

}  // namespace veld
