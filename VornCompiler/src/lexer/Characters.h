#pragma once
// Character classes of the scanner (ASCII only: characters above 127 are never letters or digits).
namespace vm::compiler::lexer_detail {

inline bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsWordChar(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
inline bool IsDigitOrUnderscore(int c) { return IsDigit(c) || c == '_'; }
// The value of a digit of a radix up to 36 (letters of either case from 10), -1 for others.
inline int DigitValue(int c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

}  // namespace vm::compiler::lexer_detail
