#pragma once
// The text rules of auto-completion, free of any window: entry kinds, the natural order of
// names, the word at the caret, declarations split into parameters and the parameter a caret
// stands in.
#include <string>
#include <string_view>
#include <vector>

namespace vm::vorn {

// Kind indices of list entries (and of the images of the icon strip).
enum AutoCompleteKind : int {
    kKindUnknown = 0,
    kKindVariable = 1,
    kKindConstant = 2,
    kKindStructure = 3,
    kKindSubroutine = 4,
    kKindFunction = 5,
    kKindTask = 6,
    kKindMember = 7,
    kKindControllerKeyword = 8,
    kKindEvent = 9,
    kKindReturn = 10,
    kKindDefine = 11,
    kKindLabel = 12,
    kKindParameter = 13,
    kKindKeyword = 14,
    kKindBit = 15,
    kKindUnion = 16,
    kKindEnumeration = 17,
};
// The strip holds images for the kinds below this one.
inline constexpr int kKindImageCount = 16;

// The kind index of a compiler kind word ("Variable", "VML API", "Keyword", ...): its first three
// letters in any case; 0 for a word that is not in the table.
int KindIndexOf(std::string_view kindWord);

struct SymbolEntry {
    std::string name;
    int kind = kKindUnknown;
};

// The name an entry completes to. The compiler describes a symbol by its declaration as a program
// would write it ("Dim feed As Integer", "Sub Move(a, b)", "#again"); the name is the declared
// identifier. A keyword (or an entry of unknown kind) is its whole text, blanks and all ("End If").
std::string EntryName(int kind, std::string_view text);

// A symbol list answer: "kind,text" entries separated by line feeds (empty lines are skipped; an
// entry without a comma is all text, kind unknown), each with its name.
std::vector<SymbolEntry> ParseSymbolList(std::string_view list);

// Case-insensitive natural order: negative when a sorts before b, 0 when they are the same name.
// Characters decide from the left; a non-digit sorts before a digit, and where both are digits
// the numbers starting there decide, so "name2" sorts before "name10".
int CompareNames(std::string_view a, std::string_view b);

// Letters, digits and "_" (bytes outside ASCII are none of them).
bool IsNameChar(char c);

// The start of the word that ends at caret: the run of letters, digits, "_", "." and ":".
int WordStartBefore(std::string_view text, int caret);

// The word before position start (blanks skipped back), without regard to case, is "dim": a name
// being declared.
bool FollowsDim(std::string_view text, int start);

// Where a word ends after "." or "::" (a member is asked for) and the part after the last of them.
bool EndsWithMemberOperator(std::string_view word);
std::string_view AfterLastMemberOperator(std::string_view word);

// The caret of a prompt whose text ends in an open string literal: its last double quote stands
// after its last line feed and after its last ":".
bool InsideStringLiteral(std::string_view text);

// A declaration as a call tip shows it: the text and the positions of its parameter boundaries
// ("(" and ")" that are not "()", ",", "="), then the text's length. A declaration beginning
// "Dim " is a variable: its type (or what stands before its "="), after one blank that is the
// only boundary before the length.
struct TipDeclaration {
    std::string text;
    std::vector<int> boundaries;  // empty when the text has no boundary at all
    bool variable = false;
};
TipDeclaration SplitDeclaration(std::string_view declaration);

// The span of parameter n: from one after boundary n-1 (from 0 for n = 0) up to boundary n. Empty
// when there is no such parameter.
struct ParameterSpan {
    int start = 0;
    int end = 0;  // one past the last character
    bool Empty() const { return end <= start; }
};
ParameterSpan ParameterSpanOf(const TipDeclaration& tip, int n);
// The parameter whose span starts after the declaration's first "="; -1 when it has none.
int ParameterAfterFirstEquals(const TipDeclaration& tip);

// The parameter a call stands in: the text from the last occurrence of the called word (in any
// case) scanned with the counts of parentheses and square brackets. Parameter 0 is the word
// itself, 1 the first argument.
struct CallPosition {
    int parameter = 0;
    bool balanced = true;  // no parenthesis of the call is left open
};
CallPosition ParameterAtCaret(std::string_view textBeforeCaret, std::string_view word);

}  // namespace vm::vorn
