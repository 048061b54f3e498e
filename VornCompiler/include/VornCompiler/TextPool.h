#pragma once
// The text pool: one copy of each distinct leaf text. A large program has hundreds of thousands
// of leaves but few distinct names and literals, so a leaf holds a counted reference to its text
// here instead of a string of its own; a text goes when its last leaf does.
#include <cstddef>
#include <string>
#include <string_view>

namespace vm::compiler {

struct CPooledText {
  std::string text;
  size_t uses = 0;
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

}  // namespace vm::compiler
