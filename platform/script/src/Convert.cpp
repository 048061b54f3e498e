#include "Convert.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "Dates.h"
#include "Errors.h"
#include "Lexer.h"

namespace vm::script::detail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Integer, Long or Double: the rank of a number in arithmetic. Boolean and Empty count as Integer.
int RankOf(const Value& v) {
  // The default takes in Date and String as well as Double, so an operand of those types pushes
  // arithmetic to floating point.
  switch (v.type()) {
    case VType::Empty:
    case VType::Boolean:
    case VType::Integer: return 1;
    case VType::Long: return 2;
    default: return 3;
  }
}

// Picks the narrowest type that holds v without going below the operands' rank, so results widen
// instead of overflowing. At rank 1, 32767 + 1 gives the Long 32768; at rank 2, 2147483647 + 1
// gives a Double; and a Long 5 stays a Long although it would fit an Integer.
Value FitInteger(long long v, int rank) {
  if (rank <= 1 && v >= -32768 && v <= 32767) return Value::Int(static_cast<std::int16_t>(v));
  if (rank <= 2 && v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
    return Value::Long(static_cast<std::int32_t>(v));
  return Value::Double(static_cast<double>(v));
}

// True counts as -1, the value with all bits set, which lets the bitwise operators in Logical
// treat it like a number. Types outside the integer ranks go through ToLong and are rounded.
long long IntegerOf(const Value& v) {
  switch (v.type()) {
    case VType::Empty: return 0;
    case VType::Boolean: return v.boolean() ? -1 : 0;
    case VType::Integer: return v.integer();
    case VType::Long: return v.longValue();
    default: return ToLong(v);
  }
}

// Resolves objects to their default values; other values stay.
Value Plain(const Value& v) {
  if (v.isObject()) return DefaultValue(v);
  if (v.isArray()) Throw(kErrTypeMismatch);
  return v;
}

// A string operand of arithmetic becomes a Double.
Value Numeric(const Value& v) {
  if (v.isString()) return Value::Double(ToDouble(v));
  return v;
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. nearbyint follows the thread's
// current rounding mode, so that mode is switched to nearest for the call and put back afterwards.
double RoundHalfEven(double d) {
  const int saved = std::fegetround();
  if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(d);
  if (saved != FE_TONEAREST) std::fesetround(saved);
  return r;
}

Value Arith(BinOp op, const Value& a0, const Value& b0) {
  const Value a = Numeric(a0);
  const Value b = Numeric(b0);
  const int rank = std::max(RankOf(a), RankOf(b));
  if (rank <= 2) {
    const long long x = IntegerOf(a);
    const long long y = IntegerOf(b);
    switch (op) {
      case BinOp::Add: return FitInteger(x + y, rank);
      case BinOp::Sub: return FitInteger(x - y, rank);
      default: {
        const long long p = x * y;  // both fit 32 bits, so the product fits 64
        return FitInteger(p, rank);
      }
    }
  }
  const double x = ToDouble(a);
  const double y = ToDouble(b);
  double r = 0;
  switch (op) {
    case BinOp::Add: r = x + y; break;
    case BinOp::Sub: r = x - y; break;
    default: r = x * y; break;
  }
  // Two finite operands can still give infinity, which the language reports as an overflow instead
  // of storing it.
  if (!std::isfinite(r)) Throw(kErrOverflow);
  return Value::Double(r);
}

Value IntegerDivide(BinOp op, const Value& a, const Value& b) {
  const int rank = std::max(RankOf(Numeric(a)), RankOf(Numeric(b))) <= 1 ? 1 : 2;
  const long long x = ToLong(a);
  const long long y = ToLong(b);
  // Tested after rounding, so a divisor of 0.4 counts as zero too.
  if (y == 0) Throw(kErrDivByZero);
  return FitInteger(op == BinOp::IntDiv ? x / y : x % y, rank);
}

// The three groups that choose a comparison rule. Booleans and Dates fall under Number; Null has
// to be filtered out before KindOf is called, as Compare does.
enum class Kind3 { Empty, Number, String };
Kind3 KindOf(const Value& v) {
  if (v.isEmpty()) return Kind3::Empty;
  if (v.isString()) return Kind3::String;
  return Kind3::Number;
}

int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }
// Compares byte by byte, so case matters and "B" sorts before "a". The result is reduced to -1, 0
// or 1.
int CompareStrings(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// -1, 0, 1, or nothing when either side is Null.
std::optional<int> Compare(const Value& l0, const Value& r0, bool lLit, bool rLit) {
  const Value l = Plain(l0);
  const Value r = Plain(r0);
  if (l.isNull() || r.isNull()) return std::nullopt;
  const Kind3 kl = KindOf(l);
  const Kind3 kr = KindOf(r);
  if (kl == Kind3::Empty && kr == Kind3::Empty) return 0;
  if (kl == Kind3::String && kr == Kind3::String) return CompareStrings(l.string(), r.string());
  // Empty adapts to the other side: it acts as a zero-length string against a string and as 0
  // against a number.
  if (kl == Kind3::Empty) return kr == Kind3::String ? CompareStrings("", r.string()) : Sign(0 - ToDouble(r));
  if (kr == Kind3::Empty) return kl == Kind3::String ? CompareStrings(l.string(), "") : Sign(ToDouble(l));
  if (kl == Kind3::Number && kr == Kind3::Number) return Sign(ToDouble(l) - ToDouble(r));
  // A number against a string: a literal decides the kind; two variables put numbers first.
  const bool leftIsNumber = kl == Kind3::Number;
  const Value& num = leftIsNumber ? l : r;
  const Value& str = leftIsNumber ? r : l;
  // The operands were sorted into number and string above, so the literal flags have to be swapped
  // along with them.
  const bool numLit = leftIsNumber ? lLit : rLit;
  const bool strLit = leftIsNumber ? rLit : lLit;
  int c;
  // Take 10 against "9". If the string is a literal, "10" and "9" are compared as text and the
  // number is less. If only the number is a literal, 10 and 9 are compared as numbers and it is
  // greater. If neither is, the number is less whatever the values, so variables holding 10 and
  // "10" are not equal.
  if (strLit) {
    c = CompareStrings(ToString(num), str.string());
  } else if (numLit) {
    c = Sign(ToDouble(num) - ToDouble(str));
  } else {
    c = -1;
  }
  // c was worked out as number against string; the sign flips when the string stood on the left.
  return leftIsNumber ? c : -c;
}

Value Logical(BinOp op, const Value& l0, const Value& r0) {
  const Value l = Plain(l0);
  const Value r = Plain(r0);
  // Null means unknown, so the result is Null unless the known side settles it alone: False And
  // Null is False, True Or Null is True, and both False Imp Null and Null Imp True are True. Xor
  // and Eqv depend on both sides and stay Null.
  if (l.isNull() || r.isNull()) {
    const Value& other = l.isNull() ? r : l;
    if (other.isNull()) return Value::Null();
    const bool otherFalse = ToDouble(other) == 0;
    // Only -1 has all bits set, so a number such as 5 does not settle an Or with Null.
    const bool otherTrue = ToDouble(other) == -1;
    switch (op) {
      case BinOp::And: return otherFalse ? (other.type() == VType::Boolean ? Value::Bool(false) : other) : Value::Null();
      case BinOp::Or: return otherTrue ? (other.type() == VType::Boolean ? Value::Bool(true) : other) : Value::Null();
      case BinOp::Imp:
        if (r.isNull() && l.type() != VType::Null && otherFalse) return Value::Bool(true);
        if (l.isNull() && otherTrue) return Value::Bool(true);
        return Value::Null();
      default: return Value::Null();
    }
  }
  // Two Booleans give a Boolean; any other mix falls to the bitwise branch below and gives a
  // number.
  if (l.type() == VType::Boolean && r.type() == VType::Boolean) {
    const bool a = l.boolean();
    const bool b = r.boolean();
    switch (op) {
      case BinOp::And: return Value::Bool(a && b);
      case BinOp::Or: return Value::Bool(a || b);
      case BinOp::Xor: return Value::Bool(a != b);
      case BinOp::Eqv: return Value::Bool(a == b);
      default: return Value::Bool(!a || b);
    }
  }
  // Bitwise work is done in 32 bits, and an operand beyond the Integer rank makes the result a
  // Long. Two Integers are sign-extended, so their result still fits 16 bits and stays an Integer:
  // 5 And 3 is 1, 5 Imp 3 is -5.
  const int rank = std::max(RankOf(Numeric(l)), RankOf(Numeric(r))) <= 1 ? 1 : 2;
  const std::int32_t a = static_cast<std::int32_t>(IntegerOf(Numeric(l)));
  const std::int32_t b = static_cast<std::int32_t>(IntegerOf(Numeric(r)));
  std::int32_t v;
  switch (op) {
    case BinOp::And: v = a & b; break;
    case BinOp::Or: v = a | b; break;
    case BinOp::Xor: v = a ^ b; break;
    case BinOp::Eqv: v = ~(a ^ b); break;
    default: v = ~a | b; break;
  }
  return FitInteger(v, rank);
}

}  // namespace

// Accepts the whole text or nothing, apart from blanks at either end. On false, out is left
// untouched, so callers must test the result before reading it.
bool ParseNumber(std::string_view text, double& out) {
  size_t i = 0;
  size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  while (n > i && IsBlank(text[n - 1])) --n;
  if (i >= n) return false;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= n) return false;
  // An & starts a hexadecimal (&H) or octal (&O or bare &) number; &10 is 8. A prefix without
  // digits is refused.
  if (text[i] == '&') {
    ++i;
    int base = 8;
    if (i < n && (text[i] == 'h' || text[i] == 'H')) {
      base = 16;
      ++i;
    } else if (i < n && (text[i] == 'o' || text[i] == 'O')) {
      ++i;
    }
    if (i >= n) return false;
    unsigned long long v = 0;
    for (; i < n; ++i) {
      const char c = text[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      if (d >= base) return false;
      v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      // Checked after each digit, so v stays within 32 bits and the 64-bit product cannot wrap,
      // however long the text is.
      if (v > 0xFFFFFFFFull) return false;
    }
    // Up to four hex digits are read as a signed 16-bit pattern and larger values as a signed
    // 32-bit one: &HFFFF is -1, &H10000 is 65536 and &HFFFFFFFF is -1.
    double d = v <= 0xFFFF ? static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)))
                           : static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    out = negative ? -d : d;
    return true;
  }
  const size_t start = i;
  size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // Digits on either side of the point are enough, so "5." and ".5" pass while a lone "." does
  // not.
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  // The scan above has fixed the syntax, which keeps out forms strtod would take by itself, such
  // as "inf" or "nan". The copy is needed because a string_view need not end in a zero byte.
  const std::string s(text.substr(start, n - start));
  const double d = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(d)) return false;
  out = negative ? -d : d;
  return true;
}

// Reads an object's value by invoking member 0 without arguments, as property or method. A result
// that is itself an object is refused, so the conversions that call themselves on the result go
// only one level deep.
Value DefaultValue(const Value& v) {
  if (!v.isObject()) return v;
  if (!v.object()) Throw(kErrObjectNotSet);
  Value result;
  ErrorInfo err;
  if (!v.object()->Invoke(0, kInvokePropertyGet | kInvokeMethod, {}, {}, result, err)) Throw(kErrNoMember);
  if (result.isObject()) Throw(kErrTypeMismatch);
  return result;
}

double ToDouble(const Value& v) {
  switch (v.type()) {
    case VType::Empty: return 0;
    // There is no return here: the code counts on Throw not coming back, or Null would run on into
    // the Boolean case.
    case VType::Null: Throw(kErrInvalidNull);
    case VType::Boolean: return v.boolean() ? -1 : 0;
    case VType::Integer: return v.integer();
    case VType::Long: return v.longValue();
    case VType::Double: return v.doubleValue();
    case VType::String: {
      double d;
      if (!ParseNumber(v.string(), d)) Throw(kErrTypeMismatch);
      return d;
    }
    case VType::Object: return ToDouble(DefaultValue(v));
    case VType::Date: return v.date();
    case VType::Array: break;
  }
  Throw(kErrTypeMismatch);
}

// An object is resolved first. A string is tried as date text and only then as a number, which is
// taken as a day value; numbers from either route must pass CheckedDate.
double ToDate(const Value& v0) {
  const Value v = v0.isObject() ? DefaultValue(v0) : v0;
  switch (v.type()) {
    case VType::Date: return v.date();
    case VType::Null: Throw(kErrInvalidNull);
    case VType::String: {
      double d;
      if (ParseDateText(v.string(), d)) return d;
      if (!ParseNumber(v.string(), d)) Throw(kErrTypeMismatch);
      return CheckedDate(d);
    }
    case VType::Array:
    case VType::Object: Throw(kErrTypeMismatch);
    default: return CheckedDate(ToDouble(v));
  }
}

// The upper bound is exclusive so that the time of day on the last date still fits. The negated
// test also turns away NaN, for which both comparisons are false.
double CheckedDate(double d) {
  // 1 January 100 to the last second of 31 December 9999.
  if (!(d >= -657434.0 && d < 2958466.0)) Throw(kErrOverflow);
  return d;
}

std::int32_t ToLong(const Value& v) {
  switch (v.type()) {
    case VType::Boolean: return v.boolean() ? -1 : 0;
    case VType::Integer: return v.integer();
    case VType::Long: return v.longValue();
    default: break;
  }
  // Rounding comes before the range check, so 2147483647.4 is accepted as 2147483647, while
  // 2147483647.5 rounds up to 2147483648 and overflows.
  const double r = RoundHalfEven(ToDouble(v));
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) Throw(kErrOverflow);
  return static_cast<std::int32_t>(r);
}

// Same order as in ToLong: 32767.5 rounds to 32768 and overflows, but -32768.5 goes to the even
// -32768 and passes.
std::int16_t ToInteger(const Value& v) {
  const double r = v.type() == VType::Long ? v.longValue() : RoundHalfEven(ToDouble(v));
  if (!(r >= -32768.0 && r <= 32767.0)) Throw(kErrOverflow);
  return static_cast<std::int16_t>(r);
}

bool ToBool(const Value& v) {
  switch (v.type()) {
    case VType::Empty: return false;
    case VType::Boolean: return v.boolean();
    case VType::String:
      if (NameEquals(v.string(), "true")) return true;
      if (NameEquals(v.string(), "false")) return false;
      return ToDouble(v) != 0;
    case VType::Object: return ToBool(DefaultValue(v));
    default: return ToDouble(v) != 0;
  }
}

std::string FormatDouble(double d) {
  // Negative zero also equals 0, and printing it would give "-0".
  if (d == 0) return "0";
  char buf[64];
  // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. From 1E+15
  // upward the exponent form is used.
  std::snprintf(buf, sizeof buf, "%.15G", d);
  return buf;
}

std::string ToString(const Value& v) {
  switch (v.type()) {
    case VType::Empty: return {};
    case VType::Null: Throw(kErrInvalidNull);
    case VType::Boolean: return v.boolean() ? "True" : "False";
    case VType::Integer: return std::to_string(v.integer());
    case VType::Long: return std::to_string(v.longValue());
    case VType::Double: return FormatDouble(v.doubleValue());
    case VType::String: return v.string();
    case VType::Object: return ToString(DefaultValue(v));
    case VType::Date: return FormatDate(v.date());
    case VType::Array: break;
  }
  Throw(kErrTypeMismatch);
}

bool IsNumeric(const Value& v) {
  switch (v.type()) {
    case VType::Empty:
    case VType::Boolean:
    case VType::Integer:
    case VType::Long:
    case VType::Double: return true;
    case VType::String: {
      double d;
      return ParseNumber(v.string(), d);
    }
    default: return false;
  }
}

std::string TypeNameOf(const Value& v) {
  switch (v.type()) {
    case VType::Empty: return "Empty";
    case VType::Null: return "Null";
    case VType::Boolean: return "Boolean";
    case VType::Integer: return "Integer";
    case VType::Long: return "Long";
    case VType::Double: return "Double";
    case VType::String: return "String";
    // Asks the object for its own type name and does not read its default value.
    case VType::Object: return v.object() ? v.object()->TypeName() : "Nothing";
    case VType::Array: return "Variant()";
    case VType::Date: return "Date";
  }
  return "Unknown";
}

// Negation and Not. Null comes back as Null for both.
Value Unary(UnOp op, const Value& v0) {
  const Value v = Plain(v0);
  if (v.isNull()) return v;
  if (op == UnOp::Neg) {
    switch (v.type()) {
      case VType::Empty: return Value::Int(0);
      case VType::Boolean: return Value::Int(v.boolean() ? 1 : 0);
      // Widened before negating so that the lowest value has room: -(-32768) becomes the Long
      // 32768, and the lowest Long becomes a Double.
      case VType::Integer: return FitInteger(-static_cast<long long>(v.integer()), 1);
      case VType::Long: return FitInteger(-static_cast<long long>(v.longValue()), 2);
      default: return Value::Double(-ToDouble(v));
    }
  }
  switch (v.type()) {
    case VType::Boolean: return Value::Bool(!v.boolean());
    // Empty counts as 0, and flipping all its bits gives -1. For the same reason Not 5 is -6.
    case VType::Empty: return Value::Int(-1);
    case VType::Integer: return Value::Int(static_cast<std::int16_t>(~v.integer()));
    default: return Value::Long(~ToLong(v));
  }
}

Value Binary(BinOp op, const Value& l, const Value& r, bool leftLiteral, bool rightLiteral) {
  switch (op) {
    case BinOp::Is: {
      if (!l.isObject() || !r.isObject()) Throw(kErrObjectRequired);
      // Compares what Identity returns, not the object pointers, so distinct pointers that report
      // one identity match. Two Nothing values are both null here and compare equal.
      const void* a = l.object() ? l.object()->Identity() : nullptr;
      const void* b = r.object() ? r.object()->Identity() : nullptr;
      return Value::Bool(a == b);
    }
    case BinOp::Concat: {
      const Value a = Plain(l);
      const Value b = Plain(r);
      // Only two Nulls give Null; a single one joins as a zero-length string.
      if (a.isNull() && b.isNull()) return Value::Null();
      const std::string left = a.isNull() ? std::string() : ToString(a);
      const std::string right = b.isNull() ? std::string() : ToString(b);
      // The length is checked before the joined string is allocated.
      CheckStringLength(left.size() + right.size());
      return Value::Str(left + right);
    }
    case BinOp::Eq:
    case BinOp::Ne:
    case BinOp::Lt:
    case BinOp::Gt:
    case BinOp::Le:
    case BinOp::Ge: {
      const auto c = Compare(l, r, leftLiteral, rightLiteral);
      // A comparison with Null is neither true nor false, and the result says so by being Null.
      if (!c) return Value::Null();
      switch (op) {
        case BinOp::Eq: return Value::Bool(*c == 0);
        case BinOp::Ne: return Value::Bool(*c != 0);
        case BinOp::Lt: return Value::Bool(*c < 0);
        case BinOp::Gt: return Value::Bool(*c > 0);
        case BinOp::Le: return Value::Bool(*c <= 0);
        default: return Value::Bool(*c >= 0);
      }
    }
    case BinOp::And:
    case BinOp::Or:
    case BinOp::Xor:
    case BinOp::Eqv:
    case BinOp::Imp: return Logical(op, l, r);
    default: break;
  }
  const Value a = Plain(l);
  const Value b = Plain(r);
  if (a.isNull() || b.isNull()) return Value::Null();
  // Dates must be caught before Arith, which would return a plain Double. Date minus Date is a
  // number of days; other sums and differences with a date stay dates and must lie in the valid
  // range.
  if ((a.isDate() || b.isDate()) && (op == BinOp::Add || op == BinOp::Sub)) {
    const double x = a.isDate() ? a.date() : ToDouble(Numeric(a));
    const double y = b.isDate() ? b.date() : ToDouble(Numeric(b));
    if (a.isDate() && b.isDate() && op == BinOp::Sub) return Value::Double(x - y);
    const double r = op == BinOp::Add ? x + y : x - y;
    if (!std::isfinite(r)) Throw(kErrOverflow);
    return Value::Date(CheckedDate(r));
  }
  switch (op) {
    case BinOp::Add:
      // Two strings are joined, so "1" + "2" is "12"; with just one string, Arith adds numbers.
      if (a.isString() && b.isString()) {
        CheckStringLength(a.string().size() + b.string().size());
        return Value::Str(a.string() + b.string());
      }
      if (a.isEmpty() && b.isEmpty()) return Value::Int(0);
      // Empty leaves the other operand as it is, so Empty + "abc" is "abc" and not a type
      // mismatch. A Boolean still turns into an Integer.
      if (a.isEmpty()) return b.type() == VType::Boolean ? Value::Int(b.boolean() ? -1 : 0) : b;
      if (b.isEmpty()) return a.type() == VType::Boolean ? Value::Int(a.boolean() ? -1 : 0) : a;
      return Arith(op, a, b);
    case BinOp::Sub:
    case BinOp::Mul: return Arith(op, a, b);
    case BinOp::Div: {
      const double x = ToDouble(a);
      const double y = ToDouble(b);
      // 0 / 0 reports an overflow, and other values over 0 a division by zero. The quotient is a
      // Double even when it is whole: 6 / 2 gives 3 as a Double.
      if (y == 0) Throw(x == 0 ? kErrOverflow : kErrDivByZero);
      const double q = x / y;
      if (!std::isfinite(q)) Throw(kErrOverflow);
      return Value::Double(q);
    }
    case BinOp::IntDiv:
    case BinOp::Mod: return IntegerDivide(op, a, b);
    case BinOp::Pow: {
      const double x = ToDouble(a);
      const double y = ToDouble(b);
      // Tested first because pow would return infinity here, which would be reported as an
      // overflow. NaN, as from a negative base with a fractional exponent, becomes an invalid
      // call.
      if (x == 0 && y < 0) Throw(kErrDivByZero);
      const double p = std::pow(x, y);
      if (std::isnan(p)) Throw(kErrInvalidCall);
      if (!std::isfinite(p)) Throw(kErrOverflow);
      return Value::Double(p);
    }
    default: break;
  }
  Throw(kErrTypeMismatch);
}

// Uses the same equality as the = operator, with the subject passed as a non-literal. A Null on
// either side makes the comparison Null, which counts as no match.
bool CaseMatches(const Value& subject, const Value& candidate, bool candidateLiteral) {
  const Value eq = Binary(BinOp::Eq, subject, candidate, false, candidateLiteral);
  return eq.type() == VType::Boolean && eq.boolean();
}

}  // namespace vm::script::detail
