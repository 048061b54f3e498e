// The checks of built-ins, of the remaining statements and of a Function's return paths, as the
// walk and the expression check reach them. Until each is built it leaves its node as it stands:
// nothing is reported and nothing rewritten.
#include "SemanticSupport.h"

namespace vm::compiler {

CChecked CSemantic::CheckIntrinsic(CNode*, COperation* call, CLeaf*, COperation*, bool, CExpression*) {
  return CChecked(call);
}

CChecked CSemantic::CheckCommand(CNode*, COperation* call) { return CChecked(call); }

CNode* CSemantic::CheckIf(CNode* statement) { return statement; }
void CSemantic::CheckReturnPaths(CFunction*) {}

}  // namespace vm::compiler
