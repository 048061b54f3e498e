#pragma once
// The Define pass's output. Most programs expand to their own text: while what is written repeats
// the source, the output only counts how far it has come, and the first difference copies the part
// repeated so far and goes on as text of its own. A large program then needs no second copy of
// itself, nor a comparison with its source after the pass.
#include <cstddef>
#include <string>
#include <string_view>

namespace vm::compiler {

class CExpandedText {
 public:
  // An output compared with `source`, which must outlive it.
  explicit CExpandedText(std::string_view source = {}) : source_(source) {}

  void Append(std::string_view text);
  void Append(size_t count, char c);
  void PushBack(char c) { Append(std::string_view(&c, 1)); }
  size_t Size() const { return same_ ? repeated_ : text_.size(); }
  // Whether the output is the source, whole.
  bool SameAsSource() const { return same_ && repeated_ == source_.size(); }
  // The output so far (a part of the source while it repeats it).
  std::string_view Text() const { return same_ ? source_.substr(0, repeated_) : std::string_view(text_); }
  // The output as a string of its own.
  std::string Take();

 private:
  // The output stops repeating the source: what it repeated becomes its own text.
  void Differ();

  std::string_view source_;
  size_t repeated_ = 0;
  bool same_ = true;
  std::string text_;
};

}  // namespace vm::compiler
