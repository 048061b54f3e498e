// Access through names: the scope operator (module::name), structure members (a.b),
// redirections to a controller (a->b), the legacy dotted form of controller commands
// (name.a.b) and assignment targets.
#include <string>
#include <vector>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// A data declaration of a structure that designates a controller.
bool IsRedirection(const CSymbol* declaration) {
  if (declaration == nullptr || !IsDataDeclaration(declaration->Kind())) return false;
  const CStructure* structure = StructureOf(static_cast<const CDataSymbol&>(*declaration));
  return structure != nullptr && structure->IsRedirectionTarget();
}

// A step of a dotted chain: a member access (.b), or a call-like part standing on one (.a(1)).
bool IsDottedStep(const COperation* o) {
  if (o == nullptr) return false;
  return o->OperatorId() == op::Member || (IsCallLike(o->OperatorId()) && OperatorOf(o->Operand(0)) == op::Member);
}

// What a step of a dotted chain stands on: name in name.a, and in name.a(1).
CExpression* LeftOfStep(const COperation& step) {
  if (step.OperatorId() == op::Member) return step.Operand(0);
  return AsOperation(step.Operand(0))->Operand(0);
}

// The leftmost part of a dotted chain when it is a name (null otherwise), found without copying
// anything; `hasParts` tells whether a part follows it.
const CLeaf* LeftmostOfDotted(const CExpression* e, bool& hasParts) {
  hasParts = false;
  for (const COperation* o = AsOperation(e); o != nullptr; o = AsOperation(e)) {
    if (!IsDottedStep(o)) return nullptr;
    if (o->OperatorId() != op::Member || o->Operand(1) != nullptr) hasParts = true;
    e = LeftOfStep(*o);
  }
  return AsLeaf(e);
}

// The parts of a dotted chain after its leftmost name, as nodes of their own, in the order they
// are written: name.a(1).b gives a(1) and b.
std::vector<std::unique_ptr<CExpression>> SplitDotted(const COperation* node) {
  std::vector<const COperation*> steps;  // the last written first
  for (const COperation* o = node; IsDottedStep(o); o = AsOperation(LeftOfStep(*o))) steps.push_back(o);
  std::vector<std::unique_ptr<CExpression>> parts;
  for (auto at = steps.rbegin(); at != steps.rend(); ++at) {
    const COperation* o = *at;
    if (o->OperatorId() == op::Member) {
      if (o->Operand(1) != nullptr) parts.push_back(o->Operand(1)->Clone());
      continue;
    }
    // The last dotted part keeps its arguments: x(y) stays a call-or-index.
    const COperation* member = AsOperation(o->Operand(0));
    auto part = std::make_unique<COperation>(op::CallOrIndex, member->Operand(1) != nullptr ? member->Operand(1)->Clone()
                                                                                            : nullptr);
    for (int32_t i = 1; i < o->OperandCount(); ++i) part->AddOperand(o->Operand(i)->Clone());
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace

CChecked CSemantic::CheckScopeOperator(CNode* statement, COperation* node, bool valueWanted, CSymbol** resolved) {
  if (resolved != nullptr) *resolved = nullptr;
  CExpression* left = node->Operand(0);
  CSymbol* module = nullptr;
  if (const CLeaf* leaf = AsLeaf(left); leaf != nullptr) {
    module = LookUp(statement, *leaf, true);
  } else if (OperatorOf(left) == op::Qualify) {
    if (!CheckScopeOperator(statement, static_cast<COperation*>(left), true, &module)) return {};
  } else {
    if (!CheckExpression(statement, left, true, nullptr, &module)) return {};
  }
  if (module != nullptr && module->Kind() == kind::Event && IsSystem(module)) module = nullptr;
  const CLeaf* name = AsLeaf(node->Operand(1));
  if (name == nullptr || name->TokenId() != tok::Identifier) {
    ReportExpected(statement, 2383, node->Operand(1), node);
    return {};
  }
  if (module != nullptr && !IsTaskLike(module->Kind())) {
    ReportExpected(statement, 2336, left, node);
    return {};
  }
  CSymbol* found = module != nullptr ? static_cast<CScope*>(module)->Find(name->Text()) : nullptr;
  if (found == nullptr) {
    ReportNotFound(statement, module != nullptr ? name->Text() : Printed(left, statement), Printed(node, statement));
    return {};
  }
  if (!HasMark(found, nodemark::InProgress | nodemark::Checked) && !IsSystem(found) && !HasMark(found, nodemark::HeadAhead)) {
    CheckInOrder(found);
  }
  if (resolved != nullptr) *resolved = found;
  found->AddFlags(nodemark::Used);
  const int32_t k = found->Kind();
  if (k == kind::Constant) {
    if (!valueWanted) {
      ReportExpected(statement, 2309, node, nullptr);
      return {};
    }
    if (HasMark(found, nodemark::InProgress)) {
      Error(statement, 2392, "Declaration '" + found->Name() + "' references itself");
      return {};
    }
    if (HasMark(found, nodemark::ValueLost)) return {};
    std::unique_ptr<CExpression> value = ConstantValue(static_cast<const CDataSymbol&>(*found));
    if (value == nullptr) return CChecked(node);
    return CChecked(std::move(value));
  }
  if (IsDataObject(k)) {
    TypeAsDeclared(*node, static_cast<const CDataSymbol&>(*found));
    if (!valueWanted && statement->EnclosingModule() != module && statement != module) {
      found->AddFlags(nodemark::WrittenElsewhere);
    }
    return CChecked(node);
  }
  if (IsSubOrFunction(k) || IsTaskLike(k)) return CChecked(node);
  ReportIncompatible(statement, op::Qualify, node);
  return {};
}

CChecked CSemantic::CheckMember(CNode* statement, COperation* node, bool valueWanted, CSymbol** resolved) {
  if (resolved != nullptr) *resolved = nullptr;
  CSymbol* owner = nullptr;
  CChecked left = CheckExpression(statement, node->Operand(0), valueWanted, nullptr, &owner);
  if (!left) return {};
  // Messages quote the left part as written; the checked one goes in place once the access holds.
  const CExpression* written = node->Operand(0);
  if (HasMark(left.Get(), exprmark::Array)) {
    ReportExpected(statement, 2400, written, nullptr);
    return {};
  }
  if (owner == nullptr) {
    ReportExpected(statement, 2382, written, node);
    return {};
  }
  if (owner->Kind() == kind::Constant || !IsDataDeclaration(owner->Kind())) {
    ReportExpected(statement, 2309, written, node);
    return {};
  }
  const CStructure* structure = StructureOf(static_cast<const CDataSymbol&>(*owner));
  if (structure == nullptr) {
    ReportExpected(statement, 2382, written, node);
    return {};
  }
  CExpression* right = node->Operand(1);
  const CLeaf* name = AsLeaf(right);
  CSymbol* member = name != nullptr ? structure->Find(name->Text()) : nullptr;
  if (member == nullptr || !IsDataDeclaration(member->Kind())) {
    if (name == nullptr || name->TokenId() == tok::Identifier) {
      ReportNotFound(statement, Printed(right, statement), Printed(node, statement));
    } else {
      ReportExpected(statement, 2383, right, node);
    }
    return {};
  }
  PutInPlace(*node, 0, left);
  if (resolved != nullptr) *resolved = member;
  member->AddFlags(nodemark::Used);
  node->Operand(0)->SetFlags(exprmark::ByReference);
  if (!valueWanted) {
    owner->AddFlags(nodemark::Written);
    if (owner->Kind() == kind::ReturnVariable) statement->AddFlags(nodemark::SetsReturn);
  }
  TypeAsDeclared(*node, static_cast<const CDataSymbol&>(*member));
  return CChecked(node);
}

CChecked CSemantic::CheckRedirection(CNode* statement, COperation* node, bool valueWanted, CExpression* assigned,
                                     CSymbol** resolved) {
  if (resolved != nullptr) *resolved = nullptr;
  CSymbol* controller = nullptr;
  CChecked left = CheckExpression(statement, node->Operand(0), true, nullptr, &controller);
  if (!left) return {};
  const CExpression* written = node->Operand(0);
  if (HasMark(left.Get(), exprmark::Array)) {
    ReportExpected(statement, 2400, written, nullptr);
    return {};
  }
  if (!IsRedirection(controller)) {
    ReportExpected(statement, 2385, written, node);
    return {};
  }
  PutInPlace(*node, 0, left);
  node->Operand(0)->SetFlags(exprmark::ByReference);
  if (HasMark(node, exprmark::StatementCall) && node->Operand(1) != nullptr) {
    node->Operand(1)->SetFlags(exprmark::StatementCall);
  }
  CSymbol* target = nullptr;
  CChecked right = CheckExpression(statement, node->Operand(1), valueWanted, assigned, &target);
  if (!right) return {};
  if (IsRedirection(target)) {
    right->SetFlags(exprmark::ByReference);
    node->SetTypeCode(type::Structure);
  } else if (target != nullptr && target->Kind() == kind::VmlApi) {
    // A command called with arguments was counted as its call was checked; one without them is
    // counted here.
    if (!RedirectionsFit(statement, node)) return {};
    node->SetTypeCode(right->TypeCode());
  } else {
    ReportExpected(statement, 2386, node->Operand(1), node);
    return {};
  }
  PutInPlace(*node, 1, right);
  if (resolved != nullptr) *resolved = target;
  return CChecked(node);
}

CChecked CSemantic::CheckDottedApi(CNode* statement, COperation* node, bool valueWanted, CExpression* assigned,
                                   CSymbol** resolved, bool& applies) {
  applies = false;
  // The member check that follows a chain found not to be the legacy form checks the step the
  // chain stands on next, and that step has the same leftmost name: it is not the form either.
  // Looking again at every step would walk the chain once for each of its steps.
  const COperation* plainStep = plainDottedStep_;
  plainDottedStep_ = nullptr;
  const auto notTheForm = [&] {
    const COperation* inner = IsDottedStep(node) ? AsOperation(LeftOfStep(*node)) : nullptr;
    plainDottedStep_ = IsDottedStep(inner) ? inner : nullptr;
    return CChecked();
  };
  if (node == plainStep) return notTheForm();
  bool hasParts = false;
  const CLeaf* leftmost = LeftmostOfDotted(node, hasParts);
  if (leftmost == nullptr || !hasParts || leftmost->IsLiteral()) return notTheForm();
  if (leftmost->TokenId() == tok::Identifier) {
    const CSymbol* found = LookUpName(statement, *leftmost);
    if (found == nullptr) {
      applies = true;
      ReportNotFound(statement, leftmost->Text(), node);
      return {};
    }
    if (found->Kind() != kind::VmlApi) return notTheForm();
  } else if (!leftmost->IsIntrinsic()) {
    return notTheForm();
  }
  applies = true;
  Warn(statement, opt::LegacyParameterWarning, 2371, "Legacy parameters used in '" + Printed(node, statement) + "'");
  auto arguments = std::make_unique<COperation>(op::DottedList);
  for (auto& part : SplitDotted(node)) arguments->AddOperand(std::move(part));
  auto call = std::make_unique<COperation>(op::CallOp, leftmost->Clone(), std::move(arguments));
  call->SetFlags(node->Flags());
  COperation* raw = call.get();
  return Adopt(std::move(call), CheckExpression(statement, raw, valueWanted, assigned, resolved));
}

CExpression* CSemantic::CheckAssignmentTarget(CAssignment* assignment, CSymbol** resolved) {
  if (resolved != nullptr) *resolved = nullptr;
  CExpression* target = assignment->Target();
  if (target == nullptr) return nullptr;
  target->SetFlags(exprmark::AssignmentTarget);
  CSymbol* declaration = nullptr;
  CChecked checked = CheckExpression(assignment, target, false, assignment->Value(), &declaration);
  if (resolved != nullptr) *resolved = declaration;
  if (!checked) return nullptr;
  if (declaration != nullptr && IsModule(declaration->Kind())) {
    ReportExpected(assignment, 2309, target, nullptr);
    return nullptr;
  }
  if (declaration != nullptr && IsDataDeclaration(declaration->Kind())) {
    declaration->AddFlags(nodemark::Written);
    checked->SetFlags(exprmark::ByReference);
    if (declaration->Kind() == kind::ReturnVariable) assignment->AddFlags(nodemark::SetsReturn);
  }
  if (checked.IsNew()) assignment->SetTarget(checked.TakeNew());
  return assignment->Target();
}

}  // namespace vm::compiler
