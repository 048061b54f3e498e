// Built-ins as assignment targets: the pseudo-variables (Time, Bank ...) and IIf, whose two
// branches share one type and which can be assigned to when both are variables.
#include <memory>
#include <string>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

// Checks built-ins that stand as assignment targets, and IIf with or without an assigned value.
// CheckPseudoVariable sends IIf to CheckIIf and treats the remaining accepted keywords as Integer
// targets. Both work in place: converted arguments and the assigned value replace the operands of
// their lists, so the tree is already changed if a later step fails. An empty CChecked means the
// check ended without a usable expression; otherwise the result is the call or, for IIf with a
// constant condition, a copy of one branch.
CChecked CSemantic::CheckPseudoVariable(CNode* statement, COperation* call, CLeaf* keyword, COperation* arguments,
                                        CExpression* assigned) {
  const int32_t id = keyword->TokenId();
  if (id == keyword::IIf) return CheckIIf(statement, call, arguments, assigned);
  int32_t maximumArguments = 0;
  switch (id) {
    case keyword::Time:
    case keyword::Wait:
    case keyword::Bank:
    case keyword::Bus:
    case keyword::Terminal: break;
    case keyword::IPend:  // the bank
    case keyword::Echo:   // the terminal
      maximumArguments = 1;
      break;
    default: return CheckMisuse(statement, nullptr, call);
  }
  BuiltInArguments a(*this, statement, call, arguments);
  // Only an excess is refused, so IPend and Echo may also stand without their argument.
  if (a.Count() > maximumArguments) {
    Error(statement, 2315, "Incorrect number of parameters in '" + Printed(call, statement) + "'");
    return {};
  }
  COperation* values = AsOperation(assigned);
  // An operation that is not a value list is not taken apart, so its operands are not mistaken for
  // several assigned values.
  if (values != nullptr && !values->IsValueList()) values = nullptr;
  if ((values != nullptr && values->OperandCount() > 1) || HasMark(assigned, exprmark::OpenList)) {
    Error(statement, 2331, "Too many RHS's in assignment to '" + Printed(Outermost(call), statement) + "'");
    return {};
  }
  if (id == keyword::Bank || id == keyword::Bus || id == keyword::Terminal) {
    // When Warn returns true the check ends here, before the assigned value is converted.
    if (Warn(statement, opt::OptionalParameterWarning, 2371,
             "Default parameter set in '" + PrintedStatement(statement) + "'")) {
      return {};
    }
  }
  for (int32_t i = 0; i < a.Count(); ++i) {
    if (a.Convert(i, type::Integer) == nullptr) return {};
  }
  // An empty value list passes without conversion; a single value becomes Integer and goes back
  // into the same list.
  if (values != nullptr && values->OperandCount() == 1) {
    CChecked value = ConvertTo(statement, type::Integer, true, values->Operand(0), nullptr, nullptr);
    if (!value) return {};
    PutInPlace(*values, 0, value);
  }
  call->SetTypeCode(type::Integer);
  return CChecked(call);
}

// Works in a fixed order: check the condition and both branches, choose the common type, convert
// the branches, mark the call, then check the assigned value against that type.
CChecked CSemantic::CheckIIf(CNode* statement, COperation* call, COperation* arguments, CExpression* assigned) {
  BuiltInArguments a(*this, statement, call, arguments);
  if (a.Count() != 3) {
    Error(statement, 2315, "Incorrect number of parameters in '" + Printed(call, statement) + "'");
    return {};
  }
  // Printed before operands are replaced, so later messages quote the branches as they stood on
  // entry.
  const std::string callText = Printed(call, statement);
  const std::string aText = Printed(a.At(1), statement);
  const std::string bText = Printed(a.At(2), statement);
  // A failed condition is not acted on until both branches have been checked, so their errors are
  // reported too.
  const CExpression* condition = a.Numeric(0);
  if (!a.Present(1) || !a.Present(2)) return {};
  CSymbol* resolvedA = nullptr;
  CSymbol* resolvedB = nullptr;
  CExpression* writtenA = a.At(1);
  CExpression* writtenB = a.At(2);
  CChecked checkedA = CheckExpression(statement, writtenA, true, nullptr, &resolvedA);
  CChecked checkedB = CheckExpression(statement, writtenB, true, nullptr, &resolvedB);
  if (condition == nullptr || !checkedA || !checkedB) return {};

  // The type both branches take.
  const int32_t typeA = checkedA->TypeCode();
  const int32_t typeB = checkedB->TypeCode();
  // Integer with Float gives Float, and two Integers both marked TimeAsInteger give Time. A mix
  // such as String with Integer keeps the first branch's type, and the second must convert to it.
  int32_t t = typeA;
  if (IsNumericType(typeA) && IsNumericType(typeB)) {
    t = typeA == type::Float || typeB == type::Float ? type::Float : type::Integer;
    if (t == type::Integer && HasMark(checkedA.Get(), exprmark::TimeAsInteger) &&
        HasMark(checkedB.Get(), exprmark::TimeAsInteger)) {
      t = type::Time;
    }
  } else if (typeA == type::String && typeB == type::String) {
    t = type::String;
  }
  // Structure values convert against the declaration the first one denotes.
  const CDataSymbol* structure = nullptr;
  if (t == type::Structure) {
    CSymbol* declared = resolvedA;
    // A Function stands for the variable that holds its return value, since that declaration
    // carries the structure type.
    if (declared != nullptr && declared->Kind() == kind::Function) declared = static_cast<CModule*>(declared)->ReturnVariable();
    if (declared != nullptr && IsDataDeclaration(declared->Kind())) structure = static_cast<CDataSymbol*>(declared);
  }
  const bool scalarB = !HasMark(checkedB.Get(), exprmark::Array);
  CChecked convertedA = ConvertChecked(statement, t, true, std::move(checkedA), resolvedA, writtenA, call, structure);
  if (!convertedA) return {};
  COperation* list = arguments;
  PutInPlace(*list, 1, convertedA);
  if (t == type::Structure && structure != nullptr && !scalarB) {
    Error(statement, 2381,
          "Expected array of type '" + Printed(structure->TypeExpression(), structure) + "', found '" + bText +
              "' in '" + callText + "'");
    return {};
  }
  CChecked convertedB = ConvertChecked(statement, t, true, std::move(checkedB), resolvedB, writtenB, call, structure);
  if (!convertedB) return {};
  PutInPlace(*list, 2, convertedB);
  // Read again from the list, because conversion may have put other nodes in place of the written
  // ones.
  CExpression* branchA = list->Operand(1);
  CExpression* branchB = list->Operand(2);

  // Tested on the converted branches; without this mark on the call, an assignment is refused
  // further down.
  const bool variables = HasMark(branchA, exprmark::Variable) && HasMark(branchB, exprmark::Variable);
  const bool timeA = HasMark(branchA, exprmark::TimeAsInteger);
  const bool timeB = HasMark(branchB, exprmark::TimeAsInteger);
  int32_t resultType = t;
  if (variables) {
    call->SetFlags(exprmark::Variable);
    // Time variables are typed Integer plus the TimeAsInteger mark, the pair TypeOf reads back as
    // Time. A Time result that is not a variable keeps the type Time.
    if (t == type::Time) {
      branchA->SetFlags(exprmark::TimeAsInteger);
      branchB->SetFlags(exprmark::TimeAsInteger);
      call->SetFlags(exprmark::TimeAsInteger);
      resultType = type::Integer;
    } else if (t == type::Structure) {
      // One time-marked and one plain Integer variable can be read through IIf, but not assigned
      // to.
      call->SetFlags(exprmark::StructureValue);
    } else if (t == type::Integer && assigned != nullptr && timeA != timeB) {
      Error(statement, 2381, "Types of '" + aText + "' and '" + bText + "' are incompatible");
      return {};
    }
  }
  call->SetTypeCode(resultType);

  if (assigned != nullptr) {
    COperation* values = AsOperation(assigned);
    if (values != nullptr && !values->IsValueList()) values = nullptr;
    // Exactly one value is required, so an empty list is refused here, unlike in
    // CheckPseudoVariable.
    if ((values != nullptr && values->OperandCount() != 1) || HasMark(assigned, exprmark::OpenList)) {
      Error(statement, 2331, "Too many RHS's in assignment to '" + callText + "'");
      return {};
    }
    if (values != nullptr) {
      // Converted to the common type t, not resultType: for two time variables the value becomes
      // Time although the call is typed Integer.
      CChecked value = ConvertTo(statement, t, true, values->Operand(0), nullptr, structure);
      if (!value) return {};
      PutInPlace(*values, 0, value);
    }
    if (!HasMark(call, exprmark::Variable)) {
      Error(statement, 2381, "Types of '" + aText + "' and '" + bText + "' are incompatible");
      return {};
    }
    call->SetFlags(exprmark::ByReference);
  }
  // A constant condition folds the call after both branches have passed their checks: IIf(1, a, b)
  // yields a copy of a, and a condition of 0 yields b. The list still owns its operand, hence the
  // clone.
  if (IsConstant(condition)) return CChecked((LiteralNumber(condition) != 0 ? branchA : branchB)->Clone());
  return CChecked(call);
}

}  // namespace vm::compiler
