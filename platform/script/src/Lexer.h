#pragma once
// Splits script text into tokens. Names are kept as written; the parser compares keywords without
// case. Lines are counted from 0 and every token carries the line it starts on.

#include <string>
#include <string_view>
#include <vector>

#include "platform/script/Value.h"

namespace vm::script::detail {

enum class Tok {
  Name,     // an identifier or keyword
  Number,   // a numeric literal (value in `value`)
  String,   // a string literal (text in `text`, "" already folded)
  Op,       // an operator or punctuation (text in `text`: + - * / \ ^ & = < > <= >= <> ( ) , .)
  Colon,    // the statement separator ':'
  Newline,  // end of a line
  End,      // end of the text
};

struct Token {
  Tok kind = Tok::End;
  std::string text;
  Value value;
  int line = 0;
  bool spaceBefore = false;  // white space stood right before the token
};

struct LexError {
  int number = 0;
  std::string description;
  int line = 0;
};

// Tokenises `text`; false with `error` filled on a malformed literal or character.
// Lines are numbered from `firstLine`.
bool Tokenize(std::string_view text, std::vector<Token>& out, LexError& error, int firstLine = 0);

// Lower-case copy of an ASCII name.
std::string Lower(std::string_view s);
// Compares two names without ASCII case.
bool NameEquals(std::string_view a, std::string_view b);

}  // namespace vm::script::detail
