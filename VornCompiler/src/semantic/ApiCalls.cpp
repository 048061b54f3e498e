// Reads, writes and calls of the controller's commands: argument counts by the command's
// default-parameter kind, axis lists, the number of values written, legacy spellings, the marks
// of telegram data the target transforms, and the report of a symbol used in a role it cannot
// take.
#include <string>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// More values than this many per axis cannot be meant for the axes a controller has.
constexpr int32_t kMaximumAxes = 32;
// Redirections a command can be sent through, one inside the other (the call's field holds 15).
constexpr int32_t kMaximumRedirections = 15;

bool Has(const CVmlApi& command, uint32_t flag) { return (command.CommandFlags() & flag) != 0; }

// The word of the default a call that leaves out its first parameter takes; null for None.
const char* DefaultWhat(int32_t defaultKind) {
  switch (defaultKind) {
    case defaultkind::Axis:
    case defaultkind::AxisArray:
    case defaultkind::AxisCall: return "axes";
    case defaultkind::Bank: return "bank";
    case defaultkind::Bus: return "bus";
    case defaultkind::Node: return "node";
    // Null tells CheckApiCall that there is no default to name, so it gives no warning about one.
    default: return nullptr;
  }
}

bool IsEmptyArgument(const CExpression* e) { return OperatorOf(e) == op::EmptyElement; }

// The leaf an expression is or begins with.
const CLeaf* FirstLeaf(const CExpression* e) {
  // Goes down through first operands: for a(1).b it passes the member access and the call and ends
  // at a. An operation without operands ends the walk with null.
  while (e != nullptr && !e->IsLeaf()) {
    const auto* o = static_cast<const COperation*>(e);
    e = o->OperandCount() > 0 ? o->Operand(0) : nullptr;
  }
  return AsLeaf(e);
}

bool InRange(int32_t id, int32_t low, int32_t high) { return id >= low && id <= high; }
// Keywords that act as functions and as commands (a misused one is named by its set).
bool IsFunctionKeyword(int32_t id) {
  // 90 to 94, 149, 150 and 227 are in both sets. ReportMisuse asks this one first, so those are
  // named as functions.
  return InRange(id, 74, 76) || id == 87 || InRange(id, 90, 94) || InRange(id, 115, 150) || id == 227 ||
         InRange(id, 236, 240);
}
bool IsCommandKeyword(int32_t id) {
  return id == 42 || InRange(id, 64, 67) || InRange(id, 69, 71) || InRange(id, 88, 94) || id == 149 || id == 150 ||
         InRange(id, 219, 222) || id == 227 || InRange(id, 502, 504);
}

// The access a controller command offers, as the misuse report names it.
std::string AccessText(const CVmlApi& command) {
  // The Command flag decides before the access flags, so a command that can also be read or
  // written is still named "command".
  if (Has(command, vmlflag::Command)) return "command";
  const bool readable = Has(command, vmlflag::Readable);
  const bool writable = Has(command, vmlflag::Writable);
  if (readable && writable) return "read/write function";
  if (readable) return "read only function";
  if (writable) return "write only function";
  return "function";
}

}  // namespace

// Goes by the type code the value has at the moment of the call, so it must run after the value
// was converted or typed. Without a transform code for that type the value stays unmarked.
void CSemantic::MarkTelegram(CExpression* value, uint32_t mark) const {
  if (value == nullptr || Engine().Option(opt::TransformTelegram) == 0) return;
  const int32_t t = value->TypeCode();
  const CDataTransform& transform = Engine().DataTransform();
  const bool integral = t == type::Integer || t == type::Character || t == type::Boolean;
  if ((integral && transform.IntegerCode() != 0) || (t == type::Float && transform.FloatCode() != 0)) {
    value->SetFlags(mark);
  }
}

void CSemantic::CheckApiReplacement(CNode* statement, CVmlApi* command) {
  if (!Has(*command, vmlflag::Legacy)) return;
  // Leaves before the walk over the predefined symbols when the warning would not be given anyway.
  if (WarningLevel(Engine().Option(opt::LegacyFeatureWarning)) < 1) return;
  for (const CNode* n = Engine().Program().PredefinedTask()->Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() != kind::VmlApi || n == command) continue;
    const auto* current = static_cast<const CVmlApi*>(n);
    // Alias entries name the same command again; only the commands themselves are suggested.
    if (current->Identifier() != command->Identifier() || Has(*current, vmlflag::Legacy) || current->IsAlias() ||
        current->IsAbbreviation()) {
      continue;
    }
    // The walk goes on after a match, so each current command with the same identifier is
    // suggested in a warning of its own.
    Warn(statement, opt::LegacyFeatureWarning, 2342,
         "Use '" + current->Name() + "' instead of '" + command->Name() + "'");
  }
}

bool CSemantic::RedirectionsFit(CNode* statement, const CExpression* redirection) {
  int32_t depth = 0;
  // Nested arrows are followed through their left operands: (a->b)->c counts 2. Fifteen pass and
  // the sixteenth is reported; anything that is not an arrow, null included, counts 0 and fits.
  for (const CExpression* r = redirection; OperatorOf(r) == op::Arrow; r = AsOperation(r)->Operand(0)) ++depth;
  if (depth <= kMaximumRedirections) return true;
  Error(statement, 2387, "Too many redirections in '" + Printed(redirection, statement) + "'");
  return false;
}

// Checks one use of a command in stages: number of parameters, default taken, number of values
// written, each argument, and last whether the command offers the access asked for. An empty
// result means the use failed. The call node is rewritten on the way, so a failed check can leave
// it partly changed.
CChecked CSemantic::CheckApiCall(CNode* statement, CExpression* expression, CVmlApi* command, CExpression* assigned,
                                 bool valueWanted) {
  COperation* call = AsOperation(expression);
  if (call == nullptr) return {};
  COperation* arguments = call->OperandCount() > 1 ? AsOperation(call->Operand(1)) : nullptr;
  // A second operand that is not an argument list is not counted as arguments; the use is then
  // checked like one without parameters.
  if (arguments != nullptr && !arguments->IsArgumentList()) arguments = nullptr;
  // Printed before the operator and the arguments are changed below, so that messages quote the
  // call as it was written.
  const std::string callText = Printed(call, statement);
  const auto wrongCount = [&] {
    Error(statement, 2315, "Incorrect number of parameters in '" + callText + "'");
    return CChecked();
  };

  if (arguments != nullptr) {
    // The redirections stand above the call, so counting starts at its parent. This relies on the
    // call still being in its place in the tree; CheckRedirection counts for commands without
    // arguments.
    if (!RedirectionsFit(statement, call->Parent())) return {};
    call->SetOperatorId(op::CallOp);
  }
  CheckApiReplacement(statement, command);

  // The arguments, and the axis list among them: "[a, b]" as the whole list, or inside it.
  const int32_t form = arguments != nullptr ? arguments->OperatorId() : 0;
  int32_t n = 0;
  bool axisList = false;
  int32_t axes = 0;
  if (form == op::IndexList) {
    // A true result from Warn ends the check as a failure, here and at the other warnings of this
    // method that are tested.
    if (Warn(statement, opt::LegacyParameterWarning, 2371, "Legacy parameters used in '" + callText + "'")) return {};
    // The whole bracket list counts as one parameter, whatever its length: [a, b] gives n = 1 and
    // axes = 2.
    n = 1;
    axisList = true;
    axes = arguments->OperandCount();
    if (axes == 0) return wrongCount();
  } else if (arguments != nullptr) {
    // The dotted form was reported as legacy where it was rewritten into this call.
    n = arguments->OperandCount();
    for (int32_t i = 0; i < n; ++i) {
      const COperation* inner = AsOperation(arguments->Operand(i));
      if (inner == nullptr || inner->OperatorId() != op::IndexList) continue;
      // One axis list at most, and not an empty one. For ([a, b], 5) the loop ends with n = 2 and
      // axes = 2.
      if (axisList || inner->OperandCount() == 0) return wrongCount();
      axisList = true;
      axes = inner->OperandCount();
    }
  }

  // Counts by the default-parameter kind.
  const int32_t defaultKind = command->CallGroup();
  const int32_t minimum = command->MinimumParameterCount();
  const int32_t count = command->ParameterCount();  // -1: any number
  const int32_t values = command->ResultCount();    // values of one write; -1: any number
  const COperation* valueList = AsOperation(assigned);
  const int32_t given = valueList != nullptr ? valueList->OperandCount() : (assigned != nullptr ? 1 : 0);
  const bool open = HasMark(assigned, exprmark::OpenList);
  const bool anyCount = count < 0;
  const bool leftOut = !anyCount && n < count;  // the first parameter takes the controller's default
  // A fixed count accepts the minimum or the full count and nothing between: with minimum 1 and
  // count 3, two parameters are refused. With any number allowed, the minimum is the one limit.
  const bool countAllowed = n == minimum || n == count || (anyCount && n >= minimum);
  const std::string statementText = PrintedStatement(statement);
  const auto tooMany = [&] {
    Error(statement, 2331, "Too many RHS's in '" + statementText + "'");
    return CChecked();
  };
  const auto tooFew = [&] {
    Error(statement, 2380, "Too few RHS's in '" + statementText + "'");
    return CChecked();
  };
  bool defaultUsed = false;
  bool severalAxes = false;
  int32_t expected = -1;  // values a write must give; -1 when the kind counts them itself
  switch (defaultKind) {
    // Here each parameter is an axis, so the axes written give the number of values: (0, 1, 2) and
    // [0, 1, 2] both expect 3. With no axis named the number is unknown, and more than 32 values
    // are refused.
    case defaultkind::AxisArray:
      if (axisList) {
        if (n != 1) return wrongCount();
        expected = axes;
      } else if (n > 0) {
        expected = n;
      } else if (assigned != nullptr && given > kMaximumAxes) {
        return tooMany();
      }
      defaultUsed = n == minimum;
      break;
    case defaultkind::AxisCall:
      // An axis list is let through whatever the counts say; other arguments must match them.
      if (!axisList && !countAllowed) return wrongCount();
      // The number of values must be exact and is settled here with errors. `expected` stays -1,
      // so the comparison further down, which can be a mere warning, is skipped.
      if (assigned != nullptr && values >= 0) {
        if (open) {
          Error(statement, 2334, "Unexpected semi-colon in '" + statementText + "'");
          return {};
        }
        if (given < values) return tooFew();
        if (given > values) return tooMany();
      }
      defaultUsed = (axisList && !anyCount && axes < count) || leftOut;
      break;
    default:
      if (!countAllowed) return wrongCount();
      if (anyCount || minimum < count) {
        // The axis list takes the place of the first parameter, so the others alone must reach the
        // minimum. With minimum 1 and count 2, ([0, 1], 5) passes, while ([0, 1]) is refused
        // although its count of 1 was allowed above.
        if (axisList && n - 1 < minimum) return wrongCount();
        if (leftOut) {
          // This kind has no default to put in the place of the missing first parameter, so
          // leaving it out is an error.
          if (defaultKind == defaultkind::None) return wrongCount();
          defaultUsed = true;
        }
      } else if (leftOut && defaultKind == defaultkind::None) {
        return wrongCount();
      }
      if (assigned != nullptr && values >= 0) {
        if (axisList) {
          // One full set of values for each axis: 3 axes of a command with 2 values expect 6.
          expected = axes * values;
        } else if (leftOut && defaultKind == defaultkind::Axis) {
          // The number of axes the default covers is not known here, so only limits are tested: at
          // least one set of values unless the list is open, and at most 32 sets.
          if (given < values && !open) return tooFew();
          if (given > kMaximumAxes * values) return tooMany();
        } else if (!(leftOut && defaultKind == defaultkind::None)) {
          expected = values;
        }
      }
      // Noted now and applied at the end, once the call has its type and the read is known to be
      // allowed.
      severalAxes = valueWanted && Has(*command, vmlflag::Readable) && axisList && axes > 1;
      break;
  }
  if (defaultUsed) {
    if (const char* what = DefaultWhat(defaultKind); what != nullptr) {
      if (Warn(statement, opt::OptionalParameterWarning, 2371,
               std::string("Default ") + what + " used in '" + callText + "'")) {
        return {};
      }
    }
  }

  // The values written against the number expected.
  if (assigned != nullptr && expected >= 0) {
    const int32_t level = WarningLevel(Engine().Option(opt::LhsRhsMismatchWarning));
    std::string text;
    int32_t code = 0;
    // With 3 values expected, 2 in an open list pass, 2 in a closed one are too few, 4 are too
    // many either way, and 3 in an open list get the semicolon message. The word "ignored" is left
    // out from level 2 on.
    if (given < expected && !open) {
      code = 2380;
      text = "Too few RHS's in '" + statementText + "'";
    } else if (given > expected) {
      code = 2331;
      text = "Too many RHS's in '" + statementText + "'";
    } else if (given == expected && open) {
      code = 2334;
      text = std::string("Unexpected semi-colon ") + (level >= 2 ? "" : "ignored ") + "in '" + statementText + "'";
    }
    if (code != 0 && Warn(statement, opt::LhsRhsMismatchWarning, code, std::move(text))) return {};
  }

  // The arguments against the parameters; a left-out default is the first parameter.
  if (arguments != nullptr) {
    bool failed = false;
    if (form == op::IndexList) {
      // The elements are checked and replaced inside the list itself, so the result needs no
      // putting in place.
      if (!CheckApiArgument(statement, call, arguments, command, 0)) return {};
      if (defaultKind != defaultkind::AxisArray && defaultKind != defaultkind::AxisCall) {
        // For these kinds the axis list is one parameter among others, so it is wrapped as the
        // single operand of a new bracket list. For the two axis kinds the list itself becomes the
        // bracket list further down.
        call->SetOperand(1, std::make_unique<COperation>(op::BracketList, call->ReleaseOperand(1)));
        arguments = nullptr;
      }
    } else {
      // A bad argument does not stop the loop, so the others are still checked and reported before
      // the call fails.
      for (int32_t i = 0; i < n; ++i) {
        CExpression* argument = arguments->Operand(i);
        const bool isAxisList = OperatorOf(argument) == op::IndexList;
        if (isAxisList && i != 0) {
          Error(statement, 2313, "Bad parameter '" + Printed(argument, statement) + "' in '" + callText + "'");
          failed = true;
          continue;
        }
        // When the first parameter was left out, the arguments belong one place further on: with
        // count 3 and two arguments, argument 0 is checked against parameter 1. An axis list fills
        // the first place, so nothing shifts then.
        const int32_t index = isAxisList || axisList || !leftOut ? i : i + 1;
        CChecked value = CheckApiArgument(statement, call, argument, command, index);
        if (!value) {
          failed = true;
          continue;
        }
        PutInPlace(*arguments, i, value);
      }
    }
    if (failed) return {};
    if (arguments != nullptr && (defaultKind == defaultkind::AxisArray || defaultKind == defaultkind::AxisCall)) {
      arguments->SetOperatorId(op::BracketList);
    }
  }

  // A type already set on the call is kept; otherwise the first result type of the command becomes
  // the type of the call.
  if (call->TypeCode() == type::Void) call->SetTypeCode(command->ResultType(0));
  if (valueWanted) {
    if (!Has(*command, vmlflag::Readable)) return ReportMisuse(statement, command, call, Role::Read);
    // Must follow the typing above and come before a read of several axes is turned to Integer,
    // since the mark depends on the type of the command's result.
    MarkTelegram(call, exprmark::TelegramRead);
  } else if (assigned != nullptr) {
    if (!CheckApiWrite(statement, call, command, assigned)) return {};
  } else if (!Has(*command, vmlflag::Command)) {
    return ReportMisuse(statement, command, call, Role::Statement);
  }
  // A read over several axes is typed Integer whatever the command returns. For a Float result the
  // loss of precision is reported first, while the old type is still there to test.
  if (severalAxes) {
    call->SetFlags(exprmark::SeveralAxesRead);
    if (call->TypeCode() == type::Float) ReportPrecision(statement, call->Operand(0), type::Integer, false);
    call->SetTypeCode(type::Integer);
  }
  return CChecked(call);
}

// Checks one argument against the parameter at `index` and gives back the node to put in its
// place, or an empty result after a failure. Array parameters take the name of an array, axis
// lists are checked element by element, and other values are converted to the parameter's type.
CChecked CSemantic::CheckApiArgument(CNode* statement, COperation* call, CExpression* argument, CVmlApi* command,
                                     int32_t index) {
  const int32_t count = command->ParameterCount();
  const bool described = count < 0 || index < count;
  // A command that takes any number of parameters uses the flags of parameter 0 for all of them.
  // An index beyond a fixed count gets no flags and is treated as a plain value.
  const uint32_t flags = described ? command->ParameterFlags(count < 0 ? 0 : index) : 0;
  const int32_t wanted = command->ParameterType(index);
  if ((flags & vmltype::Array) != 0) {
    const bool nullable = (flags & vmltype::Optional) != 0;
    const int32_t notArray = nullable ? 2364 : 2328;
    const CLeaf* leaf = AsLeaf(argument);
    CSymbol* found = nullptr;
    if (leaf != nullptr && leaf->TokenId() == tok::Identifier) {
      found = LookUpName(statement, *leaf);
      if (found == nullptr) {
        ReportNotFound(statement, leaf->Text(), call);
        return {};
      }
    }
    // A named constant takes the same way as a literal: its checked value is what is compared with
    // 0, so a constant equal to 0 serves as well.
    if ((leaf != nullptr && leaf->IsLiteral()) || (found != nullptr && found->Kind() == kind::Constant)) {
      // Null: the Integer 0 stands for "no array" where the command allows it.
      CChecked value = CheckExpression(statement, argument, true, nullptr, nullptr);
      if (!value) return {};
      const CLeaf* literal = AsConstant(value.Get());
      if (nullable && literal != nullptr && literal->TokenId() == tok::IntegerLiteral && literal->Value() == 0) {
        return value;
      }
      ReportExpected(statement, notArray, argument, call);
      return {};
    }
    // Reached by anything that is not a plain name, such as an element a(1) or a sum: an array is
    // passed by its name alone.
    if (found == nullptr) {
      ReportExpected(statement, notArray, argument, call);
      return {};
    }
    if (!IsDataDeclaration(found->Kind())) {
      ReportExpected(statement, 2309, argument, call);
      return {};
    }
    auto* declaration = static_cast<CDataSymbol*>(found);
    if ((found->Kind() != kind::Variable && found->Kind() != kind::Parameter) || !declaration->IsArray()) {
      ReportExpected(statement, notArray, argument, call);
      return {};
    }
    found->AddFlags(nodemark::Used);
    // An array parameter declared without bounds has no dimension yet. It is given one here, which
    // changes the declaration itself, so that the test for exactly one dimension accepts it.
    if (found->Kind() == kind::Parameter && declaration->ElementCount() == -1 && declaration->DimensionCount() == 0) {
      declaration->AddDimension(CRange());
    }
    if (declaration->DimensionCount() != 1) {
      ReportExpected(statement, 2363, argument, call);
      return {};
    }
    // Elements of an array are not converted, so their type must equal the wanted one. A wanted
    // type other than these three accepts any array.
    int32_t mismatch = 0;
    if (wanted == type::Integer && declaration->TypeCode() != type::Integer) mismatch = 2330;
    if (wanted == type::Float && declaration->TypeCode() != type::Float) mismatch = 2329;
    if (wanted == type::String && declaration->TypeCode() != type::String) mismatch = 2372;
    if (mismatch != 0) {
      ReportExpected(statement, mismatch, argument, call);
      return {};
    }
    // The name did not go through CheckExpression, so its type and array mark are set by hand.
    argument->SetTypeCode(declaration->TypeCode());
    argument->SetFlags(exprmark::Array);
    return CChecked(argument);
  }

  if (OperatorOf(argument) == op::IndexList) {
    auto* elements = static_cast<COperation*>(argument);
    bool failed = false;
    for (int32_t j = 0; j < elements->OperandCount(); ++j) {
      CExpression* element = elements->Operand(j);
      if (IsEmptyArgument(element)) {
        ReportExpected(statement, 2307, element, call);
        failed = true;
        continue;
      }
      CChecked value = ConvertTo(statement, wanted, true, element, call, nullptr);
      if (!value) {
        failed = true;
        continue;
      }
      PutInPlace(*elements, j, value);
      // Read again from the list, because the conversion may have put a new node in the place of
      // `element`.
      MarkTelegram(elements->Operand(j), exprmark::TelegramWrite);
    }
    return failed ? CChecked() : CChecked(argument);
  }
  if (IsEmptyArgument(argument)) {
    ReportExpected(statement, 2307, argument, call);
    return {};
  }
  // A plain value is converted and then marked, so the mark goes by the converted type.
  CChecked value = ConvertTo(statement, wanted, true, argument, call, nullptr);
  if (value) MarkTelegram(value.Get(), exprmark::TelegramWrite);
  return value;
}

// Tests that the command can be written, then converts the values of a list in place. Their number
// was compared in CheckApiCall, so it is not tested again.
bool CSemantic::CheckApiWrite(CNode* statement, COperation* call, CVmlApi* command, CExpression* assigned) {
  if (!Has(*command, vmlflag::Writable)) {
    ReportMisuse(statement, command, call, Role::Write);
    return false;
  }
  COperation* list = AsOperation(assigned);
  // A value that does not stand in a value list is accepted as it is, without conversion.
  if (list == nullptr || !list->IsValueList()) return true;
  const int32_t values = command->ResultCount();
  bool failed = false;
  for (int32_t i = 0; i < list->OperandCount(); ++i) {
    CExpression* value = list->Operand(i);
    // A value left out leaves that place (an axis of a per-axis write) as it is.
    if (IsEmptyArgument(value)) continue;
    // Values repeat the command's value types, once for each axis written.
    const int32_t wanted = command->ResultType(values > 0 ? i % values : 0);
    // With 2 value types, i = 3 takes type 1 and i = 4 starts again at type 0.
    CChecked converted = ConvertTo(statement, wanted, true, value, nullptr, nullptr);
    if (!converted) {
      failed = true;
      continue;
    }
    PutInPlace(*list, i, converted);
    MarkTelegram(list->Operand(i), exprmark::TelegramWrite);
  }
  return !failed;
}

CChecked CSemantic::CheckMisuse(CNode* statement, CSymbol* symbol, CExpression* expression) {
  const CLeaf* name = FirstLeaf(expression);
  // The mark may be on the whole expression or on the leaf it begins with, so both are asked.
  const auto marked = [&](uint32_t mark) { return HasMark(expression, mark) || HasMark(name, mark); };
  // The target of an assignment is tested first; an expression with neither mark counts as a read.
  const Role role = marked(exprmark::AssignmentTarget) ? Role::Write
                    : marked(exprmark::StatementCall)  ? Role::Statement
                                                       : Role::Read;
  return ReportMisuse(statement, symbol, expression, role);
}

// The result is empty in every case, so a caller can return it directly as its own failure.
CChecked CSemantic::ReportMisuse(CNode* statement, CSymbol* symbol, CExpression* expression, Role role) {
  // Leaves before the texts are printed when the statement takes no reports.
  if (!TakesReports(statement)) return {};
  const CLeaf* leaf = FirstLeaf(expression);
  const std::string outer = Printed(Outermost(expression), statement);
  const std::string called = role == Role::Statement ? " called as a command" : " called as a function";
  // The surrounding expression is quoted only when it says more than the name: a misused x
  // standing alone is not repeated as "in 'x'".
  const auto inOuter = [&](const std::string& name) { return outer != name ? " in '" + outer + "'" : std::string(); };
  if (symbol == nullptr) {
    const bool keyword = leaf != nullptr && leaf->TokenId() != tok::Identifier && !leaf->IsLiteral();
    std::string text;
    std::string quoted;
    if (keyword) {
      quoted = leaf->Text();
      const int32_t id = leaf->TokenId();
      text = std::string(IsFunctionKeyword(id)  ? "Intrinsic function '"
                         : IsCommandKeyword(id) ? "Intrinsic command '"
                                                : "Reserved word '") +
             quoted + "'";
    } else {
      quoted = Printed(expression, statement);
      text = "Intrinsic '" + quoted + "'";
    }
    text += role == Role::Write ? " is written to in '" + PrintedStatement(statement) + "'" : called + inOuter(quoted);
    Error(statement, 2318, std::move(text));
    return {};
  }
  // Prefers the spelling in the program to the declared name, which serves when the expression has
  // no leaf at its start.
  const std::string name = leaf != nullptr ? leaf->Text() : symbol->Name();
  const int32_t k = symbol->Kind();
  if (IsModule(k)) {
    Error(statement, 2318,
          KindText(k) + " '" + name + "'" +
              (role == Role::Write ? " is written to in '" + PrintedStatement(statement) + "'" : called));
    return {};
  }
  if (k == kind::VmlApi) {
    Error(statement, 2318,
          "VML API " + AccessText(*static_cast<const CVmlApi*>(symbol)) + " '" + name + "'" +
              (role == Role::Write ? std::string(" is written to") : called) + inOuter(name));
    return {};
  }
  // What is left is neither a module nor a command; the message is the same for a read, a write
  // and a statement.
  Error(statement, 2319, KindText(k) + " '" + name + "' is not callable");
  return {};
}

}  // namespace vm::compiler
