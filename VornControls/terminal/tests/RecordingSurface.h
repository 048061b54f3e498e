#pragma once
// A window for the terminal control without widgets: a client area of a set size, fonts that are
// fixed pitch when their face says "Courier" or "Mono", and a record of repaints, caret moves,
// the scroll bar, beeps and the clipboard.
#include <string>
#include <vector>

#include "VornControls/terminal/TerminalSurface.h"

namespace vm::vorn::testing {

class RecordingSurface : public ITerminalSurface {
public:
    struct Rect {
        int x, y, width, height;
        bool operator==(const Rect&) const = default;
    };

    int width = 800, height = 400;
    int lineHeight = 16, charWidth = 8;
    std::vector<Rect> invalidated;
    int invalidatedAll = 0;
    int scrollMax = -1, scrollPage = -1, scrollPosition = -1;
    int caretX = -1, caretY = -1;
    bool caretShown = false;
    int beeps = 0;
    std::string clipboard;

    void ClearRecord() {
        invalidated.clear();
        invalidatedAll = 0;
    }

    void GetClientSize(int& w, int& h) const override {
        w = width;
        h = height;
    }
    bool MeasureFont(const com::FontDesc& font, TerminalMetrics& metrics) const override {
        metrics.lineHeight = lineHeight;
        metrics.charWidth = charWidth;
        metrics.fixedPitch =
            font.name.find("Courier") != std::string::npos || font.name.find("Mono") != std::string::npos;
        return true;
    }
    void Invalidate(int x, int y, int w, int h) override { invalidated.push_back({x, y, w, h}); }
    void InvalidateAll() override { ++invalidatedAll; }
    void SetScrollInfo(int max, int page, int position) override {
        scrollMax = max;
        scrollPage = page;
        scrollPosition = position;
    }
    void CreateSolidCaret(int, int) override {}
    void SetCaretPos(int x, int y) override {
        caretX = x;
        caretY = y;
    }
    void ShowCaret() override { caretShown = true; }
    void HideCaret() override { caretShown = false; }
    void DestroyCaret() override {}
    void Beep() override { ++beeps; }
    void SetClipboardText(const std::string& text) override { clipboard = text; }
};

}  // namespace vm::vorn::testing
