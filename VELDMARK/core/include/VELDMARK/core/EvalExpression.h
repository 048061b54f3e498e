#pragma once

// The macro expression evaluator: arithmetic in NC words, IF conditions and the numeric fields
// of operator dialogs. The text holds only numbers, operators, parentheses and function names
// (the parser has already substituted variables). No heap allocation.

namespace veld {

// Error codes of the evaluator (texts from GetStringTableEntry).
enum EvalError : int {
  kEvalOk = 0,
  kEvalMissingNumbers = 1,
  kEvalInvalidCharacter = 2,
  kEvalDivideByZero = 3,
  kEvalInvalidOperator = 4,
  kEvalTooManyParentheses = 5,
  kEvalInvalidResult = 6,  // the result is not a finite number
};

// Longest text accepted; a longer one fails with kEvalMissingNumbers.
inline constexpr int kEvalMaxText = 255;

// The value of text, or 0 with *error set to the error code (*error is 0 on success).
// error may be null. The code is also kept as the process-wide last error.
double EvalExpression(const char* text, int* error);

// The reduced variant of the setup program's numeric fields: the functions ACOS, ASIN, ATAN,
// COS, SIN, TAN, SQRT, RAD and DEG, the operators ^ * / % - + and parentheses; any other word or
// operator (AND, OR, ROUND, comparisons) is an invalid character. Otherwise as EvalExpression,
// with the same codes and the same last error.
double EvalReducedExpression(const char* text, int* error);

// Text of an evaluator error code; an empty text for an unknown code.
const char* GetStringTableEntry(int code);

// Rewrites text in place into the evaluator's one-character operators: upper-cases it, turns
// function names into "0" + code letter + blanks, the words AND / OR into & and |, and
// != <= >= into ~ { }. AND and OR are replaced only as whole words (followed by the end, a blank,
// tab, CR, LF or ASCII punctuation). The length never changes. Always returns 0.
int EvalExpressionRewrite(char* text);

void EvalSetLastError(int code);
int EvalGetLastError();

}  // namespace veld
