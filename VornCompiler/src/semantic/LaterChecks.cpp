// The checks of declarations, calls of modules and controller commands, executable statements and
// built-ins, as the walk and the expression check reach them. Until each is built it leaves its
// node as it stands: nothing is reported and nothing rewritten.
#include "SemanticSupport.h"

namespace vm::compiler {

void CSemantic::CheckMultipleDeclaration(CNode*, CSymbol*) {}
void CSemantic::CheckHiding(CNode*, CSymbol*) {}
void CSemantic::CheckDataDeclaration(CNode*) {}
void CSemantic::CheckStructure(CNode*) {}
void CSemantic::CheckUsage(CNode*) {}

CChecked CSemantic::CheckCall(CNode*, COperation* call, CModule*) { return CChecked(call); }

CChecked CSemantic::CheckApiCall(CNode*, CExpression* call, CVmlApi*, CExpression*, bool) { return CChecked(call); }

CChecked CSemantic::CheckMisuse(CNode*, CSymbol*, CExpression* expression) { return CChecked(expression); }

CChecked CSemantic::CheckIntrinsic(CNode*, COperation* call, CLeaf*, COperation*, bool, CExpression*) {
  return CChecked(call);
}

CChecked CSemantic::CheckCommand(CNode*, COperation* call) { return CChecked(call); }

void CSemantic::CheckExecutable(CNode*) {}
CNode* CSemantic::CheckIf(CNode* statement) { return statement; }
void CSemantic::CheckReturnPaths(CFunction*) {}

}  // namespace vm::compiler
