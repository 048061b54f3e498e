#pragma once
// The view interface through which an NC document talks to its editor view, and through which
// the core takes the program text of a run. No toolkit types: the run side includes it.

#include <string>

namespace veld {
class CTextServer;
}

struct EditorFont;

class CNCViewBase {
 public:
  virtual ~CNCViewBase() = default;

  virtual int SetLocked(bool locked) = 0;
  virtual bool IsLocked() const = 0;
  // Caret line (0-based), column and the line count; any out pointer may be null.
  virtual int GetCursorPos(int* line, int* column, int* lineCount) const = 0;
  virtual bool HasSelection() const = 0;
  // Null: the editor's default font.
  virtual int SetFont(const EditorFont* font) = 0;
  virtual int GetPageCount() const = 0;
  virtual bool IsEmpty() const = 0;
  // A new text server over a snapshot of the view's text; the caller deletes it.
  virtual veld::CTextServer* CreateTextServer() = 0;
  // The text as the file's bytes: loading replaces the text with them, storing appends the
  // text to them.
  virtual int SerializeRaw(bool storing, std::string& bytes) = 0;
  // Puts the caret at (line 0-based, column); shows the line.
  virtual int SetCursorPos(int line, int column) = 0;
};
