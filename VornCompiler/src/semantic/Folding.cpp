// Operators applied to their checked operands: the operand types each takes, constants computed
// at compile time in double precision, identities removed by "Optimisation level", and the type
// of what remains.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "SemanticSupport.h"
#include "VornCompiler/Compiler.h"

namespace vm::compiler {

using namespace semantic_detail;

namespace {

// The operators for which FoldOperation accepts two String operands: Add joins them and a
// comparison orders them.
bool TakesStrings(int32_t token) { return token == op::Add || IsComparison(token); }
// FoldOperation ignores b for these four, so b may be null only here.
bool IsUnaryOperator(int32_t token) {
  return token == op::Negate || token == op::Not || token == op::Complement || token == op::Bool;
}
// Constant operands of these operators must lie in the float range. The bitwise operators and
// IntegerDivide test against int32 in their own cases instead.
bool HasRangeCheck(int32_t token) {
  return token == op::Add || token == op::Subtract || token == op::Multiply || token == op::Divide ||
         token == op::Modulo || token == op::Power || IsComparison(token);
}
// A comparison, Not or Bool: an operand Not and Bool can stand in for or invert.
bool IsTruthTest(int32_t token) { return IsComparison(token) || token == op::Not || token == op::Bool; }

// The entries form pairs, so applying Inverse twice gives the token back. Not maps to Bool because
// the negation of Not x is the truth value of x. Tokens that are not truth tests come back
// unchanged, so callers test with IsTruthTest first.
int32_t Inverse(int32_t token) {
  switch (token) {
    case op::Equal: return op::NotEqual;
    case op::NotEqual: return op::Equal;
    case op::Less: return op::GreaterEqual;
    case op::GreaterEqual: return op::Less;
    case op::LessEqual: return op::Greater;
    case op::Greater: return op::LessEqual;
    case op::Not: return op::Bool;
    case op::Bool: return op::Not;
    default: return token;
  }
}

// The text a String or Character constant adds to a joined string.
std::string TextOf(const CLeaf& constant) {
  if (constant.TokenId() == tok::StringLiteral) return constant.Text();
  // A Character constant holds its code as a number: 65 becomes the one-byte text "A".
  return std::string(1, static_cast<char>(static_cast<int32_t>(constant.Value())));
}

// The default branch stands for GreaterEqual, so only comparison tokens may be passed; any other
// token would be evaluated as >=.
bool Compare(int32_t token, double a, double b) {
  switch (token) {
    case op::Equal: return a == b;
    case op::NotEqual: return a != b;
    case op::Less: return a < b;
    case op::LessEqual: return a <= b;
    case op::Greater: return a > b;
    default: return a >= b;
  }
}

bool CompareTexts(int32_t token, const std::string& a, const std::string& b) {
  // The order is by bytes, so case matters ("B" comes before "a"), and a text comes before any
  // longer text that starts with it ("ab" before "abc").
  const int order = a.compare(b);
  switch (token) {
    case op::Equal: return order == 0;
    case op::NotEqual: return order != 0;
    case op::Less: return order < 0;
    case op::LessEqual: return order <= 0;
    case op::Greater: return order > 0;
    default: return order >= 0;
  }
}

}  // namespace

// Joins a chain of Add operations over string literals in one pass instead of one intermediate
// text per operator. False means the chain does not qualify and nothing was changed or reported.
// True means it was dealt with: joined holds the new literal, or is empty if the length error was
// reported.
bool CSemantic::JoinStringLiterals(CNode* statement, COperation* node, CChecked& joined) {
  const auto literal = [](const CExpression* e) {
    const CLeaf* leaf = e != nullptr && e->IsLeaf() ? static_cast<const CLeaf*>(e) : nullptr;
    // A literal that is over the limit by itself does not qualify, so the whole chain is then left
    // alone.
    return leaf != nullptr && leaf->TokenId() == tok::StringLiteral &&
                   leaf->Text().size() <= static_cast<size_t>(kStringLiteralLimit)
               ? leaf
               : nullptr;
  };
  // The right operands from the outermost join in, then the leftmost operand.
  std::vector<const CLeaf*> parts;
  // Joins nest to the left: for "a" + "b" + "c" the loop collects "c", then "b", and stops with e
  // at "a". A single right operand that is not a literal ends the attempt.
  const CExpression* e = node;
  for (; !e->IsLeaf() && OperatorOf(e) == op::Add && static_cast<const COperation*>(e)->OperandCount() == 2;
       e = static_cast<const COperation*>(e)->Operand(0)) {
    const CLeaf* right = literal(static_cast<const COperation*>(e)->Operand(1));
    if (right == nullptr) return false;
    parts.push_back(right);
  }
  const CLeaf* first = literal(e);
  // Two right operands mean at least three literals. A plain "a" + "b" is left to FoldOperation,
  // which joins it as two constants.
  if (first == nullptr || parts.size() < 2) return false;
  parts.push_back(first);
  size_t length = 0;
  // The total is known before any text is built, so an overlong chain is refused without building
  // it.
  for (const CLeaf* part : parts) length += part->Text().size();
  if (length > static_cast<size_t>(kStringLiteralLimit)) {
    // Joined one at a time, the first text past the limit is reported and the joins around it fail.
    Error(statement, 2338, "String literal contains more than " + std::to_string(kStringLiteralLimit) + " characters");
    joined = {};
    return true;
  }
  std::string text;
  text.reserve(length);
  // The parts were gathered from right to left, and the reverse walk restores the written order.
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) text += (*part)->Text();
  joined = CChecked(std::make_unique<CLeaf>(std::move(text), tok::StringLiteral, type::String));
  return true;
}

// Returns one of three things: a new expression to stand in place of node, node itself with its
// result type set when the work remains for run time, or an empty result. The order matters:
// operand types are settled first, then constants out of range are reported and disqualified, and
// only then does the switch fold or simplify.
CChecked CSemantic::FoldOperation(CNode* statement, COperation* node, int32_t token, CExpression* a,
                                  CExpression* b) {
  const bool unary = IsUnaryOperator(token);
  // Operators not handled here give an empty result without a message.
  if (!unary && !HasRangeCheck(token) && token != op::IntegerDivide && token != op::And && token != op::Or &&
      token != op::Xor && token != op::AndAlso && token != op::OrElse) {
    return {};
  }
  if (a == nullptr || (!unary && b == nullptr)) return {};
  const int32_t ta = TypeOf(a);
  // Void stands for the missing right operand of a unary operator.
  const int32_t tb = unary ? type::Void : TypeOf(b);
  const bool numeric = IsNumericType(a->TypeCode()) && (unary || IsNumericType(b->TypeCode()));
  const bool strings = !unary && TakesStrings(token) && ta == type::String && tb == type::String;
  const bool promote = Engine().Option(opt::PromoteCharsToString) != 0;
  // A String and a Character join only with the promotion option on, in either order, and only for
  // Add; a comparison of the two is not covered.
  const bool mixed = token == op::Add && promote &&
                     ((ta == type::String && tb == type::Character) || (ta == type::Character && tb == type::String));
  if (!numeric && !strings && !mixed) {
    // A Void operand produces an empty result but no message.
    if (ta != type::Void && (unary || tb != type::Void)) ReportIncompatible(statement, token, node);
    return {};
  }

  const int32_t level = Engine().Option(opt::OptimisationLevel);
  bool ca = IsConstant(a);
  bool cb = !unary && IsConstant(b);
  // Texts have no number (reading one as a number is as long as the text).
  const double va = ca && numeric ? LiteralNumber(a) : 0.0;
  const double vb = cb && numeric ? LiteralNumber(b) : 0.0;
  if (numeric && HasRangeCheck(token)) {
    if (ca && !InFloatRange(va)) {
      ReportRange(statement, 2323, a, node);
      // The operand now counts as not constant, so nothing below folds or simplifies with the bad
      // value. This relies on each use of va and vb being guarded by ca and cb.
      ca = false;
    }
    if (cb && !InFloatRange(vb)) {
      ReportRange(statement, 2323, b, node);
      cb = false;
    }
  }
  if (numeric && (token == op::Add || token == op::Subtract || token == op::Multiply || token == op::Divide)) {
    // Only an Integer operand that is not constant, paired with a Float, is reported. The two
    // branches need opposite types, so at most one message appears.
    if (!ca && ta == type::Integer && tb == type::Float) {
      ReportPrecision(statement, a, type::Float, false);
    } else if (!cb && tb == type::Integer && ta == type::Float) {
      ReportPrecision(statement, b, type::Float, false);
    }
  }

  // Makes a literal of a fixed type; when none can be made the result is empty.
  const auto literal = [&](double value, int32_t typeCode) {
    std::unique_ptr<CExpression> made = CreateNumericLiteral(statement, node, value, typeCode);
    return made != nullptr ? CChecked(std::move(made)) : CChecked();
  };
  // Here the type depends on the computed value as well as on the operand types.
  const auto folded = [&](double value) { return literal(value, FoldedType(value, ta, tb)); };
  // The surviving operand is cloned because the original still belongs to the tree under node.
  const auto operand = [](const CExpression* e) { return CChecked(e->Clone()); };
  // Keeps the operation itself, so no constant or simpler form replaces it.
  const auto typed = [&](int32_t typeCode) {
    node->SetTypeCode(typeCode);
    return CChecked(node);
  };
  const auto byTable = [&] { return typed(OperatorResultType(statement, token, a, b)); };
  // After the report the operation stays, with a type, so the expression around it can still be
  // checked.
  const auto divisionByZero = [&](int32_t typeCode) {
    ReportRange(statement, 2325, nullptr, node);
    return typed(typeCode);
  };
  const auto negation = [&](int32_t inverse, const CExpression* e) {
    auto made = std::make_unique<COperation>(inverse, e->Clone());
    made->SetTypeCode(type::Boolean);
    return CChecked(std::move(made));
  };

  switch (token) {
    case op::Add:
      // Texts must leave the switch here. Their va and vb are 0, so the identities below would
      // take a constant text for the number 0 and drop it. Two Characters have real numbers, but
      // with promotion on they join as text too.
      if (strings || mixed || (ta == type::Character && tb == type::Character && promote)) {
        if (ca && cb) {
          return CChecked(std::make_unique<CLeaf>(TextOf(*AsConstant(a)) + TextOf(*AsConstant(b)), tok::StringLiteral,
                                                  type::String));
        }
        return typed(type::String);
      }
      // Two constants are folded at every optimisation level, while dropping a neutral operand
      // waits for level 2.
      if (ca && cb) return folded(va + vb);
      if (ca && va == 0 && level >= 2) return operand(b);
      if (cb && vb == 0 && level >= 2) return operand(a);
      return byTable();
    case op::Subtract:
      if (ca && cb) return folded(va - vb);
      // This rewrite does not depend on the level: 0 - x becomes Negate x. The new node takes the
      // type of x and, of its flags, only TimeAsInteger.
      if (ca && va == 0) {
        auto made = std::make_unique<COperation>(op::Negate, b->Clone());
        made->SetTypeCode(b->TypeCode());
        made->SetFlags(b->Flags() & exprmark::TimeAsInteger);
        return CChecked(std::move(made));
      }
      if (cb && vb == 0 && level >= 2) return operand(a);
      return byTable();
    case op::Multiply:
      if (ca && cb) return folded(va * vb);
      if (ca && va == 1 && level >= 2) return operand(b);
      if (cb && vb == 1 && level >= 2) return operand(a);
      return byTable();
    case op::Divide:
      // The zero test comes before folding, so 5 / 0 is reported and never computed. A folded
      // quotient is Float even when it is whole: 6 / 3 gives 2 as Float.
      if (cb && vb == 0) return divisionByZero(type::Float);
      if (ca && cb) return literal(va / vb, type::Float);
      if (cb && vb == 1 && level >= 2) return operand(a);
      return typed(type::Float);
    case op::IntegerDivide: {
      // Both operands are rounded before the division and the quotient is cut toward zero: 7.6 and
      // 2 give 8 / 2 = 4, while -7 and 2 give -3.5 and so -3. The values are meaningful only where
      // ca or cb holds.
      const double ra = RoundHalfAway(va);
      const double rb = RoundHalfAway(vb);
      if (ca && cb) {
        // The rounded divisor is tested, so a divisor of 0.4 counts as zero as well.
        if (rb == 0) return divisionByZero(type::Integer);
        return literal(std::trunc(ra / rb), type::Integer);
      }
      // From here on at most one operand is constant, and that one must fit int32 after rounding.
      if (ca && !InInt32(ra)) {
        ReportRange(statement, 2322, a, node);
        return typed(type::Integer);
      }
      if (cb) {
        if (rb == 0) return divisionByZero(type::Integer);
        if (!InInt32(rb)) {
          ReportRange(statement, 2322, b, node);
          return typed(type::Integer);
        }
        if (rb == 1 && level >= 2) return operand(a);
      }
      return byTable();
    }
    case op::Modulo:
      // Testing the divisor first keeps fmod from a zero divisor, which would give NaN. The folded
      // remainder takes the sign of the left operand: -7 and 3 give -1.
      if (cb && vb == 0) return divisionByZero(OperatorResultType(statement, token, a, b));
      if (ca && cb) return folded(std::fmod(va, vb));
      if (ca && va == 0 && level >= 2) return operand(a);
      return byTable();
    case op::Power:
      // Constant pairs go first, so 0 to the power 0 is left to std::pow, which gives 1. When only
      // the exponent is a constant 0, the result is an Integer 1 whatever the type of the base.
      if (ca && cb) return folded(std::pow(va, vb));
      if (ca && va == 1 && level >= 2) return operand(a);
      if (cb && vb == 0 && level >= 2) return literal(1.0, type::Integer);
      if (cb && vb == 1 && level >= 2) return operand(a);
      return byTable();
    case op::And:
    case op::Or:
    case op::Xor: {
      // Remembered rather than returned at once, so that both operands get their message when both
      // are out of range.
      bool outside = false;
      if (ca && !InInt32(va)) {
        ReportRange(statement, 2322, a, node);
        outside = true;
      }
      if (cb && !InInt32(vb)) {
        ReportRange(statement, 2322, b, node);
        outside = true;
      }
      if (outside) return typed(type::Integer);
      if (ca && cb) {
        // Fractions are cut off, so 6.9 And 3 is 6 & 3 = 2. The range tests must come before these
        // casts, because converting a double that does not fit int32 is undefined.
        const auto x = static_cast<int32_t>(std::trunc(va));
        const auto y = static_cast<int32_t>(std::trunc(vb));
        const int32_t result = token == op::And ? (x & y) : token == op::Or ? (x | y) : (x ^ y);
        return literal(result, type::Integer);
      }
      if (!ca && ta == type::Float) ReportPrecision(statement, a, type::Integer, false);
      if (!cb && tb == type::Float) ReportPrecision(statement, b, type::Integer, false);
      return typed(type::Integer);
    }
    case op::AndAlso:
      // Folded results of AndAlso and OrElse are Integer 1 or 0, while an operation kept for run
      // time is Boolean. A constant 0 on the left settles AndAlso whatever b is.
      if (ca && cb) return literal(va != 0 && vb != 0 ? 1.0 : 0.0, type::Integer);
      if (ca && va == 0) return literal(0.0, type::Integer);
      return typed(type::Boolean);
    case op::OrElse:
      if (ca) return va != 0 ? literal(1.0, type::Integer) : typed(type::Boolean);
      if (cb && vb != 0) return literal(1.0, type::Integer);
      return typed(type::Boolean);
    case op::Negate:
      // The type is chosen from the negated value, since negation can leave the int32 range:
      // -2147483648 becomes 2147483648.
      if (ca) return literal(-va, FoldedType(-va, ta));
      return typed(a->TypeCode());
    case op::Not:
      if (ca) return literal(va == 0 ? 1.0 : 0.0, type::Boolean);
      // The inner operation is copied with its operator inverted and the outer Not disappears: Not
      // (x < 3) becomes x >= 3, and Not (Not x) becomes Bool x.
      if (!a->IsLeaf() && level >= 2 && IsTruthTest(OperatorOf(a))) {
        std::unique_ptr<CExpression> inverted = a->Clone();
        static_cast<COperation&>(*inverted).SetOperatorId(Inverse(OperatorOf(a)));
        inverted->SetTypeCode(type::Boolean);
        return CChecked(std::move(inverted));
      }
      return typed(type::Boolean);
    case op::Complement:
      if (ca) {
        // Unlike And, Or and Xor, a constant out of range gives an empty result here. In range the
        // fraction is cut first: 5.9 becomes 5, and its complement is -6.
        if (!InInt32(va)) {
          ReportRange(statement, 2322, a, node);
          return {};
        }
        return literal(~static_cast<int32_t>(std::trunc(va)), type::Integer);
      }
      if (ta == type::Float) ReportPrecision(statement, a, type::Integer, false);
      return typed(type::Integer);
    case op::Bool:
      if (ca) return literal(va != 0 ? 1.0 : 0.0, type::Boolean);
      // The operand is already a truth value, so Bool around it adds nothing.
      if (!a->IsLeaf() && level >= 2 && IsTruthTest(OperatorOf(a))) return operand(a);
      return typed(type::Boolean);
    default:
      break;
  }

  // The comparisons.
  if (token == op::Equal && numeric && (ta == type::Float || tb == type::Float)) {
    Warn(statement, opt::FloatEqualityWarning, 2384,
         "The floating-point equality '" + Printed(node, statement) + "' may be unreliable");
  }
  // Texts return before the numeric code, where va and vb are both 0 and any two constant texts
  // would compare as equal.
  if (strings) {
    if (ca && cb) {
      return literal(CompareTexts(token, AsConstant(a)->Text(), AsConstant(b)->Text()) ? 1.0 : 0.0, type::Boolean);
    }
    return typed(type::Boolean);
  }
  if (ca && cb) return literal(Compare(token, va, vb) ? 1.0 : 0.0, type::Boolean);
  // Exactly one side is constant; the interesting case is a Boolean on the other side, which holds
  // only 0 or 1.
  if ((token == op::Equal || token == op::NotEqual) && (ca != cb)) {
    const double c = ca ? va : vb;
    const CExpression* flag = ca ? b : a;
    if (flag->TypeCode() == type::Boolean) {
      const bool equal = token == op::Equal;
      if (c == 0 || c == 1) {
        if (level < 2) return typed(type::Boolean);
        // flag = 1 and flag <> 0 are the flag itself; flag = 0 and flag <> 1 its negation.
        if ((c == 1) == equal) return operand(flag);
        return negation(op::Not, flag);
      }
      // The constant is neither 0 nor 1, so flag = 2 is reported as false and flag <> 2 as true.
      // Only the message is produced: the comparison is not replaced by a constant and leaves as a
      // Boolean operation below.
      const int32_t global = Engine().Option(opt::GlobalWarningLevel);
      if (global >= 1) {
        Report(std::make_unique<CGeneral>(2411,
                                          "Expression '" + Printed(node, statement) + "' always evaluates to " +
                                              (equal ? "false" : "true"),
                                          global >= 2),
               statement);
      }
    }
  }
  return typed(type::Boolean);
}

}  // namespace vm::compiler
