// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/MainFrame.h"

#include "VELDMARK/shell/displays/CWndListView.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

// Starts with a pixel size equal to the height and steps down until the font's full line height,
// ascent and descent together, fits. The size stops at 1, so a height of zero or less still gives
// a valid font.
QFont FontForCellHeight(QFont font, int height) {
  int size = height > 1 ? height : 1;
  font.setPixelSize(size);
  while (size > 1 && QFontMetrics(font).height() > height) font.setPixelSize(--size);
  return font;
}

CWndListView::CWndListView(int rowCount, int style, QWidget* parent)
    : CDockFloatWnd(parent),
      rows_(rowCount, (style & LVW_ROWFRAMES) != 0),
      autoDelete_((style & LVW_AUTODELETE) != 0),
      erase_((style & LVW_NOERASE) == 0) {
  // Every pixel is painted by the view itself.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

// A view without a parent is put into the main frame, if there is one.
int CWndListView::Create(const QString& caption, const QRect& rect) {
  if (parentWidget() == nullptr) {
    if (CMainFrame* frame = CMainFrame::Instance()) setParent(frame);
  }
  setWindowTitle(caption);
  setGeometry(rect);
  // Qt holds back the resize event of a hidden widget until it is shown, so the line height is set
  // here by hand.
  rows_.SetClientHeight(height());
  show();
  return 1;
}

// Returns 0, with no window shown, if the caption id has no string.
int CWndListView::Create(int captionId, const QRect& rect) {
  const char* caption = FindResString(captionId);
  if (caption == nullptr) return 0;
  return Create(QString::fromUtf8(caption), rect);
}

void CWndListView::SetRowHeights(const std::vector<std::uint8_t>& heights) {
  rows_.SetRowHeights(heights);
  // The line height depends on the total of the row heights, so it is worked out again for the
  // present client height.
  rows_.SetClientHeight(height());
}

QRect CWndListView::GetRowRect(int row) const {
  const ListRect r = rows_.RowRect(row, width());
  // A ListRect ends one past its last pixel, whereas the corners of a QRect are inclusive; hence
  // the two subtractions.
  return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

void CWndListView::DrawRow(QPainter& painter, const QRect& rect, int row) {
  (void)row;
  painter.fillRect(rect, palette().color(QPalette::Button));
}

void CWndListView::resizeEvent(QResizeEvent* event) {
  // Done before the base handler, and so before a derived class sizes its font from the new line
  // height.
  rows_.SetClientHeight(event->size().height());
  CDockFloatWnd::resizeEvent(event);
}

// Draws the border, then calls BeginPaintRows once, DrawRow for each row touched, and EndPaintRows
// once. A derived class can thus gather in the first what its rows share.
void CWndListView::paintEvent(QPaintEvent* event) {
  if (!isVisible()) return;
  QPainter painter(this);
  const QPalette& colours = palette();
  const QColor face = colours.color(QPalette::Button);
  const QColor light = colours.color(QPalette::Light);
  const QColor shadow = colours.color(QPalette::Dark);
  if (erase_) painter.fillRect(rect(), face);
  // The raised border, and a line of the face colour inside it.
  const QRect all = rect().adjusted(0, 0, -1, -1);
  painter.setPen(light);
  painter.drawLine(all.topLeft(), all.topRight());
  painter.drawLine(all.topLeft(), all.bottomLeft());
  painter.setPen(shadow);
  painter.drawLine(all.bottomLeft(), all.bottomRight());
  painter.drawLine(all.topRight(), all.bottomRight());
  painter.setPen(face);
  painter.drawRect(all.adjusted(1, 1, -1, -1));
  BeginPaintRows(painter);
  for (int row = 0; row < rows_.RowCount(); ++row) {
    // Asks for the rectangle with its frame, so that a row is also drawn when just its frame needs
    // repainting.
    const ListRect outer = rows_.RowRect(row, width(), false);
    QRect r(QPoint(outer.left, outer.top), QPoint(outer.right - 1, outer.bottom - 1));
    // Rows outside the update region are skipped, which keeps the redraw of a single cell cheap.
    if (!event->region().intersects(r)) continue;
    if (rows_.RowFrames()) {
      // A sunken frame: shadow above and left, light below and right.
      painter.setPen(shadow);
      painter.drawLine(r.topLeft(), r.topRight());
      painter.drawLine(r.topLeft(), r.bottomLeft());
      painter.setPen(light);
      painter.drawLine(r.bottomLeft(), r.bottomRight());
      painter.drawLine(r.topRight(), r.bottomRight());
      // The same inset of 2 that ListRows::RowRect applies, so the rectangle passed to DrawRow
      // agrees with GetRowRect.
      r.adjust(2, 2, -2, -2);
    }
    DrawRow(painter, r, row);
  }
  EndPaintRows(painter);
}
