// The built-in commands (a keyword used as a statement): task names, the legacy commands, Axes,
// Shift and Rotate of a variable, and EventPriority, which fills the program's priority list.
#include <cstdint>
#include <string>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Lexer.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// Axis numbers a controller can have.
constexpr double kLastAxis = 31;

}  // namespace

// Accepts a bare name or, when `startupAllowed`, the Startup keyword; a literal, an expression or
// another keyword gets 2321. Each failing path reports one error and returns false, so a caller
// adds no message of its own.
bool CSemantic::CheckTaskName(CNode* statement, CExpression* argument, const CExpression* call, bool startupAllowed) {
  const CLeaf* leaf = AsLeaf(argument);
  const bool startup = leaf != nullptr && startupAllowed && leaf->TokenId() == keyword::Startup;
  if (leaf == nullptr || (leaf->TokenId() != tok::Identifier && !startup)) {
    ReportExpected(statement, 2321, argument, call);
    return false;
  }
  CSymbol* found = LookUp(statement, leaf->Text(), true);
  if (found == nullptr) {
    ReportNotFound(statement, leaf->Text(), call);
    return false;
  }
  // Marked before the kind is tested, so a name of the wrong kind, say a variable given to Run,
  // still counts as used.
  found->AddFlags(nodemark::Used);
  // The kind wanted follows from how the argument was written: the Startup keyword must lead to a
  // Startup node, an identifier to a Task.
  if (found->Kind() != (startup ? kind::Startup : kind::Task)) {
    ReportExpected(statement, 2321, argument, call);
    return false;
  }
  return true;
}

// Returns the same `call` node, with converted arguments put into its list, or an empty result
// when the command is rejected or ReplaceLegacySynonym has dealt with it. The keyword decides how
// many arguments are allowed and how each is checked.
CChecked CSemantic::CheckCommand(CNode* statement, COperation* call) {
  call->SetOperatorId(op::CallOp);
  CLeaf* keyword = AsLeaf(call->Operand(0));
  if (keyword == nullptr) return {};
  if (ReplaceLegacySynonym(statement, keyword)) return {};
  COperation* arguments = call->OperandCount() > 1 ? AsOperation(call->Operand(1)) : nullptr;
  if (arguments != nullptr && !arguments->IsArgumentList()) {
    Error(statement, 2315, "Incorrect number of parameters in '" + Printed(call, statement) + "'");
    return {};
  }
  // With no argument list `arguments` is null and n is 0. The lambdas `missing` and `toInteger`
  // use the list unguarded, so each case must test n, or loop up to it, before calling them.
  const int32_t n = arguments != nullptr ? arguments->OperandCount() : 0;
  const auto wrongCount = [&] {
    Error(statement, 2315, "Incorrect number of parameters in '" + Printed(call, statement) + "'");
    return CChecked();
  };
  // An empty place in the list ("Axes 1, , 3") is a bad parameter.
  const auto missing = [&](int32_t index) {
    const CExpression* argument = arguments->Operand(index);
    if (argument != nullptr && OperatorOf(argument) != op::EmptyElement) return false;
    Error(statement, 2313,
          "Bad parameter '" + Printed(argument, statement) + "' in '" + Printed(call, statement) + "'");
    return true;
  };
  // Each argument converted to Integer, put in place; false after an error.
  const auto toInteger = [&](int32_t index) {
    if (missing(index)) return false;
    // The conversion may give back another node, a new literal or an Int(...) call around the
    // value, so the result has to replace the operand: "Wait 2.0" ends up holding the Integer
    // literal 2.
    CChecked converted = ConvertTo(statement, type::Integer, true, arguments->Operand(index), call, nullptr);
    if (!converted) return false;
    PutInPlace(*arguments, index, converted);
    return true;
  };
  bool ok = true;
  switch (keyword->TokenId()) {
    case keyword::Pause: {
      if (n != 1) return wrongCount();
      if (missing(0)) return {};
      CExpression* written = arguments->Operand(0);
      CChecked checked = CheckExpression(statement, written, true, nullptr, nullptr);
      // Pause takes any numeric scalar and keeps its type; unlike Wait, it does not convert the
      // argument to Integer.
      if (!checked || !CheckNumeric(statement, written, checked.Get(), call)) return {};
      PutInPlace(*arguments, 0, checked);
      break;
    }
    case keyword::Run:
    case keyword::End:
      for (int32_t i = 0; i < n; ++i) {
        // The call stands to the left of `&& ok`, so the remaining names are still checked and
        // reported after one has failed. Only Run lets Startup through.
        ok = CheckTaskName(statement, arguments->Operand(i), call, keyword->TokenId() == keyword::Run) && ok;
      }
      break;
    case keyword::TaskSuspend:
    case keyword::TaskResume:
      if (n < 1) return wrongCount();
      for (int32_t i = 0; i < n; ++i) ok = CheckTaskName(statement, arguments->Operand(i), call, false) && ok;
      break;
    case keyword::TaskPriority:
    case keyword::TaskQuantum:
      if (n != 2) return wrongCount();
      ok = CheckTaskName(statement, arguments->Operand(0), call, false);
      ok = toInteger(1) && ok;
      break;
    case keyword::Axes:
      if (n < 1) return wrongCount();
      // A true result from Warn ends the check here, before any axis is converted.
      if (Warn(statement, opt::OptionalParameterWarning, 2371,
               "Default parameter set in '" + PrintedStatement(statement) + "'")) {
        return {};
      }
      for (int32_t i = 0; i < n; ++i) {
        if (!toInteger(i)) {
          ok = false;
          continue;
        }
        const CExpression* axis = arguments->Operand(i);
        // Only a constant can be judged now: 31 passes, 32 and -1 are reported with 2322, and an
        // axis held in a variable goes through unjudged. The operand is read from the list again
        // because toInteger may have replaced it.
        if (IsConstant(axis) && (LiteralNumber(axis) < 0 || LiteralNumber(axis) > kLastAxis)) {
          ReportRange(statement, 2322, axis, nullptr);
          ok = false;
        }
      }
      break;
    case keyword::Shift:
    case keyword::Rotate: {
      if (n != 2) return wrongCount();
      if (missing(0)) return {};
      CExpression* written = arguments->Operand(0);
      // Set before CheckExpression runs, so that the check already sees the operand as one passed
      // by reference.
      written->SetFlags(exprmark::ByReference);
      CSymbol* declaration = nullptr;
      CChecked target = CheckExpression(statement, written, false, nullptr, &declaration);
      if (!target) {
        ok = false;
      } else if (!HasMark(target.Get(), exprmark::Variable | exprmark::Array)) {
        // The operand must be something that can be written back to: a variable or an array, of
        // type Integer or Structure. A literal or a computed value stops here with 2309.
        ReportExpected(statement, 2309, written, call);
        ok = false;
      } else if (target->TypeCode() != type::Integer && target->TypeCode() != type::Structure) {
        ReportExpected(statement, 2343, written, call);
        ok = false;
      } else {
        // The declaration is marked as written only once the operand has passed the tests above,
        // and only if it declares data.
        if (declaration != nullptr && IsDataDeclaration(declaration->Kind())) {
          declaration->AddFlags(nodemark::Written);
        }
        PutInPlace(*arguments, 0, target);
      }
      // Run even when the first operand has failed, so that one pass reports the errors of both.
      ok = toInteger(1) && ok;
      break;
    }
    case keyword::Troff:
    case keyword::Tron:
    case keyword::DInt:
    case keyword::EInt:
      // The legacy warning comes before the count test, so when Warn returns true a wrong count is
      // not reported as well.
      if (Warn(statement, opt::LegacyFeatureWarning, 2371,
               "Consult help file on how to avoid using the legacy keyword '" + keyword->Text() + "'")) {
        return {};
      }
      if (n != 0) return wrongCount();
      break;
    case keyword::Auto:
    case keyword::Nop:
      if (n != 0) return wrongCount();
      break;
    case keyword::Wait:
      if (n != 1) return wrongCount();
      ok = toInteger(0);
      break;
    case keyword::EventPriority:
      if (n < 1) return wrongCount();
      // `ok` is left alone here: errors in the priority list are reported by CheckEventPriority,
      // and the call itself is still returned.
      CheckEventPriority(statement, call, arguments);
      break;
    default: return CheckMisuse(statement, nullptr, call);
  }
  if (!ok) return {};
  return CChecked(call);
}

// Takes each argument as a constant mask with one bit set, naming a system event, and adds the
// accepted ones to `eventPriorities_` in the order written. A bad argument is reported and passed
// over; the rest are still handled.
void CSemantic::CheckEventPriority(CNode* statement, COperation* call, COperation* arguments) {
  // The count lasts across statements, so a second EventPriority anywhere is an error and adds
  // nothing. It is also part of what LeftBehind compares, which keeps LetBodyGo from giving up a
  // body whose check changed it.
  if (++eventPriorityCalls_ > 1) {
    Error(statement, 2398, "Multiple call of EventPriority encountered");
    return;
  }
  for (int32_t i = 0; i < arguments->OperandCount(); ++i) {
    // Printed before the conversion replaces the operand, so that error 2399 shows the text as the
    // program wrote it.
    const std::string written = Printed(arguments->Operand(i), statement);
    if (OperatorOf(arguments->Operand(i)) == op::EmptyElement) {
      Error(statement, 2313, "Bad parameter '' in '" + Printed(call, statement) + "'");
      continue;
    }
    CChecked converted = ConvertTo(statement, type::Integer, true, arguments->Operand(i), call, nullptr);
    if (!converted) continue;
    PutInPlace(*arguments, i, converted);
    const CExpression* mask = arguments->Operand(i);
    if (!CheckConstant(statement, mask, mask)) continue;
    // Cast through int32_t because the mask of event 31 is negative as an Integer: -2147483648
    // becomes 0x80000000. Casting a negative double straight to uint32_t would be undefined.
    const auto value = static_cast<uint32_t>(static_cast<int32_t>(LiteralNumber(mask)));
    bool known = false;
    for (const CNode* n = Engine().Program().Head(); n != nullptr && !known; n = n->Next()) {
      if (n->Kind() != kind::Event || !IsSystem(n)) continue;
      const int32_t enumeration = static_cast<const CEvent*>(n)->TaskNumber();
      // Event number 4 is matched by the mask 16. A mask of 0, or one with two bits such as 3,
      // matches no event. The range test comes first because a shift by a negative count or by 32
      // is undefined.
      known = enumeration >= 0 && enumeration < 32 && value == (1u << enumeration);
    }
    if (!known) {
      Error(statement, 2399, "The event enumeration '" + written + "' has not been recognised");
      continue;
    }
    eventPriorities_.Add(static_cast<int32_t>(value));
  }
}

}  // namespace vm::compiler
