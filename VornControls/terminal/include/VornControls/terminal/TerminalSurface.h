#pragma once
// What the terminal control needs of its window, so that its logic runs without a widget
// toolkit: the client area, repaints, the caret, the scroll bar, the beep and the clipboard,
// and a painter for drawing. The Qt widget implements both; tests record them.
#include <string>
#include <string_view>

#include "platform/com/PropExchange.h"

namespace vm::vorn {

// A font as drawn on the window.
struct TerminalMetrics {
    int lineHeight = 16;  // character height
    int charWidth = 8;    // average character width
    bool fixedPitch = true;
};

class ITerminalSurface {
public:
    virtual ~ITerminalSurface() = default;
    virtual void GetClientSize(int& width, int& height) const = 0;
    // The font's metrics on this window; false when the font cannot be made.
    virtual bool MeasureFont(const com::FontDesc& font, TerminalMetrics& metrics) const = 0;
    virtual void Invalidate(int x, int y, int width, int height) = 0;
    virtual void InvalidateAll() = 0;
    // The vertical scroll bar: range 0 to max, page size, position.
    virtual void SetScrollInfo(int max, int page, int position) = 0;
    virtual void CreateSolidCaret(int width, int height) = 0;
    virtual void SetCaretPos(int x, int y) = 0;
    virtual void ShowCaret() = 0;
    virtual void HideCaret() = 0;
    virtual void DestroyCaret() = 0;
    virtual void Beep() = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
};

class ITerminalPainter {
public:
    virtual ~ITerminalPainter() = default;
    virtual void FillBackground(com::OLE_COLOR colour) = 0;
    // Text drawn transparently at (x, y), the top left of its first cell.
    virtual void DrawText(int x, int y, std::string_view text, com::OLE_COLOR colour) = 0;
};

}  // namespace vm::vorn
