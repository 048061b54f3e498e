// The terminal statements: the channel, Locate's position, and the items of Print, Input and Line
// with their modifiers, Using clauses, prompts and input variables.
#include <string>
#include <vector>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Lexer.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// Checks the operands of terminal statements and puts converted expressions back into the tree.
// The channel has a check of its own; CheckLocate adds its two positions, and CheckPrintItems
// walks the items in source order. For each item the modifier and the Using clause first settle
// whether an Integer or a Float is wanted, and the expression is checked after that. In an Input,
// a prompt stays pending across items until a variable takes it.
constexpr int32_t kHex = 78;
constexpr int32_t kBin = 79;
constexpr int32_t kSci = 80;

// Plain leaves an item with its expression's own type; for Print, the other two force a conversion
// to that type.
enum class ItemKind { Plain, Integer, Float };

}  // namespace

void CSemantic::CheckTerminal(CIoStatement* statement) {
  if (statement->Channel() == nullptr) {
    // A missing channel is only a warning, and the statement is accepted without one.
    Warn(statement, opt::OptionalParameterWarning, 2371,
         "Default terminal used in '" + PrintedStatement(statement) + "'");
    return;
  }
  CChecked channel = ConvertTo(statement, type::Integer, true, statement->Channel(), nullptr, nullptr);
  if (channel.IsNew()) statement->SetChannel(channel.TakeNew());
}

void CSemantic::CheckLocate(CIoStatement* statement) {
  // The channel comes first, so its messages appear even when the position count is wrong.
  CheckTerminal(statement);
  auto* locate = static_cast<CLocate*>(statement);
  if (locate->ArgumentCount() != 2) {
    Error(statement, 2315, "Incorrect number of parameters in '" + PrintedStatement(statement) + "'");
    return;
  }
  for (int32_t i = 0; i < 2; ++i) {
    CChecked position = ConvertTo(statement, type::Integer, true, locate->Argument(i), nullptr, nullptr);
    if (position.IsNew()) locate->SetArgument(i, position.TakeNew());
  }
}

// Most failures give up only the current item, so one statement can draw reports for several
// items.
void CSemantic::CheckPrintItems(CPrint* statement) {
  const int32_t k = statement->Kind();
  const bool print = k == kind::Print;
  const bool input = k == kind::Input;
  std::string prompt;  // a prompt still waiting for its variable
  bool promptPending = false;
  // An item as the messages quote it: modifier, expression and Using clause.
  const auto printedItem = [&](const CPrintItem& item) {
    std::string text;
    if (item.Format() != 0) text = CLexer::TokenText(item.Format(), {}) + " ";
    text += Printed(item.Expression(), statement);
    if (item.UsingCount() > 0) {
      text += " Using(";
      for (int32_t i = 0; i < item.UsingCount(); ++i) text += (i > 0 ? ", " : "") + Printed(item.Using(i), statement);
      text += ")";
    }
    return text;
  };

  for (CPrintItem& item : statement->Items()) {
    // Taken before any field or expression is replaced, so that messages quote the item as it was
    // written.
    const std::string itemText = printedItem(item);
    ItemKind itemKind = ItemKind::Plain;
    if (item.Format() != 0) {
      if (!print) {
        Error(statement, 2374,
              "Modifier '" + CLexer::TokenText(item.Format(), {}) + "' is only valid for output");
      } else if (item.Format() == kHex || item.Format() == kBin) {
        itemKind = ItemKind::Integer;
      } else if (item.Format() == kSci) {
        itemKind = ItemKind::Float;
      }
    }

    // The Using clause: numbers are Integers; its shape must suit the item.
    const int32_t usings = item.UsingCount();
    std::vector<int32_t> usingTypes;
    for (int32_t i = 0; i < usings; ++i) {
      CExpression* written = item.Using(i);
      CChecked checked = CheckExpression(statement, written, true, nullptr, nullptr);
      // Only a Float field is converted. A String field keeps its type, since the shape test below
      // depends on seeing it.
      if (checked && checked->TypeCode() == type::Float) {
        checked = ConvertChecked(statement, type::Integer, true, std::move(checked), nullptr, written, nullptr, nullptr);
      }
      // A failed field leaves usingTypes short, for example 1 type for 2 fields, and the shape
      // test below is then skipped.
      if (!checked) continue;
      if (checked.IsNew()) item.SetUsing(i, checked.TakeNew());
      usingTypes.push_back(TypeOf(item.Using(i)));
    }
    if (usings > 0 && static_cast<int32_t>(usingTypes.size()) == usings) {
      const bool firstText = usingTypes[0] == type::String;
      bool bad = usings > 2;
      if (usings == 2) {
        const CExpression* second = item.Using(1);
        // With two fields, a String in second place or a negative constant has its own report and
        // does not set bad, so 2344 is not added for it.
        if (firstText) {
          bad = true;
        } else if (usingTypes[1] == type::String) {
          ReportExpected(statement, 2307, second, nullptr);
        } else if (IsConstant(second) && LiteralNumber(second) < 0) {
          ReportRange(statement, 2322, second, nullptr);
        }
        if (itemKind == ItemKind::Integer) bad = true;
        // Two fields make the item a Float whatever its modifier said, so a Print item is
        // converted to Float below.
        itemKind = ItemKind::Float;
      } else if (usings == 1) {
        // A single numeric field does not suit an item already set to Float by its modifier. A
        // single String field needs the CFormatStrings option and is refused for Input.
        if (!firstText && itemKind == ItemKind::Float) bad = true;
        if (firstText && (Engine().Option(opt::CFormatStrings) == 0 || input)) bad = true;
      }
      if (bad) Error(statement, 2344, "Using clause bad in '" + itemText + "'");
    }

    CExpression* written = item.Expression();
    if (written == nullptr) continue;
    // A string constant in an Input is a prompt, not a value. In Input "a", "b", x the second
    // prompt is reported because the first still waits; x then settles the pending one.
    if (input && IsStringConstant(written)) {
      if (promptPending) ReportExpected(statement, 2309, written, nullptr);
      if (usings > 0) Error(statement, 2375, "Using field invalid in '" + itemText + "'");
      prompt = Printed(written, statement);
      promptPending = true;
      continue;
    }
    CSymbol* declaration = nullptr;
    CChecked checked;
    if (print && itemKind != ItemKind::Plain) {
      checked = ConvertTo(statement, itemKind == ItemKind::Integer ? type::Integer : type::Float, true, written,
                          nullptr, nullptr);
    } else {
      checked = CheckExpression(statement, written, !input, nullptr, &declaration);
    }
    if (!checked) continue;
    if (!CheckScalarOperand(statement, written, checked.Get(), nullptr)) continue;
    // A number printed as it stands must have a value of its type, as one assigned must.
    if (!input && IsConstant(checked.Get()) && IsNumericType(checked->TypeCode())) {
      const double v = LiteralNumber(checked.Get());
      const bool isFloat = checked->TypeCode() == type::Float;
      // An Integer constant of 2147483648, one past the largest 32-bit value, is reported with
      // 2322; a Float beyond its range gets 2323.
      if (isFloat ? !InFloatRange(v) : !InInt32(v)) {
        ReportRange(statement, isFloat ? 2323 : 2322, written, nullptr);
        continue;
      }
    }
    // The item as written stays alive for the messages below, which quote it.
    std::unique_ptr<CExpression> replaced;
    if (checked.IsNew()) replaced = item.ReplaceExpression(checked.TakeNew());
    CExpression* value = item.Expression();
    if (print && value->TypeCode() == type::String) value->SetFlags(exprmark::ByReference);
    if (!input) continue;

    // The prompt stays pending on this path, so a prompt followed only by a non-variable gets 2309
    // here and 2379 after the loop.
    if (!HasMark(value, exprmark::Variable)) {
      ReportExpected(statement, 2309, written, nullptr);
      continue;
    }
    promptPending = false;
    value->SetFlags(exprmark::ByReference);
    // Without this mark, a local that gets its value only from an Input would be reported as used
    // without having been initialised.
    if (declaration != nullptr && IsDataDeclaration(declaration->Kind())) declaration->AddFlags(nodemark::Written);
    if (TypeOf(value) == type::Time) {
      Error(statement, 2381,
            "Input variable '" + Printed(value, statement) + "' is not of type Integer or Float");
      continue;
    }
    // Decimals mean nothing to a variable that is not a Float. A constant 0 is dropped with a
    // warning, so Using(8, 0) becomes Using(8); anything else is an error.
    if (itemKind == ItemKind::Float && item.UsingCount() == 2 && value->TypeCode() != type::Float) {
      const CExpression* decimals = item.Using(1);
      if (!IsConstant(decimals) || LiteralNumber(decimals) != 0) {
        Error(statement, 2344, "Bad parameter '" + Printed(decimals, statement) + "' in '" + itemText + "'");
      } else {
        Warn(statement, opt::LegacyFeatureWarning, 2371, "Redundant number of decimals ignored in '" + itemText + "'");
        item.RemoveUsing(1);
      }
    }
  }
  if (!input) return;
  if (promptPending) {
    Error(statement, 2379, "Input statement has prompt '" + prompt + "' but no matching variable");
  } else if (statement->Items().Empty()) {
    Error(statement, 2379, "Input statement without parameters");
  }
}

}  // namespace vm::compiler
