#pragma once
// Usage texts of the built-in words, shown for a word under the cursor that the program does not
// declare.
#include <span>
#include <string_view>

namespace vm::compiler {

struct IntrinsicSignature {
  std::string_view name;
  std::string_view usage;  // follows the name; empty for a word used without arguments
};

// The 73 built-in words in their fixed order.
std::span<const IntrinsicSignature> IntrinsicSignatures();
// The entry whose name equals `word` regardless of case, or null.
const IntrinsicSignature* FindIntrinsicSignature(std::string_view word);

}  // namespace vm::compiler
