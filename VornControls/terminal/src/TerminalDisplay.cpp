// The terminal's window side: sizing the screen to the window, the font, drawing, the caret,
// scrolling, the screen text and the context-menu commands.
#include <algorithm>

#include "common/host/HostErrors.h"
#include "VornControls/terminal/VornTerminalCtrl.h"

namespace vm::vorn {

namespace {
// Serves both as the exception's code and as the key of its text.
constexpr int16_t kFixedPitchRequired = 1150;

// The last position the scroll bar allows with its page.
int MaxScrollPosition(int lines, int visibleRows) { return std::max(0, lines - std::max(visibleRows, 1)); }
}  // namespace

// Prefers the window's own measurement; without a window it falls back to the m_measurer callback.
// False means that neither could measure, and callers then keep the metrics they have.
bool CVornTerminalCtrl::Measure(const com::FontDesc& font, TerminalMetrics& metrics) const {
    if (m_pSurface) return m_pSurface->MeasureFont(font, metrics);
    return m_measurer && m_measurer(font, metrics);
}

// The font is measured before any member changes, so a refused font leaves the old font, metrics
// and size in place. A font that cannot be measured is still stored, with the old metrics kept;
// SetSurface calls this again once there is a window to measure with.
void CVornTerminalCtrl::SetTerminalFont(const com::FontDesc& font) {
    TerminalMetrics metrics = m_metrics;
    const bool measured = Measure(font, metrics);
    if (measured && !metrics.fixedPitch)
        com::ThrowDispatchException(kFixedPitchRequired, host::ErrorText(kFixedPitchRequired));
    m_font = font;
    SetModifiedFlag();
    if (measured) m_metrics = metrics;
    SizeTerminal(0);
}

void CVornTerminalCtrl::SetSurface(ITerminalSurface* surface) {
    m_pSurface = surface;
    if (!surface) {
        m_bFocused = false;
        return;
    }
    // At window creation the font is set the same way as by the property; a font that this
    // window cannot draw in fixed pitch gives way to the default.
    try {
        SetTerminalFont(m_font);
    } catch (const com::COleDispatchException&) {
        m_font = DefaultFont();
        TerminalMetrics metrics;
        // The default is measured directly rather than through SetTerminalFont, so no second
        // exception can come from the pitch check.
        if (Measure(m_font, metrics)) m_metrics = metrics;
        SizeTerminal(0);
    }
}

bool CVornTerminalCtrl::CursorShown() const {
    int32_t column = 0, row = 0;
    m_screen.GetCursor(column, row);
    return row >= m_nScrollPos && row < m_nScrollPos + m_nVisibleRows;
}

// Scrolls by the least amount that brings the cursor's row into view. With 24 visible rows and
// position 0, a cursor in row 30 gives 30 - 24 + 1 = 7, so rows 7 to 30 show and the cursor is in
// the bottom one.
void CVornTerminalCtrl::KeepCursorShown() {
    int32_t column = 0, row = 0;
    m_screen.GetCursor(column, row);
    // At least one row is assumed, so that a window lower than one line still follows the cursor.
    const int rows = std::max(m_nVisibleRows, 1);
    if (row < m_nScrollPos) {
        m_nScrollPos = row;
    } else if (row >= m_nScrollPos + rows) {
        m_nScrollPos = row - rows + 1;
    }
    m_nScrollPos = std::clamp(m_nScrollPos, 0, MaxScrollPosition(m_screen.Lines(), m_nVisibleRows));
}

void CVornTerminalCtrl::MoveCaret() {
    if (!m_bFocused || !m_pSurface) return;
    int32_t column = 0, row = 0;
    m_screen.GetCursor(column, row);
    // The caret is placed in window pixels, so the scroll position is taken off the row. It falls
    // outside the window when the cursor's row is scrolled out of view.
    m_pSurface->SetCaretPos(column * m_metrics.charWidth, (row - m_nScrollPos) * m_metrics.lineHeight);
}

void CVornTerminalCtrl::UpdateScrollBar() {
    // The range ends at the last line's index, not at the last scroll position. With 100 lines and
    // 24 rows the range is 0 to 99 and the page 24, which lets the thumb reach 76, the same value
    // as MaxScrollPosition.
    if (m_pSurface) m_pSurface->SetScrollInfo(std::max(0, m_screen.Lines() - 1), m_nVisibleRows, m_nScrollPos);
}

void CVornTerminalCtrl::SizeTerminal(int lines) {
    // Read before the resize: the replay in Resize moves the cursor, and the visible rows change
    // just below.
    const bool shown = CursorShown();
    const int oldPosition = m_nScrollPos;
    if (m_pSurface) {
        int width = 0, height = 0;
        m_pSurface->GetClientSize(width, height);
        // The divisors are held to at least 1, since the metrics can still be zero when no font
        // has been measured.
        m_nVisibleRows = height / std::max(m_metrics.lineHeight, 1);
        m_nVisibleColumns = width / std::max(m_metrics.charWidth, 1);
    }
    // Without a window the screen keeps its columns (and its lines when it fits itself).
    const int columns = m_pSurface ? m_nVisibleColumns : m_screen.Columns();
    int screenLines;
    // Order of precedence: fitting to the window, then the caller's count, then the count in
    // m_nLoadedLines, then the present count. A caller passing 0 asks for no particular count.
    if (m_bAutoFit) {
        screenLines = m_pSurface ? m_nVisibleRows : m_screen.Lines();
    } else if (lines > 0) {
        screenLines = lines;
    } else if (m_nLoadedLines > 0) {
        screenLines = m_nLoadedLines;
    } else {
        screenLines = m_screen.Lines();
    }
    // The loaded count serves one sizing only; a later call must not bring it back over a newer
    // count.
    m_nLoadedLines = 0;
    m_screen.Resize(screenLines, columns);

    int32_t column = 0, row = 0;
    m_screen.GetCursor(column, row);
    // If the cursor was in view, its row becomes the top one as far as the range allows. With 100
    // lines and 24 rows, a cursor in row 50 gives position 50, and one in row 90 gives 76.
    m_nScrollPos = std::min(shown ? row : oldPosition, MaxScrollPosition(m_screen.Lines(), m_nVisibleRows));
    m_nScrollPos = std::max(m_nScrollPos, 0);
    UpdateScrollBar();
    MoveCaret();
    if (m_pSurface) m_pSurface->InvalidateAll();
}

void CVornTerminalCtrl::OnDraw(ITerminalPainter& painter) const {
    painter.FillBackground(m_backColor);
    const std::string blank(static_cast<std::size_t>(m_screen.Columns()), ' ');
    // One row more than the whole rows, so that a part row shows at the bottom.
    for (int i = 0; i <= m_nVisibleRows; ++i) {
        std::string text;
        // Rows below the last line are drawn as spaces over the full width.
        if (m_screen.GetLine(m_nScrollPos + i, text) != 0) text = blank;
        painter.DrawText(0, i * m_metrics.lineHeight, text, m_foreColor);
    }
}

void CVornTerminalCtrl::OnSetFocus() {
    m_bFocused = true;
    if (!m_pSurface) return;
    // The caret must exist before it can be placed or shown, and it covers one whole character
    // cell.
    m_pSurface->CreateSolidCaret(m_metrics.charWidth, m_metrics.lineHeight);
    MoveCaret();
    m_pSurface->ShowCaret();
}

void CVornTerminalCtrl::OnKillFocus() {
    m_bFocused = false;
    if (!m_pSurface) return;
    m_pSurface->HideCaret();
    m_pSurface->DestroyCaret();
}

void CVornTerminalCtrl::OnVScroll(ScrollCode code, int thumbPosition) {
    const int last = MaxScrollPosition(m_screen.Lines(), m_nVisibleRows);
    int position = m_nScrollPos;
    switch (code) {
        case ScrollCode::LineUp: position -= 1; break;
        case ScrollCode::LineDown: position += 1; break;
        case ScrollCode::PageUp: position -= m_nVisibleRows; break;
        case ScrollCode::PageDown: position += m_nVisibleRows; break;
        case ScrollCode::Thumb: position = thumbPosition; break;
        case ScrollCode::Top: position = 0; break;
        case ScrollCode::Bottom: position = last; break;
    }
    // The steps above may run past either end; this one clamp covers them all, the thumb position
    // included.
    position = std::clamp(position, 0, last);
    if (position == m_nScrollPos) return;
    m_nScrollPos = position;
    UpdateScrollBar();
    MoveCaret();
    if (m_pSurface) m_pSurface->InvalidateAll();
}

void CVornTerminalCtrl::OnMouseWheel(int delta) {
    OnVScroll(delta > 0 ? ScrollCode::LineUp : ScrollCode::LineDown);
}

void CVornTerminalCtrl::Copy() {
    if (m_pSurface) m_pSurface->SetClipboardText(m_screen.ScreenText());
}

void CVornTerminalCtrl::Clear() {
    // The log goes as well, otherwise the next resize would replay it and bring the cleared text
    // back.
    m_screen.Clear(false);
    m_nScrollPos = 0;
    UpdateScrollBar();
    MoveCaret();
    if (m_pSurface) m_pSurface->InvalidateAll();
}

bool CVornTerminalCtrl::OnCommand(int id) {
    switch (id) {
        case kIdTerminalCopy:
            Copy();
            return true;
        case kIdTerminalClear:
            Clear();
            return true;
        case kIdTerminalProperties:
            if (m_properties) m_properties();
            return true;
        case kIdTerminalAbout:
            AboutBox();
            return true;
        default:
            return false;
    }
}

}  // namespace vm::vorn
