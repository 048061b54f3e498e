#pragma once
// The popups on Qt: the owner-drawn completion list and the call tip, both children of the text
// window, the text window itself over a plain-text edit, and the filter that hands the edit's
// keys to auto-completion before the edit sees them.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

#include "VornControls/autocomplete/AutoComplete.h"
#include "platform/com/Unknown.h"

class QPlainTextEdit;
class QScrollBar;
class QFontMetrics;

namespace vm::vorn {

// The images of the entry kinds: 16 images of 16 by 16 pixels side by side, white where
// transparent.
inline constexpr int kKindIconSize = 16;
const QImage& KindIconStrip();

// Where the list goes: widest is the widest entry's width in pixels, caret the caret's rectangle
// and client the text window's client area, all in the text window's coordinates.
struct ListMetrics {
    int widest = 0;
    int rows = 0;
    int rowHeight = 0;
    int scrollBarWidth = 0;
    int frame = 0;           // border width on each side
    int caretLineOffset = 0; // 1.3 times the font's height
};
QRect PlaceList(const ListMetrics& metrics, const QRect& caret, const QRect& client);

// Where a call tip breaks into lines: after parameter boundaries, so that each line but the last
// holds at least half the width; none when the whole text fits the width. Answers the positions
// that start new lines.
std::vector<int> TipLineBreaks(const CAutoCompletePrompt& tip, const QFontMetrics& metrics, int width);

// The owner-drawn list (control 222).
class AutoCompleteListWidget : public QWidget {
public:
    AutoCompleteListWidget(CAutoCompleteList& list, QWidget* textWindow, const QRect& caret);
    int RowHeight() const { return rowHeight_; }
    int FirstVisibleRow() const;
    // The minimum column width: the widest entry plus two scroll-bar widths.
    int MinimumColumnWidth() const { return minimumColumn_; }
    void Sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int RowAt(const QPoint& point) const;
    void EnsureVisible(int row);

    CAutoCompleteList& list_;
    QPointer<QWidget> textWindow_;
    QScrollBar* scroll_ = nullptr;
    int rowHeight_ = 0;
    int minimumColumn_ = 0;
};

// A call tip (control 223).
class AutoCompleteTipWidget : public QWidget {
public:
    AutoCompleteTipWidget(CAutoCompletePrompt& tip, QWidget* textWindow, const QRect& caret);
    void Sync();
    const std::vector<int>& LineBreaks() const { return breaks_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Layout();

    CAutoCompletePrompt& tip_;
    QPointer<QWidget> textWindow_;
    QRect caret_;
    std::vector<int> breaks_;
};

// A plain-text edit as auto-completion's text window; popups are made as its children.
class PlainTextEditWindow : public CAutoCompleteTextWindow {
public:
    explicit PlainTextEditWindow(QPlainTextEdit* edit) : edit_(edit) {}
    std::string Text() const override;
    int Caret() const override;
    void SetSelection(int start, int end) override;
    void ReplaceSelection(std::string_view text) override;
    void ScrollCaretIntoView() override;
    std::unique_ptr<CPopupWindow> CreateListWindow(CAutoCompleteList& list) override;
    bool CreateTipWindow(CAutoCompletePrompt& tip, std::unique_ptr<CPopupWindow>& window) override;

    AutoCompleteListWidget* ListWidget() const;
    std::vector<AutoCompleteTipWidget*> TipWidgets() const;

private:
    int QtPosition(int byteOffset) const;
    QPlainTextEdit* edit_;
    QPointer<AutoCompleteListWidget> list_;
    std::vector<QPointer<AutoCompleteTipWidget>> tips_;
};

// Hands an edit's key presses to auto-completion first; a consumed key never reaches the edit.
// Losing the focus to anything but the list closes the list and every tip.
class AutoCompleteKeyFilter : public QObject {
public:
    AutoCompleteKeyFilter(QPlainTextEdit* edit, CAutoComplete& popup, IUnknown* compiler);
    PlainTextEditWindow& Window() { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* edit_;
    CAutoComplete& popup_;
    com::ComPtr<IUnknown> compiler_;
    PlainTextEditWindow window_;
};

}  // namespace vm::vorn
