#include "VornCompiler/Lexer.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "Characters.h"
#include "KeywordTree.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using lexer_detail::DecisionTree;
using lexer_detail::IsDigit;
using lexer_detail::IsLetter;
using lexer_detail::IsWordChar;
using lexer_detail::TreeNode;

namespace {

int HexValue(int c) {
  const int value = lexer_detail::DigitValue(c);
  return value < 16 ? value : -1;
}

}  // namespace

CLexer::CLexer(CCompiler* compiler) : CCompilerPhase(compiler) {
  // Made here, once per process, so that no scan pays for it.
  words_ = &lexer_detail::WordTree();
  lexer_detail::MnemonicTree();
  ResetPosition(1, 0);
}

void CLexer::ResetPosition(int32_t line, int32_t column) {
  line_ = line;
  column_ = column;
  lookAhead_ = 0;
  pendingId_ = 0;
  pendingText_.clear();
  unget_ = false;
  commentDepth_ = 0;
  preprocessing_ = false;
  operandEnded_ = true;
  afterBlockComment_ = false;
  afterContinuation_ = false;
}

void CLexer::SetStream(CCharStream* stream) {
  input_ = stream;
  ResetPosition(1, 0);
}

void CLexer::Rewind() {
  if (input_ != nullptr) {
    input_->Clear();
    input_->Seek(0);
  }
  ResetPosition(1, 0);
}

CLexer::Position CLexer::SavePosition() const {
  return Position{input_ != nullptr ? input_->Tell() : 0, line_, column_, lookAhead_};
}

void CLexer::RestorePosition(const Position& position) {
  if (input_ != nullptr) {
    input_->Clear();
    input_->Seek(position.stream);
  }
  ResetPosition(position.line, position.column);
  lookAhead_ = position.lookAhead;
}

void CLexer::SkipTo(size_t end) {
  column_ += static_cast<int32_t>(end - LookAheadAt()) - 1;
  input_->Seek(end);
  ReadChar();
}

CLexer::Mark CLexer::Here() const { return Mark{input_ != nullptr ? input_->Tell() : 0, lookAhead_, column_}; }

void CLexer::Back(const Mark& mark) {
  if (input_ != nullptr) {
    input_->Clear();
    input_->Seek(mark.stream);
  }
  lookAhead_ = mark.lookAhead;
  column_ = mark.column;
}

void CLexer::Raise(std::unique_ptr<CDiagnostic> diagnostic) {
  if (compiler_ != nullptr && preprocessing_ && commentDepth_ == 0) Report(std::move(diagnostic));
}

int32_t CLexer::OptionValue(int32_t id, int32_t fallback) const {
  return compiler_ != nullptr ? compiler_->Option(id) : fallback;
}

bool CLexer::Enabled(int32_t id) const {
  switch (ConditionOf(id)) {
    case KeywordCondition::LegacyKeywords: return OptionValue(opt::LegacyKeywords, 0) != 0;
    case KeywordCondition::Vorn55Keywords: return OptionValue(opt::Vorn55Keywords, 1) != 0;
    case KeywordCondition::Always: return true;
  }
  return true;
}

void CLexer::NextToken(int32_t& id, std::string& text) {
  if (!unget_ && id == tok::EndOfLine) {
    ++line_;
    column_ = 1;
  }
  ReadToken(id, text);
}

void CLexer::UngetToken() {
  if (unget_) throw CGeneral(kDiagInternal, "Lexer can only unget one token");
  unget_ = true;
}

void CLexer::ReadToken(int32_t& id, std::string& text) {
  if (unget_) {
    unget_ = false;
    return;
  }
  afterBlockComment_ = false;
  afterContinuation_ = false;
  for (;;) {
    if (pendingId_ != 0) {
      id = pendingId_;
      text = std::move(pendingText_);
      pendingText_.clear();
      pendingId_ = 0;
    } else {
      id = ScanToken(text);
    }
    if (id == tok::Comment) {
      if (text.size() == 3 && strncasecmp(text.c_str(), "rem", 3) == 0) {
        // Rem and its one separating blank are not part of the comment.
        if (lookAhead_ == ' ' || lookAhead_ == '\t') ReadChar();
        text.clear();
      }
      while (!AtEnd() && lookAhead_ != '\n') {
        text.push_back(static_cast<char>(lookAhead_));
        ReadChar();
      }
      return;
    }
    if (id == tok::BlockCommentOpen) {
      SkipBlockComment();
      afterBlockComment_ = true;
      continue;
    }
    if (id == tok::Continuation && !preprocessing_) {
      // The rest of the line is skipped and the statement goes on with the next line's tokens.
      while (!AtEnd() && lookAhead_ != '\n') ReadChar();
      if (lookAhead_ == '\n') ReadChar();
      ++line_;
      column_ = 1;
      afterContinuation_ = true;
      continue;
    }
    return;
  }
}

void CLexer::SkipBlockComment() {
  const int32_t outer = commentDepth_;
  ++commentDepth_;
  std::string raw;
  while (commentDepth_ > outer) {
    int32_t id;
    if (pendingId_ != 0) {
      id = pendingId_;
      pendingId_ = 0;
      pendingText_.clear();
    } else {
      id = ScanToken(raw);
    }
    if (id == tok::BlockCommentOpen) {
      ++commentDepth_;
    } else if (id == tok::BlockCommentClose) {
      --commentDepth_;
    } else if (id == tok::EndOfLine) {
      ++line_;
      column_ = 1;
    } else if (id == tok::EndOfFile) {
      break;  // an unclosed comment runs to the end without a diagnostic
    }
  }
  commentDepth_ = outer;
}

namespace {

// What a character is to the Define pass's look at a whole line.
enum class LineChar : uint8_t { Refused, Blank, Letter, Digit, Dot, Quote, Slash, Star, Other };

constexpr std::array<LineChar, 256> kLineChars = [] {
  std::array<LineChar, 256> table{};  // Refused: control characters, tabs and characters above 126
  for (int c = '!'; c <= '~'; ++c) table[static_cast<size_t>(c)] = LineChar::Other;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<size_t>(c)] = LineChar::Letter;
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<size_t>(c)] = LineChar::Letter;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = LineChar::Digit;
  table[' '] = LineChar::Blank;
  table['.'] = LineChar::Dot;
  table['"'] = LineChar::Quote;
  table['/'] = LineChar::Slash;
  table['*'] = LineChar::Star;
  // Comments, character literals, mnemonics, continuations and literals with a '#'.
  for (const char c : {'\'', '`', '_', '#'}) table[static_cast<unsigned char>(c)] = LineChar::Refused;
  return table;
}();

}  // namespace

std::string_view CLexer::TakePlainLine() {
  if (input_ == nullptr || unget_ || pendingId_ != 0 || commentDepth_ != 0 || AtEnd() || lookAhead_ == '\n' ||
      lookAhead_ == 0) {
    return {};
  }
  const std::string_view source = input_->Text();
  const size_t start = LookAheadAt();
  const size_t end = std::min(source.find('\n', start), source.size());
  const auto at = [&source, end](size_t i) { return i < end ? static_cast<unsigned char>(source[i]) : 0; };
  const auto kindAt = [&](size_t i) { return i < end ? kLineChars[at(i)] : LineChar::Refused; };
  const DecisionTree& tree = *words_;
  bool begun = false;  // past the line's leading blanks
  for (size_t i = start; i < end;) {
    switch (kindAt(i)) {
      case LineChar::Refused:
        return {};
      case LineChar::Blank:
        // Two blanks after the first word may stand inside a keyword of two words, read as one.
        if (begun && at(i + 1) == ' ') return {};
        ++i;
        continue;
      case LineChar::Letter: {
        // A Define or a Rem is not copied; any other word is read as it stands.
        const TreeNode* node = &tree.Root();
        for (; node != nullptr && IsWordChar(at(i)); ++i) node = tree.Next(*node, at(i));
        if (node != nullptr && (node->id == tok::Define || node->id == tok::Comment)) return {};
        while (IsWordChar(at(i))) ++i;
        break;
      }
      case LineChar::Dot:
        if (!IsDigit(at(i + 1))) {
          ++i;
          break;
        }
        [[fallthrough]];
      case LineChar::Digit:
        // A number of digits and dots only: a letter after it could make an exponent or a radix.
        while (IsDigit(at(i)) || at(i) == '.') ++i;
        if (IsLetter(at(i))) return {};
        break;
      case LineChar::Quote: {
        // A string of plain characters, closed on the line, is written back as it stands.
        size_t close = i + 1;
        for (; close < end && source[close] != '"'; ++close) {
          const int inside = at(close);
          if (inside == '\\' || inside < ' ' || inside > '~') return {};
        }
        if (close == end) return {};
        i = close + 1;
        break;
      }
      case LineChar::Slash:
        if (at(i + 1) == '*') return {};
        ++i;
        break;
      case LineChar::Star:
        if (at(i + 1) == '/') return {};
        ++i;
        break;
      case LineChar::Other:
        ++i;
        break;
    }
    begun = true;
  }
  ++line_;
  column_ = 1;
  SkipTo(end);
  return source.substr(start, end - start);
}

int32_t CLexer::ScanToken(std::string& text) {
  const int followedPrevious = lookAhead_;
  const auto blank = [](int c) { return (c <= 32 && c != '\n') || c == 160; };
  if (!AtEnd() && blank(lookAhead_)) {
    ReadChar();
    if (!AtEnd() && blank(lookAhead_)) {
      // A run of blanks: the look-ahead is a character of the text now, so the rest of the run
      // is found there.
      const std::string_view source = input_->Text();
      size_t end = LookAheadAt() + 1;
      while (end < source.size() && blank(static_cast<unsigned char>(source[end]))) ++end;
      SkipTo(end);
    }
  }
  text.clear();
  if (AtEnd()) {
    operandEnded_ = false;
    return tok::EndOfFile;
  }
  const int c = lookAhead_;
  if (IsLetter(c)) {
    operandEnded_ = true;
    return ScanWord(text);
  }
  if (IsDigit(c) || c == '.') return ScanNumber(text, followedPrevious);
  switch (c) {
    case '`': return ScanMnemonic(text);
    case '\n':
      ReadChar();
      operandEnded_ = true;
      return tok::EndOfLine;
    case '\'': return ScanApostrophe(text);
    case '"': return ScanString(text);
    case '_': return ScanUnderscore(text);
    default: return ScanPunctuation(text);
  }
}

int32_t CLexer::ScanWord(std::string& text) {
  const DecisionTree& tree = *words_;
  const TreeNode* node = &tree.Root();
  // The word is read straight from the text (the look-ahead, a letter, is a character of it) and
  // taken as one chunk at its end.
  const std::string_view source = input_->Text();
  const size_t start = LookAheadAt();
  const auto at = [&source](size_t i) { return i < source.size() ? static_cast<unsigned char>(source[i]) : 0; };
  const auto take = [&](size_t end) {
    text.append(source.data() + start, end - start);
    SkipTo(end);
  };
  // Follow the tree while the characters continue a word.
  size_t end = start;
  for (;;) {
    const int c = at(end);
    if (!IsWordChar(c)) break;
    const TreeNode* next = tree.Next(*node, c);
    if (next == nullptr) {
      if (node->legacyReference != 0 && IsDigit(c)) {
        while (IsDigit(at(end))) ++end;
        if (!IsWordChar(at(end))) {
          take(end);
          return Enabled(node->legacyReference) ? node->legacyReference : tok::Identifier;
        }
      }
      // Nothing of the table: an identifier of everything that can belong to one.
      while (IsWordChar(at(end))) ++end;
      take(end);
      return tok::Identifier;
    }
    ++end;
    node = next;
  }
  take(end);
  if (lookAhead_ == '#' && node->literalPrefix != 0) {
    return node->literalPrefix == 'T' ? ScanDurationLiteral(text) : ScanAddressLiteral(text);
  }
  if (node->id == 0) return tok::Identifier;

  // A first word followed by a space may begin a multi-word keyword (a tab does not count).
  const TreeNode* blank = tree.Next(*node, ' ');
  if (blank != nullptr && lookAhead_ == ' ') {
    const Mark afterFirst = Here();
    const size_t firstLength = text.size();
    text.push_back(' ');
    while (lookAhead_ == ' ') ReadChar();
    const TreeNode* second = blank;
    while (second != nullptr && (IsLetter(lookAhead_) || IsDigit(lookAhead_) || lookAhead_ == '.')) {
      second = tree.Next(*second, lookAhead_);
      if (second == nullptr) break;
      text.push_back(static_cast<char>(lookAhead_));
      ReadChar();
    }
    if (second != nullptr && second->id != 0 && !IsWordChar(lookAhead_) && text.size() > firstLength + 1 &&
        Enabled(second->id)) {
      return second->id;
    }
    // The first word alone; what followed it is read again as the next token.
    text.resize(firstLength);
    Back(afterFirst);
  }
  if (!Enabled(node->id)) return tok::Identifier;
  return node->id;
}

int32_t CLexer::ScanMnemonic(std::string& text) {
  const DecisionTree& tree = lexer_detail::MnemonicTree();
  text.push_back('`');
  ReadChar();
  const TreeNode* node = &tree.Root();
  for (;;) {
    const int c = lookAhead_;
    if (!IsLetter(c) && !IsDigit(c) && c != '.') break;
    const TreeNode* next = tree.Next(*node, c);
    if (next == nullptr) break;
    text.push_back(static_cast<char>(c));
    ReadChar();
    node = next;
  }
  if (node->id != 0 && !IsWordChar(lookAhead_)) return node->id;
  return tok::Unknown;
}

int32_t CLexer::ScanString(std::string& text) {
  ReadChar();  // the opening quote
  bool badCode = false;
  for (;;) {
    const int c = lookAhead_;
    if (c == '"') {
      ReadChar();
      operandEnded_ = false;
      return tok::StringLiteral;
    }
    if (c == '\n' || c == 0) {
      if (!badCode) {
        std::string quoted = QuoteString(text);
        quoted.pop_back();  // without its closing quote
        Raise(std::make_unique<CUnterminatedString>(std::move(quoted)));
      }
      if (c == '\n') {
        ReadChar();
        pendingId_ = tok::EndOfLine;
      } else if (AtEnd()) {
        pendingId_ = tok::EndOfFile;
      } else {
        ReadChar();  // a NUL character inside the text ends the literal
      }
      operandEnded_ = false;
      return tok::StringLiteral;
    }
    if (c != '\\') {
      text.push_back(static_cast<char>(c));
      ReadChar();
      continue;
    }
    ReadChar();
    const int first = lookAhead_;
    if (first == '"' || first == '\\') {
      text.push_back(static_cast<char>(first));
      ReadChar();
      continue;
    }
    if (first == '\n' || AtEnd()) continue;  // the line end ends the literal
    ReadChar();
    const int second = lookAhead_;
    if (HexValue(first) >= 0 && HexValue(second) >= 0) {
      text.push_back(static_cast<char>(HexValue(first) * 16 + HexValue(second)));
      ReadChar();
      continue;
    }
    if (!badCode) {
      std::string message = "Bad character code '\\";
      message.push_back(static_cast<char>(first));
      if (!AtEnd()) message.push_back(static_cast<char>(second));
      message.push_back('\'');
      Raise(std::make_unique<CGeneral>(kDiagBadCharacterCode, std::move(message)));
      badCode = true;
    }
    text.clear();
    // A closing quote or line end after the bad escape still ends the literal.
    if (second != '"' && second != '\n' && !AtEnd()) ReadChar();
  }
}

int32_t CLexer::ScanApostrophe(std::string& text) {
  ReadChar();
  operandEnded_ = false;
  if (lookAhead_ == '\n' || AtEnd()) return tok::Comment;  // an empty comment
  int c = lookAhead_;
  ReadChar();
  if (lookAhead_ == '\'') {
    ReadChar();
    if (!preprocessing_) {
      switch (OptionValue(opt::CharacterCase, 0)) {
        case 0: c = std::toupper(c); break;
        case 1: c = std::tolower(c); break;
        default: break;
      }
    }
    text = std::to_string(c);
    return tok::CharacterLiteral;
  }
  text.push_back(static_cast<char>(c));
  return tok::Comment;
}

int32_t CLexer::ScanUnderscore(std::string& text) {
  text.push_back('_');
  ReadChar();
  if (IsWordChar(lookAhead_)) {
    while (IsWordChar(lookAhead_)) {
      text.push_back(static_cast<char>(lookAhead_));
      ReadChar();
    }
    operandEnded_ = true;
    return tok::Identifier;
  }
  operandEnded_ = false;
  return tok::Continuation;
}

int32_t CLexer::ScanPunctuation(std::string& text) {
  const int c = lookAhead_;
  text.push_back(static_cast<char>(c));
  ReadChar();
  // A two-character symbol whenever its second character follows.
  auto pair = [&](int second, int32_t id) {
    if (lookAhead_ != second) return false;
    text.push_back(static_cast<char>(second));
    ReadChar();
    return id != 0;
  };
  int32_t id = tok::Unknown;
  switch (c) {
    case ':': id = pair(':', tok::DoubleColon) ? tok::DoubleColon : tok::Colon; break;
    case ',': id = 2; break;
    case ';': id = 3; break;
    case '#': id = 5; break;
    case '(': id = 9; break;
    case ')': id = 10; break;
    case '[': id = 11; break;
    case ']': id = 12; break;
    case '{': id = 13; break;
    case '}': id = 14; break;
    case '/': id = pair('*', 15) ? 15 : 105; break;
    case '*': id = pair('/', 16) ? 16 : 104; break;
    case '?': id = 72; break;
    case '-': id = pair('>', 114) ? 114 : 110; break;
    case '|': id = 95; break;
    case '&': id = 97; break;
    case '=': id = 98; break;
    case '<': id = pair('=', 101) ? 101 : pair('>', 99) ? 99 : 100; break;
    case '>': id = pair('=', 103) ? 103 : 102; break;
    case '+': id = 109; break;
    case '%': id = 106; break;
    case '\\': id = 107; break;
    case '^': id = 108; break;
    case '!': id = 111; break;
    case '~': id = 112; break;
    default: id = tok::Unknown; break;
  }
  operandEnded_ = id == tok::CloseParen || id == tok::CloseBracket || id == tok::Arrow || id == tok::Colon;
  return id;
}

}  // namespace vm::compiler
