// The lookups in the token table that use no scanner state, and the source form of strings.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "VornCompiler/Lexer.h"

namespace vm::compiler {

namespace {

bool TextEqualsIgnoringCase(std::string_view a, const char* b) {
  // The sizes come first because strncasecmp compares only a.size() characters, and "End" would
  // otherwise match "End If".
  return std::string_view(b).size() == a.size() && strncasecmp(a.data(), b, a.size()) == 0;
}

bool NeedsHexEscape(unsigned char c) { return c < 32 || c > 127; }

}  // namespace

int32_t CLexer::TokenCount() {
  // Counted once, up to the row without text.
  static const int32_t count = [] {
    int32_t n = 0;
    while (TokenTableWithEnd()[static_cast<size_t>(n)].text != nullptr) ++n;
    return n;
  }();
  return count;
}

std::string CLexer::QuoteString(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  for (const char ch : text) {
    // Unsigned, so that bytes above 127 are not negative when compared or when split into indexes
    // for kHex. A line feed, 10, becomes \0A.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '"') {
      quoted.push_back('\\');
      quoted.push_back(ch);
    } else if (NeedsHexEscape(c)) {
      quoted.push_back('\\');
      quoted.push_back(kHex[c >> 4]);
      quoted.push_back(kHex[c & 0xF]);
    } else {
      quoted.push_back(ch);
    }
  }
  quoted.push_back('"');
  return quoted;
}

// Has to follow the same escape rules as QuoteString, whose result it measures without building
// it. The 2 at the start is for the quotes.
int32_t CLexer::QuotedLength(std::string_view text) {
  int32_t length = 2;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    length += c == '\\' || c == '"' ? 2 : NeedsHexEscape(c) ? 3 : 1;
  }
  return length;
}

std::string CLexer::TokenText(int32_t id, std::string_view text) {
  if (!text.empty() && id >= tok::Identifier && id <= tok::Unknown) {
    switch (id) {
      case tok::StringLiteral: return QuoteString(text);
      case tok::CharacterLiteral: {
        // The text holds the character's code in decimal, so "65" gives 'A'. The copy supplies the
        // terminating null that atoi needs.
        const char c = static_cast<char>(std::atoi(std::string(text).c_str()));
        return std::string{'\'', c, '\''};
      }
      case tok::Comment: return "'" + std::string(text);
      default: return std::string(text);
    }
  }
  const std::span<const TokenEntry> table = TokenTableWithEnd().first(static_cast<size_t>(TokenCount()));
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].id != id) continue;
    // With no text the first spelling stands: 22 gives "End If", whereas with "ENDIF" the loop
    // below gives "EndIf".
    if (text.empty()) return table[i].text;
    // The alias the text names, or the last of the run.
    size_t j = i;
    for (; j < table.size() && table[j].id == id; ++j) {
      if (TextEqualsIgnoringCase(text, table[j].text)) return table[j].text;
    }
    return table[j - 1].text;
  }
  return std::string(text);
}

int32_t CLexer::LookupKeyword(std::string_view text) {
  for (const TokenEntry& entry : TokenTableWithEnd()) {
    // The end row must be skipped, as a string_view cannot be made from a null pointer.
    if (entry.text != nullptr && TextEqualsIgnoringCase(text, entry.text)) return entry.id;
  }
  return tok::Unknown;
}

// The position is a row index and not a token id; the end row counts as out of range.
std::optional<TokenEntry> CLexer::TokenEntryAt(int32_t position) {
  if (position < 0 || position >= TokenCount()) return std::nullopt;
  return TokenTableWithEnd()[static_cast<size_t>(position)];
}

}  // namespace vm::compiler
