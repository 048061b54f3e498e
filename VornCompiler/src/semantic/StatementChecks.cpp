// Executable statements: the dispatch by kind, assignments and call statements.
#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

// Checks one executable statement by handing it to the checker for its kind; the casts rest on the
// kind alone, so each case must name the node class that goes with it. Assignments resolve their
// target first, then check the values against its declaration. A call statement turns the name in
// operand 0 into a symbol, whose kind then selects the check of the call. A checker may hand back
// a new expression, which then replaces the old one in the tree. Kinds without a case pass through
// with no check here.
void CSemantic::CheckExecutable(CNode* statement) {
  switch (statement->Kind()) {
    case kind::Assignment: CheckAssignment(static_cast<CAssignment*>(statement)); break;
    case kind::Call: CheckCallStatement(static_cast<CCallStatement*>(statement)); break;
    case kind::GoTo:
    case kind::GoSub: CheckJump(statement); break;
    case kind::Return: CheckReturn(statement); break;
    case kind::Loop: CheckLoop(static_cast<CBlock*>(statement)); break;
    case kind::Repeat: CheckRepeat(static_cast<CConditionalBlock*>(statement)); break;
    case kind::While: CheckWhile(static_cast<CConditionalBlock*>(statement)); break;
    case kind::For: CheckFor(static_cast<CFor*>(statement)); break;
    case kind::Select: CheckSelect(static_cast<CSelect*>(statement)); break;
    case kind::Critical: CheckCritical(static_cast<CConditionalBlock*>(statement)); break;
    case kind::Continue:
    case kind::Exit: CheckExitOrContinue(static_cast<CContinue*>(statement)); break;
    case kind::Print:
    case kind::Input:
      CheckTerminal(static_cast<CIoStatement*>(statement));
      CheckPrintItems(static_cast<CPrint*>(statement));
      break;
    // CheckPrintItems sees a Line as neither Print nor Input: a modifier on one of its items is
    // reported with 2374, and its String items are not marked ByReference.
    case kind::Line: {
      auto* line = static_cast<CLine*>(statement);
      CheckTerminal(line);
      CheckPrintItems(line);
      if (line->FirstExpression() != nullptr) {
        CChecked first = ConvertTo(line, type::Integer, true, line->FirstExpression(), nullptr, nullptr);
        // Only a conversion that built a new node is stored; otherwise the expression already in
        // the statement stays.
        if (first.IsNew()) line->SetFirstExpression(first.TakeNew());
      }
      break;
    }
    case kind::Locate: CheckLocate(static_cast<CIoStatement*>(statement)); break;
    case kind::Cls:
    case kind::Beep:
    case kind::Bol: CheckTerminal(static_cast<CIoStatement*>(statement)); break;
    default: break;
  }
}

void CSemantic::CheckAssignment(CAssignment* assignment) {
  CSymbol* declaration = nullptr;
  const CExpression* target = CheckAssignmentTarget(assignment, &declaration);
  // The kind test makes the cast to CDataSymbol below valid. When the target fails, the values are
  // not checked against it.
  if (target == nullptr || declaration == nullptr || !IsDataObject(declaration->Kind())) return;
  CheckValueList(assignment, static_cast<CDataSymbol*>(declaration), target, assignment->Value());
}

// Operand 0 is the name and operand 1, when present, holds the arguments. The identifier and
// Qualify forms go on to the switch at the end; the other forms finish inside their own branch.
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
      ReportNotFound(statement, leaf->Text(), call);
      return;
    }
    // Marked before the symbol's kind is looked at, so a name misused as a statement still counts
    // as used and is not reported as unused as well.
    symbol->AddFlags(nodemark::Used);
  } else if (leaf != nullptr && !leaf->IsLiteral()) {
    call->SetOperatorId(op::CallOp);
    result = CheckCommand(statement, call);
    if (result.IsNew()) statement->SetCallExpression(result.TakeNew());
    // No symbol was looked up for this form, and the switch below dereferences one, so the branch
    // has to return.
    return;
  } else if (OperatorOf(name) == op::Qualify) {
    CChecked qualified = CheckScopeOperator(statement, static_cast<COperation*>(name), false, &symbol);
    if (!qualified || symbol == nullptr) return;
    PutInPlace(*call, 0, qualified);
  } else if (OperatorOf(name) == op::Member) {
    // The legacy form Cmd.a.b: with arguments the call carries them into its last part.
    auto* member = static_cast<COperation*>(name);
    // Without arguments the call has one operand and the member itself is checked.
    COperation* dotted = call->OperandCount() > 1 ? call : member;
    dotted->SetFlags(exprmark::StatementCall);
    bool applies = false;
    result = CheckDottedApi(statement, dotted, false, nullptr, &symbol, applies);
    // Once the legacy form applies, the statement is finished even if the result is empty; going
    // on to CheckMember would check the same name a second time. The result replaces the whole
    // call, new or not, because the member is only operand 0 of it.
    if (applies) {
      if (result) statement->SetCallExpression(result.TakeOrCopy());
      return;
    }
    CChecked checked = CheckMember(statement, member, false, &symbol);
    if (!checked || symbol == nullptr) return;
    PutInPlace(*call, 0, checked);
    // A member is data: the report names the member.
    const auto* access = AsOperation(call->Operand(0));
    ReportMisuse(statement, symbol, access != nullptr ? access->Operand(1) : call, Role::Statement);
    return;
  } else if (OperatorOf(name) == op::Arrow) {
    // Controller->Cmd a, b: the arguments belong to the command the redirection reaches.
    auto* redirection = static_cast<COperation*>(name);
    // Regroups the tree from call(Controller->Cmd, arguments) to call(Controller->CallOrIndex(Cmd,
    // arguments)). The arguments are released before their slot is removed, so they outlive it,
    // and the call is left with one operand.
    if (call->OperandCount() > 1 && AsLeaf(redirection->Operand(1)) != nullptr) {
      std::unique_ptr<CExpression> arguments = call->ReleaseOperand(1);
      call->RemoveOperand(1);
      redirection->SetOperand(1, std::make_unique<COperation>(op::CallOrIndex, redirection->ReleaseOperand(1),
                                                              std::move(arguments)));
    } else if (call->OperandCount() > 1) {
      // The right side of the arrow is no plain name here, so the arguments cannot be moved onto
      // it.
      Error(statement, 2315, "Incorrect number of parameters in '" + Printed(call, statement) + "'");
      return;
    }
    redirection->SetFlags(exprmark::StatementCall);
    CChecked checked = CheckRedirection(statement, redirection, false, nullptr, &symbol);
    if (!checked) return;
    PutInPlace(*call, 0, checked);
    // The command was checked as a statement where the redirection reached it.
    if (symbol != nullptr && symbol->Kind() != kind::VmlApi) CheckMisuse(statement, symbol, call);
    return;
  } else {
    Error(statement, 2402, "Expected statement, found '" + Printed(call, statement) + "'");
    return;
  }
  // Every path that gets here has a symbol; the branches above return when they find none.
  switch (symbol->Kind()) {
    case kind::Subroutine: result = CheckCall(statement, call, static_cast<CModule*>(symbol)); break;
    case kind::VmlApi: result = CheckApiCall(statement, call, static_cast<CVmlApi*>(symbol), nullptr, false); break;
    default: result = CheckMisuse(statement, symbol, call); break;
  }
  if (result.IsNew()) statement->SetCallExpression(result.TakeNew());
}

}  // namespace vm::compiler
