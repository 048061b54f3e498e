/*
 * Button that shows a normal, pressed or checked bitmap, with style_ choosing its sizing, cursor,
 * transparency and press messages. The mouse handlers change only the pressed state: a click sends
 * kMsgCommand through PressUp, and checked_ waits for somebody to call SetCheck. DrawItem asks
 * CurrentPicture which bitmap fits the two states.
 */
#include "VELDMARK/widgets/CODCheckBox.h"

#include <QMouseEvent>
#include <QPainter>

#include "VELDMARK/widgets/CJogBtn.h"
#include "VELDMARK/widgets/ControlIds.h"
#include "VELDMARK/widgets/ControlSupport.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Drawing.h"

CODCheckBox::CODCheckBox(QWidget* parent) : vm::ui::OwnerDrawButton(parent) { setFocusPolicy(Qt::NoFocus); }

int CODCheckBox::SubclassWithBitmaps(int controlId, QWidget* dialog, int normalId, int pressedId, int checkedId,
                                     std::uint16_t style) {
  style_ = style;
  if (dialog != nullptr) {
    if (!vm::ui::ReplaceControl(dialog, controlId, this)) return 0;
  } else {
    vm::ui::SetControlId(this, controlId);
  }
  normal_ = LoadBitmapResource(normalId);
  // Id 0 means the state has no picture of its own; the null image makes CurrentPicture pass on to
  // the next choice.
  pressedPicture_ = pressedId != 0 ? LoadBitmapResource(pressedId) : QImage();
  checkedPicture_ = checkedId != 0 ? LoadBitmapResource(checkedId) : QImage();
  bitmapWidth_ = normal_.width();
  bitmapHeight_ = normal_.height();
  if ((style & kCheckStretch) == 0 && !normal_.isNull()) {
    resize(normal_.size());
    SetPreferredSize(normal_.size());
  }
  if ((style & kCheckStandardCursor) == 0) setCursor(HandCursor());
  update();
  return 1;
}

int CODCheckBox::SetPressed(bool pressed) {
  if (pressed == pressed_) return 0;
  pressed_ = pressed;
  setDown(pressed);
  // The flag governs this message only; the kMsgCommand of a click is sent by PressUp whatever the
  // style.
  if ((style_ & kCheckNotifyPressed) != 0) {
    SendToParent(this, kMsgButtonPressed, static_cast<vm::ui::WParam>(vm::ui::ControlId(this)), pressed ? 1 : 0);
  }
  return 1;
}

void CODCheckBox::SetCheck(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  update();
}

const QImage& CODCheckBox::CurrentPicture() const {
  // Pressed wins over checked. A checked box held down without a pressed picture goes on showing
  // the checked one.
  if (pressed_ && !pressedPicture_.isNull()) return pressedPicture_;
  if (checked_ && !checkedPicture_.isNull()) return checkedPicture_;
  return normal_;
}

void CODCheckBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  PressDown(*this, tracker_);
  SetPressed(true);
}

void CODCheckBox::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CODCheckBox::mouseMoveEvent(QMouseEvent* event) {
  if (!tracker_.Tracking()) return;
  PressMove(*this, tracker_, event->position().toPoint());
  SetPressed(tracker_.Pressed());
}

void CODCheckBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // pressed_ is still true while the command goes out, so if the parent answers with SetCheck, a
  // pressed picture stays in front until the next line.
  PressUp(*this, tracker_);
  SetPressed(false);
}

void CODCheckBox::DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState&) {
  const QImage& picture = CurrentPicture();
  if (picture.isNull()) {
    painter.fillRect(rect, vm::ui::SystemDrawColors(palette()).buttonFace);
    return;
  }
  QImage shown = picture;
  // Scaling fills the whole rectangle and does not keep the picture's proportions.
  if ((style_ & kCheckStretch) != 0) shown = picture.scaled(rect.size());
  if ((style_ & kCheckTransparent) != 0) {
    vm::ui::DrawTransparent(painter, rect.left(), rect.top(), shown.width(), shown.height(), shown, 0, 0,
                            vm::ui::FromColorRef(0x800000));
  } else {
    painter.drawImage(rect.topLeft(), shown);
  }
}
