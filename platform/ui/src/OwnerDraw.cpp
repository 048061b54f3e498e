/*
 * Widgets that hand their painting to a stored routine. Each paint event opens a painter on the
 * widget and passes its whole rectangle to DrawItem, which calls the routine. The button adds a
 * snapshot of its state and falls back to the style's push button, while the plain widget draws
 * nothing without a routine.
 */
#include "platform/ui/OwnerDraw.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace vm::ui {

void OwnerDrawWidget::DrawItem(QPainter& painter, const QRect& rect) {
  if (painter_) painter_(painter, rect);
}

void OwnerDrawWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawItem(painter, rect());
}

OwnerDrawButton::OwnerDrawButton(QWidget* parent) : QAbstractButton(parent) { setAttribute(Qt::WA_Hover); }

DrawItemState OwnerDrawButton::CurrentState() const {
  DrawItemState s;
  s.pressed = isDown();
  s.checked = isChecked();
  s.hover = hover_;
  s.focus = hasFocus();
  s.enabled = isEnabled();
  return s;
}

void OwnerDrawButton::DrawItem(QPainter& painter, const QRect& rect, const DrawItemState& state) {
  if (painter_) {
    painter_(painter, rect, state);
    return;
  }
  // Without a routine the button looks like a plain push button.
  QStyleOptionButton option;
  option.initFrom(this);
  option.text = text();
  option.icon = icon();
  option.iconSize = iconSize();
  // initFrom does not know about pressing or checking, so both are added here and share the sunken
  // look.
  if (state.pressed || state.checked) option.state |= QStyle::State_Sunken;
  style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
}

void OwnerDrawButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawItem(painter, rect(), CurrentState());
}

void OwnerDrawButton::enterEvent(QEnterEvent* event) {
  // CurrentState reads this flag only while painting, so each change needs a repaint request.
  hover_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void OwnerDrawButton::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace vm::ui
