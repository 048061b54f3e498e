/*
 * Serves a text held in memory by line and by character position. Line starts are indexed on the
 * first query after a change, and LineSpan turns them into the range that the line queries use.
 * Whatever changes text_ must also clear startsValid_, or the queries would work from old
 * positions.
 */
#include "VELDMARK/core/CTextBufferServer.h"

#include <algorithm>
#include <cstring>

namespace veld {

void CTextBufferServer::SetText(std::string text) {
  text_ = std::move(text);
  selStart_ = selEnd_ = 0;
  startsValid_ = false;
}

const LineStarts& CTextBufferServer::Starts() const {
  if (!startsValid_) {
    starts_.Index(text_.data(), text_.size());
    startsValid_ = true;
  }
  return starts_;
}

bool CTextBufferServer::LineSpan(int line, size_t* start, size_t* end) const {
  const LineStarts& starts = Starts();
  if (line < 0 || static_cast<size_t>(line) >= starts.Count()) return false;
  const size_t pos = starts[static_cast<size_t>(line)];
  // A line runs up to the start of the next one, and the last line up to the end of the text.
  size_t stop = static_cast<size_t>(line) + 1 < starts.Count() ? starts[static_cast<size_t>(line) + 1]
                                                                : text_.size();
  // Without its line end: "\r\n", "\n" or a lone "\r".
  if (stop > pos && text_[stop - 1] == '\n') --stop;
  if (stop > pos && text_[stop - 1] == '\r') --stop;
  *start = pos;
  *end = stop;
  return true;
}

int CTextBufferServer::GetLineCount() { return static_cast<int>(Starts().Count()); }

int CTextBufferServer::LineIndex(int line) {
  size_t start = 0;
  size_t end = 0;
  return LineSpan(line, &start, &end) ? static_cast<int>(start) : -1;
}

int CTextBufferServer::LineLength(int position) {
  if (position < 0) return 0;
  // The argument is a character position, not a line number; one past the end is moved back to the
  // end of the text.
  const size_t line = Starts().LineAt(std::min(static_cast<size_t>(position), text_.size()));
  size_t begin = 0;
  size_t end = 0;
  LineSpan(static_cast<int>(line), &begin, &end);
  return static_cast<int>(end - begin);
}

int CTextBufferServer::GetLine(int line, char* buffer, int maximum) {
  size_t start = 0;
  size_t end = 0;
  if (maximum <= 0 || !LineSpan(line, &start, &end)) return 0;
  const size_t n = std::min(end - start, static_cast<size_t>(maximum));
  // No terminating zero is written; the caller has to go by the returned count.
  std::memcpy(buffer, text_.data() + start, n);
  return static_cast<int>(n);
}

void CTextBufferServer::SetSelection(int start, int end, bool noScroll) {
  (void)noScroll;
  const size_t size = text_.size();
  // A negative position means the end of the text, so (0, -1) selects everything.
  selStart_ = start < 0 ? size : std::min(static_cast<size_t>(start), size);
  selEnd_ = end < 0 ? size : std::min(static_cast<size_t>(end), size);
  if (selEnd_ < selStart_) std::swap(selStart_, selEnd_);
}

int CTextBufferServer::ReplaceSelection(const char* text) {
  const char* t = text != nullptr ? text : "";
  text_.replace(selStart_, selEnd_ - selStart_, t);
  startsValid_ = false;
  // The selection collapses behind the new text: replacing 2 to 4 of "ABCDEF" with "xyz" gives
  // "ABxyzEF" and position 5.
  selStart_ = selEnd_ = selStart_ + std::strlen(t);
  return 1;
}

}  // namespace veld
