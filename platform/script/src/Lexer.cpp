/*
 * Turns script text into a flat token list in one left-to-right pass and supplies name helpers
 * that ignore case. Tokenize branches on the current character, and a branch appends a token,
 * skips text or fills the error and stops. The order of the branches matters: comments,
 * continuations and literals are tried before the single-character operators. Numeric and date
 * literals become typed values here, so the parser takes them as they are. The pending blank flag
 * and the last token carry context forward; the latter settles how '&', '.' and the word rem are
 * read.
 */
#include "Lexer.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Dates.h"

namespace vm::script::detail {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast is needed because std::tolower is undefined for negative values, which a plain char
  // may hold for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool NameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

namespace {

// '_' may continue a name but not start one, because Tokenize reads a leading '_' as a line
// continuation.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An integer literal takes the smallest of Integer and Long that holds it, else Double.
Value DecimalIntegerValue(double v) {
  // No lower bound is checked because a literal has no sign; the minus is a separate operator
  // token. So 32767 gives an Integer, 32768 a Long and 2147483648 a Double.
  if (v <= 32767) return Value::Int(static_cast<std::int16_t>(v));
  if (v <= 2147483647.0) return Value::Long(static_cast<std::int32_t>(v));
  return Value::Double(v);
}

// &H and &O literals: up to 16 bits read as a signed Integer, up to 32 bits as a signed Long;
// a trailing '&' asks for a Long.
bool RadixValue(std::uint64_t v, bool forceLong, Value& out) {
  if (v > 0xFFFFFFFFull) return false;
  // Narrowing goes through the unsigned type of the same width, so the top bit becomes the sign:
  // &HFFFF gives Integer -1, &HFFFF& gives Long 65535 and &HFFFFFFFF gives Long -1.
  if (!forceLong && v <= 0xFFFF) {
    out = Value::Int(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
  } else {
    out = Value::Long(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
  }
  return true;
}

}  // namespace

// Appends to `out` without clearing it and consults its last token, so pass an empty list. On
// failure `out` keeps the tokens read so far.
bool Tokenize(std::string_view text, std::vector<Token>& out, LexError& error, int firstLine) {
  size_t i = 0;
  int line = firstLine;
  bool space = false;
  const size_t n = text.size();
  // Hands the pending blank flag to the new token and clears it, so the flag describes only the
  // gap right before that token.
  auto push = [&](Tok kind, std::string t, int ln) {
    Token tok;
    tok.kind = kind;
    tok.text = std::move(t);
    tok.line = ln;
    tok.spaceBefore = space;
    out.push_back(std::move(tok));
    space = false;
  };
  auto prevIsOperand = [&]() {
    if (out.empty()) return false;
    const Token& p = out.back();
    return p.kind == Tok::Name || (p.kind == Tok::Op && p.text == ")") || p.kind == Tok::Number ||
           p.kind == Tok::String;
  };
  auto skipToLineEnd = [&]() {
    while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
  };

  while (i < n) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
      ++i;
      space = true;
      continue;
    }
    if (c == '\r' || c == '\n') {
      // The token carries the number of the line it closes, since `line` moves on afterwards. The
      // pair \r\n counts as one line end.
      push(Tok::Newline, "", line);
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      ++i;
      ++line;
      continue;
    }
    if (c == '\'') {
      // Stops before the line end, so the Newline token that closes the statement is still
      // produced.
      skipToLineEnd();
      continue;
    }
    if (c == '_') {
      // A line continuation: '_' followed by nothing but blanks up to the line end.
      size_t j = i + 1;
      while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
      // No Newline token is pushed, so the statement runs on, but `line` still advances to keep
      // later line numbers right. A name swallows a '_' written directly after it, so after a name
      // the mark needs a blank before it.
      if (j >= n || text[j] == '\r' || text[j] == '\n') {
        if (j < n && text[j] == '\r' && j + 1 < n && text[j + 1] == '\n') ++j;
        i = j + 1;
        ++line;
        space = true;
        continue;
      }
      error = {1032, "Invalid character", line};
      return false;
    }
    if (c == ':') {
      push(Tok::Colon, ":", line);
      ++i;
      continue;
    }
    if (c == '"') {
      std::string s;
      size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        // A doubled quote stands for one quote and a single one closes the string: "a""b" gives
        // a"b.
        if (text[j] == '"') {
          if (j + 1 < n && text[j + 1] == '"') {
            s.push_back('"');
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        if (text[j] == '\r' || text[j] == '\n') break;
        s.push_back(text[j]);
        ++j;
      }
      if (!closed) {
        error = {1033, "Unterminated string constant", line};
        return false;
      }
      push(Tok::String, std::move(s), line);
      i = j;
      continue;
    }
    if (IsNameStart(c)) {
      size_t j = i;
      while (j < n && IsNameChar(text[j])) ++j;
      std::string name(text.substr(i, j - i));
      // After a dot the word is a member name, so obj.Rem does not start a comment.
      const bool afterDot = !out.empty() && out.back().kind == Tok::Op && out.back().text == ".";
      if (!afterDot && NameEquals(name, "rem") && (j >= n || !IsNameChar(text[j]))) {
        i = j;
        skipToLineEnd();
        continue;
      }
      push(Tok::Name, std::move(name), line);
      i = j;
      continue;
    }
    if (c == '[') {
      // A bracketed name may hold any character but ']'.
      size_t j = i + 1;
      while (j < n && text[j] != ']' && text[j] != '\n' && text[j] != '\r') ++j;
      if (j >= n || text[j] != ']') {
        error = {1032, "Invalid character", line};
        return false;
      }
      push(Tok::Name, std::string(text.substr(i + 1, j - i - 1)), line);
      i = j + 1;
      continue;
    }
    // After an operand '&' always joins strings: "M"&100 is "M" & 100, not an octal literal.
    if (c == '&' && !prevIsOperand() && i + 1 < n && (text[i + 1] == 'h' || text[i + 1] == 'H' || text[i + 1] == 'o' ||
                                  text[i + 1] == 'O' || IsDigit(text[i + 1]))) {
      int base = 8;
      size_t j = i + 1;
      if (text[j] == 'h' || text[j] == 'H') {
        base = 16;
        ++j;
      } else if (text[j] == 'o' || text[j] == 'O') {
        ++j;
      }
      const size_t start = j;
      std::uint64_t v = 0;
      bool overflow = false;
      while (j < n) {
        const char d = text[j];
        int digit;
        if (IsDigit(d)) digit = d - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(d))) digit = std::tolower(d) - 'a' + 10;
        else break;
        if (digit >= base) break;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // The flag stays set once raised, so a very long literal that wraps `v` back to a small
        // number still fails as an overflow.
        if (v > 0xFFFFFFFFull) overflow = true;
        ++j;
      }
      // Catches a prefix with no usable digit, such as &H alone, or &9, where 9 is not octal.
      if (j == start) {
        error = {1002, "Syntax error", line};
        return false;
      }
      bool forceLong = false;
      if (j < n && text[j] == '&') {
        forceLong = true;
        ++j;
      }
      Value value;
      if (overflow || !RadixValue(v, forceLong, value)) {
        error = {6, "Overflow", line};
        return false;
      }
      push(Tok::Number, std::string(text.substr(i, j - i)), line);
      out.back().value = std::move(value);
      i = j;
      continue;
    }
    if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(text[i + 1]) && !prevIsOperand())) {
      size_t j = i;
      bool isFloat = false;
      while (j < n && IsDigit(text[j])) ++j;
      if (j < n && text[j] == '.' && j + 1 <= n) {
        isFloat = true;
        ++j;
        while (j < n && IsDigit(text[j])) ++j;
      }
      // The exponent is taken only when a digit follows; `k` looks ahead so that `j` stays put
      // otherwise. 1e5 becomes a Double, while 1e leaves the e unread and the next check rejects
      // it.
      if (j < n && (text[j] == 'e' || text[j] == 'E')) {
        size_t k = j + 1;
        if (k < n && (text[k] == '+' || text[k] == '-')) ++k;
        if (k < n && IsDigit(text[k])) {
          isFloat = true;
          j = k;
          while (j < n && IsDigit(text[j])) ++j;
        }
      }
      if (j < n && IsNameStart(text[j])) {
        error = {1025, "Expected end of statement", line};
        return false;
      }
      std::string lit(text.substr(i, j - i));
      const double v = std::strtod(lit.c_str(), nullptr);
      if (!std::isfinite(v)) {
        error = {6, "Overflow", line};
        return false;
      }
      // The text is kept beside the value because the parser checks the 0 of On Error GoTo 0 by
      // its spelling.
      push(Tok::Number, lit, line);
      out.back().value = isFloat ? Value::Double(v) : DecimalIntegerValue(v);
      i = j;
      continue;
    }
    // Two-character operators come before the single ones, or <= would split into < and =.
    if (c == '<' && i + 1 < n && (text[i + 1] == '=' || text[i + 1] == '>')) {
      push(Tok::Op, std::string(text.substr(i, 2)), line);
      i += 2;
      continue;
    }
    if (c == '>' && i + 1 < n && text[i + 1] == '=') {
      push(Tok::Op, ">=", line);
      i += 2;
      continue;
    }
    if (c == '#') {
      // A date literal: a date text between two '#' on one line.
      size_t j = i + 1;
      while (j < n && text[j] != '#' && text[j] != '\n' && text[j] != '\r') ++j;
      double date = 0;
      if (j >= n || text[j] != '#' || !ParseDateText(text.substr(i + 1, j - i - 1), date)) {
        error = {1002, "Syntax error", line};
        return false;
      }
      push(Tok::Number, std::string(text.substr(i, j + 1 - i)), line);
      out.back().value = Value::Date(date);
      i = j + 1;
      continue;
    }
    static constexpr std::string_view kSingle = "+-*/\\^&=<>(),.";
    if (kSingle.find(c) != std::string_view::npos) {
      push(Tok::Op, std::string(1, c), line);
      ++i;
      continue;
    }
    error = {1032, "Invalid character", line};
    return false;
  }
  // The closing Newline ends a last statement that has no line break, and End gives the parser a
  // token to rest on.
  push(Tok::Newline, "", line);
  push(Tok::End, "", line);
  return true;
}

}  // namespace vm::script::detail
