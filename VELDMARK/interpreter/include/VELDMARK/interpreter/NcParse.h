#pragma once
// The line parser: one program line into the modal state.

#include <cstdint>
#include <string>
#include <vector>

namespace veld {

struct NcCodeTable;
struct NcModalState;
struct PtrList;

// Longest program line.
inline constexpr int kNcMaxLine = 127;
// Deepest macro nesting.
inline constexpr int kNcMaxMacroDepth = 4;

// One word as the parser saw it (for tools and tests).
struct NcParsedWord {
  std::string text;   // the word's source text
  int column = 0;     // offset of the word in the line (of the macro word inside a macro)
  int depth = 0;      // macro nesting level (0: the line itself)
  bool hasNumber = false;
  double number = 0;  // the number as written
  int code = 0;       // the encoded number
  int kind = 0;       // translated kind (0 when not translated)
  int target = 0;     // translated code
  uint32_t flags = 0;
  int error = 0;      // the word's error, 0 when none
};

// Parses one line (at most 127 characters) into the modal state, translating words through the
// custom table (may be null) and then the main table. Every error is appended to errors (when
// given) and parsing goes on; without a list parsing stops at the first error. Returns 0 or the
// first error. line is input and output: it then holds the line as parsed (variables
// substituted, macros expanded), at most 127 characters.
int nc_parse_line(const NcCodeTable* main, const NcCodeTable* custom, NcModalState* m,
                  char line[128], PtrList* errors);
// The same, also listing the words seen.
int nc_parse_line_words(const NcCodeTable* main, const NcCodeTable* custom, NcModalState* m,
                        char line[128], PtrList* errors, std::vector<NcParsedWord>* words);

// How much of a program line of length characters is read (blanks at its end do not count):
// the whole line when it fits in 127 characters; 127 when all that lies past them is a comment
// (a comment character outside brackets starts within them); -1 when words lie past the limit,
// which would silently change what the line does.
int nc_line_fit(const char* text, int length, const char* commentChars);

// Reads a number after optional blanks: the characters 0-9 + - . E e. Returns the count of
// characters taken (0: none) and sets *value and *code (nc_code_encode) when a number was read;
// *text moves past what was taken. A run of those characters that starts with a number and goes
// on past it ("1.2.3", "1-2", "1e") is malformed: the result is minus the run's length, *text
// moves past the run and *value is left alone.
int nc_number_parse(const char** text, double* value, int* code);

// Matches a flow keyword at text (any case, followed by white space or the end): its kind
// (220-227, WHILE as 226), its flag word and length. False when there is none.
bool nc_keyword_match(const char* text, int* kind, uint32_t* flags, int* length);

}  // namespace veld
