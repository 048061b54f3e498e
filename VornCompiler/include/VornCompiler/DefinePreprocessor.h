#pragma once
// The Define pass: the first pass of a compilation that generates code. It copies the program
// text token by token and line for line, replacing each identifier that names a Define by the
// Define's tokens. Blanks between tokens are kept and every source line gives one line, so each
// statement keeps its source line for the diagnostics of later passes. String and character
// literals and comments are written back in source form; block comments vanish, their lines kept
// as empty lines.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VornCompiler/CharStream.h"
#include "VornCompiler/CompilerPhase.h"
#include "VornCompiler/ExpandedText.h"

namespace vm::compiler {

struct DefineToken {
  int32_t id;
  std::string text;
  int32_t gap;  // blanks written before the token when it is not the first of an expansion
};

class CDefineMacro {
 public:
  explicit CDefineMacro(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  int32_t TokenCount() const { return static_cast<int32_t>(tokens_.size()); }
  const DefineToken& Token(int32_t index) const { return tokens_.at(static_cast<size_t>(index)); }
  void AddToken(DefineToken token) { tokens_.push_back(std::move(token)); }
  bool BeingDefined() const { return beingDefined_; }
  void ClearBeingDefined() { beingDefined_ = false; }

 private:
  std::string name_;
  std::vector<DefineToken> tokens_;
  bool beingDefined_ = true;
};

// The Defines of one pass; a name may be defined again, and the newest definition wins.
class CDefineMacroList {
 public:
  // Adds the macro; true when one of that name existed already.
  bool Add(std::unique_ptr<CDefineMacro> macro);
  // The newest macro of that name (compared without regard to case), or null.
  CDefineMacro* Find(std::string_view name) const;
  void Clear() {
    std::vector<std::unique_ptr<CDefineMacro>>().swap(items_);
    std::unordered_map<std::string, CDefineMacro*>().swap(newest_);
  }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }

 private:
  std::vector<std::unique_ptr<CDefineMacro>> items_;
  // The newest macro of each name, by its name in lower case.
  std::unordered_map<std::string, CDefineMacro*> newest_;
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
  void AddToken(CDefineMacro& macro, int32_t id, const std::string& text, int32_t gap);
  CDefineMacro* FindMacro(std::string_view name) const { return macros_.Find(name); }
  void WriteExpansion(const CDefineMacro& macro);
  void WriteToken(int32_t id, const std::string& text);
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
