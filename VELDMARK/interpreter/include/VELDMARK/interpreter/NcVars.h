#pragma once
// Macro variables (#n) and named values (@name) of program lines: substitution and assignment
// before the words of a line are parsed, and the preparation of bracketed expressions for the
// expression evaluator.

#include <string>

namespace veld {

struct NcModalState;
struct PtrList;

// True for the variable numbers a program may use: 100-149 and 500-531.
bool nc_var_number_valid(int n);

// Substitutes the variables of line and carries out its assignments (not while skipping: then
// assignments are only removed). Uses the modal state's variables, V values and environment.
// Returns 1 when the line holds no variable (output untouched), 0 with the substituted line in
// *output, or -1 on error: *error is set and a record (column = marker offset + 2) is appended
// to errors when given.
int nc_vars_substitute(NcModalState* m, const char* commentChars, bool skipping, const char* line,
                       std::string* output, int* error, PtrList* errors);

// Prepares the text of a bracketed expression (without the brackets) for the evaluator: V1-V10,
// #n and @name replaced by numbers. 1 with the text in output (at most length - 1 characters),
// or 0 with *error set (1060 for a bad variable number, 1061 otherwise).
int nc_expr_prepare(int length, char* output, NcModalState* m, const char* text, int* error);

// The value of an '@' name inside an expression; *text advances past the name. False when the
// name is unknown.
bool nc_position_value(const NcModalState* m, double* value, const char** text);

// Evaluates the bracketed expression whose '[' is at text[0]: true with *value, and *end just
// after the ']'; false with *error set (1061 missing ']', too long or not a valid expression;
// 1060 for a bad variable number).
bool nc_expr_bracket(NcModalState* m, const char* text, int maxLength, double* value,
                     const char** end, int* error);

}  // namespace veld
