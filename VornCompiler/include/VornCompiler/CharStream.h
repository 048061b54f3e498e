#pragma once
// A seekable stream of 8-bit characters over program text held in memory (the source of a call, or
// the Define pass's output). It does not own the text. Reading past the end sets the end state,
// which Clear() resets; positions are byte offsets.
#include <cstddef>
#include <string_view>

namespace vm::compiler {

class CCharStream {
 public:
  static constexpr int kEnd = -1;

  CCharStream() = default;
  explicit CCharStream(std::string_view text) : text_(text) {}

  // The next character (0 to 255), or kEnd at the end, which sets the end state.
  int Get() {
    if (position_ < text_.size()) return static_cast<unsigned char>(text_[position_++]);
    atEnd_ = true;
    return kEnd;
  }
  bool AtEnd() const { return atEnd_; }
  size_t Tell() const { return position_; }
  // Positions the stream; a position past the end is the end.
  void Seek(size_t position) { position_ = position < text_.size() ? position : text_.size(); }
  void Clear() { atEnd_ = false; }
  std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
  size_t position_ = 0;
  bool atEnd_ = false;
};

}  // namespace vm::compiler
