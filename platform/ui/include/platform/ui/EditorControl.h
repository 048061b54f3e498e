#pragma once
// The NC program editor control: the operations the editor views make of it (selection
// record, lines, modified state, read-only lock, comment colouring, scrolling and the
// control's own edit commands), over a Scintilla editor. The text it hands out has CR LF
// line ends. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

class QDialog;

namespace vm::ui {

// Lines are 1-based, columns 0-based (as the views exchange them).
struct EditorSelection {
  int startColumn = 0;
  int endColumn = 0;
  int startLine = 1;
  int endLine = 1;
};

// The control's edit commands, by their numbers.
enum EditorCommand : int {
  kEdPrint = 1006,
  kEdPrintSetup = 1007,
  kEdUndo = 1011,
  kEdRedo = 1012,
  kEdCut = 1013,
  kEdCopy = 1014,
  kEdPaste = 1015,
  kEdClear = 1016,
  kEdSelectAll = 1018,
  kEdFind = 1021,
  kEdRepeat = 1022,
  kEdReplace = 1023,
  kEdClearAll = 1033,
};

class EditorControl {
 public:
  explicit EditorControl(QWidget* parent = nullptr);
  ~EditorControl();
  EditorControl(const EditorControl&) = delete;
  EditorControl& operator=(const EditorControl&) = delete;

  // The editor widget (owned by its parent widget once placed, else by this object).
  QWidget* Widget() const;

  // --- text ---
  // Any line ends; stored with CR LF. A new text is unmodified and has nothing to undo.
  void SetText(const std::string& text);
  std::string Text() const;
  int TextLength() const;  // bytes of Text()
  int LineCount() const;   // an empty text has one line
  int LineLength(int line) const;          // without the line end; 0 past the end
  std::string Line(int line) const;        // without the line end; empty past the end

  // --- selection ---
  EditorSelection GetSelection() const;
  void SetSelection(const EditorSelection& selection);  // clamped to the text
  int SelectedTextLength() const;
  std::string SelectedText() const;
  void ReplaceSelection(const std::string& text);

  // --- state ---
  bool IsModified() const;
  void ResetModified();
  void SetReadOnly(bool readOnly);
  bool IsReadOnly() const;
  int FirstVisibleLine() const;     // 1-based
  void ScrollToLine(int line);      // that line becomes the first visible one

  // --- colours and comments ---
  // Characters that start a comment: '(' runs to the next ')', the others to the line end.
  void SetCommentStarts(const std::string& characters);
  void SetShowSyntax(bool show);
  // Colours as 0x00BBGGRR.
  void SetCommentColor(std::uint32_t bgr);
  void SetColors(std::uint32_t textBgr, std::uint32_t backgroundBgr);
  void SetFont(const std::string& family, int pointSize);

  // --- commands ---
  bool IsCommandAvailable(int command) const;
  bool ExecuteCommand(int command);
  // Find and replace as the find commands use them (case-insensitive unless matchCase).
  void SetSearch(const std::string& find, const std::string& replaceWith, bool matchCase);
  bool FindNext();
  bool ReplaceCurrent();

  // --- caret ---
  // The caret blinks while the operator works in the editor and stays lit once no key, click or
  // focus has reached the editor for the timeout (5 s by default, as the desktop's own caret
  // does), so an editor left alone wakes nobody; the next key, click or focus brings the blink
  // back. A new timeout counts from the call; 0: the caret never stops.
  void SetCaretBlinkTimeout(int ms);
  bool CaretBlinking() const;

  // The change notification: the text changed by the operator or by a call.
  void SetChangeListener(std::function<void()> listener);
  // The mouse wheel: the handler gets the signed notches (a notch is 120 units, wheel away from
  // the operator positive) and whether Ctrl is held; returning true means it has scrolled.
  void SetWheelHandler(std::function<bool(int notches, bool ctrl)> handler);
  // The context menu (right button, menu key): the point in screen coordinates.
  void SetContextMenuHandler(std::function<void(int screenX, int screenY)> handler);

  // Prints the text (black on white, comments in their colour) to a PDF file; false when
  // it cannot be written. The print command (kEdPrint) asks for a printer first.
  bool PrintToPdf(const std::string& path, const std::string& title);
  // The print preview: a modal window with the text laid out on the printer's pages. `shown` is
  // called from inside it once the pages are laid out, with the window and the page count.
  void PrintPreview(const std::string& title, const std::function<void(QDialog& window, int pages)>& shown);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vm::ui
