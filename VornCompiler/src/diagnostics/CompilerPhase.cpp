/*
 * Hands a phase's diagnostics to the compiler's list, filling in a missing line number, and
 * returns whether the diagnostic is an error even when it is dropped.
 */
#include "VornCompiler/CompilerPhase.h"

#include "VornCompiler/Compiler.h"

namespace vm::compiler {

bool CCompilerPhase::Report(std::unique_ptr<CDiagnostic> diagnostic, IReportNode* node, bool lexerLine) {
  const bool isError = diagnostic->IsError();
  if (compiler_ == nullptr || (quiet_ && !isError)) return isError;
  if (node == nullptr) {
    if (diagnostic->Line() == 0) diagnostic->SetLine(compiler_->CurrentLine());
    compiler_->Diagnostics().Add(std::move(diagnostic));
    return isError;
  }
  // Only errors raise the node's count here, but once it reaches the limit, warnings on that node
  // are dropped too.
  if (node->GetErrorCount() >= compiler_->Option(opt::ErrorsPerStatement)) return isError;
  if (diagnostic->Line() == 0) {
    const int32_t line = lexerLine || node->GetLine() == 0 ? compiler_->CurrentLine() : node->GetLine();
    diagnostic->SetLine(line);
  }
  compiler_->Diagnostics().Add(std::move(diagnostic));
  if (isError) node->IncrementErrorCount();
  return isError;
}

}  // namespace vm::compiler
