// Macro-variable substitution and assignment, and the preparation of bracketed expressions.

#include "VELDMARK/interpreter/NcVars.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/core/EvalExpression.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcVarStore.h"

namespace veld {
namespace vars_detail {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Reads the variable reference after a '#' (p points after it): the optional 9 of indirection
// and the number. 0 with *number (the variable meant) and *next, or 1060.
int ReadVarRef(const NcVarStore* vars, const char* p, int* number, const char** next) {
  // No valid number starts with 9, so a leading 9 can only mean indirection: with variable 100
  // holding 505, "#9100" means variable 505.
  const bool indirect = *p == '9';
  if (indirect) ++p;
  if (!IsDigitChar(*p)) return kNcErrVarRange;
  char* end = nullptr;
  const long n = std::strtol(p, &end, 10);
  // At most six digits are taken, leading zeros included. The length test also stops long numbers
  // that would become valid when narrowed to int, such as 4294967396, which gives 100 in 32 bits.
  if (!nc_var_number_valid(static_cast<int>(n)) || end - p > 6) return kNcErrVarRange;
  int meant = static_cast<int>(n);
  if (indirect) {
    std::string text;
    // An unset variable is an error here, whereas a direct read of one gives "0" through VarText.
    if (vars == nullptr || !vars->GetText(meant, &text)) return kNcErrVarRange;
    const double v = std::strtod(text.c_str(), nullptr);
    // Written as a negated comparison so that NaN fails too; the bound also keeps the cast to int
    // defined. A fraction is dropped, so 101.7 means variable 101.
    if (!(std::fabs(v) < 1.0e6)) return kNcErrVarRange;
    meant = static_cast<int>(v);
    if (!nc_var_number_valid(meant)) return kNcErrVarRange;
  }
  *number = meant;
  *next = end;
  return 0;
}

// The text of a variable, "0" when it is not set.
std::string VarText(const NcVarStore* vars, int number) {
  std::string text;
  if (vars != nullptr && vars->GetText(number, &text)) return text;
  return std::string(1, '0');
}

// Counts from the start of line up to at; a ']' without an open '[' is ignored, so it cannot hide
// a later bracket.
bool InsideBrackets(const char* line, const char* at) {
  int depth = 0;
  for (const char* c = line; c < at; ++c) {
    if (*c == '[') ++depth;
    if (*c == ']' && depth > 0) --depth;
  }
  return depth > 0;
}

// A comment character other than '(' and ')' in [from, to).
bool CommentBefore(const char* commentChars, const char* from, const char* to) {
  if (commentChars == nullptr) return false;
  for (const char* c = from; c < to; ++c) {
    if (*c != '(' && *c != ')' && *c != '\0' && std::strchr(commentChars, *c) != nullptr) return true;
  }
  return false;
}

// As "%.<precision>g" prints it, without printf's cost (the same conversion, by definition).
void FormatGeneral(double value, int precision, char* out, size_t size) {
  // to_chars writes no terminator, so one byte is held back for it. If the number does not fit,
  // out becomes the empty string.
  const std::to_chars_result r =
      std::to_chars(out, out + size - 1, value, std::chars_format::general, precision);
  *(r.ec == std::errc() ? r.ptr : out) = '\0';
}

void FormatPosition(double value, char* out, size_t size) {
  std::snprintf(out, size, "%.6lf", value);
  TrimZeros(out);
  // A tiny negative value prints as "-0.000000"; the sign is removed if trimming leaves "-0".
  if (std::strcmp(out, "-0") == 0) std::snprintf(out, size, "0");
}

}  // namespace vars_detail

using namespace vars_detail;

// Both ranges include their ends, which gives 50 and 32 variables.
bool nc_var_number_valid(int n) { return (n >= 100 && n <= 149) || (n >= 500 && n <= 531); }

// Reads the value named after an '@': first what the environment knows itself, then an axis
// letter, then "IN." or "OUT." with a number. The axis and signal branches move *text past what
// they read, and only on success.
bool nc_position_value(const NcModalState* m, double* value, const char** text) {
  NcParseEnv* env = m->env;
  if (env == nullptr) return false;
  if (env->SpecialValue(text, value) != 0) return true;
  const char* p = *text;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  const int axis = std::isalpha(static_cast<unsigned char>(letter)) ? env->AxisIndex(letter) : -1;
  // The character after the axis letter must not be a letter, so a longer name such as "IN.1" is
  // not cut to its first letter.
  if (axis >= 0 && axis < 4 && !std::isalpha(static_cast<unsigned char>(p[1]))) {
    ++p;
    double v = env->ProgramPosition(axis);
    // A '!' after the letter asks for the program position as it is; without it the work offset is
    // taken off.
    if (*p == '!') {
      ++p;
    } else {
      v -= env->WorkOffset(axis);
    }
    // Axis 3 takes the rotary factor and is never scaled by 25.4. For the others, position 2 with
    // offset 0.5 gives 1.5, or 38.1 when group 6 is not zero.
    if (axis == 3) {
      v *= env->RotaryFactor();
    } else if (nc_modal_g(m, 6) != 0) {
      v *= 25.4;
    }
    *value = v;
    *text = p;
    return true;
  }
  const bool in = strncasecmp(p, "IN.", 3) == 0;
  const bool out = !in && strncasecmp(p, "OUT.", 4) == 0;
  if (in || out) {
    const char* digits = p + (in ? 3 : 4);
    char* end = nullptr;
    // Base 0 also accepts prefixed numbers: "0x10" is 16 and "010" is 8.
    const long n = std::strtol(digits, &end, 0);
    if (end == digits) return false;
    *value = (in ? env->InputOn(n) : env->OutputOn(n)) ? 1.0 : 0.0;
    *text = end;
    return true;
  }
  return false;
}

// Copies text with each V, '#' and '@' reference replaced by its number, ready for EvalExpression.
// Returns 1 on success, or 0 with *error set and output untouched.
int nc_expr_prepare(int length, char* output, NcModalState* m, const char* text, int* error) {
  std::string out;
  char number[64];
  const char* p = text;
  while (*p != '\0') {
    const char c = *p;
    if (c == 'V' || c == 'v') {
      char* end = nullptr;
      // A V without a digit gets 0 and is refused with the other numbers outside 1 to 10; V1 is
      // stored in V[0].
      const long n = IsDigitChar(p[1]) ? std::strtol(p + 1, &end, 10) : 0;
      if (n < 1 || n > 10) {
        *error = kNcErrInvalidSyntax;
        return 0;
      }
      FormatGeneral(m->V[n - 1], 12, number, sizeof number);
      out += number;
      p = end;
    } else if (c == '#') {
      int var = 0;
      const char* next = nullptr;
      const int result = ReadVarRef(m->vars, p + 1, &var, &next);
      if (result != 0) {
        *error = result;
        return 0;
      }
      out += VarText(m->vars, var);
      p = next;
    } else if (c == '@') {
      const char* name = p + 1;
      double v = 0;
      if (!nc_position_value(m, &v, &name)) {
        *error = kNcErrInvalidSyntax;
        return 0;
      }
      FormatPosition(v, number, sizeof number);
      out += number;
      p = name;
    } else {
      out.push_back(c);
      ++p;
    }
  }
  // length includes the terminator. It is tested for being positive first, because a negative
  // length - 1 would turn into a huge size_t.
  if (length <= 0 || out.size() > static_cast<size_t>(length - 1)) {
    *error = kNcErrInvalidSyntax;
    return 0;
  }
  std::memcpy(output, out.c_str(), out.size() + 1);
  return 1;
}

// text must point at the '[', since the search starts one past it; the first ']' ends the
// expression. *value and *end are set only on success.
bool nc_expr_bracket(NcModalState* m, const char* text, int maxLength, double* value,
                     const char** end, int* error) {
  const char* close = std::strchr(text + 1, ']');
  if (close == nullptr || close - text - 1 > maxLength) {
    *error = kNcErrInvalidSyntax;
    return false;
  }
  std::string inner(text + 1, close);
  char prepared[kEvalMaxText + 1];
  if (nc_expr_prepare(sizeof prepared, prepared, m, inner.c_str(), error) == 0) return false;
  int evalError = 0;
  const double v = EvalExpression(prepared, &evalError);
  if (evalError != 0) {
    *error = kNcErrInvalidSyntax;
    return false;
  }
  *value = v;
  *end = close + 1;
  return true;
}

// Replaces variable reads by their text, and carries out assignments and removes them from the
// line. Returns 0 with the new line in *output, 1 when nothing changed and *output was left alone,
// or -1 with *error set. Work goes from left to right, so a read sees earlier assignments: "#100=5
// X#100" stores 5, then gives " X5".
int nc_vars_substitute(NcModalState* m, const char* commentChars, bool skipping, const char* line,
                       std::string* output, int* error, PtrList* errors) {
  std::string out;
  bool changed = false;
  const char* p = line;
  auto fail = [&](int code, const char* marker) {
    *error = code;
    if (errors != nullptr) nc_error_add(errors, code, static_cast<int>(marker - line) + 2);
    return -1;
  };

  for (;;) {
    // The first marker in line order, so that no assignment is passed over.
    const char* marker = std::strpbrk(p, "#@");
    // From a comment character on, the rest of the line is copied as it stands and its markers are
    // not read.
    if (marker == nullptr || CommentBefore(commentChars, p, marker)) {
      if (!changed) return 1;  // most lines: nothing to copy
      out += p;
      break;
    }
    out.append(p, marker);
    // Judged on the original line, because out already holds replaced text.
    const bool inBrackets = InsideBrackets(line, marker);

    // The variable itself.
    const char* after = nullptr;
    int var = 0;
    char named[256] = {};
    const char* nameCursor = marker + 1;
    if (*marker == '#') {
      const int result = ReadVarRef(m->vars, marker + 1, &var, &after);
      if (result != 0) return fail(result, marker);
    } else {
      const int answer = m->env != nullptr ? m->env->NamedValue(&nameCursor, named) : kNcErrUnknownCode;
      // Only the '@' is copied and the scan goes on right after it, so a '#' further along is
      // still replaced.
      if (answer == kNcErrUnknownCode || (answer == 0 && inBrackets)) {
        // Left to the expression preparation (or to the parser).
        out.push_back('@');
        p = marker + 1;
        continue;
      }
      if (answer != 0) return fail(kNcErrVarRange, marker);
      // Keeps after at least one past the marker, so the loop moves on even if the environment
      // left the cursor in place.
      after = nameCursor > marker + 1 ? nameCursor : marker + 1;
    }

    const char* q = after;
    while (*q == ' ' || *q == '\t') ++q;
    // Inside brackets an '=' does not assign: the variable is read and the '=' stays in the text.
    if (*q != '=' || inBrackets) {
      // A read.
      if (*marker == '#') {
        out += VarText(m->vars, var);
      } else {
        out += named;
      }
      changed = true;
      p = after;
      continue;
    }

    // An assignment: the value after the '='.
    q = q + 1;
    while (*q == ' ' || *q == '\t') ++q;
    std::string value;
    bool hasValue = false;
    if (*q == '#') {
      int source = 0;
      const char* next = nullptr;
      const int result = ReadVarRef(m->vars, q + 1, &source, &next);
      if (result != 0) return fail(result, marker);
      // If the source is not set, hasValue stays false and a '#' target is unset as well.
      if (m->vars != nullptr && m->vars->GetText(source, &value)) hasValue = true;
      q = next;
    } else if (*q == '[') {
      double v = 0;
      const char* end = nullptr;
      int exprError = 0;
      if (!nc_expr_bracket(m, q, 127, &v, &end, &exprError)) {
        return fail(exprError == kNcErrVarRange ? kNcErrVarRange : kNcErrInvalidSyntax, marker);
      }
      char text[64];
      // The result is stored with nine significant digits, so 1/3 becomes "0.333333333".
      FormatGeneral(v, 9, text, sizeof text);
      value = text;
      hasValue = true;
      q = end;
    } else {
      char* end = nullptr;
      // strtod only finds where the number ends; the text is stored as written, so "1.50" keeps
      // its zero. With no number after the '=', a '#' variable is unset.
      std::strtod(q, &end);
      if (end != q) {
        value.assign(q, static_cast<const char*>(end));
        hasValue = true;
        q = end;
      }
    }

    // When skipping, the assignment is still read, checked and removed from the line, but nothing
    // is stored.
    if (!skipping) {
      if (*marker == '#') {
        if (m->vars == nullptr || !m->vars->SetText(var, hasValue ? value.c_str() : nullptr)) {
          // A false answer to unsetting a variable is accepted as long as there is a store.
          if (m->vars == nullptr || hasValue) return fail(kNcErrOutOfMemory, marker);
        }
      } else {
        // A named value cannot be unset this way, so it needs a value.
        if (!hasValue) return fail(kNcErrInvalidSyntax, marker);
        const char* cursor = marker + 1;
        // env is not null here: without one the '@' was left in the line above. The cursor starts
        // again at the name, because NamedValue moved its own.
        const int answer = m->env->SetNamedValue(&cursor, value.c_str());
        if (answer != 0) return fail(answer, marker);
      }
    }
    changed = true;
    p = q;
  }

  if (!changed) return 1;
  *output = std::move(out);
  return 0;
}

}  // namespace veld
