// Calls of the program's own Subroutines and Functions: arguments against parameters, passing
// by reference and the compiler temporaries it needs, the dimensions of array arguments.
#include <string>
#include <vector>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// The argument list of a call node, or null when it has none.
COperation* ArgumentsOf(const COperation* call) {
  // The arguments are operand 1 of a call. CheckCall counts a null result as no arguments.
  COperation* list = call->OperandCount() > 1 ? AsOperation(call->Operand(1)) : nullptr;
  return list != nullptr && list->IsArgumentList() ? list : nullptr;
}

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'".
std::string JoinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // With three names, the second is preceded by a comma and the third, being the last, by "and".
    // A single name gets no separator.
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += "'" + names[i] + "'";
  }
  return text;
}

}  // namespace

// Checks one argument and converts it to the parameter's type. An empty result means failure. The
// caller must put the returned value in place and, when needsTemporary comes back true, supply the
// temporary.
CChecked CSemantic::MatchArgument(CNode* statement, int32_t parameterType, bool scalar, CExpression* argument,
                                  COperation* call, CDataSymbol* parameter, bool& needsTemporary) {
  needsTemporary = false;
  const bool byRef = parameter != nullptr && parameter->IsByRef();
  // Marked before the check: a Time passed by reference stays a Time.
  if (byRef) argument->SetFlags(exprmark::ByReference);
  CSymbol* resolved = nullptr;
  CChecked checked = CheckExpression(statement, argument, true, nullptr, &resolved);
  if (!checked) return {};
  // These facts are taken before the conversion, which consumes checked and may change the type.
  // The choice of a temporary depends on the argument as it was given.
  const int32_t given = TypeOf(checked.Get());
  const bool constant = IsConstant(checked.Get());
  const bool variable = HasMark(checked.Get(), exprmark::Variable);
  const bool isArray = HasMark(checked.Get(), exprmark::Array);
  CChecked value =
      ConvertChecked(statement, parameterType, scalar, std::move(checked), resolved, argument, call, parameter);
  if (!value) return {};
  const bool written = HasMark(parameter, nodemark::Written);
  if (byRef) {
    // A constant needs a temporary only if the called module writes the parameter. Other scalars
    // need one unless they are variables of exactly the parameter's type: an Integer variable
    // passed to a Float parameter by reference gets one.
    if (scalar && !isArray && ((constant && written) || (!constant && (given != parameterType || !variable)))) {
      needsTemporary = true;
    } else if (resolved != nullptr && IsDataDeclaration(resolved->Kind())) {
      auto* declaration = static_cast<CDataSymbol*>(resolved);
      // A written parameter means that the call writes the variable passed, so the mark moves on
      // to its declaration. If that is the return variable of a Function, the calling statement
      // counts as setting the result.
      if (written) {
        declaration->AddFlags(nodemark::Written);
        if (declaration->Kind() == kind::ReturnVariable) statement->AddFlags(nodemark::SetsReturn);
        if (OperatorOf(argument) == op::Qualify && declaration->Kind() == kind::Variable &&
            declaration->EnclosingModule() != statement->EnclosingModule()) {
          declaration->AddFlags(nodemark::WrittenElsewhere);
        }
      }
      // The side without dimensions takes over the number of the other: 0 against 2 gives the
      // declaration two empty ranges, 2 against 0 gives them to the parameter, and later calls are
      // then held to that number. 2 against 1 is an error. Bounds are not compared.
      if (!scalar && declaration->IsArray()) {
        const int32_t has = declaration->DimensionCount();
        const int32_t wanted = parameter->DimensionCount();
        if (has == 0 && wanted > 0) {
          for (int32_t i = 0; i < wanted; ++i) declaration->AddDimension(CRange());
        } else if (wanted == 0 && has > 0) {
          for (int32_t i = 0; i < has; ++i) parameter->AddDimension(CRange());
        } else if (has != wanted) {
          const auto* module = static_cast<const CSymbol*>(parameter->Parent());
          Error(statement, 2316,
                "Dimensions of '" + Printed(argument, statement) + "' incompatible with usage in '" +
                    (module != nullptr ? module->Name() : std::string()) + "'");
          return {};
        }
      }
    }
  }
  // A Time read as an integer goes to a Time parameter as the Time it is.
  if (variable && parameterType == type::Time && HasMark(value.Get(), exprmark::TimeAsInteger)) {
    value->ClearFlags(exprmark::TimeAsInteger);
    value->SetTypeCode(type::Time);
  }
  return value;
}

// Works on the call node in place and returns that same node, or an empty result if something
// failed. Arguments already replaced by then stay replaced.
CChecked CSemantic::CheckCall(CNode* statement, COperation* call, CModule* module) {
  const std::string callText = Printed(call, statement);
  COperation* arguments = ArgumentsOf(call);
  const int32_t n = arguments != nullptr ? arguments->OperandCount() : 0;
  const int32_t count = module->ParameterCount();
  // A place left empty in the list still counts as an operand, so it passes this test and is
  // reported by parameter name further down.
  if (n != count) {
    Error(statement, 2315, "Incorrect number of parameters in '" + callText + "'");
    return {};
  }
  call->SetOperatorId(op::CallOp);
  if (HasMark(module, nodemark::InProgress)) ++unfinishedCalls_;
  if (module->Kind() == kind::Function) {
    const CDataSymbol* result = module->ReturnVariable();
    // A Function whose return variable is absent or still Void is taken to give a Float.
    call->SetTypeCode(result != nullptr && result->TypeCode() != type::Void ? result->TypeCode() : type::Float);
  }

  std::vector<CDataSymbol*> parameters;
  // The module's list can hold other nodes too, so parameters are picked out by kind until the
  // declared number is reached.
  for (CNode* p = module->Head(); p != nullptr && static_cast<int32_t>(parameters.size()) < count; p = p->Next()) {
    if (p->Kind() == kind::Parameter) parameters.push_back(static_cast<CDataSymbol*>(p));
  }
  if (static_cast<int32_t>(parameters.size()) != count) return {};  // the module's list is not as counted
  // While a module is in progress, the Written marks and dimensions of its parameters can still
  // change, and MatchArgument reads both. The break counts such a call once, however many
  // parameters qualify.
  if (HasMark(module, nodemark::InProgress)) {
    for (const CDataSymbol* parameter : parameters) {
      if (parameter->IsByRef() || parameter->IsArray()) {
        ++unfinishedCallsByReference_;
        break;
      }
    }
  }
  CNode* caller = statement->EnclosingModule();
  // One lease serves the whole call and outlives the loop, so the temporaries of earlier arguments
  // are still taken when later ones are checked. A statement outside a module uses the outermost
  // task.
  CTemporaryLease lease(caller != nullptr ? *static_cast<CModule*>(caller) : *Engine().Program().OutermostTask(),
                        Engine());
  // Takes a temporary for an argument that needs one, right away: an argument checked later may
  // make calls of its own, whose temporaries must not be this one.
  const auto passThroughTemporary = [&](COperation& list, int32_t index, const std::string& written,
                                        CDataSymbol& parameter) {
    list.Operand(index)->SetFlags(exprmark::NeedsTemporary);
    list.SetTemporary(index, lease.Take(parameter.TypeCode() != type::String));
    // The answer of Warn is passed on, and the callers below treat true as a failed call.
    return Warn(statement, opt::TemporaryUsedWarning, 2340,
                "Temporary used to pass '" + written + "' to parameter '" + parameter.Name() + "' in call of '" +
                    module->Name() + "'");
  };

  // A bad argument sets this and the loop goes on, so one pass reports the mistakes in the other
  // arguments too.
  bool failed = false;
  std::vector<std::string> missing;
  if (arguments != nullptr) arguments->AllocateTemporaries(n);
  for (int32_t i = 0; i < n; ++i) {
    CDataSymbol& parameter = *parameters[static_cast<size_t>(i)];
    // One element and no dimensions. MatchArgument gives temporaries to scalars alone.
    const bool scalar = parameter.DimensionCount() == 0 && parameter.ElementCount() == 1;
    CExpression* argument = arguments->Operand(i);
    const int32_t form = OperatorOf(argument);
    if (form == op::EmptyElement) {
      missing.push_back(parameter.Name());
      continue;
    }
    if (form == op::IndexList) {
      // [a, b] in the first place: the call is made once for each element.
      if (i != 0) {
        Error(statement, 2313, "Bad parameter '" + Printed(argument, statement) + "' in '" + callText + "'");
        failed = true;
        continue;
      }
      auto* elements = static_cast<COperation*>(argument);
      // The bracketed list needs temporary slots of its own, as its elements, not the list as a
      // whole, are what is passed to the parameter.
      elements->AllocateTemporaries(elements->OperandCount());
      for (int32_t j = 0; j < elements->OperandCount(); ++j) {
        const std::string written = Printed(elements->Operand(j), statement);
        bool temporary = false;
        CChecked value =
            MatchArgument(statement, parameter.TypeCode(), scalar, elements->Operand(j), call, &parameter, temporary);
        if (!value) {
          failed = true;
          continue;
        }
        PutInPlace(*elements, j, value);
        if (temporary && passThroughTemporary(*elements, j, written, parameter)) failed = true;
      }
      // The result has to be numeric even for a list of one. With two or more elements the call
      // becomes an Integer, and a Float result first goes through ReportPrecision; a list of one
      // keeps its type.
      if (module->Kind() == kind::Function) {
        if (!IsNumericType(call->TypeCode())) {
          ReportExpectedText(statement, 2307, callText, "");
          failed = true;
        } else if (elements->OperandCount() > 1) {
          if (call->TypeCode() == type::Float) ReportPrecision(statement, call->Operand(0), type::Integer, false);
          call->SetTypeCode(type::Integer);
        }
      }
      continue;
    }
    // Taken before MatchArgument, because the warning about a temporary quotes the argument as it
    // stood before conversion.
    const std::string written = Printed(argument, statement);
    bool temporary = false;
    CChecked value = MatchArgument(statement, parameter.TypeCode(), scalar, argument, call, &parameter, temporary);
    if (!value) {
      failed = true;
      continue;
    }
    PutInPlace(*arguments, i, value);
    if (temporary && passThroughTemporary(*arguments, i, written, parameter)) failed = true;
  }
  // The names were gathered in the loop, so several empty places give one message, with
  // "Parameters" instead of "Parameter" from two names on.
  if (!missing.empty()) {
    Error(statement, 2313,
          (missing.size() == 1 ? "Parameter " : "Parameters ") + JoinedNames(missing) + " missing in call '" +
              callText + "'");
    failed = true;
  }
  if (failed) return {};
  // Messages quote the call as written; from here on it has the bracketed form.
  if (arguments != nullptr && arguments->OperatorId() == op::ArgumentList) arguments->SetOperatorId(op::BracketList);
  return CChecked(call);
}

}  // namespace vm::compiler
