#include "VELDMARK/core/CTextBufferServer.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/BulkMemory.h"

namespace veld {

void CTextBufferServer::SetText(std::string text) {
  text_ = std::move(text);
  selStart_ = selEnd_ = 0;
  startsValid_ = false;
}

const std::vector<size_t>& CTextBufferServer::Starts() const {
  if (!startsValid_) {
    const char* const text = text_.data();
    const size_t size = text_.size();
    const char* const stop = text + size;
    // Sized once: a long program's index is not copied as it grows. Line feeds are found with
    // memchr; only a text that holds a carriage return is looked at for lone ones.
    const bool anyCr = std::memchr(text, '\r', size) != nullptr;
    auto loneCr = [&](size_t i) { return text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n'); };
    size_t ends = static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n'));
    if (anyCr) {
      for (size_t i = 0; i < size; ++i) ends += loneCr(i);
    }
    starts_.clear();
    vm::sys::ReserveBulk(starts_, ends + 1);
    starts_.push_back(0);
    for (const char* at = text; at < stop;) {
      const auto* nl = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(stop - at)));
      const char* const lineEnd = nl != nullptr ? nl : stop;
      if (anyCr) {
        for (const char* cr = at; (cr = static_cast<const char*>(std::memchr(cr, '\r', static_cast<size_t>(lineEnd - cr)))) != nullptr; ++cr) {
          if (loneCr(static_cast<size_t>(cr - text))) starts_.push_back(static_cast<size_t>(cr - text) + 1);
        }
      }
      if (nl == nullptr) break;
      starts_.push_back(static_cast<size_t>(nl - text) + 1);
      at = nl + 1;
    }
    startsValid_ = true;
  }
  return starts_;
}

bool CTextBufferServer::LineSpan(int line, size_t* start, size_t* end) const {
  const std::vector<size_t>& starts = Starts();
  if (line < 0 || static_cast<size_t>(line) >= starts.size()) return false;
  const size_t pos = starts[static_cast<size_t>(line)];
  size_t stop = static_cast<size_t>(line) + 1 < starts.size() ? starts[static_cast<size_t>(line) + 1]
                                                               : text_.size();
  // Without its line end: "\r\n", "\n" or a lone "\r".
  if (stop > pos && text_[stop - 1] == '\n') --stop;
  if (stop > pos && text_[stop - 1] == '\r') --stop;
  *start = pos;
  *end = stop;
  return true;
}

size_t CTextBufferServer::LineStartAt(size_t position) const {
  position = std::min(position, text_.size());
  const std::vector<size_t>& starts = Starts();
  return *(std::upper_bound(starts.begin(), starts.end(), position) - 1);
}

int CTextBufferServer::GetLineCount() { return static_cast<int>(Starts().size()); }

int CTextBufferServer::LineIndex(int line) {
  size_t start = 0;
  size_t end = 0;
  return LineSpan(line, &start, &end) ? static_cast<int>(start) : -1;
}

int CTextBufferServer::LineLength(int position) {
  if (position < 0) return 0;
  const std::vector<size_t>& starts = Starts();
  const size_t start = LineStartAt(static_cast<size_t>(position));
  const auto line = std::lower_bound(starts.begin(), starts.end(), start) - starts.begin();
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
  std::memcpy(buffer, text_.data() + start, n);
  return static_cast<int>(n);
}

void CTextBufferServer::SetSelection(int start, int end, bool noScroll) {
  (void)noScroll;
  const size_t size = text_.size();
  selStart_ = start < 0 ? size : std::min(static_cast<size_t>(start), size);
  selEnd_ = end < 0 ? size : std::min(static_cast<size_t>(end), size);
  if (selEnd_ < selStart_) std::swap(selStart_, selEnd_);
}

int CTextBufferServer::ReplaceSelection(const char* text) {
  const char* t = text != nullptr ? text : "";
  text_.replace(selStart_, selEnd_ - selStart_, t);
  startsValid_ = false;
  selStart_ = selEnd_ = selStart_ + std::strlen(t);
  return 1;
}

}  // namespace veld
