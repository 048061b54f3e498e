/*
 * Implements the built-in functions and constants that script code reaches by name. FindBuiltin
 * maps a lower-case name to a table entry holding the least and greatest argument count and the
 * function to run; FindBuiltinConstant does the same for constants. The functions share one shape:
 * they take the interpreter, which only MsgBox uses, and the argument vector, convert what they
 * need and return a new Value. Failures leave through Throw with a runtime error code, so a
 * returned Value means success. Null mostly passes through as the result, though some functions
 * reject it. The two lookup tables are the only static state besides constant arrays, and they are
 * filled once and then only read.
 */
#include "Builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "Convert.h"
#include "Dates.h"
#include "Errors.h"
#include "Interpreter.h"
#include "Lexer.h"
#include "platform/sys/Clock.h"

namespace vm::script::detail {

namespace {

using Args = std::vector<Value>;

// Looks only at the first upTo arguments, so a caller can let Null in a required argument decide
// the result and leave the optional ones to their own conversion.
bool AnyNull(const Args& a, size_t upTo) {
  for (size_t i = 0; i < a.size() && i < upTo; ++i) {
    if (a[i].isNull()) return true;
  }
  return false;
}

// For lengths and counts that are cast to size_t afterwards: a -1 that got through would turn into
// a huge unsigned number.
std::int32_t NonNegative(const Value& v) {
  const std::int32_t n = ToLong(v);
  if (n < 0) Throw(kErrInvalidCall);
  return n;
}

// Reads the optional compare mode at the given index. A missing or Empty argument means binary
// comparison, 0 is binary, 1 is text, and other numbers raise an invalid call.
bool TextCompare(const Args& a, size_t index) {
  if (index >= a.size() || a[index].isEmpty()) return false;
  const std::int32_t mode = ToLong(a[index]);
  if (mode != 0 && mode != 1) Throw(kErrInvalidCall);
  return mode == 1;
}

// Text comparison works by folding both sides with this and then comparing bytes, so the search
// text and the searched text must go through it with the same flag.
std::string Folded(const std::string& s, bool text) { return text ? Lower(s) : s; }

// Number functions keep Integer and Long; other numbers become Double.
Value Rounded(const Value& v0, double (*fn)(double)) {
  // Null is tested before the object is resolved, and an object is replaced by its default value
  // so that the switch sees the subtype of the real operand.
  if (v0.isNull()) return v0;
  const Value v = v0.isObject() ? DefaultValue(v0) : v0;
  switch (v.type()) {
    case VType::Empty: return Value::Int(0);
    // True counts as -1 in this language, so Int(True) is -1 and not 1.
    case VType::Boolean: return Value::Int(v.boolean() ? -1 : 0);
    case VType::Integer:
    case VType::Long: return v;
    // What remains is converted to a number first, so a numeric string comes back as a Double.
    default: return Value::Double(fn(ToDouble(v)));
  }
}

// Encodes one code point in one to three bytes, which covers values up to 0xFFFF; the callers pass
// nothing larger. For 0xE9 the upper bits give 0xC0 | 3 = 0xC3 and the lower six give 0x80 | 0x29
// = 0xA9.
std::string Utf8Of(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

// The inverse of Utf8Of for the first character: the bytes C3 A9 give (3 << 6) | 0x29 = 0xE9. A
// sequence that is cut short or not of two or three bytes yields the value of its first byte.
// Callers reject empty text beforehand.
std::uint32_t FirstCodePoint(const std::string& s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80 || s.size() < 2) return c;
  if ((c & 0xE0) == 0xC0) return ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
  if ((c & 0xF0) == 0xE0 && s.size() >= 3) return ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  return c;
}

Value FnCStr(Interpreter&, Args& a) { return Value::Str(ToString(a[0])); }
Value FnCInt(Interpreter&, Args& a) { return Value::Int(ToInteger(a[0])); }
Value FnCLng(Interpreter&, Args& a) { return Value::Long(ToLong(a[0])); }
Value FnCDbl(Interpreter&, Args& a) { return Value::Double(ToDouble(a[0])); }
Value FnCBool(Interpreter&, Args& a) { return Value::Bool(ToBool(a[0])); }
// Int and Fix differ only for negative fractions: floor takes -2.5 to -3, while trunc in Fix takes
// it to -2.
Value FnInt(Interpreter&, Args& a) { return Rounded(a[0], [](double d) { return std::floor(d); }); }
Value FnFix(Interpreter&, Args& a) { return Rounded(a[0], [](double d) { return std::trunc(d); }); }

Value FnAbs(Interpreter&, Args& a) {
  const Value& v = a[0];
  if (v.isNull()) return v;
  switch (v.type()) {
    case VType::Empty: return Value::Int(0);
    // Negation goes through the language's own Unary instead of a C++ minus, so the case of
    // -32768, which has no positive Integer, is decided by the same rules as in a script
    // expression.
    case VType::Integer: return v.integer() < 0 ? Unary(UnOp::Neg, v) : v;
    case VType::Long: return v.longValue() < 0 ? Unary(UnOp::Neg, v) : v;
    // True is -1 as a number, so its absolute value is 1.
    case VType::Boolean: return Value::Int(v.boolean() ? 1 : 0);
    default: return Value::Double(std::fabs(ToDouble(v)));
  }
}

// Null raises an error here, whereas Abs, Int and Round hand it back. The result is an Integer
// whatever the argument's subtype.
Value FnSgn(Interpreter&, Args& a) {
  if (a[0].isNull()) Throw(kErrInvalidNull);
  const double d = ToDouble(a[0]);
  return Value::Int(static_cast<std::int16_t>(d < 0 ? -1 : (d > 0 ? 1 : 0)));
}

// Scales by a power of ten, rounds to a whole number and scales back. Round(0.125, 2) becomes
// 12.5, then 12 because ties go to the even neighbour, then 0.12. More than 15 places is an
// invalid call.
Value FnRound(Interpreter&, Args& a) {
  if (a[0].isNull()) return a[0];
  const std::int32_t places = a.size() > 1 ? NonNegative(a[1]) : 0;
  if (places > 15) Throw(kErrInvalidCall);
  const double scale = std::pow(10.0, places);
  const double v = ToDouble(a[0]) * scale;
  const double r = std::nearbyint(v);  // the default rounding mode rounds half to even
  // Without decimal places an Integer or Long is already the answer and keeps its subtype; the
  // line below would turn it into a Double.
  if (places == 0 && (a[0].type() == VType::Integer || a[0].type() == VType::Long)) return a[0];
  return Value::Double(r / scale);
}

Value FnLen(Interpreter&, Args& a) {
  if (a[0].isNull()) return a[0];
  return Value::Long(static_cast<std::int32_t>(ToString(a[0]).size()));
}

Value FnLeft(Interpreter&, Args& a) {
  if (a[0].isNull()) return a[0];
  const std::string s = ToString(a[0]);
  const size_t n = static_cast<size_t>(NonNegative(a[1]));
  // A count beyond the end is cut to the length, so asking for too much returns the whole text.
  return Value::Str(s.substr(0, std::min(n, s.size())));
}

Value FnRight(Interpreter&, Args& a) {
  if (a[0].isNull()) return a[0];
  const std::string s = ToString(a[0]);
  // The count must be capped before the subtraction below, which is unsigned and would wrap for a
  // count longer than the text.
  const size_t n = std::min(static_cast<size_t>(NonNegative(a[1])), s.size());
  return Value::Str(s.substr(s.size() - n));
}

// Positions start at 1, so Mid("abcdef", 2, 3) is "bcd". A start past the end gives empty text,
// and a length that runs past the end is cut by substr.
Value FnMid(Interpreter&, Args& a) {
  if (a[0].isNull()) return a[0];
  const std::string s = ToString(a[0]);
  const std::int32_t start = ToLong(a[1]);
  if (start < 1) Throw(kErrInvalidCall);
  // This return comes before the length is read, so a negative length is not reported when the
  // start lies past the end. It also keeps substr from being given an offset beyond the text.
  if (static_cast<size_t>(start) > s.size()) return Value::Str("");
  const size_t from = static_cast<size_t>(start - 1);
  if (a.size() < 3) return Value::Str(s.substr(from));
  return Value::Str(s.substr(from, static_cast<size_t>(NonNegative(a[2]))));
}

// The start position comes first but is optional: with two arguments the texts are at 0 and 1,
// with three or more they shift to 1 and 2. A compare mode is therefore only recognised when all
// four are given. InStr(4, "abcabc", "b") searches from index 3, finds index 4 and returns 5.
Value FnInStr(Interpreter&, Args& a) {
  std::int32_t start = 1;
  size_t first = 0;
  if (a.size() >= 3) {
    if (a[0].isNull()) Throw(kErrInvalidNull);
    start = ToLong(a[0]);
    if (start < 1) Throw(kErrInvalidCall);
    first = 1;
  }
  if (a[first].isNull() || a[first + 1].isNull()) return Value::Null();
  const bool text = a.size() == 4 ? TextCompare(a, 3) : false;
  const std::string hay = Folded(ToString(a[first]), text);
  const std::string needle = Folded(ToString(a[first + 1]), text);
  // A start past the end finds nothing. This also covers empty searched text, since the smallest
  // start is 1.
  if (static_cast<size_t>(start) > hay.size()) return Value::Long(needle.empty() && hay.empty() ? 0 : 0);
  // Empty search text matches where the search begins, so the start position itself is returned.
  if (needle.empty()) return Value::Long(start);
  const size_t pos = hay.find(needle, static_cast<size_t>(start - 1));
  return Value::Long(pos == std::string::npos ? 0 : static_cast<std::int32_t>(pos + 1));
}

// Finds the last match that lies wholly within the first start characters; -1 or an omitted start
// means the whole text. InStrRev("abcabc", "bc", 5) may begin no later than index 5 - 2 = 3, so it
// skips the match at index 4 and returns 2.
Value FnInStrRev(Interpreter&, Args& a) {
  if (a[0].isNull() || a[1].isNull()) return Value::Null();
  const bool text = TextCompare(a, 3);
  const std::string hay = Folded(ToString(a[0]), text);
  const std::string needle = Folded(ToString(a[1]), text);
  std::int32_t start = a.size() > 2 && !a[2].isEmpty() ? ToLong(a[2]) : -1;
  if (start == 0 || start < -1) Throw(kErrInvalidCall);
  if (start == -1) start = static_cast<std::int32_t>(hay.size());
  if (static_cast<size_t>(start) > hay.size()) return Value::Long(0);
  if (needle.empty()) return Value::Long(start);
  // Guards the unsigned subtraction below: search text longer than the allowed range would wrap
  // the offset and let rfind search the whole text.
  if (needle.size() > static_cast<size_t>(start)) return Value::Long(0);
  const size_t pos = hay.rfind(needle, static_cast<size_t>(start) - needle.size());
  return Value::Long(pos == std::string::npos ? 0 : static_cast<std::int32_t>(pos + 1));
}

Value FnUCase(Interpreter&, Args& a) {
  if (a[0].isNull()) return a[0];
  std::string s = ToString(a[0]);
  for (char& c : s) {
    // Only the ASCII letters change. The bytes of multi-byte UTF-8 characters lie outside a to z,
    // so they stay intact.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return Value::Str(std::move(s));
}

Value FnLCase(Interpreter&, Args& a) {
  if (a[0].isNull()) return a[0];
  return Value::Str(Lower(ToString(a[0])));
}

// Strips spaces only; tabs and line breaks stay. Both loops stop where b and e meet, so text made
// only of spaces becomes empty and the length e - b cannot wrap.
Value Trimmed(const Value& v, bool left, bool right) {
  if (v.isNull()) return v;
  const std::string s = ToString(v);
  size_t b = 0;
  size_t e = s.size();
  if (left) {
    while (b < e && s[b] == ' ') ++b;
  }
  if (right) {
    while (e > b && s[e - 1] == ' ') --e;
  }
  return Value::Str(s.substr(b, e - b));
}
Value FnTrim(Interpreter&, Args& a) { return Trimmed(a[0], true, true); }
Value FnLTrim(Interpreter&, Args& a) { return Trimmed(a[0], true, false); }
Value FnRTrim(Interpreter&, Args& a) { return Trimmed(a[0], false, true); }

// The result starts at the start position, and what lies before it is dropped: Replace("abcabc",
// "b", "x", 3) gives "caxc". A count of -1 replaces all matches, 0 none.
Value FnReplace(Interpreter&, Args& a) {
  if (AnyNull(a, 3)) return Value::Null();
  const std::string s = ToString(a[0]);
  const std::string find = ToString(a[1]);
  const std::string with = ToString(a[2]);
  const std::int32_t start = a.size() > 3 && !a[3].isEmpty() ? ToLong(a[3]) : 1;
  std::int32_t count = a.size() > 4 && !a[4].isEmpty() ? ToLong(a[4]) : -1;
  const bool text = TextCompare(a, 5);
  if (start < 1 || count < -1) Throw(kErrInvalidCall);
  if (static_cast<size_t>(start) > s.size()) return Value::Str("");
  const std::string src = s.substr(static_cast<size_t>(start - 1));
  // Empty search text must leave here: in the loop it would match at pos again and again without
  // moving forward.
  if (find.empty() || count == 0) return Value::Str(src);
  // Matches are looked up in the folded copy, but the output is cut from src so that the original
  // case survives. This needs folding to keep the length, because the same offsets are used in
  // both.
  const std::string hay = Folded(src, text);
  const std::string needle = Folded(find, text);
  std::string out;
  size_t pos = 0;
  while (count != 0) {
    const size_t hit = hay.find(needle, pos);
    if (hit == std::string::npos) break;
    // The length is checked before the pieces are appended, so a small text with many matches and
    // a long replacement is stopped before it grows past the limit.
    CheckStringLength(out.size() + (hit - pos) + with.size());
    out.append(src, pos, hit - pos);
    out += with;
    pos = hit + needle.size();
    // Only a positive count runs down; -1 stays as it is and the loop ends when no match is left.
    if (count > 0) --count;
  }
  out.append(src, pos, std::string::npos);
  return Value::Str(std::move(out));
}

// Empty text or a limit of 0 gives an array without elements, whose UBound is -1. Empty delimiter
// text gives one element holding the whole text.
Value FnSplit(Interpreter&, Args& a) {
  if (a[0].isNull()) Throw(kErrInvalidNull);
  const std::string s = ToString(a[0]);
  const std::string delim = a.size() > 1 && !a[1].isEmpty() ? ToString(a[1]) : std::string(" ");
  std::int32_t limit = a.size() > 2 && !a[2].isEmpty() ? ToLong(a[2]) : -1;
  const bool text = TextCompare(a, 3);
  if (limit < -1) Throw(kErrInvalidCall);
  std::vector<Value> items;
  if (s.empty() || limit == 0) return Value::Arr(std::move(items));
  if (delim.empty()) {
    items.push_back(Value::Str(s));
    return Value::Arr(std::move(items));
  }
  const std::string hay = Folded(s, text);
  const std::string needle = Folded(delim, text);
  size_t pos = 0;
  for (;;) {
    // The last permitted element takes the unsplit rest. With limit 2, "a,b,c" split at commas
    // stops after "a" and yields "a" and "b,c".
    if (limit > 0 && static_cast<std::int32_t>(items.size()) == limit - 1) break;
    const size_t hit = hay.find(needle, pos);
    if (hit == std::string::npos) break;
    items.push_back(Value::Str(s.substr(pos, hit - pos)));
    pos = hit + needle.size();
  }
  items.push_back(Value::Str(s.substr(pos)));
  return Value::Arr(std::move(items));
}

// Takes one-dimensional arrays only. A Null element adds no text but keeps its delimiter, so the
// number of fields is preserved.
Value FnJoin(Interpreter&, Args& a) {
  if (!a[0].isArray() || a[0].array().Dimensions() != 1) Throw(kErrTypeMismatch);
  const std::string delim = a.size() > 1 ? ToString(a[1]) : std::string(" ");
  std::string out;
  bool first = true;
  for (const Value& v : a[0].array().items) {
    if (!first) out += delim;
    first = false;
    if (!v.isNull()) out += ToString(v);
    CheckStringLength(out.size());
  }
  return Value::Str(std::move(out));
}

// The dimension an UBound or LBound asks for (0-based); Subscript out of range when there is none.
int DimensionArgument(const Args& a) {
  // The array test has to come first, because array() may only be read from a Value that holds
  // one. Scripts count dimensions from 1, Array::Size from 0, hence the final subtraction.
  if (!a[0].isArray()) Throw(kErrTypeMismatch);
  const std::int32_t d = a.size() > 1 ? ToLong(a[1]) : 1;
  if (d < 1 || d > a[0].array().Dimensions()) Throw(kErrSubscript);
  return d - 1;
}

Value FnUBound(Interpreter&, Args& a) {
  const int d = DimensionArgument(a);
  return Value::Long(a[0].array().Size(d) - 1);
}

Value FnLBound(Interpreter&, Args& a) {
  // Called for its checks alone: the lower bound is 0 for any valid dimension, but a wrong
  // argument still raises the same errors as in UBound.
  DimensionArgument(a);
  return Value::Long(0);
}

// Codes are taken as code points, so 128 to 255 become two UTF-8 bytes; Chr(233) is stored as C3
// A9, and Asc turns it back into 233.
Value FnChr(Interpreter&, Args& a) {
  const std::int32_t n = ToLong(a[0]);
  if (n < 0 || n > 255) Throw(kErrInvalidCall);
  return Value::Str(Utf8Of(static_cast<std::uint32_t>(n)));
}

Value FnAsc(Interpreter&, Args& a) {
  if (a[0].isNull()) Throw(kErrInvalidNull);
  const std::string s = ToString(a[0]);
  if (s.empty()) Throw(kErrInvalidCall);
  return Value::Int(static_cast<std::int16_t>(FirstCodePoint(s)));
}

// The width follows the subtype: Integer, Empty and Boolean are shown as 16 bits, others as 32.
// Hex(-1) is FFFF for an Integer and FFFFFFFF for a Long; eight digits and the terminator fit the
// buffer.
Value FnHex(Interpreter&, Args& a) {
  if (a[0].isNull()) return a[0];
  char buf[16];
  if (a[0].type() == VType::Integer || a[0].isEmpty() || a[0].type() == VType::Boolean) {
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(static_cast<std::uint16_t>(ToInteger(a[0]))));
  } else {
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(ToLong(a[0])));
  }
  return Value::Str(buf);
}

Value FnSpace(Interpreter&, Args& a) {
  const std::int32_t n = NonNegative(a[0]);
  // The check comes before the string is built, so an oversized count allocates nothing.
  CheckStringLength(static_cast<size_t>(n));
  return Value::Str(std::string(static_cast<size_t>(n), ' '));
}

// Repeats the first character of a string argument, or the character of a numeric code reduced to
// its low eight bits: 321 & 0xFF is 65, so String(3, 321) is "AAA".
Value FnString(Interpreter&, Args& a) {
  if (a[1].isNull()) return a[1];
  const std::int32_t n = NonNegative(a[0]);
  std::string unit;
  if (a[1].isString()) {
    const std::string s = a[1].string();
    if (s.empty()) Throw(kErrInvalidCall);
    unit = Utf8Of(FirstCodePoint(s));
  } else {
    unit = Utf8Of(static_cast<std::uint32_t>(ToLong(a[1]) & 0xFF));
  }
  // The limit is in bytes, so the count is multiplied by the encoded size of the character, which
  // can be more than one.
  CheckStringLength(static_cast<size_t>(n) * unit.size());
  std::string out;
  for (std::int32_t i = 0; i < n; ++i) out += unit;
  return Value::Str(std::move(out));
}

Value FnStrComp(Interpreter&, Args& a) {
  if (a[0].isNull() || a[1].isNull()) return Value::Null();
  const bool text = TextCompare(a, 2);
  const int c = Folded(ToString(a[0]), text).compare(Folded(ToString(a[1]), text));
  // compare promises only the sign of its result, so it is reduced to exactly -1, 0 or 1.
  return Value::Int(static_cast<std::int16_t>(c < 0 ? -1 : (c > 0 ? 1 : 0)));
}

Value FnIsEmpty(Interpreter&, Args& a) { return Value::Bool(a[0].isEmpty()); }
Value FnIsNull(Interpreter&, Args& a) { return Value::Bool(a[0].isNull()); }
Value FnIsNumeric(Interpreter&, Args& a) { return Value::Bool(IsNumeric(a[0])); }
Value FnIsObject(Interpreter&, Args& a) { return Value::Bool(a[0].isObject()); }
Value FnIsArray(Interpreter&, Args& a) { return Value::Bool(a[0].isArray()); }
Value FnTypeName(Interpreter&, Args& a) { return Value::Str(TypeNameOf(a[0])); }

Value FnVarType(Interpreter&, Args& a) {
  // Indexed by VType, so the entries must stay in the order of that enum: Boolean, third in the
  // enum, reads 11, and Date, the last, reads 7. A new subtype needs an entry here.
  static constexpr std::int16_t kCodes[] = {0, 1, 11, 2, 3, 5, 8, 9, 8204, 7};
  return Value::Int(kCodes[static_cast<int>(a[0].type())]);
}

Value FnArray(Interpreter&, Args& a) { return Value::Arr(a); }

// Shows Null as empty text, where other subtypes are converted. Up to five arguments are accepted,
// but only text, buttons and title are used.
Value FnMsgBox(Interpreter& in, Args& a) {
  const std::string text = a[0].isNull() ? std::string() : ToString(a[0]);
  const int buttons = a.size() > 1 && !a[1].isEmpty() ? ToLong(a[1]) : 0;
  const std::string title = a.size() > 2 && !a[2].isEmpty() ? ToString(a[2]) : std::string();
  return Value::Int(static_cast<std::int16_t>(in.MessageBox(text, buttons, title)));
}

// ---- dates

Value FnNow(Interpreter&, Args&) { return Value::Date(DateOfCalendarSeconds(vm::sys::CalendarSeconds())); }
Value FnDate(Interpreter&, Args&) {
  // Cutting off the fraction leaves the date at midnight.
  return Value::Date(std::trunc(DateOfCalendarSeconds(vm::sys::CalendarSeconds())));
}
Value FnTime(Interpreter&, Args&) {
  const double now = DateOfCalendarSeconds(vm::sys::CalendarSeconds());
  // In automation dates the fraction counts forward from midnight even when the day number is
  // negative: -1.25 is 06:00 on the day before day 0. The time is therefore the fraction without
  // its sign.
  return Value::Date(std::fabs(now - std::trunc(now)));
}

Value FnCDate(Interpreter&, Args& a) { return Value::Date(ToDate(a[0])); }

// Of the values that are not already dates only strings are tried; a number gives False even
// though CDate may convert it. The parsed date itself is discarded.
Value FnIsDate(Interpreter&, Args& a) {
  const Value& v = a[0];
  if (v.isDate()) return Value::Bool(true);
  double d;
  return Value::Bool(v.isString() && ParseDateText(v.string(), d));
}

// One part of a date; Null stays Null.
Value DatePart(const Value& v, int vm::com::DateParts::*part) {
  if (v.isNull()) return v;
  vm::com::DateParts p;
  if (!PartsOfDate(ToDate(v), p)) Throw(kErrOverflow);
  // The member pointer picks the field, which lets Year through Second share one conversion and
  // one range check.
  return Value::Int(static_cast<std::int16_t>(p.*part));
}
Value FnYear(Interpreter&, Args& a) { return DatePart(a[0], &vm::com::DateParts::year); }
Value FnMonth(Interpreter&, Args& a) { return DatePart(a[0], &vm::com::DateParts::month); }
Value FnDay(Interpreter&, Args& a) { return DatePart(a[0], &vm::com::DateParts::day); }
Value FnHour(Interpreter&, Args& a) { return DatePart(a[0], &vm::com::DateParts::hour); }
Value FnMinute(Interpreter&, Args& a) { return DatePart(a[0], &vm::com::DateParts::minute); }
Value FnSecond(Interpreter&, Args& a) { return DatePart(a[0], &vm::com::DateParts::second); }

// 1 Sunday to 7 Saturday, or counted from the first day of the week given.
Value FnWeekday(Interpreter&, Args& a) {
  if (a[0].isNull()) return a[0];
  const std::int32_t first = a.size() > 1 && !a[1].isEmpty() ? ToLong(a[1]) : 1;
  if (first < 1 || first > 7) Throw(kErrInvalidCall);
  // Whole days from day 0, negative for earlier dates. The second + 7 and % 7 below keep the
  // remainder in 0 to 6 in that case: -1 gives 5 + 1 = 6, a Friday.
  std::int64_t days = 0;
  if (!DateDifference("d", 0.0, ToDate(a[0]), days)) Throw(kErrOverflow);
  // Day 0 was a Saturday (7).
  const std::int64_t sundayBased = ((days + 6) % 7 + 7) % 7 + 1;
  // Shifts the Sunday-based number to the requested first day, with + 7 keeping the dividend
  // positive. Saturday (7) with Monday (2) as first day gives (7 - 2 + 7) % 7 + 1 = 6.
  return Value::Int(static_cast<std::int16_t>((sundayBased - first + 7) % 7 + 1));
}

// Two-digit years are read as the language reads them: 0-29 this century, 30-99 the last.
int FullYear(std::int32_t year) {
  if (year >= 0 && year < 30) return 2000 + year;
  if (year >= 30 && year < 100) return 1900 + year;
  return year;
}

// A month or day outside its range carries into the next larger part.
Value FnDateSerial(Interpreter&, Args& a) {
  if (AnyNull(a, 3)) return Value::Null();
  const std::int64_t months = static_cast<std::int64_t>(FullYear(ToLong(a[0]))) * 12 + (ToLong(a[1]) - 1);
  vm::com::DateParts p;
  // Division rounds down, also below zero, so the month left over lies in 1 to 12. Year 2024 with
  // month 14 is 24301 months, giving year 2025 and month 2; month 0 gives December 2023.
  p.year = static_cast<int>(months >= 0 ? months / 12 : (months - 11) / 12);
  p.month = static_cast<int>(months - static_cast<std::int64_t>(p.year) * 12) + 1;
  p.day = 1;
  double first = 0, out = 0;
  // The day is added as an offset to the first of the month, which makes any day number carry:
  // DateSerial(2024, 3, 0) is 1 March less one day, 29 February 2024.
  if (!vm::com::DateFromParts(p, &first) || !AddToDate("d", ToLong(a[2]) - 1.0, first, out)) Throw(kErrOverflow);
  return Value::Date(out);
}

Value FnTimeSerial(Interpreter&, Args& a) {
  if (AnyNull(a, 3)) return Value::Null();
  // Summed as doubles, so large parts cannot overflow an integer, and parts out of range carry: 1
  // hour and 90 minutes is 9000 seconds, 02:30.
  const double seconds = ToLong(a[0]) * 3600.0 + ToLong(a[1]) * 60.0 + ToLong(a[2]);
  double out = 0;
  if (!AddToDate("s", seconds, 0.0, out)) Throw(kErrOverflow);
  return Value::Date(out);
}

// Only a Null date makes the result Null; the interval and the number go straight to their
// conversions.
Value FnDateAdd(Interpreter&, Args& a) {
  if (a[2].isNull()) return a[2];
  double out = 0;
  const std::string interval = ToString(a[0]);
  if (!AddToDate(interval, ToDouble(a[1]), ToDate(a[2]), out)) {
    // AddToDate reports failure without a cause, so the interval name decides the error: a known
    // one means the result was out of range, an unknown one is a bad argument. Keep this list in
    // step with the intervals AddToDate accepts.
    static constexpr std::string_view kKnown[] = {"yyyy", "q", "m", "y", "d", "w", "ww", "h", "n", "s"};
    for (std::string_view k : kKnown)
      if (NameEquals(interval, k)) Throw(kErrOverflow);
    Throw(kErrInvalidCall);
  }
  return Value::Date(out);
}

Value FnDateDiff(Interpreter&, Args& a) {
  if (a[1].isNull() || a[2].isNull()) return Value::Null();
  // Only weeks that begin on Sunday and the year's week of 1 January are counted.
  if (a.size() > 3 && !a[3].isEmpty() && ToLong(a[3]) > 1) Throw(kErrInvalidCall);
  if (a.size() > 4 && !a[4].isEmpty() && ToLong(a[4]) > 1) Throw(kErrInvalidCall);
  std::int64_t out = 0;
  if (!DateDifference(ToString(a[0]), ToDate(a[1]), ToDate(a[2]), out)) Throw(kErrInvalidCall);
  // Seconds over a long span exceed a Long: a hundred years is about 3.16 billion against a limit
  // of 2,147,483,647. Such results become a Double instead of raising an error.
  if (out < INT32_MIN || out > INT32_MAX) return Value::Double(static_cast<double>(out));
  return Value::Long(static_cast<std::int32_t>(out));
}

// Object creation, code evaluation and similar reach beyond the named items: not available.
Value FnDenied(Interpreter&, Args&) { Throw(kErrPermission); }

// Keys must be lower case. The two numbers are the least and greatest argument count, and the
// functions index a[0] and further required arguments without checking, so the counts must be
// enforced before the call. The refused names accept up to 1000 arguments, so that such a call
// ends in the permission error whatever it passes.
const std::unordered_map<std::string, Builtin>& Table() {
  static const std::unordered_map<std::string, Builtin> table = {
      {"cstr", {1, 1, FnCStr}},         {"cint", {1, 1, FnCInt}},
      {"clng", {1, 1, FnCLng}},         {"cdbl", {1, 1, FnCDbl}},
      {"cbool", {1, 1, FnCBool}},       {"int", {1, 1, FnInt}},
      {"fix", {1, 1, FnFix}},           {"abs", {1, 1, FnAbs}},
      {"sgn", {1, 1, FnSgn}},           {"round", {1, 2, FnRound}},
      {"len", {1, 1, FnLen}},           {"left", {2, 2, FnLeft}},
      {"right", {2, 2, FnRight}},       {"mid", {2, 3, FnMid}},
      {"instr", {2, 4, FnInStr}},       {"instrrev", {2, 4, FnInStrRev}},
      {"ucase", {1, 1, FnUCase}},       {"lcase", {1, 1, FnLCase}},
      {"trim", {1, 1, FnTrim}},         {"ltrim", {1, 1, FnLTrim}},
      {"rtrim", {1, 1, FnRTrim}},       {"replace", {3, 6, FnReplace}},
      {"split", {1, 4, FnSplit}},       {"join", {1, 2, FnJoin}},
      {"ubound", {1, 2, FnUBound}},     {"lbound", {1, 2, FnLBound}},
      {"chr", {1, 1, FnChr}},           {"asc", {1, 1, FnAsc}},
      {"hex", {1, 1, FnHex}},           {"space", {1, 1, FnSpace}},
      {"string", {2, 2, FnString}},     {"strcomp", {2, 3, FnStrComp}},
      {"isempty", {1, 1, FnIsEmpty}},   {"isnull", {1, 1, FnIsNull}},
      {"isnumeric", {1, 1, FnIsNumeric}}, {"isobject", {1, 1, FnIsObject}},
      {"isarray", {1, 1, FnIsArray}},   {"typename", {1, 1, FnTypeName}},
      {"vartype", {1, 1, FnVarType}},   {"array", {0, 1000, FnArray}},
      {"msgbox", {1, 5, FnMsgBox}},
      {"now", {0, 0, FnNow}},           {"date", {0, 0, FnDate}},
      {"time", {0, 0, FnTime}},         {"cdate", {1, 1, FnCDate}},
      {"isdate", {1, 1, FnIsDate}},     {"year", {1, 1, FnYear}},
      {"month", {1, 1, FnMonth}},       {"day", {1, 1, FnDay}},
      {"hour", {1, 1, FnHour}},         {"minute", {1, 1, FnMinute}},
      {"second", {1, 1, FnSecond}},     {"weekday", {1, 2, FnWeekday}},
      {"dateserial", {3, 3, FnDateSerial}}, {"timeserial", {3, 3, FnTimeSerial}},
      {"dateadd", {3, 3, FnDateAdd}},   {"datediff", {3, 5, FnDateDiff}},
      {"createobject", {0, 1000, FnDenied}}, {"getobject", {0, 1000, FnDenied}},
      {"eval", {0, 1000, FnDenied}},    {"execute", {0, 1000, FnDenied}},
      {"executeglobal", {0, 1000, FnDenied}}, {"getref", {0, 1000, FnDenied}},
  };
  return table;
}

}  // namespace

// The name must already be in lower case. Returns null for an unknown name; otherwise the pointer
// leads into the static table and stays valid while the program runs, so callers must not free it.
const Builtin* FindBuiltin(const std::string& lower) {
  const auto& t = Table();
  auto it = t.find(lower);
  return it == t.end() ? nullptr : &it->second;
}

// Expects a lower-case name and copies the constant out; on a miss out is left untouched. vbTrue
// and vbFalse are the Integers -1 and 0, not Booleans, while vbObjectError needs a Long:
// 0x80040000 is -2147221504 as a signed number.
bool FindBuiltinConstant(const std::string& lower, Value& out) {
  static const std::unordered_map<std::string, Value> constants = {
      {"vbcrlf", Value::Str("\r\n")},   {"vbcr", Value::Str("\r")},
      {"vblf", Value::Str("\n")},       {"vbnewline", Value::Str("\r\n")},
      {"vbtab", Value::Str("\t")},      {"vbnullstring", Value::Str("")},
      {"vbnullchar", Value::Str(std::string(1, '\0'))},
      {"vbtrue", Value::Int(-1)},       {"vbfalse", Value::Int(0)},
      {"vbbinarycompare", Value::Int(0)}, {"vbtextcompare", Value::Int(1)},
      {"vbokonly", Value::Int(0)},      {"vbokcancel", Value::Int(1)},
      {"vbyesno", Value::Int(4)},       {"vbyesnocancel", Value::Int(3)},
      {"vbcritical", Value::Int(16)},   {"vbquestion", Value::Int(32)},
      {"vbexclamation", Value::Int(48)}, {"vbinformation", Value::Int(64)},
      {"vbok", Value::Int(1)},          {"vbcancel", Value::Int(2)},
      {"vbyes", Value::Int(6)},         {"vbno", Value::Int(7)},
      {"vbobjecterror", Value::Long(static_cast<std::int32_t>(0x80040000u))},
  };
  auto it = constants.find(lower);
  if (it == constants.end()) return false;
  out = it->second;
  return true;
}

}  // namespace vm::script::detail
