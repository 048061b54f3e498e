// Operator result types, literals made from values, and the type of a folded result.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/ProgramTree.h"
#include "VornCompiler/Semantic.h"
#include "SemanticSupport.h"

namespace vm::compiler {

using namespace semantic_detail;

// Derives an operator's result type from its operands, makes literal leaves from computed values
// and chooses Integer or Float for a folded value. A value that does not fit its type yields no
// leaf but a range diagnostic, whose text is put together here from its code and the expressions
// it quotes. FoldedType and CreateNumericLiteral apply the same InInt32 test, so a value given the
// type Integer by the first is not refused by the second.
void CRangeDiagnostic::Print(std::ostream& out) const {
  switch (Code()) {
    case 2322:
    case 2323:
      out << (Code() == 2322 ? "Integer" : "Float");
      if (!subExpression_.empty()) out << " '" << subExpression_ << "'";
      out << " out of range";
      break;
    case 2324: out << "Character out of range"; break;
    case 2325: out << "Division by zero"; break;
    case 2365: out << "Result indeterminate"; break;
    default: break;
  }
  if (!expression_.empty()) out << " in '" << expression_ << "'";
}

namespace {

std::string LiteralDecimal(int64_t value) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so the buffer is large enough.
  char text[24];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, error == std::errc() ? end : text);
}

// "%.16g" without regard to the locale.
std::string LiteralSignificant16(double value) {
  char text[40];
  // Trailing zeros are dropped and the last digits rounded: 0.1 gives "0.1", and the double sum
  // 0.1 + 0.2 gives "0.3".
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16);
  return std::string(text, error == std::errc() ? end : text);
}

constexpr double kFoldTolerance = 1.1754943508222875e-38;  // 2^-126

}  // namespace

int32_t CSemantic::OperatorResultType(CNode* statement, int32_t operatorToken, const CExpression* left,
                                      const CExpression* right) {
  const int32_t a = TypeOf(left);
  const int32_t b = TypeOf(right);
  // Float if either side is Float, otherwise Integer, so two Characters that are not joined as
  // text add up to an Integer.
  const auto arithmetic = [&] { return a == type::Float || b == type::Float ? type::Float : type::Integer; };
  switch (operatorToken) {
    case op::Or: case op::Xor: case op::And: case op::IntegerDivide: case op::Complement:
      return type::Integer;
    case op::Equal: case op::NotEqual: case op::Less: case op::LessEqual: case op::Greater: case op::GreaterEqual:
    case op::Not: case op::Bool:
      return type::Boolean;
    case op::Add: {
      // With no compiler attached the option counts as off.
      const bool promote = compiler_ != nullptr && compiler_->Option(opt::PromoteCharsToString) != 0;
      if ((a == type::String && b == type::String) || (a == type::String && b == type::Character) ||
          (a == type::Character && b == type::String) || (a == type::Character && b == type::Character && promote)) {
        return type::String;
      }
      return arithmetic();
    }
    case op::Multiply: case op::Modulo: case op::Power: case op::Subtract:
      return arithmetic();
    case op::Divide:
      // Float even for two Integers; IntegerDivide above is Integer even for Floats.
      return type::Float;
    case op::Negate:
      return a;
    case op::CallOp: case op::IndexOp: case op::CallOrIndex: case op::BracketList: case op::IndexList:
    case op::DottedList:
      return type::Void;
    default: {
      std::ostringstream name;
      OperatorName(name, operatorToken);
      Report(std::make_unique<CGeneral>(
                 kDiagInternal, "Unrecognised operator '" + name.str() + "' in CSemantic::OperatorResultType()"),
             statement);
      return type::Void;
    }
  }
}

// Returns null after reporting when the value does not fit the type, so callers must test the
// result.
std::unique_ptr<CExpression> CSemantic::CreateNumericLiteral(CNode* statement, const CExpression* expression,
                                                             double value, int32_t typeCode) {
  const auto rangeError = [&](int32_t code) {
    Report(std::make_unique<CRangeDiagnostic>(code, code == 2324 ? std::string() : Printed(expression, statement),
                                              std::string()),
           statement);
    return nullptr;
  };
  switch (typeCode) {
    case type::Integer:
    case type::Time:
    case type::Boolean: {
      const double whole = std::trunc(value);
      // Tested before the cast to int64_t, which is undefined for NaN and for values too large.
      // Truncation goes toward zero: 2.9 becomes 2 and -2.9 becomes -2.
      if (std::isnan(whole) || !InInt32(whole)) return rangeError(2322);
      auto leaf = std::make_unique<CLeaf>(LiteralDecimal(static_cast<int64_t>(whole)), tok::IntegerLiteral, typeCode);
      if (typeCode == type::Time) leaf->SetFlags(exprmark::TimeAsInteger);
      return leaf;
    }
    case type::Float:
      // NaN needs its own test because both comparisons are false for it; infinities are caught by
      // the comparisons.
      if (std::isnan(value) || value < -kFloatMaximum || value > kFloatMaximum) return rangeError(2323);
      return std::make_unique<CLeaf>(LiteralSignificant16(value), tok::FloatLiteral, type::Float);
    case type::Character: {
      const double whole = std::trunc(value);
      // The range applies after truncation, so 255.9 is accepted as 255 and -0.5 as 0.
      if (std::isnan(whole) || whole < 0 || whole > 255) return rangeError(2324);
      return std::make_unique<CLeaf>(LiteralDecimal(static_cast<int64_t>(whole)), tok::CharacterLiteral, type::Character);
    }
    default:
      Report(std::make_unique<CGeneral>(kDiagInternal, "Bad type in CSemantic::CreateNumericLiteral()"), statement);
      return nullptr;
  }
}

// With a single operand, the missing side counts as Integer and the operand alone decides.
int32_t CSemantic::FoldedType(double value, int32_t left) { return FoldedType(value, left, type::Integer); }

int32_t CSemantic::FoldedType(double value, int32_t left, int32_t right) {
  // The tolerance is far below the spacing of doubles near 1, so in practice only exact whole
  // numbers pass, along with tiny values next to zero.
  const bool integral = InInt32(value) && std::fabs(value - std::trunc(value)) < kFoldTolerance;
  // For two Integer operands, 6 / 3 folds to Integer 2, while 7 / 2 = 3.5 and 2147483647 + 1
  // become Float.
  return left == type::Integer && right == type::Integer && integral ? type::Integer : type::Float;
}

}  // namespace vm::compiler
