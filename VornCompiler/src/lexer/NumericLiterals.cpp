// Numbers, duration literals ("T#1h30m") and address literals ("IP#10.0.0.1"). The text of a
// literal is kept as written; its value is worked out later from the text. A malformed literal
// is still delivered, with one 2153 for it.
#include <cctype>

#include "Characters.h"
#include "VornCompiler/Lexer.h"

namespace vm::compiler {

using lexer_detail::DigitValue;
using lexer_detail::IsDigit;
using lexer_detail::IsDigitOrUnderscore;
using lexer_detail::IsLetter;

// Reads a number, or a lone dot, from lookAhead_ on and returns its token kind. The helpers append
// to text and share two flags: integer is only ever cleared and bad only ever set, so EndNumber
// sees what each step found. A first 0 takes its own path: "0x1F" is hexadecimal, "0101" binary,
// "0.5" and "0e3" are floats, while "05" ends after the 0 and leaves the 5 for the next token.
int32_t CLexer::ScanNumber(std::string& text, int followedPrevious) {
  bool bad = false;
  bool integer = true;
  if (lookAhead_ == '.') {
    // After an operand with nothing between, "." is the member dot ("a.5" is a, ".", 5).
    if (operandEnded_ && followedPrevious != ' ' && followedPrevious != '\t') {
      text = ".";
      ReadChar();
      operandEnded_ = false;
      return tok::Dot;
    }
    // A digit after the dot tells ".5" from a plain dot. The mark puts the scanner back on the
    // dot, because ScanFraction consumes it itself.
    const Mark dot = Here();
    ReadChar();
    if (!IsDigit(lookAhead_)) {
      text = ".";
      operandEnded_ = false;
      return tok::Dot;
    }
    Back(dot);
    ScanFraction(text, integer);
    ScanExponent(text, integer, bad);
    return EndNumber(text, integer, bad);
  }
  if (lookAhead_ == '0') {
    text.push_back('0');
    ReadChar();
    if (lookAhead_ == 'x' || lookAhead_ == 'X') {
      text.push_back(static_cast<char>(lookAhead_));
      ReadChar();
      ScanRadixDigits(text, 16, bad);
    } else if (lookAhead_ == 'e' || lookAhead_ == 'E') {
      ScanExponent(text, integer, bad);
    } else if (lookAhead_ == '0' || lookAhead_ == '1' || lookAhead_ == '_') {
      ScanRadixDigits(text, 2, bad);
    } else if (lookAhead_ == '.') {
      ScanFraction(text, integer);
      ScanExponent(text, integer, bad);
    }
    return EndNumber(text, integer, bad);
  }
  while (IsDigitOrUnderscore(lookAhead_)) {
    text.push_back(static_cast<char>(lookAhead_));
    ReadChar();
  }
  if (lookAhead_ == '#') {
    int radix = 0;
    for (char c : text) {
      if (!IsDigit(c)) break;
      radix = radix * 10 + (c - '0');
      if (radix > 36) break;  // too large already; the exact value does not matter
    }
    // The digits are still read below, so "99#12" becomes one bad literal instead of falling apart
    // into several tokens.
    if (radix > 36) bad = true;
    text.push_back('#');
    ReadChar();
    ScanRadixDigits(text, radix, bad);
  } else {
    ScanFraction(text, integer);
    ScanExponent(text, integer, bad);
  }
  return EndNumber(text, integer, bad);
}

// Takes underscores and digits whose value is below radix; the first other character stays in
// lookAhead_. Underscores do not count as digits, so "16#_" is bad, and so is "0x" with nothing
// after it.
void CLexer::ScanRadixDigits(std::string& text, int radix, bool& bad) {
  bool anyDigit = false;
  for (;;) {
    const int c = lookAhead_;
    const int value = DigitValue(c);
    if (c == '_') {
      text.push_back('_');
    } else if (value >= 0 && value < radix) {
      text.push_back(static_cast<char>(c));
      anyDigit = true;
    } else {
      break;
    }
    ReadChar();
  }
  if (!anyDigit) bad = true;
}

// Does nothing unless a dot comes next. The dot alone makes a float, so "1." is one; an underscore
// straight after it is left unread.
void CLexer::ScanFraction(std::string& text, bool& integer) {
  if (lookAhead_ != '.') return;
  text.push_back('.');
  ReadChar();
  integer = false;
  const size_t withDot = text.size();
  if (lookAhead_ == '_') return;
  const Mark afterDot = Here();
  while (IsDigitOrUnderscore(lookAhead_)) {
    text.push_back(static_cast<char>(lookAhead_));
    ReadChar();
  }
  // "1.25x": the digits begin a token of their own ("1." then "25" then "x").
  if (text.size() > withDot && (lookAhead_ == '#' || lookAhead_ == 'x' || lookAhead_ == 'X')) {
    // Text and scanner have to go back together: "1.16#FF" gives "1." here and leaves "16#FF" to
    // be scanned afresh.
    text.resize(withDot);
    Back(afterDot);
  }
}

void CLexer::ScanExponent(std::string& text, bool& integer, bool& bad) {
  // No exponent directly after a dot: "1.e5" ends at "1." and the e5 is left.
  if (!text.empty() && text.back() == '.') return;
  if (lookAhead_ != 'e' && lookAhead_ != 'E') return;
  integer = false;
  text.push_back(static_cast<char>(lookAhead_));
  ReadChar();
  if (lookAhead_ == '+' || lookAhead_ == '-') {
    text.push_back(static_cast<char>(lookAhead_));
    ReadChar();
  }
  if (!IsDigit(lookAhead_)) bad = true;
  // Letters are taken too, so "1e5ab" is one bad literal and not a number followed by a name.
  while (IsLetter(lookAhead_) || IsDigit(lookAhead_)) {
    if (!IsDigit(lookAhead_)) bad = true;
    text.push_back(static_cast<char>(lookAhead_));
    ReadChar();
  }
}

int32_t CLexer::EndNumber(const std::string& text, bool integer, bool bad) {
  if (bad) Raise(std::make_unique<CBadNumber>(text));
  // From here on a dot that follows without a blank is a member dot for ScanNumber.
  operandEnded_ = true;
  return integer ? tok::IntegerLiteral : tok::FloatLiteral;
}

int32_t CLexer::ScanDurationLiteral(std::string& text) {
  enum Unit { Day, Hour, Minute, Second, Millisecond };
  text.push_back('#');
  ReadChar();
  bool bad = false;
  bool earlierFraction = false;
  // One bit for each unit, days lowest. Shifting by a unit's number leaves the bits of that unit
  // and the smaller ones: after "30m" seen is 4, and an hour gives 4 >> 1 = 2, so "30m1h" is bad,
  // while "1h30m" gives 2 >> 2 = 0.
  unsigned seen = 0;
  while (IsDigitOrUnderscore(lookAhead_)) {
    bool anyDigit = false;
    bool fraction = false;
    for (;;) {
      const int c = lookAhead_;
      if (IsDigit(c)) {
        anyDigit = true;
      } else if (c == '.' && !text.empty() && IsDigitOrUnderscore(text.back())) {
        if (earlierFraction || fraction) bad = true;
        fraction = true;
      } else if (c != '_') {
        break;
      }
      text.push_back(static_cast<char>(c));
      ReadChar();
    }
    if (!anyDigit) bad = true;
    int unit = -1;
    switch (std::tolower(lookAhead_)) {
      case 'd': unit = Day; break;
      case 'h': unit = Hour; break;
      case 'm': unit = Minute; break;
      case 's': unit = Second; break;
      default: break;
    }
    if (unit < 0) {
      bad = true;  // a component without its unit
      break;
    }
    text.push_back(static_cast<char>(lookAhead_));
    ReadChar();
    // An m may be the start of "ms", which has to be settled before the order of units is tested.
    if (unit == Minute && (lookAhead_ == 's' || lookAhead_ == 'S')) {
      unit = Millisecond;
      text.push_back(static_cast<char>(lookAhead_));
      ReadChar();
    }
    // Units come in the order d, h, m, s, ms, each once, and none after a fraction.
    if ((seen >> unit) != 0 || earlierFraction) bad = true;
    seen |= 1u << unit;
    if (fraction) earlierFraction = true;
  }
  if (bad) Raise(std::make_unique<CBadNumber>(text));
  operandEnded_ = true;
  return tok::IntegerLiteral;
}

int32_t CLexer::ScanAddressLiteral(std::string& text) {
  text.push_back('#');
  ReadChar();
  bool bad = false;
  if (IsDigitOrUnderscore(lookAhead_)) {
    int groups = 0;
    for (;;) {
      if (++groups == 5) bad = true;
      int value = 0;
      while (IsDigitOrUnderscore(lookAhead_)) {
        // Adding stops once value has passed 255, so it cannot exceed 2559 and a long run of
        // digits cannot overflow. The digits still go to text.
        if (IsDigit(lookAhead_) && value <= 255) value = value * 10 + (lookAhead_ - '0');
        text.push_back(static_cast<char>(lookAhead_));
        ReadChar();
      }
      if (value > 255) bad = true;
      if (lookAhead_ != '.') break;
      text.push_back('.');
      ReadChar();
      if (!IsDigitOrUnderscore(lookAhead_)) {
        // A dot with no group after it is bad even when four groups came before, as in
        // "10.0.0.1.".
        bad = true;
        break;
      }
    }
    if (groups < 4) bad = true;
  }
  if (bad) Raise(std::make_unique<CBadNumber>(text));
  operandEnded_ = true;
  return tok::IntegerLiteral;
}

}  // namespace vm::compiler
