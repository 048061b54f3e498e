#pragma once
// The line-oriented source and sink of program text through which the interpreter and the core
// read the program being run and mark or change lines in it.

namespace veld {

class CTextServer {
 public:
  virtual ~CTextServer() = default;
  virtual void Serialize(void* archive) { (void)archive; }

  virtual int GetLineCount() = 0;
  // Character position of the line's start; negative when there is no such line.
  virtual int LineIndex(int line) = 0;
  // Length of the line holding the character position.
  virtual int LineLength(int position) = 0;
  // Characters copied into buffer (at most maximum, not terminated); -1 when the line is not
  // available yet (the caller tries again).
  virtual int GetLine(int line, char* buffer, int maximum) = 0;
  virtual void SetSelection(int start, int end, bool noScroll) = 0;
  virtual int ReplaceSelection(const char* text) = 0;

  // Negative when there is no such line.
  virtual int SelectLine(int line);
  virtual int ReplaceLine(int line, const char* text);
  // A negative line inserts after the last line. Answers 1.
  virtual int InsertLine(int line, const char* text);
  virtual int ClearSelection();
};

}  // namespace veld
