// Executable statements: assignments and call statements. The checks of the other statements
// (loops, If, Select, jumps, terminal statements) leave their nodes as they stand until they are
// built.
#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

void CSemantic::CheckExecutable(CNode* statement) {
  switch (statement->Kind()) {
    case kind::Assignment: CheckAssignment(static_cast<CAssignment*>(statement)); break;
    case kind::Call: CheckCallStatement(static_cast<CCallStatement*>(statement)); break;
    default: break;
  }
}

void CSemantic::CheckAssignment(CAssignment* assignment) {
  CSymbol* declaration = nullptr;
  const CExpression* target = CheckAssignmentTarget(assignment, &declaration);
  if (target == nullptr || declaration == nullptr || !IsDataObject(declaration->Kind())) return;
  CheckValueList(assignment, static_cast<CDataSymbol*>(declaration), target, assignment->Value());
}

void CSemantic::CheckCallStatement(CCallStatement* statement) {
  COperation* call = AsOperation(statement->CallExpression());
  if (call == nullptr || call->OperandCount() == 0) return;
  CExpression* name = call->Operand(0);
  CLeaf* leaf = AsLeaf(name);
  CSymbol* symbol = nullptr;
  CChecked result;
  if (leaf != nullptr && leaf->TokenId() == tok::Identifier) {
    symbol = LookUpName(statement, *leaf);
    if (symbol == nullptr) {
      ReportNotFound(statement, leaf->Text(), Printed(call, statement));
      return;
    }
    symbol->AddFlags(nodemark::Used);
  } else if (leaf != nullptr && !leaf->IsLiteral()) {
    call->SetOperatorId(op::CallOp);
    result = CheckCommand(statement, call);
    if (result.IsNew()) statement->SetCallExpression(result.TakeNew());
    return;
  } else if (OperatorOf(name) == op::Qualify) {
    CChecked qualified = CheckScopeOperator(statement, static_cast<COperation*>(name), false, &symbol);
    if (!qualified || symbol == nullptr) return;
    PutInPlace(*call, 0, qualified);
  } else if (OperatorOf(name) == op::Member || OperatorOf(name) == op::Arrow) {
    // The dotted controller form, members and redirections as statements are checked with the
    // remaining statements.
    return;
  } else {
    Error(statement, 2402, "Expected statement, found '" + Printed(call, statement) + "'");
    return;
  }
  switch (symbol->Kind()) {
    case kind::Subroutine: result = CheckCall(statement, call, static_cast<CModule*>(symbol)); break;
    case kind::VmlApi: result = CheckApiCall(statement, call, static_cast<CVmlApi*>(symbol), nullptr, false); break;
    default: result = CheckMisuse(statement, symbol, call); break;
  }
  if (result.IsNew()) statement->SetCallExpression(result.TakeNew());
}

}  // namespace vm::compiler
