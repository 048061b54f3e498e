// The terminal's screen fed byte streams: what the rows show, where the cursor ends, which rows
// are continued, and what each character asks to redraw.
#include "VornControls/terminal/TerminalDoc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vm::vorn {
namespace {

void Feed(CTerminalDoc& doc, const std::string& bytes) {
    for (char c : bytes) doc.AddChar(static_cast<uint8_t>(c), true);
}

std::string Row(const CTerminalDoc& doc, int32_t row) {
    std::string text;
    EXPECT_EQ(doc.GetLine(row, text), 0) << "row " << row;
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::vector<std::string> Rows(const CTerminalDoc& doc) {
    std::vector<std::string> rows;
    for (int32_t r = 0; r < doc.Lines(); ++r) rows.push_back(Row(doc, r));
    return rows;
}

struct ScreenCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> firstRows;  // the rows from row 0 on; every later row is blank
    int32_t column;
    int32_t row;
};

TEST(TerminalDoc, ByteStreamsAgainstTheScreen) {
    const std::string esc = "\x1b";
    const std::vector<ScreenCase> cases = {
        {"CR returns to the start of the row", "AB\rX", {"XB"}, 1, 0},
        {"LF keeps the column", "AB\nC", {"AB", "  C"}, 3, 1},
        {"BS and SI step back; the next character overwrites", "ABC\b\x0fZ", {"AZC"}, 2, 0},
        {"control characters shown by name", "\x01\x7f\x1f\x0b", {"[SOH][DEL][US][VT]"}, 18, 0},
        {"NUL is shown by name too", std::string("a\0b", 3), {"a[NUL]b"}, 7, 0},
        {"ESC Y row column (each plus 32)", esc + "Y%(", {}, 8, 5},
        {"ESC Y below 32 counts as 0", esc + "Y\x05\x06" + "Q", {"Q"}, 1, 0},
        {"ESC [ row ; column H", esc + "[3;4H", {}, 3, 2},
        {"ESC [ with a zero row is shown as text", esc + "[0;4H", {";4H"}, 3, 0},
        {"ESC [ with a zero column is shown as text", esc + "[3;0H", {"H"}, 1, 0},
        {"ESC [ n without ';' shows its last character", esc + "[5H", {"H"}, 1, 0},
        {"ESC [ D steps back, ESC [ C does nothing", "AB" + esc + "[D" + esc + "[CX", {"AX"}, 2, 0},
        {"ESC H leaves the cursor", "AB" + esc + "HC", {"ABC"}, 3, 0},
        {"ESC K and ESC [ K do nothing", "AB" + esc + "K" + esc + "[KC", {"ABC"}, 3, 0},
        {"ESC J clears", "AB\nCD" + esc + "JE", {"E"}, 1, 0},
        {"ESC [ J clears", "AB\nCD" + esc + "[JE", {"E"}, 1, 0},
        {"FF clears", "AB\nCD\fE", {"E"}, 1, 0},
        {"an unknown sequence shows its character", esc + "QR", {"QR"}, 2, 0},
        {"ESC ends an open sequence and opens its own", esc + "[" + esc + "[2;2HX", {"", " X"}, 2, 1},
        {"Tab goes to the next multiple of 8", "A\tB\t\tC", {"A       B               C"}, 25, 0},
        {"a Tab at 78 goes to 80 and the next character wraps", std::string(78, '.') + "\tZ",
         {std::string(78, '.'), "Z"}, 1, 1},
        {"a column beyond the line moves to column 0", esc + "[2;99HX", {"", "X"}, 1, 1},
    };
    for (const ScreenCase& c : cases) {
        CTerminalDoc doc;
        Feed(doc, c.bytes);
        std::vector<std::string> expected = c.firstRows;
        expected.resize(25);
        EXPECT_EQ(Rows(doc), expected) << c.what;
        int32_t column = -1, row = -1;
        doc.GetCursor(column, row);
        EXPECT_EQ(column, c.column) << c.what;
        EXPECT_EQ(row, c.row) << c.what;
    }
}

TEST(TerminalDoc, WrappingMarksTheRowContinuedAndBackspaceReturnsOverIt) {
    CTerminalDoc doc;
    Feed(doc, std::string(80, 'a') + "b");
    EXPECT_EQ(Row(doc, 0), std::string(80, 'a'));
    EXPECT_EQ(Row(doc, 1), "b");
    EXPECT_FALSE(doc.IsContinued(0));
    EXPECT_TRUE(doc.IsContinued(1));
    int32_t column, row;
    doc.GetCursor(column, row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 1);
    // The first BS steps over the 81st character, the next one back over the wrap.
    doc.AddChar('\b', true);
    doc.GetCursor(column, row);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 1);
    doc.AddChar('\b', true);
    doc.GetCursor(column, row);
    EXPECT_EQ(column, 79);
    EXPECT_EQ(row, 0);
    // A row that was not wrapped into is not left by BS.
    CTerminalDoc plain;
    Feed(plain, "ab\n\r");
    plain.AddChar('\b', true);
    plain.GetCursor(column, row);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 1);
}

TEST(TerminalDoc, RedrawHintsAndTheBell) {
    struct HintCase {
        std::string before;
        uint8_t c;
        int hint;
    };
    const std::vector<HintCase> cases = {
        {"", 'A', 1},     {"", '\n', 3},     {"", '\r', 0},   {"", '\t', 0},    {"", '\b', 2},
        {"", 0x0f, 2},    {"", '\f', 3},     {"", 0x1b, -1},  {"", 0x01, 2},    {"", 0xe9, 1},
        {std::string(80, 'x'), 'A', 3},     // the character wrapped onto the next line
        {std::string(78, 'x'), 0x01, 3},    // the name wrapped
        {"\x1b[", '3', -1}, {"\x1b[3;4", 'H', 3}, {"\x1b[", 'C', 0}, {"\x1b[", 'D', 0},
    };
    for (const HintCase& c : cases) {
        CTerminalDoc doc;
        Feed(doc, c.before);
        EXPECT_EQ(doc.AddChar(c.c, true), c.hint) << "after " << c.before.size() << " bytes, character " << int(c.c);
    }

    CTerminalDoc doc;
    int beeps = 0;
    doc.SetBeep([&] { ++beeps; });
    EXPECT_EQ(doc.AddChar(7, true), -1);
    EXPECT_EQ(beeps, 1);
    // A replayed BEL is silent.
    EXPECT_EQ(doc.AddChar(7, false), 0);
    doc.Resize(30, 80);
    EXPECT_EQ(beeps, 1);
}

TEST(TerminalDoc, ScrollingKeepsTheCursorOnTheLastRow) {
    CTerminalDoc doc(10, 3);
    Feed(doc, "one\r\ntwo\r\nthree\r\nfour");
    EXPECT_EQ(Rows(doc), (std::vector<std::string>{"two", "three", "four"}));
    int32_t column, row;
    doc.GetCursor(column, row);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 4);
}

TEST(TerminalDoc, AFarRowScrollsLikeRowByRowWithoutLoopingForEachRow) {
    // The same screen whether the cursor is sent 1000 rows down at once or row by row.
    CTerminalDoc far(20, 4), stepped(20, 4);
    for (CTerminalDoc* doc : {&far, &stepped}) Feed(*doc, std::string(25, 'w') + "\r\nxy");
    far.MoveTo(3, 1000);
    stepped.MoveTo(3, 3);
    for (int i = 0; i < 997; ++i) stepped.NewLine();
    EXPECT_EQ(Rows(far), Rows(stepped));
    EXPECT_EQ(Rows(far), std::vector<std::string>(4));
    for (int32_t r = 0; r < 4; ++r) EXPECT_FALSE(far.IsContinued(r)) << r;
    int32_t column, row;
    far.GetCursor(column, row);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 3);
    // Writing goes on from there, on both, in the same rows.
    Feed(far, "AB\nC");
    Feed(stepped, "AB\nC");
    EXPECT_EQ(Rows(far), Rows(stepped));

    // Numbers far beyond any screen stop at the largest value instead of wrapping round.
    CTerminalDoc huge(80, 25);
    Feed(huge, "\x1b[99999999999999999999;5HZ");
    huge.GetCursor(column, row);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(column, 5);
    EXPECT_EQ(Row(huge, 24), "    Z");
    Feed(huge, "\x1b[2;99999999999999999999H");
    huge.GetCursor(column, row);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
}

TEST(TerminalDoc, TwoScreensKeepTheirOwnEscapeSequences) {
    CTerminalDoc a, b;
    Feed(a, "\x1b[3;");
    Feed(b, "Z");
    Feed(a, "4H");
    Feed(b, "\x1b");
    Feed(a, "Q");
    int32_t column, row;
    a.GetCursor(column, row);
    EXPECT_EQ(Row(a, 2), "   Q");
    EXPECT_EQ(Row(b, 0), "Z");
    b.GetCursor(column, row);
    EXPECT_EQ(column, 1);
}

TEST(TerminalDoc, ResizeReplaysTheLastCharactersReceived) {
    // 5,000 characters: the first 904 must be gone from the replay.
    std::string tail;
    for (int i = 0; i < 64; ++i) tail += std::string(62, static_cast<char>('A' + i % 26)) + "\r\n";
    ASSERT_EQ(tail.size(), 4096u);
    CTerminalDoc doc(80, 25);
    Feed(doc, std::string(904, '#') + tail);
    doc.Resize(100, 70);
    CTerminalDoc fresh(70, 100);
    Feed(fresh, tail);
    EXPECT_EQ(Rows(doc), Rows(fresh));
    EXPECT_EQ(doc.ScreenText().find('#'), std::string::npos);
    EXPECT_EQ(Row(doc, 0), std::string(62, 'A'));

    // A log that never filled replays from its start; wrapping follows the new width.
    CTerminalDoc narrow(80, 25);
    Feed(narrow, std::string(100, 'x') + "\r\nend");
    EXPECT_TRUE(narrow.IsContinued(1));
    narrow.Resize(25, 120);
    EXPECT_EQ(Row(narrow, 0), std::string(100, 'x'));
    EXPECT_FALSE(narrow.IsContinued(1));
    EXPECT_EQ(Row(narrow, 1), "end");

    // Cleared screens replay nothing from before the clear.
    CTerminalDoc cleared;
    Feed(cleared, "old\fnew");
    cleared.Resize(10, 40);
    EXPECT_EQ(Row(cleared, 0), "new");
    cleared.Clear(false);
    cleared.Resize(12, 40);
    EXPECT_EQ(cleared.ScreenText(), "");

    // A sequence cut by the end of the log is still open after the replay.
    CTerminalDoc open;
    Feed(open, "ab\x1b[2;");
    open.Resize(30, 80);
    Feed(open, "2HX");
    EXPECT_EQ(Row(open, 1), " X");
}

TEST(TerminalDoc, SizesAreAtLeastOne) {
    CTerminalDoc doc(0, -3);
    EXPECT_EQ(doc.Lines(), 1);
    EXPECT_EQ(doc.Columns(), 1);
    Feed(doc, "abc");
    EXPECT_EQ(Row(doc, 0), "c");
    std::string text;
    EXPECT_EQ(doc.GetLine(1, text), 1);
    EXPECT_EQ(doc.GetLine(-1, text), 1);
}

TEST(TerminalDoc, ScreenTextDropsTrailingBlanksAndLineEnds) {
    CTerminalDoc doc;
    Feed(doc, "A  \r\nB");
    EXPECT_EQ(doc.ScreenText(), "A\r\nB");
    Feed(doc, "\x1b[5;1Hlast");
    EXPECT_EQ(doc.ScreenText(), "A\r\nB\r\n\r\n\r\nlast");
}

}  // namespace
}  // namespace vm::vorn
