#pragma once
// A window of framed text rows, the base of the position display and the machine information
// view: a raised border, one sunken frame per row (style LVW_ROWFRAMES) and three paint steps
// that the derived view fills in.
#include <QWidget>

#include "VELDMARK/widgets/CDockFloatWnd.h"
#include "VELDMARK/shell/displays/ListRows.h"

class QFont;
class QPainter;

// The font whose character cells (ascent, descent and leading) are at most height pixels high,
// as the rows' fonts are asked for by cell height.
QFont FontForCellHeight(QFont font, int height);

inline constexpr int LVW_AUTODELETE = 1;
inline constexpr int LVW_ROWFRAMES = 2;
inline constexpr int LVW_NOERASE = 4;

class CWndListView : public CDockFloatWnd {
 public:
  CWndListView(int rowCount, int style, QWidget* parent = nullptr);

  // Shows the window with the caption as its text, at the rectangle, on the main window; 1.
  int Create(const QString& caption, const QRect& rect);
  // The caption from the string table; 0 when the string does not exist.
  int Create(int captionId, const QRect& rect);
  void SetRowHeights(const std::vector<std::uint8_t>& heights);
  QRect GetRowRect(int row) const;
  const ListRows& Rows() const { return rows_; }
  bool AutoDelete() const { return autoDelete_; }
  void SetAutoDelete(bool on) { autoDelete_ = on; }
  bool EraseBackground() const { return erase_; }

 protected:
  virtual void BeginPaintRows(QPainter& painter) { (void)painter; }
  virtual void DrawRow(QPainter& painter, const QRect& rect, int row);
  virtual void EndPaintRows(QPainter& painter) { (void)painter; }

  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  ListRows rows_;

 private:
  bool autoDelete_;
  bool erase_;
};
