#include "VornCompiler/DefinePreprocessor.h"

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

}  // namespace

bool CDefineMacroList::Add(std::unique_ptr<CDefineMacro> macro) {
  CDefineMacro*& newest = newest_[NameKey(macro->Name())];
  const bool existed = newest != nullptr;
  newest = macro.get();
  items_.push_back(std::move(macro));
  return existed;
}

CDefineMacro* CDefineMacroList::Find(std::string_view name) const {
  const auto it = newest_.find(NameKey(name));
  return it != newest_.end() ? it->second : nullptr;
}

void CDefinePreprocessor::WriteBlanks(int32_t count) {
  if (count > 0) output_->Append(static_cast<size_t>(count), ' ');
}

void CDefinePreprocessor::WriteToken(int32_t id, const std::string& text) {
  switch (id) {
    case tok::StringLiteral:
      output_->Append(CLexer::QuoteString(text));
      break;
    case tok::CharacterLiteral:
      output_->PushBack('\'');
      output_->PushBack(static_cast<char>(std::atoi(text.c_str())));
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
        if (const CDefineMacro* macro = FindMacro(tokenText_)) {
          if (output_->Size() > kMaxExpandedBytes) {
            Fail("The program expands to more than " + std::to_string(kMaxExpandedBytes >> 20) +
                 " MB through its Defines");
          }
          WriteExpansion(*macro);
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
  if (tokenId_ == tok::Comment || tokenId_ == tok::EndOfLine || tokenId_ == tok::EndOfFile) {
    // "Define" without a name: nothing is defined, and the line end (or comment) is written as
    // usual rather than the next line being taken as this one's body.
    lexer.UngetToken();
    return;
  }
  auto created = std::make_unique<CDefineMacro>(tokenText_);
  CDefineMacro& macro = *created;
  if (macros_.Add(std::move(created))) {
    Report(std::make_unique<CGeneral>(2109, "Redefinition of Define '" + macro.Name() + "'", false));
  }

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
    const int32_t gap = column - Length(tokenText_) - previousColumn;
    previousColumn = column;
    AddToken(macro, tokenId_, tokenText_, gap);
    lexer.NextToken(tokenId_, tokenText_);
  }

  output_->PushBack(' ');
  output_->Append(macro.Name());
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
  macro.ClearBeingDefined();
}

void CDefinePreprocessor::AddToken(CDefineMacro& macro, int32_t id, const std::string& text, int32_t gap) {
  // A Define's body is expanded when it is used; a name in it that became a Define later is
  // expanded then too, through a chain as long as the program's Defines: the chain is followed
  // from a list, not the call stack.
  struct CExpansion {
    const CDefineMacro* used;
    int32_t next;
    int32_t gap;
  };
  std::vector<CExpansion> expansions;
  const auto place = [&](int32_t tokenId, const std::string& tokenText, int32_t tokenGap) {
    if (tokenId == tok::Identifier) {
      if (const CDefineMacro* used = FindMacro(tokenText)) {
        if (used->BeingDefined()) {
          Report(std::make_unique<CGeneral>(2110, "Define '" + macro.Name() + "' is a function of itself"));
          return;
        }
        // Expanded now, so a body holds no name of a Define that existed when it was defined.
        expansions.push_back(CExpansion{used, 0, tokenGap});
        return;
      }
    }
    if (macro.TokenCount() >= kMaxDefineTokens) {
      Fail("Define '" + macro.Name() + "' expands to more than " + std::to_string(kMaxDefineTokens) + " tokens");
    }
    macro.AddToken(DefineToken{tokenId, tokenText, tokenGap});
  };
  place(id, text, gap);
  while (!expansions.empty()) {
    CExpansion& top = expansions.back();
    if (top.next >= top.used->TokenCount()) {
      expansions.pop_back();
      continue;
    }
    const int32_t i = top.next++;
    const DefineToken& token = top.used->Token(i);
    place(token.id, token.text, i == 0 ? top.gap : token.gap);
  }
}

void CDefinePreprocessor::Fail(const std::string& text) const {
  CGeneral failure(kDiagInternal, text);
  if (compiler_ != nullptr) failure.SetLine(compiler_->CurrentLine());
  throw failure;
}

void CDefinePreprocessor::WriteExpansion(const CDefineMacro& macro) {
  for (int32_t i = 0; i < macro.TokenCount(); ++i) {
    const DefineToken& token = macro.Token(i);
    if (i > 0) WriteBlanks(token.gap);
    WriteToken(token.id, token.text);
  }
}

}  // namespace vm::compiler
