#pragma once
// The text pool: one copy of each distinct leaf text. A large program has hundreds of thousands
// of leaves but few distinct names and literals, so a leaf holds a counted reference to its text
// here instead of a string of its own; a text goes when its last leaf does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vm::compiler {

struct CPooledText {
  std::string text;
  uint32_t uses = 0;
  uint32_t hash = 0;  // the pool's hash of the text
};

namespace textpool {

// The pooled copy of `text` with one more use; null for the empty text (it needs no copy).
CPooledText* Take(std::string_view text);
// A further use of a text Take gave; null passes through.
CPooledText* Share(CPooledText* text) noexcept;
// Gives back one use; the last one frees the text. Null is ignored.
void Give(CPooledText* text) noexcept;
// Distinct texts held now.
size_t Count();

}  // namespace textpool

// One use of a pooled text, given back when the holder goes.
class CPooledUse {
 public:
  CPooledUse() = default;
  explicit CPooledUse(std::string_view text) : text_(textpool::Take(text)) {}
  CPooledUse(const CPooledUse& other) : text_(textpool::Share(other.text_)) {}
  CPooledUse(CPooledUse&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
  CPooledUse& operator=(CPooledUse other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  ~CPooledUse() { textpool::Give(text_); }
  std::string_view Text() const { return text_ != nullptr ? std::string_view(text_->text) : std::string_view(); }

 private:
  CPooledText* text_ = nullptr;
};

}  // namespace vm::compiler
