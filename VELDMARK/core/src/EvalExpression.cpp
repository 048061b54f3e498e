#include "VELDMARK/core/EvalExpression.h"

#include <atomic>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>

#include "VELDMARK/core/Tolerance.h"

namespace veld {

namespace eval_detail {

std::atomic<int> g_lastError{0};

struct FunctionName {
  const char* name;
  char code;
};

// Replacement order matters: ACOS, ASIN and ATAN go before COS, SIN and TAN.
constexpr FunctionName kFunctions[] = {
    {"ACOS", 'b'}, {"ASIN", 'f'}, {"ATAN", 'g'}, {"COS", 'c'},  {"SIN", 's'},
    {"TAN", 't'},  {"SQRT", 'h'}, {"RAD", 'i'},  {"DEG", 'j'},  {"ROUND", 'r'},
    {"CEIL", 'l'}, {"FLOOR", 'm'}, {"INT", 'k'}, {"NOT", 'n'},
};

// Operator classes in the order they are applied within one parenthesis level.
constexpr const char* kClasses[] = {
    "bfgcsthijrlmkn",  // functions
    "^",               // power
    "*/%",             // multiplicative
    "-+",              // additive
    "=<>~{}",          // comparisons (~ not equal, { less or equal, } greater or equal)
    "|&",              // logical
};

constexpr const char kOperatorChars[] = ")bfgcsthijrlmkn^*/%-+=<>~{}|&";

// What a variant of the evaluator understands: the first functionCount entries of kFunctions,
// the characters allowed after the rewrite, and whether AND, OR and the two-character
// comparisons are rewritten.
struct Dialect {
  std::size_t functionCount;
  const char* validChars;
  bool logic;
};

constexpr Dialect kFullDialect{sizeof kFunctions / sizeof kFunctions[0],
                               " 0123456789E)bfgcsthijrlmkn^*/%-+=<>~{}|&+-.(", true};
// The setup program's fields: ACOS to DEG, arithmetic and parentheses only.
constexpr Dialect kReducedDialect{9, " 0123456789E)bfgcsthij^*/%-+.(", false};

constexpr double kDegToRad = 0.0174532925199433;

// Every character yields at most one number and one operator, so these never overflow.
constexpr int kMaxTokens = kEvalMaxText + 1;

bool IsIn(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWordEnd(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
         (u < 128 && std::ispunct(u));
}

// Reads the decimal number in [first, last); not finite when it does not fit a double.
double ParseDecimal(const char* first, const char* last) {
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec != std::errc() || ptr != last) return HUGE_VAL;
  return v;
}

// Reads sign, digits, point and exponent from p; returns the character after the number or
// p itself when there is no digit in the mantissa.
const char* ReadNumber(const char* p, double& value) {
  const char* s = p;
  if (*s == '+' || *s == '-') ++s;
  bool digits = false;
  while (IsDigit(*s)) { ++s; digits = true; }
  if (*s == '.') {
    ++s;
    while (IsDigit(*s)) { ++s; digits = true; }
  }
  if (!digits) return p;
  if (*s == 'E') {
    const char* e = s + 1;
    if (*e == '+' || *e == '-') ++e;
    if (IsDigit(*e)) {
      while (IsDigit(*e)) ++e;
      s = e;
    }
  }
  // Locale-independent: a GUI process may run with a decimal comma.
  value = ParseDecimal(*p == '+' ? p + 1 : p, s);
  return s;
}

// Applies one operator; returns an error code.
int Apply(char op, double x, double y, double& result) {
  const double tol = LinearTolerance();
  switch (op) {
    case '+': result = x + y; break;
    case '-': result = x - y; break;
    case '*': result = x * y; break;
    case '/':
      if (y == 0.0) return kEvalDivideByZero;
      result = x / y;
      break;
    case '%':
      if (y == 0.0) return kEvalDivideByZero;
      result = std::fmod(x, y);
      break;
    case '^': result = std::pow(x, y); break;
    case '=': result = std::fabs(x - y) <= tol ? 1.0 : 0.0; break;
    case '~': result = std::fabs(x - y) > tol ? 1.0 : 0.0; break;
    case '}': result = x > y - tol ? 1.0 : 0.0; break;
    case '{': result = x < y + tol ? 1.0 : 0.0; break;
    case '>': result = x > y ? 1.0 : 0.0; break;
    case '<': result = x < y ? 1.0 : 0.0; break;
    case '|': result = (std::fabs(x) > tol || std::fabs(y) > tol) ? 1.0 : 0.0; break;
    case '&': result = (std::fabs(x) > tol && std::fabs(y) > tol) ? 1.0 : 0.0; break;
    case 'c': result = std::cos(y); break;
    case 's': result = std::sin(y); break;
    case 't': result = std::tan(y); break;
    case 'b': result = std::acos(y); break;
    case 'f': result = std::asin(y); break;
    case 'g': result = std::atan(y); break;
    case 'h': result = std::sqrt(y); break;
    case 'i': result = y * kDegToRad; break;
    case 'j': result = y / kDegToRad; break;
    case 'r':
    case 'k': {
      // Rounding half away from zero (r) or truncation (k) to a 32-bit integer.
      const double v = op == 'r' ? (y >= 0.0 ? y + 0.5 : y - 0.5) : y;
      const double t = std::trunc(v);
      if (!(t >= -2147483648.0 && t <= 2147483647.0)) return kEvalInvalidResult;
      result = t;
      break;
    }
    case 'l': result = std::ceil(y); break;
    case 'm': result = std::floor(y); break;
    case 'n': result = std::fabs(y) <= tol ? 1.0 : 0.0; break;
    default: return kEvalInvalidOperator;
  }
  return std::isfinite(result) ? kEvalOk : kEvalInvalidResult;
}

void Rewrite(char* text, const Dialect& dialect);

int Evaluate(const char* text, double& value, const Dialect& dialect) {
  value = 0.0;
  if (text == nullptr || *text == '\0') return kEvalOk;

  bool allDigits = true;
  for (const char* c = text; *c != '\0'; ++c) allDigits = allDigits && IsDigit(*c);
  if (allDigits) {
    value = ParseDecimal(text, text + std::strlen(text));
    return std::isfinite(value) ? kEvalOk : kEvalInvalidResult;
  }

  const std::size_t len = std::strlen(text);
  if (len > static_cast<std::size_t>(kEvalMaxText)) return kEvalMissingNumbers;
  char work[kEvalMaxText + 1];
  std::memcpy(work, text, len + 1);
  Rewrite(work, dialect);
  for (const char* c = work; *c != '\0'; ++c)
    if (!IsIn(*c, dialect.validChars)) return kEvalInvalidCharacter;

  // Tokenise into numbers and operators; an operator keeps its character plus 128 times the
  // parenthesis depth it stands at.
  double numbers[kMaxTokens];
  int ops[kMaxTokens];
  int numberCount = 0;
  int opCount = 0;
  int depth = 0;
  int maxDepth = 0;
  const char* p = work;
  for (;;) {
    if (numberCount >= kMaxTokens || opCount >= kMaxTokens) return kEvalMissingNumbers;
    while (*p != '\0' && (*p == ' ' || !(IsDigit(*p) || IsIn(*p, "+-.(")))) ++p;
    if (*p == '\0') return kEvalMissingNumbers;
    if (*p == '(') {
      ++depth;
      if (depth > maxDepth) maxDepth = depth;
      ++p;
      continue;
    }
    if ((*p == '+' || *p == '-') && !IsDigit(p[1])) {
      // A sign before something that is not a digit becomes a factor of +1 or -1.
      numbers[numberCount++] = *p == '-' ? -1.0 : 1.0;
      ops[opCount++] = '*' + 128 * depth;
      ++p;
      continue;
    }
    double number = 0.0;
    const char* after = ReadNumber(p, number);
    if (after == p) return kEvalMissingNumbers;  // a point or sign without digits
    if (!std::isfinite(number)) return kEvalInvalidResult;
    numbers[numberCount++] = number;
    p = after;

    // Whatever stands between the number and the next operator is not read.
    bool operatorFound = false;
    while (*p != '\0') {
      if (!IsIn(*p, kOperatorChars)) {
        ++p;
        continue;
      }
      if (*p == ')') {
        // A closing parenthesis without its opening one would leave operators at a depth that
        // is never evaluated.
        if (--depth < 0) return kEvalTooManyParentheses;
        ++p;
        continue;
      }
      ops[opCount++] = *p + 128 * depth;
      ++p;
      operatorFound = true;
      break;
    }
    if (!operatorFound) break;
  }

  // Apply operators from the deepest level out, class by class, left to right.
  for (int level = maxDepth; level >= 0; --level) {
    for (const char* cls : kClasses) {
      int i = 0;
      while (i < opCount) {
        const int op = ops[i];
        if (op / 128 != level || !IsIn(static_cast<char>(op % 128), cls)) {
          ++i;
          continue;
        }
        double result = 0.0;
        const int err = Apply(static_cast<char>(op % 128), numbers[i], numbers[i + 1], result);
        if (err != kEvalOk) return err;
        numbers[i] = result;
        for (int k = i + 1; k + 1 < numberCount; ++k) numbers[k] = numbers[k + 1];
        for (int k = i; k + 1 < opCount; ++k) ops[k] = ops[k + 1];
        --numberCount;
        --opCount;
      }
    }
  }
  value = numbers[0];
  return kEvalOk;
}

// Replaces every occurrence of from (same length as to) in text.
void ReplaceAll(char* text, const char* from, const char* to) {
  const std::size_t n = std::strlen(from);
  for (char* hit = std::strstr(text, from); hit != nullptr; hit = std::strstr(hit + n, from))
    std::memcpy(hit, to, n);
}

// The first case-insensitive occurrence of word that ends a word (the character before is not
// examined); none when there is none.
char* FindWordNoCase(char* text, const char* word) {
  const std::size_t n = std::strlen(word);
  for (char* s = text; *s != '\0'; ++s) {
    std::size_t k = 0;
    while (k < n && s[k] != '\0' &&
           std::toupper(static_cast<unsigned char>(s[k])) ==
               std::toupper(static_cast<unsigned char>(word[k])))
      ++k;
    if (k == n && IsWordEnd(s[n])) return s;
  }
  return nullptr;
}

void ReplaceWords(char* text, const char* word, const char* to) {
  const std::size_t n = std::strlen(word);
  for (char* hit = FindWordNoCase(text, word); hit != nullptr;
       hit = FindWordNoCase(hit + n, word))
    std::memcpy(hit, to, n);
}

void Rewrite(char* text, const Dialect& dialect) {
  // Upper-cased in ASCII (the names are ASCII; the locale must not change what is read). Text
  // without letters, most expressions once their variables are read, names no function or word.
  bool letters = false;
  for (char* c = text; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    letters = letters || (*c >= 'A' && *c <= 'Z');
  }

  for (std::size_t i = 0; letters && i < dialect.functionCount; ++i) {
    const FunctionName& f = kFunctions[i];
    // "0", the code letter, then blanks up to the name's length: COS -> "0c ".
    char to[8] = "0";
    const std::size_t n = std::strlen(f.name);
    to[1] = f.code;
    for (std::size_t k = 2; k < n; ++k) to[k] = ' ';
    to[n] = '\0';
    ReplaceAll(text, f.name, to);
  }
  if (!dialect.logic) return;
  if (letters) {
    ReplaceWords(text, "AND", "&  ");
    ReplaceWords(text, "OR", "| ");
  }

  for (char* c = text + (text[0] != '\0' ? 1 : 0); *c != '\0'; ++c) {
    if (*c != '=') continue;
    char& before = c[-1];
    if (before == '!') before = '~';
    else if (before == '<') before = '{';
    else if (before == '>') before = '}';
    else continue;
    *c = ' ';
  }
}

double Run(const char* text, int* error, const Dialect& dialect) {
  double value = 0.0;
  const int code = Evaluate(text, value, dialect);
  if (code != kEvalOk) value = 0.0;
  if (error != nullptr) *error = code;
  EvalSetLastError(code);
  return value;
}

}  // namespace eval_detail

using namespace eval_detail;

double EvalExpression(const char* text, int* error) { return Run(text, error, kFullDialect); }

double EvalReducedExpression(const char* text, int* error) {
  return Run(text, error, kReducedDialect);
}

const char* GetStringTableEntry(int code) {
  static constexpr const char* kTexts[] = {
      "Ok",
      "Missing Numbers",
      "Invalid Character",
      "Divide By Zero",
      "Invalid Operator",
      "Too Many Parentheses",
      "Invalid Result",
  };
  if (code < 0 || code >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) return "";
  return kTexts[code];
}

int EvalExpressionRewrite(char* text) {
  if (text != nullptr) Rewrite(text, kFullDialect);
  return 0;
}

void EvalSetLastError(int code) { g_lastError.store(code, std::memory_order_relaxed); }
int EvalGetLastError() { return g_lastError.load(std::memory_order_relaxed); }

}  // namespace veld
