// Jumps and the statements that leave a block: GoTo and GoSub, Return, Exit and Continue with
// their qualifiers, and whether every path through a Function sets its return value.
#include <string>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// The qualifier keyword that names a block or module of the kind; 0 for kinds that none names.
int32_t QualifierOf(int32_t k) {
  switch (k) {
    case kind::Loop: return 33;
    case kind::Repeat: return 31;
    case kind::While: return 29;
    case kind::For: return 35;
    case kind::Select: return 23;
    case kind::Task: return 56;
    case kind::Event: return 57;
    case kind::Startup: return 58;
    case kind::Subroutine: return 54;
    case kind::Function: return 55;
    default: return 0;
  }
}

bool IsLeavableBlock(int32_t k) {
  return k == kind::Loop || k == kind::Repeat || k == kind::While || k == kind::For || k == kind::Select;
}
bool IsLoopKind(int32_t k) { return k == kind::Loop || k == kind::Repeat || k == kind::While || k == kind::For; }

// "Select" and "Select Case" both name a Select.
int32_t QualifierWord(int32_t token) { return token == 24 ? 23 : token; }

}  // namespace

void CSemantic::CheckJump(CNode* jump) {
  const std::string& name = static_cast<const CJump*>(jump)->LabelName();
  CSymbol* found = LookUp(jump, name, true);
  if (found == nullptr || found->Kind() != kind::Label) {
    ReportNotFound(jump, name, name);
    return;
  }
  found->AddFlags(nodemark::Used);
  // A jump into a For from outside it would run the loop without its start: every For that holds
  // the label must hold the GoTo too.
  if (jump->Kind() == kind::GoTo && found->Parent() != jump->Parent()) {
    for (const CNode* p = found->Parent(); p != nullptr && !IsModule(p->Kind()); p = p->Parent()) {
      if (p->Kind() == kind::For && !IsInside(jump, p)) {
        Error(jump, 2332, "Attempt to jump into a 'For' statement");
        break;
      }
    }
  }
  if (found->EnclosingModule() != jump->EnclosingModule()) {
    Error(jump, 2351, "Label '" + found->Name() + "' not in the same module as its reference");
  }
  if (jump->Kind() == kind::GoSub) {
    Warn(jump, opt::LegacyFeatureWarning, 2371,
         "Use named subroutines to avoid using '" + PrintedStatement(jump) + "'");
  }
}

void CSemantic::CheckReturn(CNode* statement) {
  CheckOuterLevel(statement);
  Warn(statement, opt::LegacyFeatureWarning, 2371,
       "Use named subroutines to avoid using '" + PrintedStatement(statement) + "'");
}

void CSemantic::CheckExitOrContinue(CContinue* statement) {
  const int32_t qualifier = QualifierWord(statement->QualifierToken());
  CNode* target = nullptr;
  for (CNode* p = statement->Parent(); p != nullptr; p = p->Parent()) {
    const int32_t k = p->Kind();
    if (IsLeavableBlock(k)) {
      if (qualifier == 0 || qualifier == QualifierOf(k)) {
        target = p;
        break;
      }
      continue;
    }
    if (IsModule(k)) {
      if (qualifier != 0 && qualifier == QualifierOf(k)) target = p;
      break;
    }
  }
  if (target == nullptr) {
    const bool loopWord = qualifier == 0 || qualifier == 33 || qualifier == 31 || qualifier == 29 || qualifier == 35;
    Error(statement, 2401,
          std::string("Enclosing ") + (loopWord ? "loop" : "module") + " for '" + PrintedStatement(statement) +
              "' not found");
    return;
  }
  statement->SetTarget(target);
  if (statement->Kind() == kind::Continue) {
    if (!IsLoopKind(target->Kind())) {
      Error(statement, 2373, "Block qualifier invalid in '" + PrintedStatement(statement) + "'");
    }
    return;
  }
  if (target->Kind() != kind::Function && !InFunction(target)) return;
  // Whether the return value was set on the way out: each block the Exit leaves learns it.
  bool set = false;
  CNode* from = statement;
  for (CNode* block = statement->Parent(); block != nullptr; from = block, block = block->Parent()) {
    for (const CNode* before = from->Previous(); before != nullptr && !set; before = before->Previous()) {
      set = HasMark(before, nodemark::SetsReturn) && !HasMark(before, nodemark::ExitsFunction);
    }
    const uint32_t mark = set ? nodemark::SetsReturn : nodemark::ExitsFunction;
    if (block == target) {
      block->AddFlags(mark);
      break;
    }
    if (HasMark(block, nodemark::Endless)) block->AddFlags(mark);
  }
}

void CSemantic::CheckReturnPaths(CFunction* function) {
  const CDataSymbol* result = function->ReturnVariable();
  if (result != nullptr && (result->IsArray() || result->TypeCode() == type::Structure)) {
    ReportExpectedText(function, 2407, Printed(result->TypeExpression(), result), std::string());
  }
  if (WarningLevel(Engine().Option(opt::FunctionReturnWarning)) < 1) return;
  if (!HasMark(function, nodemark::ExitsFunction) && BodySetsReturn(*function)) return;
  Warn(function, opt::FunctionReturnWarning, 2335,
       "Return value not set for all paths through function '" + function->Name() + "'");
}

}  // namespace vm::compiler
