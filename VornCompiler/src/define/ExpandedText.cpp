/*
 * Collects text that is expected to repeat source_, holding only the matched length in repeated_
 * until a piece differs; Differ then copies that prefix into text_, which takes the later appends.
 */
#include "VornCompiler/ExpandedText.h"

#include <algorithm>

namespace vm::compiler {

void CExpandedText::Append(std::string_view text) {
  if (same_) {
    if (source_.substr(repeated_, text.size()) == text) {
      repeated_ += text.size();
      return;
    }
    Differ();
  }
  text_.append(text);
}

void CExpandedText::Append(size_t count, char c) {
  if (same_) {
    // substr stops at the source's end, so the size test turns away a run longer than what is
    // left.
    const std::string_view ahead = source_.substr(repeated_, count);
    if (ahead.size() == count && std::all_of(ahead.begin(), ahead.end(), [c](char each) { return each == c; })) {
      repeated_ += count;
      return;
    }
    Differ();
  }
  text_.append(count, c);
}

std::string CExpandedText::Take() {
  std::string taken = same_ ? std::string(source_.substr(0, repeated_)) : std::move(text_);
  *this = CExpandedText(source_);
  return taken;
}

void CExpandedText::Differ() {
  same_ = false;
  // The expanded text is about as long as the source.
  text_.reserve(source_.size());
  text_.assign(source_.substr(0, repeated_));
}

}  // namespace vm::compiler
