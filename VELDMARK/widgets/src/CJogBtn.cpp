/*
 * Hand-drawn push button that tells its parent about being held as well as being clicked. The
 * mouse handlers feed tracker_ through PressDown, PressMove and PressUp, which other buttons can
 * share, and SetPressed turns each change of state into a kMsgButtonPressed message. On release
 * the parent gets kMsgCommand first, if the tracker reports a click, and the message with 0 after
 * it.
 */
#include "VELDMARK/widgets/CJogBtn.h"

#include <QMouseEvent>
#include <QPainter>

#include "VELDMARK/widgets/ControlIds.h"
#include "VELDMARK/widgets/ControlSupport.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Drawing.h"

void PressDown(vm::ui::OwnerDrawButton& button, PressTracker& tracker) {
  // The grab keeps moves and the release coming here when the pointer leaves the button; PressMove
  // also tells the tracker whether the grab still holds.
  button.grabMouse();
  tracker.Down();
}

void PressMove(vm::ui::OwnerDrawButton& button, PressTracker& tracker, const QPoint& local) {
  tracker.Move(QWidget::mouseGrabber() == &button, button.rect().contains(local));
}

bool PressUp(vm::ui::OwnerDrawButton& button, PressTracker& tracker) {
  // Let go before the command is sent, so the parent's handler runs without this button holding
  // the mouse.
  if (QWidget::mouseGrabber() == &button) button.releaseMouse();
  const bool command = tracker.Up();
  if (command) SendToParent(&button, vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(vm::ui::ControlId(&button)), 0);
  return command;
}

CJogBtn::CJogBtn(QWidget* parent) : vm::ui::OwnerDrawButton(parent) {
  setCursor(HandCursor());
  setFocusPolicy(Qt::NoFocus);
}

// With a dialog the button takes the place of the control with that id, and 0 means the
// replacement failed and no picture was loaded. Without a dialog it only takes the id.
int CJogBtn::SubclassWithBitmap(int controlId, QWidget* dialog, int bitmapId) {
  if (dialog != nullptr) {
    if (!vm::ui::ReplaceControl(dialog, controlId, this)) return 0;
  } else {
    vm::ui::SetControlId(this, controlId);
  }
  picture_ = LoadBitmapResource(bitmapId);
  update();
  return 1;
}

int CJogBtn::SetPressed(bool pressed) {
  // Moves that leave the state alone stop here, so the parent gets one message for each change,
  // not one for each mouse move.
  if (pressed == pressed_) return 0;
  pressed_ = pressed;
  setDown(pressed);
  SendToParent(this, kMsgButtonPressed, static_cast<vm::ui::WParam>(vm::ui::ControlId(this)), pressed ? 1 : 0);
  return 1;
}

void CJogBtn::SetActive(bool lit) {
  if (lit == lit_) return;
  lit_ = lit;
  update();
}

void CJogBtn::SetDisabledLook(bool disabled) {
  if (disabled == disabledLook_) return;
  disabledLook_ = disabled;
  update();
}

void CJogBtn::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  PressDown(*this, tracker_);
  SetPressed(true);
}

// Qt delivers the second press of a quick pair as a double click; without this, fast clicking
// would lose every other press.
void CJogBtn::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CJogBtn::mouseMoveEvent(QMouseEvent* event) {
  if (!tracker_.Tracking()) return;
  PressMove(*this, tracker_, event->position().toPoint());
  SetPressed(tracker_.Pressed());
}

void CJogBtn::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  PressUp(*this, tracker_);
  SetPressed(false);
}

void CJogBtn::paintEvent(QPaintEvent*) {
  // Drawn off screen, then copied in one go.
  QImage face(size(), QImage::Format_RGB32);
  {
    QPainter painter(&face);
    DrawItem(painter, QRect(QPoint(0, 0), size()), CurrentState());
  }
  QPainter screen(this);
  screen.drawImage(0, 0, face);
}

void CJogBtn::DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState&) {
  const int w = rect.width();
  const int h = rect.height();
  painter.fillRect(rect, QColor(0xC0, 0xC0, 0xC0));
  // A black outline whose corners stay open.
  painter.fillRect(QRect(1, 0, std::max(0, w - 2), 1), Qt::black);
  painter.fillRect(QRect(w - 1, 1, 1, std::max(0, h - 2)), Qt::black);
  painter.fillRect(QRect(1, h - 1, std::max(0, w - 2), 1), Qt::black);
  painter.fillRect(QRect(0, 1, 1, std::max(0, h - 2)), Qt::black);
  const QRect bevel = rect.adjusted(1, 1, -1, -1);
  const QColor grey(0x80, 0x80, 0x80);
  if (pressed_) {
    vm::ui::Draw3dRect(painter, bevel, grey, Qt::white);
  } else {
    vm::ui::Draw3dRect(painter, bevel, Qt::white, grey);
  }
  QRect area = bevel.adjusted(1, 1, -1, -1);
  // Both states leave the same size, one pixel apart, so the picture seems to sink. In a 24 by 24
  // button the bevel's inside is 2..21; pressed uses 3..21 and released 2..20, 19 pixels each.
  area = pressed_ ? area.adjusted(1, 1, 0, 0) : area.adjusted(0, 0, -1, -1);
  if (!picture_.isNull() && area.width() > 0 && area.height() > 0) {
    // Too little room either way scales the picture into the area; otherwise it is centred at its
    // own size, with an odd spare pixel going to the right or bottom.
    if (area.width() < kPictureSize || area.height() < kPictureSize) {
      painter.drawImage(area.adjusted(0, 0, -1, -1), picture_);
    } else {
      const QPoint at(area.left() + (area.width() - kPictureSize) / 2, area.top() + (area.height() - kPictureSize) / 2);
      painter.drawImage(at, picture_);
    }
  }
  if (lit_ && !disabledLook_ && area.width() > 0 && area.height() > 0) {
    // XOR with white inverts what is already drawn, 0xC0 grey becoming 0x3F, so this must follow
    // the picture. The normal mode is then put back for the caller's painter.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(area, Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
}
