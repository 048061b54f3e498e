// Destroying the expressions of statements whose code is generated (see Statements.h).
#include "VornCompiler/Statements.h"

#include <vector>

#include "VornCompiler/Declarations.h"
#include "VornCompiler/Modules.h"

namespace vm::compiler {

namespace {

void ReleaseRanges(CCase& item) {
  for (int32_t i = 0; i < item.RangeCount(); ++i) {
    item.Range(i).SetLower(nullptr);
    item.Range(i).SetUpper(nullptr);
  }
}

// Visits the nodes of the module's list and of the statements in it, depth first, without entering
// the lists of the scopes inside it (structures' members). The walk follows the links: blocks nest
// as deep as the program text does.
template <class Visit>
void WalkModuleList(CModule& module, const Visit& visit) {
  CNode* n = module.Head();
  while (n != nullptr) {
    visit(n);
    const CNodeList* body = IsScopeOwner(n->Kind()) ? nullptr : n->Body();
    if (body != nullptr && body->Head() != nullptr) {
      n = body->Head();
      continue;
    }
    while (n != nullptr && n->Next() == nullptr) n = n->Parent() != &module ? n->Parent() : nullptr;
    if (n != nullptr) n = n->Next();
  }
}

}  // namespace

// A node that must outlive its code, or one of the predefined part, which later compilations keep.
bool HoldsKeptNode(const CNode* top) {
  return AnyNodeIn(top, [](const CNode* n) {
    return n->IsDeclaration() || n->Kind() == kind::Assembler ||
           (n->Flags() & (nodeflag::System | nodeflag::Predefined)) != 0;
  });
}

void ReleaseCodedStatements(CNodeList& list, const CNode* until) {
  for (CNode* n = list.Head(); n != nullptr && n != until;) {
    CNode* next = n->Next();
    if (!HoldsKeptNode(n)) n->ReplaceWith(nullptr);
    n = next;
  }
}

void ReleaseCodedData(CModule& module, const CCompiler& compiler) {
  std::vector<CNode*> data;
  WalkModuleList(module, [&data](CNode* n) {
    if ((n->Kind() == kind::Variable || n->Kind() == kind::Temporary) &&
        (n->Flags() & (nodeflag::System | nodeflag::Predefined)) == 0) {
      data.push_back(n);
    }
  });
  // Variables and temporaries hold no statements, so none of them is inside another.
  for (CNode* n : data) n->ReplaceWith(nullptr);
  ReleaseCodedStatements(module, nullptr);
  module.ForgetEntries();
  if (module.FindInOwnList()) return;
  WalkModuleList(module, [&](CNode* n) {
    if (IsNamedDeclaration(n->Kind())) module.Insert(static_cast<CSymbol*>(n), compiler);
  });
}

void ReleaseBody(CModule& module, const CCompiler& compiler) {
  CNode* n = module.Head();
  while (n != nullptr && (n->Kind() == kind::Parameter || n->Kind() == kind::ReturnVariable)) n = n->Next();
  while (n != nullptr) {
    CNode* next = n->Next();
    n->ReplaceWith(nullptr);
    n = next;
  }
  module.ForgetEntries();
  if (module.FindInOwnList()) return;
  for (CNode* kept = module.Head(); kept != nullptr; kept = kept->Next()) {
    module.Insert(static_cast<CSymbol*>(kept), compiler);
  }
}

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
    case kind::Variable: static_cast<CDataSymbol*>(statement)->SetInitialiser(nullptr); return;
    case kind::Loop:
    case kind::If:
    case kind::CaseElse:
    case kind::Critical: break;
    default: return;  // other declarations, labels, jumps, remarks, Assembler blocks
  }
  for (CNode* n = static_cast<CBlock*>(statement)->Head(); n != nullptr; n = n->Next()) ReleaseStatementExpressions(n);
}

}  // namespace vm::compiler
