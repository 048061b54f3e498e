#pragma once
// The Define pass: the first pass of a compilation that generates code. It copies the program
// text token by token and line for line, replacing each identifier that names a Define by the
// Define's tokens. Blanks between tokens are kept and every source line gives one line, so each
// statement keeps its source line for the diagnostics of later passes. String and character
// literals and comments are written back in source form; block comments vanish, their lines kept
// as empty lines.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "VornCompiler/CharStream.h"
#include "VornCompiler/CompilerPhase.h"
#include "VornCompiler/ExpandedText.h"

namespace vm::compiler {

// A token of a Define's body: its kind, the blanks written before it when it is not the first of
// an expansion, and its text's place among the list's texts (a body that takes in an earlier one
// shares that one's texts).
struct DefineToken {
  int32_t id;
  int32_t gap;
  uint32_t text;
  uint32_t length;
};

// The Defines of one pass; a name may be defined again, and the newest definition wins. A program
// may hold a hundred thousand Defines: each is a record, its tokens records in one list and their
// texts in one text, and the names are found through a table of record numbers.
class CDefineMacroList {
 public:
  // Adds a Define of the name, with no tokens: its tokens are added before the next Define is.
  // Sets `existed` when one of that name existed already. Its number.
  int32_t Add(std::string_view name, bool& existed);
  // The newest Define of that name (compared without regard to case), or -1.
  int32_t Find(std::string_view name) const;
  std::string_view Name(int32_t macro) const { return Text(macros_[Index(macro)].name, macros_[Index(macro)].nameLength); }
  int32_t TokenCount(int32_t macro) const { return macros_[Index(macro)].count; }
  // The macro's token, a copy (adding tokens may move the list).
  DefineToken Token(int32_t macro, int32_t index) const {
    return tokens_[macros_[Index(macro)].first + static_cast<size_t>(index)];
  }
  std::string_view TextOf(const DefineToken& token) const { return Text(token.text, token.length); }
  // A token of the newest Define, its text added to the texts; a token of another Define's body.
  void AddToken(int32_t id, std::string_view text, int32_t gap);
  void AddToken(const DefineToken& token);
  bool BeingDefined(int32_t macro) const { return macros_[Index(macro)].beingDefined; }
  void ClearBeingDefined(int32_t macro) { macros_[Index(macro)].beingDefined = false; }
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(macros_.size()); }
  bool Empty() const { return macros_.empty(); }
  size_t TextBytes() const { return texts_.size(); }

 private:
  struct CMacro {
    uint32_t name;
    uint32_t nameLength;
    size_t first;  // its first token's place in the list
    int32_t count;
    bool beingDefined;
  };
  static size_t Index(int32_t macro) { return static_cast<size_t>(macro); }
  std::string_view Text(uint32_t at, uint32_t length) const { return std::string_view(texts_).substr(at, length); }
  uint32_t AddText(std::string_view text);
  // The slot of the name's newest Define in the table, or of the empty slot where it goes.
  size_t Slot(std::string_view name) const;

  std::vector<CMacro> macros_;
  // Chunks that stay where they are as the list grows: no copy of a long list at each doubling.
  std::deque<DefineToken> tokens_;
  std::string texts_;
  // Open addressing: a Define's number + 1 per slot, 0 empty; at most half the slots taken.
  std::vector<uint32_t> table_;
};

class CDefinePreprocessor : public CCompilerPhase {
 public:
  explicit CDefinePreprocessor(CCompiler* compiler = nullptr) : CCompilerPhase(compiler) {}

  // The source to read and the text to write the expanded program to (appended).
  void SetStreams(CCharStream* input, CExpandedText* output) {
    input_ = input;
    output_ = output;
  }
  // The whole pass through the engine's lexer, in preprocessing mode. Its Defines go at its end.
  void Run();

 private:
  void ParseDefine();
  // Adds a token to the Define being defined, a name of an earlier Define as that one's tokens.
  void AddToken(int32_t id, const std::string& text, int32_t gap);
  void WriteExpansion(int32_t macro);
  void WriteToken(int32_t id, std::string_view text);
  void WriteBlanks(int32_t count);
  // Ends the pass with a fatal error on the current line.
  [[noreturn]] void Fail(const std::string& text) const;

  CCharStream* input_ = nullptr;
  CExpandedText* output_ = nullptr;
  int32_t tokenId_ = 0;
  std::string tokenText_;
  CDefineMacroList macros_;
};

}  // namespace vm::compiler
