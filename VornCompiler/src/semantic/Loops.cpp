// Loops and Critical: conditions, endless loops, the For's counter and its temporaries, and the
// blocks that set a Function's return value.
#include <memory>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// The numeric temporaries that hold a For's control data; the code generator reads the first.
constexpr int32_t kForTemporaries = 4;

}  // namespace

CExpression* CSemantic::CheckCondition(CConditionalBlock* block, CNode* statement) {
  CExpression* written = block->Condition();
  if (written == nullptr) return nullptr;
  CChecked checked = CheckExpression(statement, written, true, nullptr, nullptr);
  if (!checked || !CheckNumeric(statement, written, checked.Get(), nullptr)) return nullptr;
  if (checked.IsNew()) block->SetCondition(checked.TakeNew());
  return block->Condition();
}

void CSemantic::CheckLoopBody(CBlock* loop) {
  CheckStatements(loop->Head());
  if (InFunction(loop) && BodySetsReturn(*loop)) loop->AddFlags(nodemark::SetsReturn);
}

void CSemantic::CheckLoop(CBlock* loop) {
  loop->AddFlags(nodemark::Endless);
  CheckLoopBody(loop);
}

void CSemantic::CheckRepeat(CConditionalBlock* repeat) {
  // Diagnostics of the condition point at the Until line.
  const int32_t line = repeat->Line();
  if (repeat->EndLine() > 0) repeat->SetLine(repeat->EndLine());
  const CExpression* condition = CheckCondition(repeat, repeat);
  repeat->SetLine(line);
  if (condition != nullptr && IsConstant(condition) && LiteralNumber(condition) == 0) {
    repeat->AddFlags(nodemark::Endless);
  }
  CheckLoopBody(repeat);
}

void CSemantic::CheckWhile(CConditionalBlock* loop) {
  const CExpression* condition = CheckCondition(loop, loop);
  if (condition != nullptr && IsConstant(condition) && LiteralNumber(condition) != 0) loop->AddFlags(nodemark::Endless);
  CheckStatements(loop->Head());
  // A While whose condition can end it may not run its body at all.
  if (HasMark(loop, nodemark::Endless) && InFunction(loop) && BodySetsReturn(*loop)) {
    loop->AddFlags(nodemark::SetsReturn);
  }
}

bool CSemantic::CheckForControl(CFor* loop) {
  CNode* control = loop->Control();
  if (control == nullptr) return false;
  if (control->Kind() != kind::Assignment) {
    Error(loop, 2369, "Expected <assignment>, found '" + PrintedStatement(control) + "'");
    return false;
  }
  auto* assignment = static_cast<CAssignment*>(control);
  // The counter as written, for the comparison with the variable after Next.
  const std::unique_ptr<CExpression> written =
      assignment->Target() != nullptr ? assignment->Target()->Clone() : nullptr;
  CSymbol* declaration = nullptr;
  const CExpression* counter = CheckAssignmentTarget(assignment, &declaration);
  if (counter == nullptr || counter->TypeCode() == type::Void) return false;
  const int32_t counterType = counter->TypeCode();
  if (counterType != type::Integer && counterType != type::Float) {
    Error(assignment, 2381,
          "For loop counter '" + Printed(written.get(), assignment) + "' is not of type Integer or Float");
    return false;
  }
  if (HasMark(counter, exprmark::Array)) {
    ReportExpected(assignment, 2362, written.get(), nullptr);
    return false;
  }
  if (!HasMark(counter, exprmark::Variable)) {
    ReportExpected(assignment, 2309, written.get(), nullptr);
    return false;
  }
  if (declaration != nullptr && IsDataObject(declaration->Kind())) {
    CheckValueList(assignment, static_cast<CDataSymbol*>(declaration), counter, assignment->Value());
  }
  if (loop->Limit() != nullptr) {
    CChecked limit = ConvertTo(loop, counterType, true, loop->Limit(), nullptr, nullptr);
    if (limit.IsNew()) loop->SetLimit(limit.TakeNew());
  }
  if (loop->Step() != nullptr) {
    CChecked step = ConvertTo(loop, counterType, true, loop->Step(), nullptr, nullptr);
    if (step.IsNew()) loop->SetStep(step.TakeNew());
  } else {
    loop->SetStep(CreateNumericLiteral(loop, nullptr, 1.0, counterType));
  }
  const CExpression* next = loop->NextVariable();
  if (next != nullptr && NotEqual(next, written.get())) {
    const int32_t line = loop->Line();
    if (loop->EndLine() > 0) loop->SetLine(loop->EndLine());
    Error(loop, 2370,
          "Expected '" + Printed(written.get(), loop) + "', found '" + Printed(next, loop) + "' in Next");
    loop->SetLine(line);
  }
  return true;
}

void CSemantic::CheckFor(CFor* loop) {
  // A counter that stops the check still leaves the body to be checked: errors never stop the walk.
  CheckForControl(loop);
  auto* module = static_cast<CModule*>(loop->EnclosingModule());
  if (module == nullptr) module = Engine().Program().OutermostTask();
  CTemporaryLease lease(*module, Engine());
  loop->SetLoopTemporary(lease.Take(true));
  for (int32_t i = 1; i < kForTemporaries; ++i) lease.Take(true);
  CheckStatements(loop->Head());
  // A For never sets the return value: its body may not run.
}

void CSemantic::CheckCritical(CConditionalBlock* critical) {
  if (critical->Condition() == nullptr) {
    critical->SetCondition(std::make_unique<CLeaf>("0xffffffff", tok::IntegerLiteral, type::Integer));
  }
  CChecked mask = ConvertTo(critical, type::Integer, true, critical->Condition(), nullptr, nullptr);
  if (mask.IsNew()) critical->SetCondition(mask.TakeNew());
  CheckLoopBody(critical);
}

}  // namespace vm::compiler
