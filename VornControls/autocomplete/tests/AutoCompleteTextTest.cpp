// The text rules: kinds, the natural order of names, words, string literals, declarations split
// into parameters and the parameter a call stands in.
#include <gtest/gtest.h>

#include "VornControls/autocomplete/AutoCompleteText.h"

namespace vm::vorn {
namespace {

// Three letters are enough and case is ignored, so "UNION" is known. "Startup" fails because "Sta"
// is not the "Str" of Structure, and "as" is too short to match.
TEST(AutoCompleteText, KindWordsByTheirFirstThreeLetters) {
    const struct {
        const char* word;
        int kind;
    } cases[] = {
        {"Variable", kKindVariable}, {"Constant", kKindConstant}, {"Structure", kKindStructure},
        {"Subroutine", kKindSubroutine}, {"Function", kKindFunction}, {"Task", kKindTask},
        {"Member", kKindMember}, {"VML API", kKindControllerKeyword}, {"Event", kKindEvent},
        {"Parameter", kKindParameter}, {"Keyword", kKindKeyword}, {"UNION", kKindUnion},
        {"enumeration", kKindEnumeration}, {"Startup", kKindUnknown}, {"as", kKindUnknown},
        {"", kKindUnknown}, {"k,v", kKindUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(KindIndexOf(c.word), c.kind) << c.word;

    // One answer with the awkward lines together: a blank line that yields no entry, a line ending
    // in "\r\n", a declaration with a comma of its own, and a line without any comma, which
    // becomes a name of unknown kind.
    const std::vector<SymbolEntry> entries = ParseSymbolList("Keyword,Print\n\nSubroutine,Sub Move(a, b)\r\nbare\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "Print");
    EXPECT_EQ(entries[0].kind, kKindKeyword);
    EXPECT_EQ(entries[1].name, "Move");  // only the first comma separates
    EXPECT_EQ(entries[1].kind, kKindSubroutine);
    EXPECT_EQ(entries[2].name, "bare");
    EXPECT_EQ(entries[2].kind, kKindUnknown);
}

// The kind decides how much is cut away. Declarations lose their leading keyword and whatever
// follows the name, while keywords such as "End If" and texts of unknown kind stay whole. Text
// with no name in it comes back unchanged, so an entry made of blanks does not turn into an empty
// name.
TEST(AutoCompleteText, EntriesCompleteToTheDeclaredName) {
    const struct {
        int kind;
        const char* text;
        const char* name;
    } cases[] = {
        {kKindVariable, "Dim feed As Integer", "feed"},
        {kKindConstant, "Const Limit = 10", "Limit"},
        {kKindSubroutine, "Sub Move(ByVal a As Integer, b)", "Move"},
        {kKindFunction, "Function Pos(axis) As Float", "Pos"},
        {kKindTask, "Task Feeder", "Feeder"},
        {kKindEvent, "Event InputChange", "InputChange"},
        {kKindStructure, "Structure Point", "Point"},
        {kKindDefine, "Define WIDTH = 4", "WIDTH"},
        {kKindLabel, "#again", "again"},
        {kKindMember, "x As Float", "x"},
        {kKindParameter, "ByRef count As Integer", "count"},
        {kKindControllerKeyword, "MoveAbs(Float, Float) = Integer", "MoveAbs"},
        {kKindVariable, "table(10) As Long", "table"},
        {kKindKeyword, "End If", "End If"},
        {kKindUnknown, "Dim odd", "Dim odd"},
        {kKindVariable, "   ", "   "},
    };
    for (const auto& c : cases) EXPECT_EQ(EntryName(c.kind, c.text), c.name) << c.text;
}

// Digit runs compare as numbers, so 2 comes before 10 and 02 equals 2. Elsewhere a non-digit sorts
// before a digit, which puts "a_b" before "a1" although plain character codes would say the
// opposite. The long x numbers do not fit a 64-bit integer, yet must still compare correctly.
TEST(AutoCompleteText, NamesSortNaturallyWithoutRegardToCase) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"name2", "name10", -1},  {"name10", "name2", 1},   {"Name2", "name2", 0},
        {"name02", "name2", 0},   // equal numbers make the names equal
        {"abc", "abc1", -1},      // a blank (padding) sorts before a digit
        {"abc", "abc_", -1},      {"a_b", "a1", -1},        // a non-digit before a digit
        {"Beta", "alpha", 1},     {"x99999999999999999999", "x100000000000000000000", -1},
        {"axis2b", "axis2a", 1},
    };
    for (const auto& c : cases) {
        const int order = CompareNames(c.a, c.b);
        // Only the sign of the result counts, so it is reduced to -1, 0 or 1 before the
        // comparison.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " : " << c.b;
    }
}

TEST(AutoCompleteText, WordsAtTheCaretAndDeclaredNames) {
    const std::string text = "x = obj.pos::Ve";
    // Member operators belong to the word: the start is 4, the "o" of "obj", and not the "V" after
    // "::".
    EXPECT_EQ(WordStartBefore(text, static_cast<int>(text.size())), 4);
    // The character before position 3 is "=", so there is no word and the caret position itself
    // comes back.
    EXPECT_EQ(WordStartBefore(text, 3), 3);
    EXPECT_EQ(WordStartBefore("", 0), 0);
    // The number is where the word starts, not the caret. Dim has to be the whole word before it,
    // in any case and with any number of blanks between, so "Dimmer" does not count.
    EXPECT_TRUE(FollowsDim("Dim abc", 4));
    EXPECT_TRUE(FollowsDim("x = 1: DIM  abc", 12));
    EXPECT_FALSE(FollowsDim("Dimmer abc", 7));
    EXPECT_TRUE(EndsWithMemberOperator("a."));
    EXPECT_TRUE(EndsWithMemberOperator("Task1::"));
    // A single colon separates statements, so it must not be taken for half of "::".
    EXPECT_FALSE(EndsWithMemberOperator("a:"));
    EXPECT_EQ(AfterLastMemberOperator("a.b::cd"), "cd");
    // Without an operator the whole text is returned; with nothing after the operator the result
    // is empty, the prefix of a member list that has just opened.
    EXPECT_EQ(AfterLastMemberOperator("a:b"), "a:b");
    EXPECT_EQ(AfterLastMemberOperator("obj."), "");
}

// The answer depends on what follows the last quote. A colon or a line break after it means
// outside; otherwise the text counts as inside, even when that quote closed the literal.
TEST(AutoCompleteText, StringLiteralsOfThePromptsLastLine) {
    const struct {
        const char* text;
        bool inside;
    } cases[] = {
        {"Print \"abc", true},          {"Print 1", false},
        {"Print \"a\" : x", false},     // a ":" after the quote ends the statement
        {"Print \"a\nPrint x", false},  // a new line
        {"Print \"a\" ", true},         // the rule looks at the last quote only
    };
    for (const auto& c : cases) EXPECT_EQ(InsideStringLiteral(c.text), c.inside) << c.text;
}

TEST(AutoCompleteText, DeclarationsSplitAtParameterBoundaries) {
    // Outer blanks are removed first, so the positions below count from the "S" of "Sub".
    const TipDeclaration call = SplitDeclaration("  Sub Move(a, b, c)  ");
    EXPECT_EQ(call.text, "Sub Move(a, b, c)");
    // These are the positions of "(", the two commas and ")", followed by the length of the text,
    // 17. Parameter n lies between boundary n - 1 and boundary n: parameter 2 runs from 11 up to
    // 13 and is " b", with its blank.
    EXPECT_EQ(call.boundaries, (std::vector<int>{8, 10, 13, 16, 17}));
    EXPECT_FALSE(call.variable);
    const struct {
        int n;
        const char* text;  // the span's text; null when it is empty
    } spans[] = {{0, "Sub Move"}, {1, "a"}, {2, " b"}, {3, " c"}, {4, nullptr}, {5, nullptr}, {-1, nullptr}};
    // Span 4 starts after the ")" at 17 and ends at 17, so it is empty. Numbers outside the
    // declaration, such as 5 and -1, give an empty span as well, so a caller need not check the
    // range first.
    for (const auto& s : spans) {
        const ParameterSpan span = ParameterSpanOf(call, s.n);
        if (!s.text) {
            EXPECT_TRUE(span.Empty()) << s.n;
            continue;
        }
        EXPECT_EQ(call.text.substr(static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.end - span.start)), s.text) << s.n;
    }

    const TipDeclaration empty = SplitDeclaration("LastKey()");  // "()" is no boundary
    EXPECT_TRUE(empty.boundaries.empty());
    const TipDeclaration echo = SplitDeclaration("Echo(<terminal>) = <on/off> or Echo(<terminal>)");
    EXPECT_EQ(echo.boundaries, (std::vector<int>{4, 15, 17, 35, 46, 47}));
    // The "=" at 17 is the third boundary, so the parameter after it is number 3, the text from 18
    // up to the "(" at 35.
    EXPECT_EQ(ParameterAfterFirstEquals(echo), 3);
    EXPECT_EQ(ParameterAfterFirstEquals(call), -1);

    // For a variable the tip is reduced to its type: the name, the array size and the initial
    // value are dropped. Without an "As" the name stands in for it.
    const struct {
        const char* declaration;
        const char* text;
    } variables[] = {
        {"Dim count As Integer", " Integer"},
        {"Dim speed As Float = 2.5", " Float"},
        {"Dim flags = 3", " flags"},
        {"Dim table(10) As Long", " Long"},
    };
    for (const auto& v : variables) {
        const TipDeclaration tip = SplitDeclaration(v.declaration);
        EXPECT_TRUE(tip.variable) << v.declaration;
        EXPECT_EQ(tip.text, v.text) << v.declaration;
        // The text keeps one leading blank, so parameter 1 starts at 1 and covers the rest, using
        // the same numbering as for a call.
        const ParameterSpan whole = ParameterSpanOf(tip, 1);
        EXPECT_EQ(whole.start, 1) << v.declaration;
        EXPECT_EQ(whole.end, static_cast<int>(tip.text.size())) << v.declaration;
    }
}

// The number fits ParameterSpanOf: 0 is the name, 1 begins after "(", and commas, ")" and "=" at
// the call's own level each add one. "Move(1) = 2, 3" goes 1 at "(", 2 at ")", 3 at "=" and 4 at
// the comma.
TEST(AutoCompleteText, TheParameterOfACallFromTheTypedText) {
    const struct {
        const char* text;
        const char* word;
        int parameter;
        // False while a parenthesis of the call is still open. A statement without parentheses,
        // such as "Print 1, 2", counts as balanced although its comma has moved the number to 1.
        bool balanced;
    } cases[] = {
        {"Move", "Move", 0, true},
        {"Move(", "Move", 1, false},
        {"Move(1, 2", "Move", 2, false},
        {"Move(1, f(2, 3), 4", "Move", 3, false},  // commas two levels in do not count
        {"Move(1, 2, 3)", "Move", 4, true},
        {"Move(a[1, 2], 3", "Move", 2, false},     // nor commas inside square brackets
        {"x = move(Home(), 1", "Move", 2, false},  // "()" opens nothing; any case of the word
        {"Move(1) = 2, 3", "Move", 4, true},       // "=" at the call's level, then commas
        {"Print 1, 2", "Print", 1, true},
        {"Move(1): Move(", "Move", 1, false},      // from the last occurrence
    };
    for (const auto& c : cases) {
        const CallPosition at = ParameterAtCaret(c.text, c.word);
        EXPECT_EQ(at.parameter, c.parameter) << c.text;
        EXPECT_EQ(at.balanced, c.balanced) << c.text;
    }
}

}  // namespace
}  // namespace vm::vorn
