#pragma once
// What every phase of a compilation shares: the engine it works for and the rule by which it
// reports diagnostics.
#include <cstdint>
#include <memory>

#include "VornCompiler/Diagnostics.h"

namespace vm::compiler {

class CCompiler;

// What the report rule needs of a statement node: its source line and the number of errors already
// reported against it. The program tree's nodes implement it.
class IReportNode {
 public:
  virtual int32_t GetLine() const = 0;
  virtual int32_t GetErrorCount() const = 0;
  virtual void IncrementErrorCount() = 0;

 protected:
  ~IReportNode() = default;
};

class CCompilerPhase {
 public:
  explicit CCompilerPhase(CCompiler* compiler = nullptr) : compiler_(compiler) {}
  virtual ~CCompilerPhase() = default;

  CCompiler* GetCompiler() const { return compiler_; }
  void SetCompiler(CCompiler* compiler) { compiler_ = compiler; }

  // Adds the diagnostic to the engine's list (without force). Without a node a diagnostic that has
  // no line takes the lexer's current line. Against a node that already carries "Errors per
  // statement" errors it is dropped; otherwise a diagnostic without a line takes the lexer's line
  // when `lexerLine` is set, else the node's line (the lexer's when the node has none), and an
  // error counts against the node. Returns the diagnostic's error flag.
  // While the phase is quiet, warnings and messages are dropped (a check made again of what was
  // checked and reported once); errors are reported as ever.
  bool Report(std::unique_ptr<CDiagnostic> diagnostic, IReportNode* node = nullptr, bool lexerLine = false);

 protected:
  CCompiler* compiler_;
  bool quiet_ = false;
};

}  // namespace vm::compiler
