#pragma once
// The character screen behind the terminal control: a ring of fixed-width text lines with a
// cursor, fed one received character at a time. It interprets the control characters and a few
// VT52 and ANSI escape sequences, shows the other control characters by name ("[SOH]"), keeps
// the last 4,096 received characters so that a size change can rebuild the screen, and answers
// how much of the window each character changed.
#include <cstdint>
#include <functional>
#include <string>

#include "common/host/DynamicScopeBuffer.h"

namespace vm::vorn {

struct CTerminalDocLine {
    std::string text;        // exactly `columns` characters once cleared
    bool continued = false;  // the line began by wrapping
};

class CTerminalDoc {
public:
    // Redraw hints that AddChar answers.
    static constexpr int kRedrawNone = 0;   // -1 also means nothing
    static constexpr int kRedrawCell = 1;   // the cell just written
    static constexpr int kRedrawLine = 2;   // the cursor's line
    static constexpr int kRedrawAll = 3;    // the whole screen
    static constexpr uint32_t kLogSize = 4096;

    CTerminalDoc(int32_t columns = 80, int32_t lines = 25);
    virtual ~CTerminalDoc() = default;
    CTerminalDoc(const CTerminalDoc&) = delete;
    CTerminalDoc& operator=(const CTerminalDoc&) = delete;

    // One received character. record: store it in the receive log (a replay passes false, and
    // then a BEL does not sound). Answers a redraw hint (-1 to 3).
    int AddChar(uint8_t c, bool record);

    // The row's text; 0, or 1 when the row has no entry.
    int GetLine(int32_t row, std::string& text) const;
    // Whether the row began by wrapping (false for a row without an entry).
    bool IsContinued(int32_t row) const;
    void GetCursor(int32_t& column, int32_t& row) const;
    int32_t Lines() const { return m_nLines; }
    int32_t Columns() const { return m_nColumns; }

    // Every line blank and not continued; top, cursor column and row 0. Without keepLog the
    // receive log is emptied too.
    void Clear(bool keepLog);
    // New size (each at least 1), then the screen is rebuilt by replaying the receive log.
    void Resize(int32_t lines, int32_t columns);

    int PutChar(uint8_t c);
    int NewLine();
    int Backspace();
    int Tab();
    void MoveTo(int32_t column, int32_t row);

    // What a BEL does (the system's warning beep in the control); nothing by default.
    void SetBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    // The screen text: every row without its trailing blanks, each followed by CR LF, the
    // trailing CRs and LFs of the whole removed.
    std::string ScreenText() const;

private:
    CTerminalDocLine& Entry(int32_t row) { return m_lineBuffer[static_cast<uint32_t>((row + m_nTop) % m_nLines)]; }
    const CTerminalDocLine& Entry(int32_t row) const {
        return m_lineBuffer[static_cast<uint32_t>((row + m_nTop) % m_nLines)];
    }
    // Scrolls the screen up by count lines, as that many NewLines on the last row would.
    void ScrollUp(int64_t count);
    // One character of an open escape sequence: the next state, 0 (done, redraw all), 254 (done,
    // nothing to redraw) or 255 (not a sequence: show the character).
    int EscapeStep(uint8_t c);
    int PutName(const char* name);

    int32_t m_nLines = 0;
    int32_t m_nColumns = 0;
    int32_t m_nCursorColumn = 0;
    int32_t m_nCursorRow = 0;
    host::DynamicScopeBuffer<CTerminalDocLine> m_lineBuffer;
    int32_t m_nCapacity = 0;
    int32_t m_nTop = 0;
    std::string m_strBlankLine;
    uint8_t m_log[kLogSize] = {};
    uint32_t m_nLogPosition = 0;
    bool m_bLogWrapped = false;
    // The escape sequence in progress belongs to this screen, so two terminals receiving at
    // once never mix their sequences.
    int m_nEscapeState = 0;
    int32_t m_nFirstNumber = 0;
    int32_t m_nSecondNumber = 0;
    std::function<void()> m_beep;
};

}  // namespace vm::vorn
