#include "VornCompiler/DefinePreprocessor.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/Lexer.h"
#include "VornCompiler/Symbol.h"

namespace vm::compiler {

namespace {

int32_t Length(const std::string& text) { return static_cast<int32_t>(text.size()); }

// Each Define may take in a whole earlier one, so a few dozen lines can double a body into more
// memory than the machine has; no program needs bodies or an expanded text of these sizes.
constexpr int32_t kMaxDefineTokens = 65536;
constexpr size_t kMaxExpandedBytes = 64u << 20;
// The bodies' texts are found by 32-bit places.
constexpr size_t kMaxDefineTextBytes = size_t{1} << 30;

}  // namespace

int32_t CDefineMacroList::Add(std::string_view name, bool& existed) {
  // Grown at half full, so that a probe ends soon at an empty slot.
  if ((macros_.size() + 1) * 2 > table_.size()) {
    std::vector<uint32_t> old(std::max<size_t>(64, table_.size() * 2), 0);
    old.swap(table_);
    for (const uint32_t entry : old) {
      if (entry != 0) table_[Slot(Name(static_cast<int32_t>(entry - 1)))] = entry;
    }
  }
  const int32_t macro = static_cast<int32_t>(macros_.size());
  const uint32_t nameAt = AddText(name);
  macros_.push_back(CMacro{nameAt, static_cast<uint32_t>(name.size()), tokens_.size(), 0, true});
  uint32_t& entry = table_[Slot(name)];
  existed = entry != 0;
  entry = static_cast<uint32_t>(macro) + 1;
  return macro;
}

size_t CDefineMacroList::Slot(std::string_view name) const {
  const size_t mask = table_.size() - 1;
  // The name hash's low bits differ little between names that differ in their last character:
  // spread over the table by the golden ratio.
  size_t slot = (static_cast<uint64_t>(NameHash(name)) * 0x9E3779B97F4A7C15u >> 32) & mask;
  while (table_[slot] != 0 && !SameName(Name(static_cast<int32_t>(table_[slot] - 1)), name)) slot = (slot + 1) & mask;
  return slot;
}

int32_t CDefineMacroList::Find(std::string_view name) const {
  if (table_.empty()) return -1;
  return static_cast<int32_t>(table_[Slot(name)]) - 1;
}

uint32_t CDefineMacroList::AddText(std::string_view text) {
  const auto at = static_cast<uint32_t>(texts_.size());
  texts_.append(text);
  return at;
}

void CDefineMacroList::AddToken(int32_t id, std::string_view text, int32_t gap) {
  AddToken(DefineToken{id, gap, AddText(text), static_cast<uint32_t>(text.size())});
}

void CDefineMacroList::AddToken(const DefineToken& token) {
  tokens_.push_back(token);
  ++macros_.back().count;
}

void CDefineMacroList::Clear() {
  std::vector<CMacro>().swap(macros_);
  std::deque<DefineToken>().swap(tokens_);
  std::string().swap(texts_);
  std::vector<uint32_t>().swap(table_);
}

void CDefinePreprocessor::WriteBlanks(int32_t count) {
  if (count > 0) output_->Append(static_cast<size_t>(count), ' ');
}

void CDefinePreprocessor::WriteToken(int32_t id, std::string_view text) {
  switch (id) {
    case tok::StringLiteral:
      output_->Append(CLexer::QuoteString(text));
      break;
    case tok::CharacterLiteral:
      output_->PushBack('\'');
      output_->PushBack(static_cast<char>(std::atoi(std::string(text).c_str())));
      output_->PushBack('\'');
      break;
    default:
      output_->Append(text);
      break;
  }
}

void CDefinePreprocessor::Run() {
  CLexer& lexer = compiler_->Lexer();
  lexer.SetStream(input_);
  lexer.Rewind();
  lexer.SetPreprocessing(true);
  macros_.Clear();
  tokenId_ = 0;
  tokenText_.clear();
  int32_t linesWritten = 0;
  int32_t previousColumn = 1;
  for (;;) {
    lexer.NextToken(tokenId_, tokenText_);
    int32_t column = lexer.GetColumn();
    const int32_t length = tokenId_ == tok::StringLiteral      ? CLexer::QuotedLength(tokenText_)
                           : tokenId_ == tok::CharacterLiteral ? 3
                                                               : Length(tokenText_);
    const int32_t gap =
        column - length - previousColumn - (tokenId_ == tok::Comment || tokenId_ == tok::EndOfLine ? 1 : 0);
    if (gap > 0) {
      WriteBlanks(gap);
    } else if (lexer.AfterBlockComment() && tokenId_ != tok::EndOfLine && tokenId_ != tok::EndOfFile) {
      // Columns are measured on one line: after a comment that spanned lines the gap says
      // nothing, and two words written together would read as one.
      WriteBlanks(1);
    }
    if (tokenId_ == tok::Comment) output_->PushBack('\'');
    switch (tokenId_) {
      case tok::Define:
        output_->Append(tokenText_);
        ParseDefine();
        column = lexer.GetColumn();
        break;
      case tok::Identifier:
        if (const int32_t macro = macros_.Find(tokenText_); macro >= 0) {
          if (output_->Size() > kMaxExpandedBytes) {
            Fail("The program expands to more than " + std::to_string(kMaxExpandedBytes >> 20) +
                 " MB through its Defines");
          }
          WriteExpansion(macro);
        } else {
          output_->Append(tokenText_);
        }
        break;
      case tok::EndOfLine:
        // One line end per source line, and the lines a block comment swallowed as empty lines.
        while (linesWritten < lexer.GetLine()) {
          output_->PushBack('\n');
          ++linesWritten;
        }
        column = 1;
        break;
      default:
        WriteToken(tokenId_, tokenText_);
        break;
    }
    if (tokenId_ == tok::EndOfFile) break;
    previousColumn = column;
    if (tokenId_ == tok::EndOfLine && macros_.Empty()) {
      // Until the first Define, a line the scanner would give back as it stands is copied whole.
      const std::string_view line = lexer.TakePlainLine();
      if (!line.empty()) {
        output_->Append(line);
        tokenId_ = tok::Identifier;  // the line's end is still to come
        previousColumn = lexer.GetColumn();
      }
    }
  }
  lexer.SetPreprocessing(false);
  // The parser reads the Defines again from the text: a program of a hundred thousand of them
  // does not hold them twice while it is parsed.
  macros_.Clear();
}

void CDefinePreprocessor::ParseDefine() {
  CLexer& lexer = compiler_->Lexer();
  lexer.NextToken(tokenId_, tokenText_);
  // A Define's body is the rest of its line: a continuation would take the next line into the body
  // where the parse reads the Define, and into each use of it. It is refused and left out, so the
  // next line stays a line of its own.
  bool continued = false;
  if (tokenId_ == tok::Continuation) {
    Report(DefineContinued({}));
    continued = true;
    lexer.NextToken(tokenId_, tokenText_);
  }
  if (tokenId_ == tok::Comment || tokenId_ == tok::EndOfLine || tokenId_ == tok::EndOfFile) {
    // "Define" without a name: nothing is defined, and the line end (or comment) is written as
    // usual rather than the next line being taken as this one's body.
    lexer.UngetToken();
    return;
  }
  bool existed = false;
  const int32_t macro = macros_.Add(tokenText_, existed);
  if (existed) Report(std::make_unique<CGeneral>(2109, "Redefinition of Define '" + tokenText_ + "'", false));

  int32_t previousColumn = lexer.GetColumn();
  lexer.NextToken(tokenId_, tokenText_);
  bool equals = false;
  if (tokenId_ == tok::Equals) {
    previousColumn = lexer.GetColumn();
    lexer.NextToken(tokenId_, tokenText_);
    equals = true;
  }
  while (tokenId_ != tok::Comment && tokenId_ != tok::EndOfLine && tokenId_ != tok::EndOfFile) {
    const int32_t column = lexer.GetColumn();
    if (tokenId_ == tok::Continuation) {
      if (!continued) Report(DefineContinued(std::string(macros_.Name(macro))));
      continued = true;
    } else {
      const int32_t gap = column - Length(tokenText_) - previousColumn;
      previousColumn = column;
      AddToken(tokenId_, tokenText_, gap);
    }
    lexer.NextToken(tokenId_, tokenText_);
  }

  output_->PushBack(' ');
  output_->Append(macros_.Name(macro));
  output_->Append(equals ? " = " : " ");
  WriteExpansion(macro);
  if (tokenId_ == tok::Comment) {
    // The comment keeps its distance from the last token of the statement.
    const int32_t apostropheColumn = lexer.GetColumn() - Length(tokenText_) - 1;
    const int32_t blanks = apostropheColumn - previousColumn;
    WriteBlanks(blanks > 0 ? blanks : 1);
    output_->PushBack('\'');
    output_->Append(tokenText_);
  } else {
    lexer.UngetToken();  // the line end (or end of file) is written by the pass
  }
  macros_.ClearBeingDefined(macro);
}

void CDefinePreprocessor::AddToken(int32_t id, const std::string& text, int32_t gap) {
  // A Define's body is expanded when it is used; a name in it that became a Define later is
  // expanded then too, through a chain as long as the program's Defines: the chain is followed
  // from a list, not the call stack.
  struct CExpansion {
    int32_t used;
    int32_t next;
    int32_t gap;
  };
  std::vector<CExpansion> expansions;
  const int32_t macro = macros_.Count() - 1;
  // A token of the body: one read (its text not yet among the list's), or one of a body taken in.
  const auto place = [&](int32_t tokenId, std::string_view tokenText, int32_t tokenGap, const DefineToken* taken) {
    if (tokenId == tok::Identifier) {
      if (const int32_t used = macros_.Find(tokenText); used >= 0) {
        if (macros_.BeingDefined(used)) {
          Report(std::make_unique<CGeneral>(2110, "Define '" + std::string(macros_.Name(macro)) + "' is a function of itself"));
          return;
        }
        // Expanded now, so a body holds no name of a Define that existed when it was defined.
        expansions.push_back(CExpansion{used, 0, tokenGap});
        return;
      }
    }
    if (macros_.TokenCount(macro) >= kMaxDefineTokens) {
      Fail("Define '" + std::string(macros_.Name(macro)) + "' expands to more than " + std::to_string(kMaxDefineTokens) +
           " tokens");
    }
    if (taken != nullptr) {
      macros_.AddToken(DefineToken{taken->id, tokenGap, taken->text, taken->length});
    } else {
      if (macros_.TextBytes() + tokenText.size() > kMaxDefineTextBytes) {
        Fail("The program's Defines hold more than " + std::to_string(kMaxDefineTextBytes >> 20) + " MB of text");
      }
      macros_.AddToken(tokenId, tokenText, tokenGap);
    }
  };
  place(id, text, gap, nullptr);
  while (!expansions.empty()) {
    CExpansion& top = expansions.back();
    if (top.next >= macros_.TokenCount(top.used)) {
      expansions.pop_back();
      continue;
    }
    const int32_t i = top.next++;
    const DefineToken token = macros_.Token(top.used, i);
    place(token.id, macros_.TextOf(token), i == 0 ? top.gap : token.gap, &token);
  }
}

void CDefinePreprocessor::Fail(const std::string& text) const {
  CGeneral failure(kDiagInternal, text);
  if (compiler_ != nullptr) failure.SetLine(compiler_->CurrentLine());
  throw failure;
}

void CDefinePreprocessor::WriteExpansion(int32_t macro) {
  for (int32_t i = 0; i < macros_.TokenCount(macro); ++i) {
    const DefineToken token = macros_.Token(macro, i);
    if (i > 0) WriteBlanks(token.gap);
    WriteToken(token.id, macros_.TextOf(token));
  }
}

}  // namespace vm::compiler
