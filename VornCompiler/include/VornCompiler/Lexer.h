#pragma once
// The scanner: turns program text into tokens (ids in Tokens.h) with one character of look-ahead.
// Keywords are recognised while the characters are read, by a decision tree made from the token
// table. Two readers use it: the Define pass, in preprocessing mode (the only mode in which
// lexical diagnostics are raised, so each is reported once per compilation), and the parser, in
// ordinary mode.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VornCompiler/CharStream.h"
#include "VornCompiler/CompilerPhase.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler {

namespace lexer_detail {
class DecisionTree;
}

class CLexer : public CCompilerPhase {
 public:
  explicit CLexer(CCompiler* compiler = nullptr);

  // Line and column as given; clears the look-ahead, a pending or pushed-back token, the comment
  // depth and preprocessing mode.
  void ResetPosition(int32_t line, int32_t column);
  // Reads `stream` from where it stands, from line 1.
  void SetStream(CCharStream* stream);
  // Reads the stream again from its start, from line 1.
  void Rewind();
  void SetPreprocessing(bool on) { preprocessing_ = on; }
  bool Preprocessing() const { return preprocessing_; }

  // The next token. `id` holds the caller's previous token on entry (0 at the start): after an end
  // of line the line number advances here, so a line end is delivered while the line number
  // still names the line it ends.
  void NextToken(int32_t& id, std::string& text);
  // The next NextToken returns at once and leaves the caller's token as it is. A second call before
  // that read throws the internal error 2100.
  void UngetToken();

  int32_t GetLine() const { return line_; }
  // The column just after the last token read (1-based).
  int32_t GetColumn() const { return column_; }
  // True when a block comment was skipped just before the last token read.
  bool AfterBlockComment() const { return afterBlockComment_; }
  // True when a line continuation was read past just before the last token read (ordinary mode).
  bool AfterContinuation() const { return afterContinuation_; }
  // For the Define pass, when the last token read was a line end: if reading the next line token
  // by token would give back every character of it as it stands (no comment, Define, continuation,
  // escaped or unclosed string, malformed number or run of blanks inside a word pair), the scanner
  // moves to that line's end as reading its tokens would, and the line is returned; otherwise
  // nothing moves and the returned text is empty.
  std::string_view TakePlainLine();

  struct Position {
    size_t stream = 0;
    int32_t line = 1;
    int32_t column = 0;
    int lookAhead = 0;
  };
  Position SavePosition() const;
  // Whether reading on from here gives the tokens that RestorePosition at SavePosition's place
  // gives: no token pending or pushed back, no comment open, and the scanner's state the one a
  // restored place starts in (or a line end next, which reads the same in any).
  bool Restorable() const {
    return !unget_ && pendingId_ == 0 && commentDepth_ == 0 && !preprocessing_ && !afterBlockComment_ &&
           (operandEnded_ || lookAhead_ == '\n');
  }
  // Reads the same characters again from a saved position; a pending or pushed-back token is
  // dropped.
  void RestorePosition(const Position& position);

  // The source form of a string literal's text: in double quotes, with backslash and double quote
  // escaped, and characters below 32 or above 127 as a backslash and two upper-case hex digits.
  static std::string QuoteString(std::string_view text);
  static int32_t QuotedLength(std::string_view text);

  // The printable text of a token, or of a kind of token when `text` is empty.
  static std::string TokenText(int32_t id, std::string_view text);
  // The id of the first table row whose text equals `text` ignoring case; 505 when none does.
  static int32_t LookupKeyword(std::string_view text);
  // The table row at a position, none outside 0..227.
  static std::optional<TokenEntry> TokenEntryAt(int32_t position);
  // Rows of the token table (228).
  static int32_t TokenCount();

 private:
  struct Mark {
    size_t stream;
    int lookAhead;
    int32_t column;
  };

  // The next character of the text becomes the look-ahead (0 at the end).
  void ReadChar() {
    const int c = input_ != nullptr ? input_->Get() : CCharStream::kEnd;
    lookAhead_ = c == CCharStream::kEnd ? 0 : c;
    ++column_;
  }
  bool AtEnd() const { return input_ == nullptr || input_->AtEnd(); }
  // Where the look-ahead stands in the text; only while it is a character read from the text.
  size_t LookAheadAt() const { return input_->Tell() - 1; }
  // The character at `end` becomes the look-ahead, as reading on to it one by one would make it.
  void SkipTo(size_t end);
  Mark Here() const;
  void Back(const Mark& mark);
  void Raise(std::unique_ptr<CDiagnostic> diagnostic);
  int32_t OptionValue(int32_t id, int32_t fallback) const;
  bool Enabled(int32_t id) const;

  void ReadToken(int32_t& id, std::string& text);
  int32_t ScanToken(std::string& text);
  void SkipBlockComment();
  int32_t ScanWord(std::string& text);
  int32_t ScanMnemonic(std::string& text);
  int32_t ScanString(std::string& text);
  int32_t ScanApostrophe(std::string& text);
  int32_t ScanUnderscore(std::string& text);
  int32_t ScanPunctuation(std::string& text);
  // Numeric literals (NumericLiterals.cpp).
  int32_t ScanNumber(std::string& text, int followedPrevious);
  int32_t ScanDurationLiteral(std::string& text);
  int32_t ScanAddressLiteral(std::string& text);
  void ScanRadixDigits(std::string& text, int radix, bool& bad);
  void ScanFraction(std::string& text, bool& integer);
  void ScanExponent(std::string& text, bool& integer, bool& bad);
  int32_t EndNumber(const std::string& text, bool integer, bool bad);

  CCharStream* input_ = nullptr;
  const lexer_detail::DecisionTree* words_ = nullptr;  // the scanner's tree of words
  int32_t pendingId_ = 0;
  std::string pendingText_;
  int lookAhead_ = 0;
  int32_t line_ = 1;
  int32_t column_ = 0;
  bool unget_ = false;
  int32_t commentDepth_ = 0;
  bool preprocessing_ = false;
  bool operandEnded_ = true;
  bool afterBlockComment_ = false;
  bool afterContinuation_ = false;
};

}  // namespace vm::compiler
