#pragma once
// Conversions between the value subtypes and the operators of the language, by its coercion rules.
// Failures throw the runtime error (Errors.h).

#include <cstdint>
#include <string>
#include <string_view>

#include "Ast.h"
#include "platform/script/Value.h"

namespace vm::script::detail {

// Reads a number the way the language reads one from a string: blanks around it, an optional
// sign, decimal with fraction and exponent, or &H / &O. False when the text is not a number.
bool ParseNumber(std::string_view text, double& out);

// The default value of an object (its member 0), for operators applied to objects.
Value DefaultValue(const Value& v);

double ToDouble(const Value& v);
std::int32_t ToLong(const Value& v);     // rounds half to even; Overflow outside 32 bits
std::int16_t ToInteger(const Value& v);  // rounds half to even; Overflow outside 16 bits
bool ToBool(const Value& v);
// A date: a Date as it is, a string read as a date text or else as a number, a number as the
// automation date it is. Overflow outside the years 100 to 9999.
double ToDate(const Value& v);
// The number as a date; Overflow outside the years 100 to 9999.
double CheckedDate(double d);
std::string ToString(const Value& v);
// The text of a Double as the language writes it: up to 15 significant digits.
std::string FormatDouble(double d);
// True when the value is a number or a string that reads as one (Empty counts as a number).
bool IsNumeric(const Value& v);
// The subtype name TypeName reports.
std::string TypeNameOf(const Value& v);

Value Unary(UnOp op, const Value& v);
// `leftLiteral`/`rightLiteral` mark operands written as literals: a comparison of a number with a
// string converts the non-literal side to the literal's kind.
Value Binary(BinOp op, const Value& l, const Value& r, bool leftLiteral = false, bool rightLiteral = false);
// Equality for Select Case: true when Binary(Eq) is True.
bool CaseMatches(const Value& subject, const Value& candidate, bool candidateLiteral);

}  // namespace vm::script::detail
