#pragma once
// The terminal control's window on Qt: it draws the control's screen, carries keys, focus,
// size, scrolling, the wheel and the context menu to the control, and is the control's
// ITerminalSurface. It holds the control for as long as it lives.
#include <QWidget>

#include "VornControls/terminal/TerminalSurface.h"
#include "platform/com/Unknown.h"

class QScrollBar;

namespace vm::vorn {

class CVornTerminalCtrl;

class CTerminalWidget : public QWidget, public ITerminalSurface {
public:
    CTerminalWidget(CVornTerminalCtrl* control, QWidget* parent);
    ~CTerminalWidget() override;

    CVornTerminalCtrl* Control() const { return m_control.Get(); }
    QScrollBar* ScrollBar() const { return m_scrollBar; }

    // ITerminalSurface
    void GetClientSize(int& width, int& height) const override;
    bool MeasureFont(const com::FontDesc& font, TerminalMetrics& metrics) const override;
    void Invalidate(int x, int y, int width, int height) override;
    void InvalidateAll() override;
    void SetScrollInfo(int max, int page, int position) override;
    void CreateSolidCaret(int width, int height) override;
    void SetCaretPos(int x, int y) override;
    void ShowCaret() override;
    void HideCaret() override;
    void DestroyCaret() override;
    void Beep() override;
    void SetClipboardText(const std::string& text) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    com::ComPtr<CVornTerminalCtrl> m_control;
    QScrollBar* m_scrollBar = nullptr;
    bool m_settingScroll = false;
    QRect m_caret;
    bool m_caretShown = false;
};

// The font as Qt draws it: metrics and whether it is fixed pitch; false without an application.
bool MeasureTerminalFont(const com::FontDesc& font, const QWidget* widget, TerminalMetrics& metrics);

}  // namespace vm::vorn
