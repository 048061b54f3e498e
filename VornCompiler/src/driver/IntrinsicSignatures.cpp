/*
 * Keeps the usage texts of the built-in words in one constant table and finds an entry by its
 * name. SymbolInfoAt asks it once a lookup in the program has failed, and joins name and usage
 * into the declaration it returns. The table has static storage, so the pointers and spans handed
 * out stay valid and need no release.
 */
#include "IntrinsicSignatures.h"

#include <iterator>

#include "VornCompiler/Symbol.h"

namespace vm::compiler {

namespace {

// Usages shared by several words. Name and usage are joined with nothing between them, so a text
// carries its own leading space or bracket: "Beep" gives "Beep [#<terminal>]", "Abs" gives
// "Abs(<expression>)".
constexpr std::string_view kExpression = "(<expression>)";
constexpr std::string_view kTwoExpressions = "(<expression>, <expression>)";
constexpr std::string_view kTerminalChannel = " [#<terminal>]";
constexpr std::string_view kTerminalArgument = "([<terminal>])";
constexpr std::string_view kNoArguments = "()";
constexpr std::string_view kTaskNameList = "(<task-name-list>)";
constexpr std::string_view kArrayBound = "(<array-name>[, <dimension>])";
constexpr std::string_view kShift = "(<expression>, <bits>)";

// A word with two forms repeats its name inside the usage, so "Run" reads "Run or
// Run(<task-name-list>)"; renaming such an entry means changing both fields. An empty usage shows
// the word alone, as for "Nop".
constexpr IntrinsicSignature kSignatures[] = {
    {"Beep", kTerminalChannel},
    {"Bol", kTerminalChannel},
    {"Echo", "(<terminal>) = <on/off> or Echo(<terminal>)"},
    {"InKey", kTerminalArgument},
    {"Input", " [#<terminal>] [<prompt-string>] [<input-expression> [, ...]]"},
    {"LastKey", kNoArguments},
    {"Line", " [#<terminal>] line[, <output-expression> [, ...]]"},
    {"Locate", " [#<terminal>] <column>, <row>"},
    {"Print", " [#<terminal>] [<output-expression> [, ...]]"},
    {"ReadKey", kTerminalArgument},
    {"Abs", kExpression},
    {"Acos", kExpression},
    {"Asin", kExpression},
    {"Atan", kExpression},
    {"Atan2", kTwoExpressions},
    {"Cos", kExpression},
    {"Exp", kExpression},
    {"Float", kExpression},
    {"Frac", kExpression},
    {"Int", kExpression},
    {"Log", kExpression},
    {"Log10", kExpression},
    {"Pow", kTwoExpressions},
    {"Rnd", kNoArguments},
    {"Round", kExpression},
    {"Sgn", kExpression},
    {"Sin", kExpression},
    {"Sqrt", kExpression},
    {"Tan", kExpression},
    {"Asc", "(<string>)"},
    {"Chr", kExpression},
    {"InStr", "([<start>, ]<source-string>, <find-string>)"},
    {"Left", "(<string>, <count>)"},
    {"Len", "(<string>)"},
    {"Mid", "(<string>, <start>[, <count>])"},
    {"Right", "(<string>, <count>)"},
    {"Str", kExpression},
    {"Val", "(<string>)"},
    {"Run", " or Run(<task-name-list>)"},
    {"End", " or End(<task-name-list>)"},
    {"TaskPriority", "(<task-name>, <priority>)"},
    {"TaskQuantum", "(<task-name>, <quantum-size>)"},
    {"TaskResume", kTaskNameList},
    {"TaskSuspend", kTaskNameList},
    {"TaskStatus", "(<task-name>)"},
    {"DInt", ""},
    {"EInt", ""},
    {"EventPriority", "(<event-list>)"},
    {"IPend", "([<bank>]) = <bit-pattern> or IPend([<bank>])"},
    {"DprEventCode", kNoArguments},
    {"Erl", kNoArguments},
    {"Err", kNoArguments},
    {"ErrAxis", kNoArguments},
    {"ErrStr", kNoArguments},
    {"Auto", ""},
    {"CvtIeee2Flt", kExpression},
    {"CvtInt2Flt", kExpression},
    {"CvtFlt2Ieee", kExpression},
    {"CvtFlt2Int", kExpression},
    {"GoTo", " <label>"},
    {"LBound", kArrayBound},
    {"Nop", ""},
    {"Pause", "(<condition>)"},
    {"Rotate", kShift},
    {"Shift", kShift},
    {"Time", "() or Time = <expression>"},
    {"UBound", kArrayBound},
    {"Wait", "(<milliseconds>)"},
    {"Axes", "(<axis-list>) or Axes()"},
    {"Bank", " = <expression> or Bank()"},
    {"Bus", " = <expression> or Bus()"},
    {"Terminal", " = <expression> or Terminal()"},
    {"IIf", "(<condition>, <true-expression>, <false-expression>)"},
};
// Adding or dropping an entry stops the build until this count is changed too; the header's
// comment states the same number.
static_assert(std::size(kSignatures) == 73);

}  // namespace

// A view of the table itself, not a copy.
std::span<const IntrinsicSignature> IntrinsicSignatures() { return kSignatures; }

const IntrinsicSignature* FindIntrinsicSignature(std::string_view word) {
  for (const IntrinsicSignature& entry : kSignatures) {
    // Scans in table order and stops at the first match, so a second entry differing only in case
    // would never be reached. The whole word must match, not just its beginning.
    if (SameName(entry.name, word)) return &entry;
  }
  return nullptr;
}

}  // namespace vm::compiler
