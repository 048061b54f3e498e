#pragma once
// The text server over a plain multi-line edit control: the core's manual-input text, or any
// plain edit control. Positions count one character per line break. Calls from another thread
// run on the UI thread, which owns the control.
#include <functional>

#include "VELDMARK/interpreter/CTextServer.h"

class QPlainTextEdit;
class QWidget;

// Control id of the hidden edit buffer.
inline constexpr int kIdEditBuffer = 8500;

class CTSEdit : public veld::CTextServer {
 public:
  // A server over an existing control (not owned), or none.
  explicit CTSEdit(QPlainTextEdit* edit = nullptr);
  ~CTSEdit() override;
  CTSEdit(const CTSEdit&) = delete;
  CTSEdit& operator=(const CTSEdit&) = delete;

  // Replaces any owned control with a new hidden edit buffer (a child of parent when given),
  // owned by the server. True when it exists.
  bool CreateEditBuffer(QWidget* parent = nullptr);
  QPlainTextEdit* Edit() const { return edit_; }

  int GetLineCount() override;
  int LineIndex(int line) override;
  int LineLength(int position) override;
  // At most maximum characters, not terminated; 0 for a line that does not exist.
  int GetLine(int line, char* buffer, int maximum) override;
  // end -1: to the end of the text. Scrolls the caret into view unless noScroll.
  void SetSelection(int start, int end, bool noScroll) override;
  // Without undo. Line ends of any kind become line breaks.
  int ReplaceSelection(const char* text) override;

 private:
  void OnUi(const std::function<void()>& fn) const;

  QPlainTextEdit* edit_ = nullptr;
  bool ownsControl_ = false;
};
