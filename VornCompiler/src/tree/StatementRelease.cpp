// Destroying the expressions of statements whose code is generated (see Statements.h).
#include "VornCompiler/Statements.h"

namespace vm::compiler {

namespace {

void ReleaseRanges(CCase& item) {
  for (int32_t i = 0; i < item.RangeCount(); ++i) {
    item.Range(i).SetLower(nullptr);
    item.Range(i).SetUpper(nullptr);
  }
}

}  // namespace

void ReleaseStatementExpressions(CNode* statement) {
  switch (statement->Kind()) {
    case kind::Assignment: {
      auto* assignment = static_cast<CAssignment*>(statement);
      assignment->SetTarget(nullptr);
      assignment->SetValue(nullptr);
      return;
    }
    case kind::Call: static_cast<CCallStatement*>(statement)->SetCallExpression(nullptr); return;
    case kind::Line: static_cast<CLine*>(statement)->SetFirstExpression(nullptr); [[fallthrough]];
    case kind::Print:
    case kind::Input:
      static_cast<CPrint*>(statement)->Items().Clear();
      static_cast<CIoStatement*>(statement)->SetChannel(nullptr);
      return;
    case kind::Locate: {
      auto* locate = static_cast<CLocate*>(statement);
      for (int32_t i = 0; i < locate->ArgumentCount(); ++i) locate->SetArgument(i, nullptr);
      locate->SetChannel(nullptr);
      return;
    }
    case kind::Cls:
    case kind::Beep:
    case kind::Bol: static_cast<CIoStatement*>(statement)->SetChannel(nullptr); return;
    case kind::For: {
      auto* loop = static_cast<CFor*>(statement);
      if (loop->Control() != nullptr) ReleaseStatementExpressions(loop->Control());
      loop->SetLimit(nullptr);
      loop->SetStep(nullptr);
      loop->SetNextVariable(nullptr);
      break;
    }
    case kind::Repeat:
    case kind::While:
    case kind::StatementBlock:
    case kind::Select: static_cast<CConditionalBlock*>(statement)->SetCondition(nullptr); break;
    case kind::Case: ReleaseRanges(*static_cast<CCase*>(statement)); break;
    case kind::Loop:
    case kind::If:
    case kind::CaseElse:
    case kind::Critical: break;
    default: return;  // declarations, labels, jumps, remarks, Assembler blocks
  }
  for (CNode* n = static_cast<CBlock*>(statement)->Head(); n != nullptr; n = n->Next()) ReleaseStatementExpressions(n);
}

}  // namespace vm::compiler
