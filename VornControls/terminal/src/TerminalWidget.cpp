/*
 * Puts the terminal control into a Qt window. The widget registers itself with the control as its
 * surface, and from then on calls run both ways: Qt events are turned into control calls such as
 * OnChar, OnSize and OnDraw, and the control answers through the surface methods for repainting,
 * scrolling and the caret. The caret is a rectangle kept in the widget and painted after the text,
 * so moving or hiding it means asking for a repaint. The scroll bar is a child widget whose strip
 * is left out of the client area reported to the control.
 */
#include "VornControls/terminal/TerminalWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "VornControls/terminal/VornTerminalCtrl.h"
#include "platform/ui/Drawing.h"

namespace vm::vorn {

namespace {

// Keeps references to the painter and the palette, so it must not outlive either; paintEvent makes
// one on the stack for a single draw.
class QtTerminalPainter final : public ITerminalPainter {
public:
    QtTerminalPainter(QPainter& painter, const QRect& area, const QFont& font, const QPalette& palette)
        : m_painter(painter), m_area(area), m_palette(palette), m_ascent(QFontMetrics(font).ascent()) {
        m_painter.setFont(font);
    }
    void FillBackground(com::OLE_COLOR colour) override { m_painter.fillRect(m_area, ui::FromOleColor(colour, m_palette)); }
    void DrawText(int x, int y, std::string_view text, com::OLE_COLOR colour) override {
        m_painter.setPen(ui::FromOleColor(colour, m_palette));
        // The caller gives the top of the row, while drawText wants the baseline, hence the
        // ascent: a row at y 16 with an ascent of 12 is drawn at 28. Latin-1 turns each byte into
        // one character, which keeps text and columns in step.
        m_painter.drawText(x, y + m_ascent, QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    }

private:
    QPainter& m_painter;
    QRect m_area;
    const QPalette& m_palette;
    int m_ascent;
};

}  // namespace

bool MeasureTerminalFont(const com::FontDesc& font, const QWidget* widget, TerminalMetrics& metrics) {
    // Fonts need the application object. Without it the metrics are left as they were.
    if (!QApplication::instance()) return false;
    const QFont qfont = ui::ToToolkitFont(font);
    const QFontMetrics fm = widget ? QFontMetrics(qfont, widget) : QFontMetrics(qfont);
    // Both sizes are at least 1, so row and column counts can be found by dividing by them.
    metrics.lineHeight = std::max(fm.height(), 1);
    metrics.charWidth = std::max(fm.averageCharWidth(), 1);
    // Fixed pitch as the font database reports it for the font actually used.
    metrics.fixedPitch = QFontInfo(qfont).fixedPitch();
    return true;
}

void ShowTerminalProperties(CVornTerminalCtrl* terminal, QWidget* parent);

QWidget* CVornTerminalCtrl::CreateControlWindow(QWidget* parent) {
    // One window at a time: the widget's constructor sets the surface, so a second call returns
    // null until that widget is gone.
    if (m_pSurface || !QApplication::instance()) return nullptr;
    return new CTerminalWidget(this, parent);
}

CTerminalWidget::CTerminalWidget(CVornTerminalCtrl* control, QWidget* parent) : QWidget(parent), m_control(control) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not erase the background before painting, so the drawing has to fill the whole
    // client area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        // Without the flag, a position set by the control in SetScrollInfo would come back to it
        // as if the user had dragged the bar.
        if (!m_settingScroll) m_control->OnVScroll(CVornTerminalCtrl::ScrollCode::Thumb, value);
    });
    // Captures nothing and measures without a widget, so it may stay installed after this window
    // is destroyed.
    m_control->SetFontMeasurer([](const com::FontDesc& font, TerminalMetrics& metrics) {
        return MeasureTerminalFont(font, nullptr, metrics);
    });
    m_control->SetPropertiesPresenter([this] { ShowTerminalProperties(m_control.Get(), this); });
    // Comes after the scroll bar is made, because GetClientSize and SetScrollInfo use it as soon
    // as the control calls them.
    m_control->SetSurface(this);
}

CTerminalWidget::~CTerminalWidget() {
    // The presenter captured this widget, so it has to go before the widget does.
    m_control->SetPropertiesPresenter(nullptr);
    m_control->SetSurface(nullptr);
}

void CTerminalWidget::GetClientSize(int& width, int& height) const {
    // The clamp covers a window narrower than the bar, which would otherwise give a negative
    // width.
    width = std::max(0, this->width() - m_scrollBar->sizeHint().width());
    height = this->height();
}

bool CTerminalWidget::MeasureFont(const com::FontDesc& font, TerminalMetrics& metrics) const {
    return MeasureTerminalFont(font, this, metrics);
}

void CTerminalWidget::Invalidate(int x, int y, int width, int height) { update(x, y, width, height); }

void CTerminalWidget::InvalidateAll() { update(); }

// Here max is the index of the last line, not a count: 100 lines with a page of 12 arrive as 99
// and 12, and the bar runs from 0 to 88. With fewer lines than a page the range is 0 to 0.
void CTerminalWidget::SetScrollInfo(int max, int page, int position) {
    m_settingScroll = true;
    // The last position a whole page allows, as the scroll bar counts it.
    m_scrollBar->setRange(0, std::max(0, max - std::max(page, 1) + 1));
    m_scrollBar->setPageStep(std::max(page, 1));
    m_scrollBar->setValue(position);
    m_settingScroll = false;
}

void CTerminalWidget::CreateSolidCaret(int width, int height) { m_caret.setSize(QSize(width, height)); }

void CTerminalWidget::SetCaretPos(int x, int y) {
    // The old place is repainted to remove the caret and the new one to show it.
    if (m_caretShown) update(m_caret);
    m_caret.moveTo(x, y);
    if (m_caretShown) update(m_caret);
}

void CTerminalWidget::ShowCaret() {
    m_caretShown = true;
    update(m_caret);
}

void CTerminalWidget::HideCaret() {
    m_caretShown = false;
    update(m_caret);
}

// An empty rectangle is skipped by paintEvent, even while the caret is still marked as shown.
void CTerminalWidget::DestroyCaret() { m_caret = QRect(); }

void CTerminalWidget::Beep() { QApplication::beep(); }

void CTerminalWidget::SetClipboardText(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

void CTerminalWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    int width = 0, height = 0;
    GetClientSize(width, height);
    const QFont font = ui::ToToolkitFont(m_control->TerminalFont());
    painter.setClipRect(0, 0, width, height);
    QtTerminalPainter adapter(painter, QRect(0, 0, width, height), font, palette());
    m_control->OnDraw(adapter);
    // Painted last, so the caret lies on top of the text.
    if (m_caretShown && !m_caret.isEmpty())
        painter.fillRect(m_caret, ui::FromOleColor(static_cast<com::OLE_COLOR>(m_control->GetForeColor()), palette()));
}

void CTerminalWidget::resizeEvent(QResizeEvent*) {
    const int barWidth = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(width() - barWidth, 0, barWidth, height());
    m_control->OnSize();
}

void CTerminalWidget::keyPressEvent(QKeyEvent* event) {
    QByteArray text = event->text().toLatin1();
    // Ctrl with a letter is its control character (Ctrl+E: 5), whatever text the platform gave.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // Alt is in the mask so that Ctrl+Alt combinations, which some keyboards use for AltGr, keep
    // their own text.
    if (mods == Qt::ControlModifier && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        text = QByteArray(1, static_cast<char>(event->key() - Qt::Key_A + 1));
    // Keys without text, such as the arrows, go to the base class, which lets the parent have
    // them.
    if (text.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A plain char may be signed; the cast keeps 0xE9 at 233 instead of a negative number.
    for (char c : text) m_control->OnChar(static_cast<uint8_t>(c));
}

void CTerminalWidget::focusInEvent(QFocusEvent*) { m_control->OnSetFocus(); }

void CTerminalWidget::focusOutEvent(QFocusEvent*) { m_control->OnKillFocus(); }

void CTerminalWidget::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // A purely horizontal movement has a vertical delta of 0 and is swallowed without scrolling.
    if (delta != 0) m_control->OnMouseWheel(delta);
    event->accept();
}

void CTerminalWidget::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(QStringLiteral("Terminal"), this);
    struct Item {
        const char* text;
        int id;
        const char* prompt;
    };
    const Item items[] = {{"&Copy", kIdTerminalCopy, nullptr},
                          {"C&lear", kIdTerminalClear, "Clear the terminal"},
                          {"&Properties", kIdTerminalProperties, "Edit Control Properties"},
                          {"&About", kIdTerminalAbout, nullptr}};
    for (const Item& item : items) {
        QAction* action = menu.addAction(QString::fromLatin1(item.text));
        if (item.prompt) action->setStatusTip(QString::fromLatin1(item.prompt));
        // The action fires from exec, after the loop has ended, so the lambda takes its own copy
        // of the id.
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { m_control->OnCommand(id); });
    }
    menu.exec(event->globalPos());
}

}  // namespace vm::vorn
