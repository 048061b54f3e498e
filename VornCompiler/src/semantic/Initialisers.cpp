// Values given to declarations: the value list of a constant or an assignment, the initialiser
// of a variable (lists, braces, structures member by member, open lists) and the default value
// that stands for the elements a list leaves out.
#include <string>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// The check that must come before an expression is cast to COperation as a list in this part of
// the code.
bool IsInitialiserList(const CExpression* e) {
  const int32_t id = OperatorOf(e);
  return id == op::BraceList || id == op::ValueList || id == op::ArrayList;
}

// A value that travels by address: a String, or an element of more than one word.
bool WantsReference(const CDataSymbol& target) {
  // A symbol of any other kind, such as a Constant, gets false even when it is a String.
  const int32_t k = target.Kind();
  const bool data = k == kind::Variable || k == kind::Parameter || k == kind::ReturnVariable ||
                    k == kind::Temporary || k == kind::Member;
  return data && (target.TypeCode() == type::String || target.ElementSize() > 1);
}

// A value fixed when the program is compiled: a literal, or a list of such values.
bool IsConstantAggregate(const CExpression* e) {
  // Nested lists are followed to any depth, and one value that is not constant spoils the whole:
  // {1, {2, x}} fails at x if x is a variable. A list without operands counts as constant.
  if (IsConstant(e)) return true;
  if (!IsInitialiserList(e)) return false;
  const auto* list = static_cast<const COperation*>(e);
  for (int32_t i = 0; i < list->OperandCount(); ++i) {
    if (!IsConstantAggregate(list->Operand(i))) return false;
  }
  return true;
}

bool IsEmptyElement(const CExpression* e) { return OperatorOf(e) == op::EmptyElement; }

// Only data declarations count. CheckInitialiser pairs members with list elements by the same
// test, so the two must stay in agreement.
int32_t MemberCount(const CStructure& structure) {
  int32_t count = 0;
  for (const CNode* m = structure.Head(); m != nullptr; m = m->Next()) count += IsDataDeclaration(m->Kind()) ? 1 : 0;
  return count;
}

}  // namespace

CChecked CSemantic::ConvertElement(CNode* statement, const CDataSymbol& target, CExpression* value) {
  // The mark is set on the value before ConvertTo receives it.
  if (WantsReference(target)) value->SetFlags(exprmark::ByReference);
  return ConvertTo(statement, target.TypeCode(), true, value, nullptr, &target);
}

// Checks the values and writes the converted ones back into the list. There are three cases: a
// target that is not an array, an array given one value, and an array given several. Nothing is
// returned: a value that fails stays in the list as written, and anything that is not a value list
// is ignored.
void CSemantic::CheckValueList(CNode* statement, CDataSymbol* target, const CExpression* targetExpression,
                               CExpression* values) {
  COperation* list = AsOperation(values);
  if (list == nullptr || !list->IsValueList()) return;
  // Printed only for a message, each before any value is converted.
  const auto targetText = [&] {
    return targetExpression != nullptr ? Printed(targetExpression, statement) : target->Name();
  };
  // When there is a target expression its own mark decides, because it may denote one element of a
  // symbol that is an array.
  const bool arrayTarget = targetExpression != nullptr ? HasMark(targetExpression, exprmark::Array) : target->IsArray();
  const int32_t n = list->OperandCount();
  if (!arrayTarget) {
    if (n > 1) {
      Error(statement, 2331, "Too many RHS's in assignment to '" + targetText() + "'");
      return;
    }
    if (HasMark(list, exprmark::OpenList)) {
      Error(statement, 2334, "Unexpected semi-colon in '" + PrintedStatement(statement) + "'");
      return;
    }
    // An empty list is accepted without a message, and the tests above make sure that exactly one
    // value is left below.
    if (n == 0) return;
    CChecked value = ConvertElement(statement, *target, list->Operand(0));
    if (!value) return;
    // A constant declared without a type takes the type of its value, which is known only after
    // the conversion.
    if (target->Kind() == kind::Constant && target->TypeCode() == type::Void) target->SetTypeCode(value->TypeCode());
    PutInPlace(*list, 0, value);
    return;
  }
  if (n == 1) {
    // One value: a whole array is assigned as an array, anything else fills every element.
    CExpression* written = list->Operand(0);
    const CSymbol* named = Resolve(statement, written, true);
    // A call-like expression is excluded even if its name resolves to an array, so it is converted
    // as a single value.
    const bool wholeArray = named != nullptr && IsDataDeclaration(named->Kind()) &&
                            static_cast<const CDataSymbol*>(named)->IsArray() && !IsCallLike(OperatorOf(written));
    if (WantsReference(*target)) written->SetFlags(exprmark::ByReference);
    CChecked value = ConvertTo(statement, target->TypeCode(), !wholeArray, written, nullptr, target);
    if (!value) return;
    // Only a value that fills the elements must pass the constant test; a whole array skips it.
    if (!wholeArray && !CheckConstant(statement, written, value.Get())) return;
    PutInPlace(*list, 0, value);
    return;
  }
  // The limit applies only when the count is known and positive. With 3 elements, 4 values are an
  // error and 2 are accepted.
  if (target->ElementCount() > 0 && target->ElementCount() < n) {
    Error(statement, 2331, "Too many RHS's in assignment to '" + targetText() + "'");
    return;
  }
  // A bad value does not end the loop, so one pass reports the problems of all the values.
  for (int32_t i = 0; i < n; ++i) {
    CExpression* written = list->Operand(i);
    if (IsEmptyElement(written)) {
      ReportExpected(statement, 2310, written, list);
      continue;
    }
    CChecked value = ConvertElement(statement, *target, written);
    if (!value || !CheckConstant(statement, written, value.Get())) continue;
    PutInPlace(*list, i, value);
  }
}

// Checks an initialiser against its declaration and calls itself for array elements and structure
// members. With whole false, an array declaration is treated as one of its elements, which keeps
// the recursion from entering the array branch again. The result is the list with its checked
// values, a single converted value for a scalar, or empty on failure.
CChecked CSemantic::CheckInitialiser(CNode* statement, CDataSymbol* declaration, const CExpression* target,
                                     CExpression* initialiser, bool whole) {
  if (initialiser == nullptr) return {};
  const std::string name = target != nullptr ? Printed(target, statement) : declaration->Name();
  COperation* list = IsInitialiserList(initialiser) ? static_cast<COperation*>(initialiser) : nullptr;
  if (list != nullptr && list->OperatorId() == op::ValueList && list->OperandCount() == 1) {
    // The parser holds a scalar's initialiser in a value list of one: the value is what is checked.
    CChecked inner = CheckInitialiser(statement, declaration, target, list->Operand(0), whole);
    if (!inner) return {};
    PutInPlace(*list, 0, inner);
    return CChecked(list);
  }

  if (declaration->IsArray() && whole) {
    // A bare value is not spread over the array here, unlike in CheckValueList. A value list of
    // one is already unwrapped by now, so a lone 5 for an array ends in this error.
    if (list == nullptr) {
      ReportExpected(statement, 2393, initialiser, nullptr);
      return {};
    }
    if (list->OperatorId() != op::BraceList) {
      Warn(statement, opt::BraceUsageWarning, 2393, "Use braces in aggregate initialisation of '" + name + "'");
    }
    const int32_t n = list->OperandCount();
    // -1 is an open array; 0 a count its bounds did not give (already reported there).
    const int32_t count = declaration->ElementCount();
    if (count > 0 && count < n) {
      Error(statement, 2331, "Too many RHS's in assignment to '" + name + "'");
      return {};
    }
    // Failures are gathered so that the remaining elements are still checked; the empty result
    // comes after the loop.
    bool failed = false;
    for (int32_t i = 0; i < n; ++i) {
      CExpression* written = list->Operand(i);
      if (IsEmptyElement(written)) {
        // The parser reported the empty place.
        failed = true;
        continue;
      }
      // The same declaration is passed with whole false, so for an array of structures each inner
      // brace list goes to the structure branch.
      CChecked element = CheckInitialiser(statement, declaration, nullptr, written, false);
      if (!element) {
        failed = true;
        continue;
      }
      if (!IsConstantAggregate(element.Get())) {
        ReportExpected(statement, 2310, written, nullptr);
        failed = true;
        continue;
      }
      PutInPlace(*list, i, element);
    }
    if (failed) return {};
    // With 5 elements and 2 values, the default becomes the third operand and, as 2 < 4, the list
    // is marked open so that it covers the rest. With 4 values the default is the fifth element
    // and no mark is needed. Arrays without a known count and lists already marked open get no
    // default.
    if (count > 0 && n < count && !HasMark(list, exprmark::OpenList)) {
      // One default element stands for all the elements the list leaves out.
      list->AddOperand(DefaultValue(statement, *declaration, true));
      if (n < count - 1) list->SetFlags(exprmark::OpenList);
    }
    return CChecked(list);
  }

  if (declaration->TypeCode() == type::Structure) {
    if (list == nullptr) {
      ReportExpected(statement, 2393, initialiser, nullptr);
      return {};
    }
    const CStructure* structure = StructureOf(*declaration);
    if (structure == nullptr) return {};  // the type was reported
    const int32_t members = MemberCount(*structure);
    const int32_t n = list->OperandCount();
    // Unlike an array, a structure needs exactly one element for each data member; none are filled
    // in by default.
    if (members != n) {
      Error(statement, 2395, std::string("Too ") + (n > members ? "many" : "few") + " elements in '" +
                                 Printed(initialiser, statement) + "' to initialise '" + name + "'");
      return {};
    }
    bool failed = false;
    int32_t i = 0;
    // Element i belongs to the i-th data member, so i moves on after a failure too but not for
    // other declarations. The equal counts tested above keep it within the list.
    for (CNode* m = structure->Head(); m != nullptr; m = m->Next()) {
      if (!IsDataDeclaration(m->Kind())) continue;
      CExpression* written = list->Operand(i);
      // A member is a declaration of its own, so whole is true and an array member can take its
      // own list.
      CChecked element = CheckInitialiser(statement, static_cast<CDataSymbol*>(m), nullptr, written, true);
      if (!element) {
        failed = true;
      } else if (!IsConstantAggregate(element.Get())) {
        ReportExpected(statement, 2310, written, nullptr);
        failed = true;
      } else {
        PutInPlace(*list, i, element);
      }
      ++i;
    }
    return failed ? CChecked() : CChecked(list);
  }

  // What is left is a scalar, or one scalar element of an array.
  if (list == nullptr) return ConvertElement(statement, *declaration, initialiser);
  const int32_t n = list->OperandCount();
  if (n != 1) {
    Error(statement, 2395, std::string("Too ") + (n > 1 ? "many" : "few") + " elements in '" +
                               Printed(initialiser, statement) + "' to initialise '" + name + "'");
    return {};
  }
  if (list->OperatorId() == op::BraceList) {
    Warn(statement, opt::BraceUsageWarning, 2394, "Redundant braces in initialisation of '" + name + "' ignored");
  }
  // The element stands in place of the list.
  CChecked element = ConvertElement(statement, *declaration, list->Operand(0));
  if (!element) return {};
  // TakeOrCopy gives a result that stands apart from the list, since the caller may put it where
  // the list itself stands.
  return CChecked(element.TakeOrCopy());
}

// Builds the value for something left without an initialiser. With element true an array
// declaration yields the default of one element; otherwise it yields a brace list with a single
// default, marked open so that it stands for every element.
std::unique_ptr<CExpression> CSemantic::DefaultValue(CNode* statement, const CDataSymbol& declaration, bool element) {
  if (declaration.IsArray() && !element) {
    auto list = std::make_unique<COperation>(op::BraceList, DefaultValue(statement, declaration, true));
    list->SetFlags(exprmark::OpenList);
    return list;
  }
  const int32_t t = declaration.TypeCode();
  if (t == type::Structure) {
    auto list = std::make_unique<COperation>(op::BraceList);
    // Without a known structure the brace list stays empty. Otherwise it gets one default per data
    // member in order, with element false, so an Integer followed by an array of 4 Integers gives
    // 0 and then an open list holding one 0.
    if (const CStructure* structure = StructureOf(declaration); structure != nullptr) {
      for (const CNode* m = structure->Head(); m != nullptr; m = m->Next()) {
        if (IsDataDeclaration(m->Kind())) {
          list->AddOperand(DefaultValue(statement, static_cast<const CDataSymbol&>(*m), false));
        }
      }
    }
    return list;
  }
  if (t == type::String) return std::make_unique<CLeaf>("", tok::StringLiteral, type::String);
  const bool literalType = t == type::Integer || t == type::Float || t == type::Time || t == type::Character ||
                           t == type::Boolean;
  // A type outside the list above, such as Void, falls back to an Integer 0.
  return CreateNumericLiteral(statement, nullptr, 0.0, literalType ? t : type::Integer);
}

}  // namespace vm::compiler
