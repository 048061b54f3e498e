#pragma once
// A text server over text held in memory, with the positions, lines and selection of a plain
// multi-line edit field: lines end in "\r\n" (a bare "\n" or a lone "\r" ends a line too, as in
// the editor), and the text always has at least one (possibly empty) line. The core's text
// source starts with one, and internal runs of a few program lines fill one.

#include <string>

#include "VELDMARK/core/CTextServer.h"
#include "VELDMARK/core/LineStarts.h"

namespace veld {

class CTextBufferServer : public CTextServer {
 public:
  CTextBufferServer() = default;
  explicit CTextBufferServer(std::string text) : text_(std::move(text)) {}

  const std::string& Text() const { return text_; }
  void SetText(std::string text);

  int GetLineCount() override;
  int LineIndex(int line) override;
  int LineLength(int position) override;
  int GetLine(int line, char* buffer, int maximum) override;
  // A negative end means the end of the text; positions are clamped to the text.
  void SetSelection(int start, int end, bool noScroll) override;
  // Replaces the selection; the caret ends after the new text. Answers 1.
  int ReplaceSelection(const char* text) override;

 private:
  // [start, end) of the line's characters without its line end; false past the last line.
  bool LineSpan(int line, size_t* start, size_t* end) const;
  // The start of every line, found once per change of the text so that reading a program line
  // by line stays linear.
  const LineStarts& Starts() const;

  std::string text_;
  mutable LineStarts starts_;
  mutable bool startsValid_ = false;
  size_t selStart_ = 0;
  size_t selEnd_ = 0;
};

}  // namespace veld
