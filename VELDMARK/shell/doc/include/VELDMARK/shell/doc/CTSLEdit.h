#pragma once
// The text server over an editor view's text, made when a run, verify, estimate or renumbering
// takes the view's program. It reads a snapshot of the text taken when it was made (the view is
// locked while a run reads it), so the run thread reads lines without touching the editor; the
// line-start table grows as lines are asked for. Without a snapshot every line comes from the
// view on the UI thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VELDMARK/interpreter/CTextServer.h"

class CLEditView;

class CTSLEdit : public veld::CTextServer {
 public:
  // Made on the UI thread. takeSnapshot false: read every line from the view (as when no
  // snapshot can be made).
  explicit CTSLEdit(CLEditView* view, bool takeSnapshot = true);
  ~CTSLEdit() override;

  bool HasSnapshot() const { return hasText_; }

  // The line count when the server was made.
  int GetLineCount() override { return lineCount_; }
  int LineIndex(int) override { return 0; }
  // Its argument is a 0-based line.
  int LineLength(int line) override;
  // Line n, at most maximum characters (the buffer holds maximum + 1 bytes), zero-terminated;
  // the count copied. 0 for a line that does not exist.
  int GetLine(int line, char* buffer, int maximum) override;
  // Selects the whole text, whatever the range.
  void SetSelection(int start, int end, bool noScroll) override;
  int ReplaceSelection(const char*) override { return 0; }
  // Selects line n in the editor (the last line up to column 1024).
  int SelectLine(int line) override;
  int InsertLine(int, const char*) override { return 1; }

 private:
  // Runs fn on the view's thread.
  void OnUi(const std::function<void()>& fn) const;

  std::mutex lock_;
  CLEditView* view_;
  int lineCount_ = 0;
  std::vector<char> text_;   // the text with CR LF line ends, then a terminating zero
  bool hasText_ = false;
  std::vector<int> starts_;  // offsets of the line starts known so far
};
