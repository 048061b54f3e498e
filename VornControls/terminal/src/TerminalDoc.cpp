/*
 * Turns a stream of bytes into a screen of text lines with a cursor. AddChar logs each live byte,
 * runs it through the escape state or the control characters, and returns a hint of how much must
 * be redrawn. The lines form a ring that starts at m_nTop, so scrolling blanks the top line and
 * moves the start instead of copying text. Resize does not reflow the lines: it clears them and
 * replays the log at the new size, which is why replayed bytes are not logged again.
 */
#include "VornControls/terminal/TerminalDoc.h"

#include <algorithm>
#include <limits>

namespace vm::vorn {

namespace {

// Names of the control characters that are shown rather than obeyed.
const char* ControlName(uint8_t c) {
    // The null entries are exactly the codes that AddChar handles itself (7 to 10, 12, 13, 15 and
    // 27). PutName reads its argument without a check, so a code taken out of that switch needs a
    // name here.
    static const char* const kNames[32] = {
        "[NUL]", "[SOH]", "[STX]", "[ETX]", "[EOT]", "[ENQ]", "[ACK]", nullptr, nullptr, nullptr, nullptr,
        "[VT]",  nullptr, nullptr, "[SO]",  nullptr, "[DLE]", "[DC1]", "[DC2]", "[DC3]", "[DC4]", "[NAK]",
        "[SYN]", "[ETB]", "[CAN]", "[EM]",  "[SUB]", nullptr, "[FS]",  "[GS]",  "[RS]",  "[US]"};
    if (c == 127) return "[DEL]";
    return c < 32 ? kNames[c] : nullptr;
}

// Appends a digit to an escape number, stopping at the largest value instead of overflowing.
int32_t AddDigit(int32_t number, uint8_t digit) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const int32_t d = digit - '0';
    // Tested before multiplying. 214748364 followed by 7 still fits and gives 2147483647; followed
    // by 8 the limit is 214748363, so the largest value is returned.
    if (number > (kMax - d) / 10) return kMax;
    return number * 10 + d;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

CTerminalDoc::CTerminalDoc(int32_t columns, int32_t lines) { Resize(lines, columns); }

// Handles one byte; record is true for live input and false for the replay. A result of 0 or -1
// asks for no redraw, while a positive one is a redraw hint.
int CTerminalDoc::AddChar(uint8_t c, bool record) {
    if (record) {
        // The byte is logged before it is interpreted, so the replay sees escape sequences whole.
        // Once the log has wrapped, m_nLogPosition is also the place of the oldest byte.
        m_log[m_nLogPosition++] = c;
        if (m_nLogPosition >= kLogSize) {
            m_nLogPosition = 0;
            m_bLogWrapped = true;
        }
    } else if (c == 7) {
        // A replayed bell stays silent, so resizing the window does not beep.
        return 0;
    }

    if (m_nEscapeState != 0) {
        // Answers: 254 ends the sequence without a redraw, 0 ends it with a full redraw, 255 means
        // no known sequence, and any other value is the next state.
        const int answer = EscapeStep(c);
        if (answer == 254) {
            m_nEscapeState = 0;
            return 0;
        }
        if (answer == 0) {
            m_nEscapeState = 0;
            return kRedrawAll;
        }
        if (answer != 255) {
            m_nEscapeState = answer;
            return -1;
        }
        m_nEscapeState = 0;  // not a sequence after all: the character is shown as usual
    }

    if (c >= 32 && c != 127) return PutChar(c);
    switch (c) {
        case 7:
            if (m_beep) m_beep();
            return -1;
        case 8:
        case 15:
            return Backspace();
        case 9:
            return Tab();
        case 10:
            return NewLine();
        case 12:
            Clear(false);
            return kRedrawAll;
        case 13:
            // Only the column changes; the text of the line stays until it is overwritten.
            m_nCursorColumn = 0;
            return 0;
        case 27:
            m_nEscapeState = 1;
            return -1;
        default:
            return PutName(ControlName(c));
    }
}

int CTerminalDoc::PutName(const char* name) {
    int hint = kRedrawLine;
    // The strongest hint wins: a name that wraps at the right edge asks for the whole screen
    // instead of one line.
    for (const char* p = name; *p; ++p) hint = std::max(hint, PutChar(static_cast<uint8_t>(*p)));
    return hint;
}

// State 1 follows the escape character. States 2 and 3 take the row and column bytes after Y.
// State 4 follows the bracket, 5 gathers the first number and 6 the second. The row is kept in
// m_nSecondNumber and the column in m_nFirstNumber.
int CTerminalDoc::EscapeStep(uint8_t c) {
    switch (m_nEscapeState) {
        case 1:
            switch (c) {
                case 'H':
                    m_nFirstNumber = m_nSecondNumber = 0;
                    return 0;
                case 'J':
                    Clear(false);
                    return 0;
                case 'K':
                    return 0;
                case 'Y':
                    m_nFirstNumber = m_nSecondNumber = 0;
                    return 2;
                case '[':
                    m_nFirstNumber = m_nSecondNumber = 0;
                    return 4;
                default:
                    return 255;
            }
        case 2:
            // Positions after Y are single bytes offset by 32, row first. The bytes 37 and 42 mean
            // row 5 and column 10, both counted from 0.
            m_nSecondNumber = std::max(0, c - 32);
            return 3;
        case 3:
            MoveTo(std::max(0, c - 32), m_nSecondNumber);
            return 0;
        case 4:
            if (IsDigit(c)) {
                m_nSecondNumber = AddDigit(m_nSecondNumber, c);
                return 5;
            }
            switch (c) {
                case 'C':
                    return 254;
                case 'D':
                    Backspace();
                    return 254;
                case 'J':
                    Clear(false);
                    return 0;
                case 'K':
                    return 0;
                default:
                    return 255;
            }
        case 5:
            if (IsDigit(c)) {
                m_nSecondNumber = AddDigit(m_nSecondNumber, c);
                return 5;
            }
            if (c == ';') return m_nSecondNumber >= 1 ? 6 : 255;
            return 255;
        case 6:
            if (IsDigit(c)) {
                m_nFirstNumber = AddDigit(m_nFirstNumber, c);
                return 6;
            }
            if (c == 'H' && m_nFirstNumber >= 1 && m_nSecondNumber >= 1) {
                // These numbers count from 1, row first: "5;10H" leaves 5 in m_nSecondNumber and
                // 10 in m_nFirstNumber, and moves to column 9, row 4.
                MoveTo(m_nFirstNumber - 1, m_nSecondNumber - 1);
                return 0;
            }
            return 255;
        default:
            return 255;
    }
}

int CTerminalDoc::PutChar(uint8_t c) {
    if (m_nLines <= 0) return 0;
    int hint = kRedrawCell;
    // The wrap waits for the next character. After the 80th character of an 80-column line the
    // cursor stands at column 80, and a carriage return and line feed then leave no empty line.
    // The new line is marked as continued so that Backspace can return over the wrap.
    if (m_nCursorColumn >= m_nColumns) {
        hint = NewLine();
        Entry(m_nCursorRow).continued = true;
        m_nCursorColumn = 0;
    }
    Entry(m_nCursorRow).text[static_cast<std::size_t>(m_nCursorColumn)] = static_cast<char>(c);
    ++m_nCursorColumn;
    return hint;
}

// Each step blanks the top line and moves m_nTop past it, which makes it the new bottom line. The
// cursor is left to the caller.
void CTerminalDoc::ScrollUp(int64_t count) {
    if (count <= 0) return;
    if (count >= m_nLines) {
        // Every line has scrolled away: the same screen as scrolling one line at a time.
        for (int32_t r = 0; r < m_nLines; ++r) {
            Entry(r).text = m_strBlankLine;
            Entry(r).continued = false;
        }
        // The start still moves as single steps would have moved it: with 24 lines, top 3 and a
        // count of 30 it becomes (3 + 6) % 24 = 9.
        m_nTop = static_cast<int32_t>((m_nTop + count % m_nLines) % m_nLines);
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        CTerminalDocLine& line = m_lineBuffer[static_cast<uint32_t>(m_nTop)];
        line.text = m_strBlankLine;
        line.continued = false;
        m_nTop = (m_nTop + 1) % m_nLines;
    }
}

// Keeps the column, so a line feed alone goes straight down; PutChar resets the column itself when
// it wraps.
int CTerminalDoc::NewLine() {
    if (m_nCursorRow < m_nLines - 1) {
        ++m_nCursorRow;
    } else {
        ScrollUp(1);
    }
    return kRedrawAll;
}

// Moves the cursor without erasing. From column 0 it goes up only if the line is the continuation
// of a wrapped one.
int CTerminalDoc::Backspace() {
    if (m_nCursorColumn > 0) {
        --m_nCursorColumn;
    } else if (m_nCursorRow > 0 && Entry(m_nCursorRow).continued) {
        --m_nCursorRow;
        m_nCursorColumn = m_nColumns - 1;
    }
    return kRedrawLine;
}

int CTerminalDoc::Tab() {
    // Goes to the next multiple of 8: column 0 gives 8, and column 8 gives 16. The result may
    // reach or pass the right edge, in which case the next character wraps.
    m_nCursorColumn = (m_nCursorColumn / 8 + 1) * 8;
    return 0;
}

void CTerminalDoc::MoveTo(int32_t column, int32_t row) {
    m_nCursorColumn = column > m_nColumns ? 0 : column;
    if (row >= m_nLines) {
        // A row below the screen scrolls it up by the excess. With 24 lines, row 26 scrolls by 3
        // and the cursor ends in row 23. The 64-bit count leaves room for the very large rows an
        // escape number can give.
        ScrollUp(static_cast<int64_t>(row) - (m_nLines - 1));
        m_nCursorRow = m_nLines - 1;
    } else {
        m_nCursorRow = std::max(0, row);
    }
}

int CTerminalDoc::GetLine(int32_t row, std::string& text) const {
    // Returns 1 and leaves the text alone for a row outside the screen, which OnDraw relies on.
    if (row < 0 || row >= m_nLines) return 1;
    text = Entry(row).text;
    return 0;
}

bool CTerminalDoc::IsContinued(int32_t row) const {
    return row >= 0 && row < m_nLines && Entry(row).continued;
}

void CTerminalDoc::GetCursor(int32_t& column, int32_t& row) const {
    column = m_nCursorColumn;
    row = m_nCursorRow;
}

void CTerminalDoc::Clear(bool keepLog) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(m_nLines); ++i) {
        m_lineBuffer[i].text = m_strBlankLine;
        m_lineBuffer[i].continued = false;
    }
    m_nTop = 0;
    m_nCursorColumn = 0;
    m_nCursorRow = 0;
    if (!keepLog) {
        m_nLogPosition = 0;
        m_bLogWrapped = false;
    }
}

void CTerminalDoc::Resize(int32_t lines, int32_t columns) {
    // At least one line and one column, since the ring arithmetic divides by the line count.
    lines = std::max(lines, 1);
    columns = std::max(columns, 1);
    m_nColumns = columns;
    // Must come before Clear, which copies this line into every entry and so gives them all the
    // new width.
    m_strBlankLine.assign(static_cast<std::size_t>(columns), ' ');
    if (lines != m_nLines) {
        m_lineBuffer.Resize(static_cast<uint32_t>(lines));
        m_nCapacity = lines;
        m_nLines = lines;
    }
    Clear(true);
    // The replay starts outside any sequence; one left open at the end of the log is open again
    // after it.
    m_nEscapeState = 0;
    if (m_bLogWrapped) {
        // Copied first: a clearing character in the replay must not change what is replayed.
        uint8_t copy[kLogSize];
        std::copy(std::begin(m_log), std::end(m_log), copy);
        // Starts at the oldest byte and goes once round the log.
        for (uint32_t i = 0; i < kLogSize; ++i) AddChar(copy[(m_nLogPosition + i) % kLogSize], false);
    } else {
        // Kept aside because a clearing character in the replay sets m_nLogPosition back to 0.
        const uint32_t end = m_nLogPosition;
        for (uint32_t i = 0; i < end; ++i) AddChar(m_log[i], false);
    }
}

// Drops the spaces at the end of each line and the empty lines at the end of the screen; empty
// lines between text are kept.
std::string CTerminalDoc::ScreenText() const {
    std::string text;
    for (int32_t row = 0; row < m_nLines; ++row) {
        const std::string& line = Entry(row).text;
        const std::size_t end = line.find_last_not_of(' ');
        if (end != std::string::npos) text.append(line, 0, end + 1);
        text += "\r\n";
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

}  // namespace vm::vorn
