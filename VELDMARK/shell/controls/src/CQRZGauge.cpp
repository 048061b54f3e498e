/*
 * GaugeModel holds and clamps the value, while this class adds colours and counts repaint
 * requests. DrawItem asks the model for the bar's width and fills the interior in two adjoining
 * pieces.
 */
#include "VELDMARK/shell/controls/CQRZGauge.h"

#include <QPainter>

#include "platform/ui/Drawing.h"

CQRZGauge::CQRZGauge(QWidget* parent) : vm::ui::OwnerDrawButton(parent) { setFocusPolicy(Qt::NoFocus); }

void CQRZGauge::Repaint() {
  ++repaints_;
  update();
}

void CQRZGauge::SetPos(int value) {
  if (model_.SetPos(value)) Repaint();
}

void CQRZGauge::SetMaximum(int maximum) {
  // The result is ignored because the bar's width changes even when the value does not: 50 fills
  // half at a maximum of 100 but a quarter at 200.
  model_.SetMaximum(maximum);
  Repaint();
}

void CQRZGauge::SetBarColor(std::uint32_t color) {
  if (color == bar_) return;
  bar_ = color;
  Repaint();
}

void CQRZGauge::SetBackgroundColor(std::int64_t color) {
  background_ = color;
  Repaint();
}

void CQRZGauge::DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState&) {
  const vm::ui::DrawColors colors = vm::ui::SystemDrawColors(palette());
  vm::ui::Draw3dRect(painter, rect, colors.buttonShadow, colors.buttonHighlight);
  const QRect inner = rect.adjusted(1, 1, -1, -1);
  const int width = model_.BarWidth(inner.width());
  painter.fillRect(QRect(inner.left(), inner.top(), width, inner.height()), vm::ui::FromColorRef(bar_));
  const QColor background = background_ < 0 ? colors.buttonFace : vm::ui::FromColorRef(static_cast<std::uint32_t>(background_));
  // The rest of the interior follows the bar, so no pixel keeps an old picture.
  const int restLeft = inner.left() + width;
  // QRect::right() is the last pixel inside, hence the + 1. A full bar puts restLeft one past it
  // and nothing is left to fill.
  if (restLeft <= inner.right()) painter.fillRect(QRect(restLeft, inner.top(), inner.right() - restLeft + 1, inner.height()), background);
}
