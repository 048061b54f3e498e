/*
 * Shows the completion list and parameter tips as child widgets of the Qt text window and passes
 * that window's keys to the autocomplete logic. AutoCompleteKeyFilter gets a key press before the
 * editor does; when a model has changed, its Refresh reaches the widget's Sync through
 * PopupWidget. The widgets read rows, selection and tip text from their models whenever they lay
 * out or paint, so a model must outlive its widget. PlainTextEditWindow translates between Qt's
 * UTF-16 positions and the UTF-8 byte offsets used by the logic.
 */
#include "VornControls/autocomplete/AutoCompleteViews.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyle>
#include <QTextBlock>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "platform/ui/ControlId.h"
#include "platform/ui/Drawing.h"
#include "platform/ui/KeyCodes.h"

namespace vm::vorn {

namespace {

constexpr int kFrame = 1;
constexpr int kRowMargin = 2;  // icon and text stand this far in

QImage DrawKindIconStrip() {
    // One glyph per kind: a coloured tile with the kind's letter. No pixel of a glyph is pure
    // white, which is the transparent colour.
    struct Glyph {
        QColor colour;
        char letter;
    };
    // The order follows the kind numbers from KindIndexOf, because painting picks its tile at kind
    // * kKindIconSize.
    static const Glyph kGlyphs[kKindImageCount] = {
        {QColor(128, 128, 128), '?'}, {QColor(0, 90, 200), 'V'},   {QColor(140, 60, 170), 'C'},
        {QColor(0, 128, 128), 'S'},   {QColor(30, 140, 40), 'S'},  {QColor(200, 110, 0), 'F'},
        {QColor(170, 30, 30), 'T'},   {QColor(60, 110, 160), 'M'}, {QColor(90, 60, 30), 'K'},
        {QColor(210, 160, 0), 'E'},   {QColor(100, 100, 160), 'R'}, {QColor(70, 130, 90), 'D'},
        {QColor(150, 90, 90), 'L'},   {QColor(60, 140, 200), 'P'}, {QColor(0, 0, 140), 'K'},
        {QColor(110, 110, 40), 'B'},
    };
    // This format has no alpha channel, so white has to mark what is transparent. The one-pixel
    // rim around each tile stays white and therefore vanishes when drawn.
    QImage strip(kKindIconSize * kKindImageCount, kKindIconSize, QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    for (int i = 0; i < kKindImageCount; ++i) {
        const QRect tile(i * kKindIconSize + 1, 1, kKindIconSize - 2, kKindIconSize - 2);
        painter.fillRect(tile, kGlyphs[i].colour);
        painter.setPen(QColor(250, 250, 250));
        painter.drawText(tile, Qt::AlignCenter, QString(QChar(kGlyphs[i].letter)));
    }
    return strip;
}

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A popup window owned by its model; the text window may have deleted it already.
class PopupWidget : public CPopupWindow {
public:
    // The template captures the concrete type to reach its Sync, which QWidget does not have. The
    // lambda holds a raw pointer, so it may run only after widget_ has been checked.
    template <class W>
    explicit PopupWidget(W* widget) : widget_(widget), sync_([widget] { widget->Sync(); }) {}
    // If the text window has already deleted its child, the QPointer is null and this delete does
    // nothing.
    ~PopupWidget() override { delete widget_.data(); }
    void Show(bool visible) override {
        if (widget_) widget_->setVisible(visible);
    }
    void Refresh() override {
        if (widget_) sync_();
    }

private:
    QPointer<QWidget> widget_;
    std::function<void()> sync_;
};

int ScrollBarWidth(const QWidget* widget) { return widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// Walks the tip's text line by line (the breaks start new lines) in runs drawn alike: the
// highlighted parameter in bold, the text around it in the normal font.
template <class Visit>
void ForEachRun(const CAutoCompletePrompt& tip, const std::vector<int>& breaks, Visit visit) {
    const std::string& text = tip.Text();
    const ParameterSpan span = tip.Highlight();
    std::vector<int> starts{0};
    starts.insert(starts.end(), breaks.begin(), breaks.end());
    for (std::size_t line = 0; line < starts.size(); ++line) {
        const int from = starts[line];
        const int to = line + 1 < starts.size() ? starts[line + 1] : static_cast<int>(text.size());
        for (int p = from; p < to;) {
            const bool bold = p >= span.start && p < span.end;
            // A run ends where the font changes or the line ends, whichever comes first. With a
            // span from 4 to 6 in a line of 9 characters, the runs are 0 to 4, 4 to 6 and 6 to 9.
            // As q is greater than p in all three cases, the loop advances.
            const int q = bold ? std::min(to, span.end) : p < span.start ? std::min(to, span.start) : to;
            visit(static_cast<int>(line), p == from,
                  FromUtf8(std::string_view(text).substr(static_cast<std::size_t>(p), static_cast<std::size_t>(q - p))),
                  bold);
            p = q;
        }
    }
}

}  // namespace

// The strip is drawn on the first call and then kept. Drawing needs a QApplication for its font,
// which a global image could not count on.
const QImage& KindIconStrip() {
    static const QImage strip = DrawKindIconStrip();
    return strip;
}

// Places the list under the caret's line, or above it when the bottom would be passed. Three rows
// of 17 pixels with a frame of 1 are 53 high; with the caret at 100, an offset of 20 and a client
// area ending at 160, 120 + 53 is too low, so the list goes to 47.
QRect PlaceList(const ListMetrics& m, const QRect& caret, const QRect& client) {
    int width = m.widest + static_cast<int>(std::lround(3.25 * m.scrollBarWidth));
    width = std::min(width, client.width() - 2 * m.frame - m.scrollBarWidth);
    const int rows = std::min(m.rows, CAutoCompleteList::kMaxVisibleRows);
    const int height = rows * m.rowHeight + 2 * m.frame;
    int x = caret.left();
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 for the edge. The left
    // edge wins if the list cannot fit.
    if (x + width > client.right() + 1) x = std::max(client.left(), client.right() + 1 - width);
    int y = caret.top() + m.caretLineOffset;
    if (y + height > client.bottom() + 1) y = std::max(client.top(), caret.top() - height);
    return {x, y, std::max(width, 1), height};
}

// Breaks the tip only behind delimiters, which is also where the spans of ParameterSpanOf begin,
// so a highlighted parameter is not split across two lines.
std::vector<int> TipLineBreaks(const CAutoCompletePrompt& tip, const QFontMetrics& metrics, int width) {
    const std::string& text = tip.Text();
    std::vector<int> breaks;
    if (metrics.horizontalAdvance(FromUtf8(text)) <= width) return breaks;
    const std::vector<int>& bounds = tip.Declaration().boundaries;
    int lineStart = 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const int cut = bounds[i] + 1;
        // A break behind the last character would add an empty line.
        if (cut >= static_cast<int>(text.size())) break;
        const QString line = FromUtf8(std::string_view(text).substr(static_cast<std::size_t>(lineStart),
                                                                   static_cast<std::size_t>(cut - lineStart)));
        // A line is ended at the first delimiter where it fills at least half the width: for 400
        // pixels, once it has reached 200.
        if (metrics.horizontalAdvance(line) >= width / 2) {
            breaks.push_back(cut);
            lineStart = cut;
        }
    }
    return breaks;
}

// ---- the list ----

AutoCompleteListWidget::AutoCompleteListWidget(CAutoCompleteList& list, QWidget* textWindow, const QRect& caret)
    : QWidget(textWindow), list_(list), textWindow_(textWindow) {
    ui::SetControlId(this, CAutoCompleteList::kControlId);
    setWindowFlag(Qt::SubWindow);  // the size grip resizes this list, not the window it is in
    // The text window keeps the focus, so keys go on reaching its key filter while the list is
    // open.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    setFont(textWindow->font());
    const QFontMetrics metrics(font());
    rowHeight_ = metrics.height() + std::max(0, metrics.leading()) + 1;
    int widest = 0;
    for (int i = 0; i < list_.RowCount(); ++i)
        widest = std::max(widest, kRowMargin + kKindIconSize + kRowMargin +
                                      metrics.horizontalAdvance(FromUtf8(list_.Row(i).name)) + kRowMargin);
    const int scrollWidth = ScrollBarWidth(this);
    minimumColumn_ = widest + 2 * scrollWidth;

    // The scroll bar must exist before the geometry is set, since a resize leads to Sync, which
    // uses it.
    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The bar's value is the first visible row and painting starts from it, so a repaint is all
    // that scrolling needs.
    QObject::connect(scroll_, &QScrollBar::valueChanged, this, [this] { update(); });
    auto* grip = new QSizeGrip(this);
    grip->resize(scrollWidth, scrollWidth);

    ListMetrics m;
    m.widest = widest;
    m.rows = list_.RowCount();
    m.rowHeight = rowHeight_;
    m.scrollBarWidth = scrollWidth;
    m.frame = kFrame;
    m.caretLineOffset = static_cast<int>(std::lround(1.3 * metrics.height()));
    QRect client = textWindow->rect();
    // The viewport leaves out the editor's own scroll bars and is given in the editor's
    // coordinates, like the caret rectangle.
    if (auto* edit = qobject_cast<QPlainTextEdit*>(textWindow)) client = edit->viewport()->geometry();
    setGeometry(PlaceList(m, caret, client));
    // Qt holds back the resize event of a hidden widget until it is shown, so the first layout is
    // done here.
    Sync();
    show();
    raise();
}

int AutoCompleteListWidget::FirstVisibleRow() const { return scroll_->value(); }

// Brings the scroll bar, grip and view in line with the model and the current size; needed after
// either changes. At 53 pixels high with rows of 17, three rows fit, so ten rows give a scroll
// range of 0 to 7.
void AutoCompleteListWidget::Sync() {
    const int visibleRows = std::max(1, (height() - 2 * kFrame) / std::max(1, rowHeight_));
    const bool scrolls = list_.RowCount() > visibleRows;
    const int scrollWidth = ScrollBarWidth(this);
    scroll_->setVisible(scrolls);
    scroll_->setGeometry(width() - kFrame - scrollWidth, kFrame, scrollWidth, height() - 2 * kFrame - scrollWidth);
    // The range is set before EnsureVisible, because setValue clamps to it.
    scroll_->setRange(0, std::max(0, list_.RowCount() - visibleRows));
    scroll_->setPageStep(visibleRows);
    if (QSizeGrip* grip = findChild<QSizeGrip*>()) grip->move(width() - scrollWidth - kFrame, height() - scrollWidth - kFrame);
    EnsureVisible(list_.Selected() >= 0 ? list_.Selected() : list_.Focus());
    update();
}

// Scrolls no further than needed: with three rows visible from row 0, asking for row 9 sets the
// first row to 7, while row 2 moves nothing.
void AutoCompleteListWidget::EnsureVisible(int row) {
    if (row < 0) return;
    const int visibleRows = std::max(1, (height() - 2 * kFrame) / std::max(1, rowHeight_));
    if (row < scroll_->value()) scroll_->setValue(row);
    else if (row >= scroll_->value() + visibleRows) scroll_->setValue(row - visibleRows + 1);
}

// Gives -1 on the top frame and below the last row, which the mouse handlers take as no row.
int AutoCompleteListWidget::RowAt(const QPoint& point) const {
    if (point.y() < kFrame) return -1;
    const int row = scroll_->value() + (point.y() - kFrame) / std::max(1, rowHeight_);
    return row < list_.RowCount() ? row : -1;
}

void AutoCompleteListWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    const int textRight = width() - kFrame - (scroll_->isVisible() ? scroll_->width() : 0);
    const bool noneSelected = list_.Selected() < 0;
    // The last row may be cut off at the bottom, so a row counts as drawable while its top is
    // inside the frame.
    for (int row = scroll_->value(), y = kFrame; row < list_.RowCount() && y < height() - kFrame; ++row, y += rowHeight_) {
        const QRect cell(kFrame, y, textRight - kFrame, rowHeight_);
        const bool selected = row == list_.Selected();
        painter.fillRect(cell, pal.color(selected ? QPalette::Highlight : QPalette::Base));
        const SymbolEntry& entry = list_.Row(row);
        // Kinds outside the icon strip, such as unlisted ones at its end, are drawn as text alone.
        if (entry.kind >= 0 && entry.kind < kKindImageCount)
            ui::DrawTransparent(painter, cell.left() + kRowMargin, y + (rowHeight_ - kKindIconSize) / 2, kKindIconSize,
                                kKindIconSize, KindIconStrip(), entry.kind * kKindIconSize, 0, Qt::white);
        // With nothing selected, a frame marks the row that was selected last.
        if (noneSelected && row == list_.Focus())
            ui::Draw3dRect(painter, cell, pal.color(QPalette::Dark), pal.color(QPalette::Light));
        painter.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect textRect = cell.adjusted(kRowMargin + kKindIconSize + kRowMargin, 0, 0, 0);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FromUtf8(entry.name));
    }
    // Drawn last, so that it covers the edge of a row running past the bottom.
    ui::Draw3dRect(painter, rect(), pal.color(QPalette::Dark), pal.color(QPalette::Dark));
}

void AutoCompleteListWidget::mousePressEvent(QMouseEvent* event) {
    const int row = RowAt(event->position().toPoint());
    if (row < 0) return;
    list_.Select(row);
    Sync();
    if (textWindow_) textWindow_->setFocus();
}

void AutoCompleteListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends a double-click event in place of the second press, so the row is selected here
    // before the key is posted.
    mousePressEvent(event);
    if (RowAt(event->position().toPoint()) < 0 || !textWindow_) return;
    // The Space key inserts the row, as if the user had typed it; posted, since it closes this list.
    QCoreApplication::postEvent(textWindow_, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
}

void AutoCompleteListWidget::resizeEvent(QResizeEvent*) {
    // The list stays inside the text window, short of a scroll thumb on the right and bottom (the
    // cursor cannot be confined on every platform, so the size is).
    if (textWindow_) {
        const int thumb = ScrollBarWidth(this);
        const QRect limit = textWindow_->rect().adjusted(0, 0, -thumb, -thumb);
        const QRect clamped = geometry().intersected(limit);
        // The intersection is smaller whenever it differs, so setGeometry brings a further resize
        // event, and that one ends in Sync. The validity test leaves a list that lies wholly
        // outside the limit as it is.
        if (clamped != geometry() && clamped.isValid()) {
            setGeometry(clamped);
            return;
        }
    }
    Sync();
}

void AutoCompleteListWidget::wheelEvent(QWheelEvent* event) {
    // One wheel notch is 120 units and moves one row; turning the wheel away from the user is
    // positive and so scrolls up.
    scroll_->setValue(scroll_->value() - event->angleDelta().y() / 120);
}

// ---- the tip ----

AutoCompleteTipWidget::AutoCompleteTipWidget(CAutoCompletePrompt& tip, QWidget* textWindow, const QRect& caret)
    : QWidget(textWindow), tip_(tip), textWindow_(textWindow), caret_(caret) {
    ui::SetControlId(this, CAutoCompletePrompt::kControlId);
    setFocusPolicy(Qt::NoFocus);
    // Clicks pass through the tip to the text underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(textWindow->font());
    Layout();
    setVisible(tip_.Visible());
    raise();
}

// A new highlight changes which text is bold and so the width, which is why the tip is laid out
// again and not just repainted.
void AutoCompleteTipWidget::Sync() {
    Layout();
    update();
}

void AutoCompleteTipWidget::Layout() {
    const QFontMetrics metrics(font());
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const int line = metrics.height();
    QRect client = textWindow_ ? textWindow_->rect() : rect();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(textWindow_.data())) client = edit->viewport()->geometry();
    // The breaks are kept for paintEvent, which has to cut the text exactly as it was measured
    // here.
    breaks_ = TipLineBreaks(tip_, metrics, client.width());

    // Widest line, with the highlighted span in bold and the lines after the first indented.
    std::vector<int> widths(breaks_.size() + 1, 0);
    for (std::size_t i = 1; i < widths.size(); ++i) widths[i] = line / 2;
    ForEachRun(tip_, breaks_, [&](int index, bool, const QString& run, bool inBold) {
        widths[static_cast<std::size_t>(index)] += (inBold ? boldMetrics : metrics).horizontalAdvance(run);
    });
    const int widest = *std::max_element(widths.begin(), widths.end());
    const int lines = static_cast<int>(widths.size());
    const int width = widest + line / 2 + 2 * kFrame;  // half a line of margin inside the border
    // The extra half line is split into a quarter above and below the text; two lines of 16 pixels
    // give 40.
    const int height = lines * line + line / 2;
    int x = caret_.left();
    int y = caret_.bottom() + 1 + 3;
    const int bottomLimit = client.bottom() + 1 - ScrollBarWidth(this);
    // The tip leaves a gap of 3 pixels to the caret on either side, and moves above it when it
    // would reach the strip kept free for a scroll bar.
    if (y + height > bottomLimit) y = std::max(client.top(), caret_.top() - height - 3);
    if (x + width > client.right() + 1) x = std::max(client.left(), client.right() + 1 - width);
    setGeometry(x, y, width, height);
}

void AutoCompleteTipWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::ToolTipBase));
    painter.setPen(pal.color(QPalette::ToolTipText));
    // A one-pixel pen draws the right and bottom edges just outside the rectangle it is given, so
    // the rectangle is made one pixel smaller.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFontMetrics metrics(font());
    QFont bold = font();
    bold.setBold(true);
    const int line = metrics.height();
    int x = 0;
    ForEachRun(tip_, breaks_, [&](int index, bool lineStart, const QString& run, bool inBold) {
        // The margin and the indent repeat the sums in Layout; if one changes, the other must too,
        // or text runs out of the tip.
        if (lineStart) x = line / 4 + (index == 0 ? 0 : line / 2);
        painter.setFont(inBold ? bold : font());
        painter.setPen(inBold ? QColor(204, 0, 0) : pal.color(QPalette::ToolTipText));
        painter.drawText(x, line / 4 + index * line + metrics.ascent(), run);
        // The advance is measured in the font just used, so the next run starts where this one
        // ends, bold or not.
        x += QFontMetrics(painter.font()).horizontalAdvance(run);
    });
}

// ---- the text window ----

std::string PlainTextEditWindow::Text() const { return edit_->toPlainText().toStdString(); }

// Qt counts UTF-16 units and the autocomplete logic counts UTF-8 bytes: after the "é" of "éa" Qt's
// position is 1 and the result is 2.
int PlainTextEditWindow::Caret() const {
    const int position = edit_->textCursor().position();
    return static_cast<int>(edit_->toPlainText().left(position).toUtf8().size());
}

// The reverse of Caret: byte offset 2 in "éa" gives position 1. Offsets outside the text are
// clamped.
int PlainTextEditWindow::QtPosition(int byteOffset) const {
    const QByteArray bytes = edit_->toPlainText().toUtf8();
    return static_cast<int>(QString::fromUtf8(bytes.left(std::clamp(byteOffset, 0, static_cast<int>(bytes.size())))).size());
}

// The anchor goes to start and the caret to end, so the caret stands behind the selection.
void PlainTextEditWindow::SetSelection(int start, int end) {
    QTextCursor cursor = edit_->textCursor();
    cursor.setPosition(QtPosition(start));
    cursor.setPosition(QtPosition(end), QTextCursor::KeepAnchor);
    edit_->setTextCursor(cursor);
}

void PlainTextEditWindow::ReplaceSelection(std::string_view text) {
    QTextCursor cursor = edit_->textCursor();
    cursor.insertText(FromUtf8(text));  // one step on the document's undo stack
    // textCursor() returns a copy, so the editor's own cursor has to be set explicitly.
    edit_->setTextCursor(cursor);
}

void PlainTextEditWindow::ScrollCaretIntoView() { edit_->ensureCursorVisible(); }

std::unique_ptr<CPopupWindow> PlainTextEditWindow::CreateListWindow(CAutoCompleteList& list) {
    // cursorRect() is relative to the viewport, while the popup is a child of the editor, so the
    // viewport's position is added.
    const QRect caret = edit_->cursorRect().translated(edit_->viewport()->pos());
    list_ = new AutoCompleteListWidget(list, edit_, caret);
    return std::make_unique<PopupWidget>(list_.data());
}

bool PlainTextEditWindow::CreateTipWindow(CAutoCompletePrompt& tip, std::unique_ptr<CPopupWindow>& window) {
    const QRect caret = edit_->cursorRect().translated(edit_->viewport()->pos());
    auto* widget = new AutoCompleteTipWidget(tip, edit_, caret);
    // Tips can be stacked, so several are tracked; the entries whose widgets are already deleted
    // are dropped before a new one joins.
    std::erase_if(tips_, [](const QPointer<AutoCompleteTipWidget>& p) { return p.isNull(); });
    tips_.emplace_back(widget);
    window = std::make_unique<PopupWidget>(widget);
    return true;
}

AutoCompleteListWidget* PlainTextEditWindow::ListWidget() const { return list_.data(); }

std::vector<AutoCompleteTipWidget*> PlainTextEditWindow::TipWidgets() const {
    std::vector<AutoCompleteTipWidget*> alive;
    for (const auto& tip : tips_)
        if (tip) alive.push_back(tip.data());
    return alive;
}

// ---- the key filter ----

AutoCompleteKeyFilter::AutoCompleteKeyFilter(QPlainTextEdit* edit, CAutoComplete& popup, IUnknown* compiler)
    : QObject(edit), edit_(edit), popup_(popup), compiler_(compiler), window_(edit) {
    // The editor is also the parent of this object, so the filter is deleted along with it.
    edit->installEventFilter(this);
}

bool AutoCompleteKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_) return false;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int vk = ui::VirtualKeyFromToolkitKey(key->key(), key->modifiers().testFlag(Qt::KeypadModifier));
        const QString text = key->text();
        // Keys such as the arrows carry no text and give 0, for which MakeAutoCompleteKey falls
        // back to the virtual key.
        const int translation = text.isEmpty() ? 0 : text.at(0).unicode();
        const AutoCompleteKey pressed =
            MakeAutoCompleteKey(vk, translation, key->modifiers().testFlag(Qt::ControlModifier));
        // True stops Qt from delivering the key to the editor; false lets the editor handle it as
        // usual.
        return popup_.OnKeyDown(pressed, window_, compiler_.Get(), window_.Caret(), 0);
    }
    if (event->type() == QEvent::FocusOut) {
        QWidget* focus = QApplication::focusWidget();
        AutoCompleteListWidget* list = window_.ListWidget();
        // Focus that moved to the list or one of its children does not count as leaving. Without a
        // list, losing the focus closes the tips just the same.
        if (!list || (focus != list && !list->isAncestorOf(focus))) {
            popup_.CloseList();
            popup_.CloseAllTips();
        }
    }
    // The editor still needs its own focus event, so it is passed on.
    return false;
}

}  // namespace vm::vorn
