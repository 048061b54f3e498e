/*
 * Holds the text rules behind the completion list and the parameter tip, as functions without
 * shared state. ParseSymbolList turns "kind,text" lines into entries through KindIndexOf and
 * EntryName, and CompareNames gives their order. SplitDeclaration cuts a declaration at its
 * delimiters, and ParameterAtCaret counts the same delimiters in the typed call, so that its
 * number can be passed to ParameterSpanOf. The two must keep counting alike, or the tip highlights
 * the wrong parameter.
 */
#include "VornControls/autocomplete/AutoCompleteText.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vm::vorn {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be where char is signed.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string LowerCopy(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

// The result is a view into text and is valid only as long as the caller's characters are.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The digits starting at pos compared as numbers of any length.
int CompareNumbersAt(std::string_view a, std::string_view b, std::size_t pos) {
    auto digits = [pos](std::string_view s) {
        std::size_t end = pos;
        while (end < s.size() && IsDigit(s[end])) ++end;
        std::string_view run = s.substr(pos, end - pos);
        while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
        return run;
    };
    const std::string_view x = digits(a);
    const std::string_view y = digits(b);
    // Without leading zeros the longer run is the larger number, so "10" beats "9" with no
    // conversion that could overflow.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    const int order = x.compare(y);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

// The position in the table is the kind number, so its order has to agree with the kind constants
// and the glyphs of the list icons. Three letters in either case decide: "Function" gives "fun"
// and so 5. Shorter or unlisted words count as unknown.
int KindIndexOf(std::string_view kindWord) {
    static constexpr std::array<std::string_view, 18> kKinds = {"unk", "var", "con", "str", "sub", "fun",
                                                                "tas", "mem", "vml", "eve", "ret", "def",
                                                                "lab", "par", "key", "bit", "uni", "enu"};
    if (kindWord.size() < 3) return kKindUnknown;
    const std::string first = LowerCopy(kindWord.substr(0, 3));
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i] == first) return static_cast<int>(i);
    return kKindUnknown;
}

// Reduces a declaration to the name to insert: "Dim count As Integer" gives "count" and "#again"
// gives "again". Keywords and unknown kinds keep their whole text, because a keyword may contain a
// space.
std::string EntryName(int kind, std::string_view text) {
    if (kind == kKindKeyword || kind == kKindUnknown) return std::string(text);
    std::string_view rest = Trim(text);
    if (rest.starts_with('#')) rest.remove_prefix(1);  // a label
    auto identifier = [](std::string_view from) {
        std::size_t end = 0;
        while (end < from.size() && IsNameChar(from[end])) ++end;
        return from.substr(0, end);
    };
    static constexpr std::array<std::string_view, 11> kDeclarationWords = {
        "dim", "const", "task", "event", "startup", "sub", "function", "structure", "define", "byval", "byref"};
    const std::string_view first = identifier(rest);
    const std::string lowered = LowerCopy(first);
    // The size test guards the index after it. A declaration word with no name behind it is itself
    // taken as the name.
    if (std::find(kDeclarationWords.begin(), kDeclarationWords.end(), lowered) != kDeclarationWords.end() &&
        first.size() < rest.size() && rest[first.size()] == ' ') {
        const std::string_view declared = identifier(rest.substr(first.size() + 1));
        if (!declared.empty()) return std::string(declared);
    }
    return first.empty() ? std::string(text) : std::string(first);
}

std::vector<SymbolEntry> ParseSymbolList(std::string_view list) {
    std::vector<SymbolEntry> entries;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        // At least one character is removed on each pass, so the loop ends even without a final
        // line feed.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // Only the first comma separates, since the text may hold more: "fun,Max(a, b)" becomes
        // kind 5 with the name "Max".
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) {
            entries.push_back({std::string(line), kKindUnknown});
        } else {
            const int kind = KindIndexOf(line.substr(0, comma));
            entries.push_back({EntryName(kind, line.substr(comma + 1)), kind});
        }
    }
    return entries;
}

// Ignores case, puts digits after other characters and compares digit runs by value, so "item9"
// comes before "item10". Zero does not prove the names identical: "a007" and "a7" also compare
// equal.
int CompareNames(std::string_view a, std::string_view b) {
    std::string x = LowerCopy(a);
    std::string y = LowerCopy(b);
    if (x == y) return 0;
    const std::size_t length = std::max(x.size(), y.size());
    // Padding with spaces lets the shorter name be indexed to the full length; "a" then sorts
    // before "a1", because a space is not a digit.
    x.resize(length, ' ');
    y.resize(length, ' ');
    for (std::size_t i = 0; i < length; ++i) {
        if (x[i] == y[i]) continue;
        const bool dx = IsDigit(x[i]);
        const bool dy = IsDigit(y[i]);
        if (dx != dy) return dx ? 1 : -1;
        if (dx) return CompareNumbersAt(x, y, i);
        return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]) ? -1 : 1;
    }
    // Reached when the names differ only in trailing spaces.
    return 0;
}

bool IsNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // The range test comes first, so the bytes of a multi-byte UTF-8 character are rejected
    // whatever the locale says.
    return u < 0x80 && (std::isalnum(u) || c == '_');
}

// Dots and colons count as part of the word, so in "x = a.b" with the caret at 7 the result is 4,
// the start of "a.b". A caret outside the text is clamped.
int WordStartBefore(std::string_view text, int caret) {
    int start = std::clamp(caret, 0, static_cast<int>(text.size()));
    while (start > 0) {
        const char c = text[static_cast<std::size_t>(start - 1)];
        if (!IsNameChar(c) && c != '.' && c != ':') break;
        --start;
    }
    return start;
}

// The whole word before start is compared, so "ReDim x" does not count as "Dim". Line breaks are
// skipped like other blanks.
bool FollowsDim(std::string_view text, int start) {
    int end = std::clamp(start, 0, static_cast<int>(text.size()));
    while (end > 0 && IsBlank(text[static_cast<std::size_t>(end - 1)])) --end;
    int begin = end;
    while (begin > 0 && IsNameChar(text[static_cast<std::size_t>(begin - 1)])) --begin;
    return LowerCopy(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin))) == "dim";
}

bool EndsWithMemberOperator(std::string_view word) {
    return word.ends_with('.') || word.ends_with("::");
}

// Gives the part still being typed: "a.b::cd" yields "cd", and a word without an operator comes
// back whole.
std::string_view AfterLastMemberOperator(std::string_view word) {
    std::size_t cut = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '.') {
            cut = i + 1;
        } else if (word.compare(i, 2, "::") == 0) {
            cut = i + 2;
            // Steps over the second colon, so that it is not tested as the start of another pair.
            ++i;
        }
    }
    return word.substr(cut);
}

// Positions alone decide: the last quote must stand after both the last line feed and the last
// colon.
bool InsideStringLiteral(std::string_view text) {
    const std::size_t quote = text.rfind('"');
    if (quote == std::string_view::npos) return false;
    const std::size_t lineFeed = text.rfind('\n');
    const std::size_t colon = text.rfind(':');
    return (lineFeed == std::string_view::npos || quote > lineFeed) && (colon == std::string_view::npos || quote > colon);
}

TipDeclaration SplitDeclaration(std::string_view declaration) {
    TipDeclaration tip;
    if (declaration.starts_with("Dim ")) {
        // A variable: its type is what the tip shows, as its one parameter.
        std::string_view rest = declaration.substr(4);
        const std::size_t equals = declaration.find('=', 5);
        if (equals != std::string_view::npos) rest = declaration.substr(4, equals - 4);
        const std::size_t as = rest.find(" As ");
        if (as != std::string_view::npos) rest = rest.substr(as + 4);
        // The leading space stands where a call has its opening delimiter. "Dim x As Long = 5"
        // gives " Long" with boundaries 0 and 5, so parameter 1 runs from 1 to 5 and covers the
        // type.
        tip.text = " " + std::string(Trim(rest));
        tip.variable = true;
        tip.boundaries = {0, static_cast<int>(tip.text.size())};
        return tip;
    }
    tip.text = std::string(Trim(declaration));
    const std::string& t = tip.text;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        // Empty parentheses mark no parameter, and ParameterAtCaret skips them too. "Foo(a, b)"
        // gives the boundaries 3, 5 and 8, followed by its length 9.
        const bool emptyParentheses = (c == '(' && i + 1 < t.size() && t[i + 1] == ')') || (c == ')' && i > 0 && t[i - 1] == '(');
        if (((c == '(' || c == ')') && !emptyParentheses) || c == ',' || c == '=')
            tip.boundaries.push_back(static_cast<int>(i));
    }
    // The length closes the last span. Text without a delimiter gets no boundaries at all and
    // therefore has no parameters.
    if (!tip.boundaries.empty()) tip.boundaries.push_back(static_cast<int>(t.size()));
    return tip;
}

// Number 0 is the text before the first delimiter. In "Foo(a, b)" number 2 runs from 6 to 8, which
// is " b" with its space but without the delimiters. A number out of range gives a default span.
ParameterSpan ParameterSpanOf(const TipDeclaration& tip, int n) {
    const int count = static_cast<int>(tip.boundaries.size());
    if (n < 0 || n >= count) return {};
    const int start = n == 0 ? 0 : tip.boundaries[static_cast<std::size_t>(n - 1)] + 1;
    return {start, tip.boundaries[static_cast<std::size_t>(n)]};
}

// The result can go straight to ParameterSpanOf: in "Max(a) = Long" the '=' is boundary 2, so the
// answer is 3, the span of " Long".
int ParameterAfterFirstEquals(const TipDeclaration& tip) {
    const int count = static_cast<int>(tip.boundaries.size()) - 1;  // the last is the length
    for (int i = 0; i < count; ++i)
        if (tip.text[static_cast<std::size_t>(tip.boundaries[static_cast<std::size_t>(i)])] == '=') return i + 1;
    return -1;
}

// Each delimiter that SplitDeclaration would record moves the number on by one, while nested calls
// and square brackets are skipped. "Foo(1, Bar(2, 3)," moves it three times: at the outer
// parenthesis and at the two outer commas.
CallPosition ParameterAtCaret(std::string_view text, std::string_view word) {
    std::size_t from = 0;
    if (!word.empty()) {
        // The last occurrence of the word is used, in either case. Lowering keeps every byte in
        // place, so the position found is valid in text as well.
        const std::size_t found = LowerCopy(text).rfind(LowerCopy(word));
        if (found != std::string::npos) from = found;
    }
    CallPosition at;
    int depth = 0;
    int square = 0;
    bool countParentheses = true;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' && i + 1 < text.size() && text[i + 1] == ')') {
            ++i;  // "()" opens no parameter and closes none
        } else if (c == '(') {
            if (!countParentheses) continue;
            if (depth == 0) ++at.parameter;
            ++depth;
        } else if (c == ')') {
            if (!countParentheses) continue;
            // Only the parenthesis that closes the outermost level counts, as it is a boundary of
            // the declaration.
            if (depth == 1) ++at.parameter;
            if (depth > 0) --depth;
        } else if (c == '[') {
            ++square;
        } else if (c == ']') {
            if (square > 0) --square;
        } else if (c == ',') {
            if (depth <= 1 && square == 0) ++at.parameter;
        } else if (c == '=') {
            // After an '=' outside parentheses an expression follows, so its parentheses no longer
            // count. Inside them '=' is ignored.
            if (depth == 0) {
                ++at.parameter;
                countParentheses = false;
            }
        }
    }
    // Also true when no parenthesis was opened.
    at.balanced = depth == 0;
    return at;
}

}  // namespace vm::vorn
