// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/shell/MainFrame.h"

#include "VELDMARK/shell/panel/CRotaryWnd.h"

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <tuple>

#include "VELDMARK/widgets/ControlSupport.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Drawing.h"

namespace {

void FocusMainWindow() {
  if (CMainFrame* frame = CMainFrame::Instance()) frame->setFocus();
}

}  // namespace

// --- CRotaryBtn ---

CRotaryBtn::CRotaryBtn(QWidget* parent) : CODCheckBox(parent) {
  // Ten ticks a second: a held button with step 5 moves the value by up to 50 in that time.
  timer_.setInterval(100);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { OnRepeatTick(); });
}

// The first step is made at the press itself and the timer makes the later ones. The base class
// goes first, so the button counts as pressed before a tick can test it.
void CRotaryBtn::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  CODCheckBox::mousePressEvent(event);
  timer_.start();
  if (!timer_.isActive()) return;
  inside_ = true;
  if (owner_ != nullptr) owner_->Step(step_);
}

void CRotaryBtn::mouseMoveEvent(QMouseEvent* event) {
  // Leaving the button pauses the stepping without stopping the timer; coming back while still
  // holding resumes it.
  inside_ = rect().contains(event->position().toPoint());
  CODCheckBox::mouseMoveEvent(event);
}

void CRotaryBtn::mouseReleaseEvent(QMouseEvent* event) {
  timer_.stop();
  CODCheckBox::mouseReleaseEvent(event);
}

void CRotaryBtn::OnRepeatTick() {
  // Ends the repeat when the button is neither held nor grabbing the mouse, so a release that did
  // not arrive here cannot leave it stepping.
  if (QWidget::mouseGrabber() != this && !Pressed()) {
    timer_.stop();
    return;
  }
  if (inside_ && owner_ != nullptr) owner_->Step(step_);
}

// --- CRotaryEdit ---

CRotaryEdit::CRotaryEdit(QWidget* parent) : QLineEdit(parent) { setAlignment(Qt::AlignCenter); }

void CRotaryEdit::keyPressEvent(QKeyEvent* event) {
  if (owner_ == nullptr) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    const std::string text = this->text().toStdString();
    // Text that is not a number reads as 0 and is then clamped, so the feed knob goes to 0 and the
    // spindle knob to 50.
    vm::ui::SendMessage(owner_->Handle(), RKM_SETVALUE, RotaryKnob::ValueFromText(text.c_str()), 0);
    // Cleared before the focus moves, or focusOutEvent would send the same text a second time.
    edited_ = false;
    FocusMainWindow();
    return;
  }
  const QString typed = event->text();
  // Set for any key that gets this far, including letters dropped below, so leaving the edit then
  // sends its text.
  edited_ = true;
  if (typed == QStringLiteral("+")) {
    // Steps from the knob's value, not from the typed text: with the knob at 100 and "80" typed,
    // "+" gives 101 and the edit shows that.
    owner_->Step(1);
    return;
  }
  if (typed == QStringLiteral("-")) {
    owner_->Step(-1);
    return;
  }
  // Single letters are swallowed, since the edit takes a percentage.
  if (typed.size() == 1 && typed[0].isLetter()) return;
  QLineEdit::keyPressEvent(event);
}

void CRotaryEdit::focusInEvent(QFocusEvent* event) {
  edited_ = false;
  if (owner_ != nullptr && !owner_->Enabled()) {
    // Refused once the focus change is over: the focus goes to the main window.
    QMetaObject::invokeMethod(
        this,
        [this] {
          clearFocus();
          FocusMainWindow();
        },
        Qt::QueuedConnection);
    return;
  }
  QLineEdit::focusInEvent(event);
}

void CRotaryEdit::focusOutEvent(QFocusEvent* event) {
  // Leaving the edit accepts what was typed, just as Enter does; an untouched text is not sent.
  if (edited_ && owner_ != nullptr) {
    edited_ = false;
    const std::string text = this->text().toStdString();
    vm::ui::SendMessage(owner_->Handle(), RKM_SETVALUE, RotaryKnob::ValueFromText(text.c_str()), 0);
  }
  QLineEdit::focusOutEvent(event);
}

void CRotaryEdit::contextMenuEvent(QContextMenuEvent* event) {
  // The edit itself is not disabled with the knob, so its menu, which could change the text, is
  // held back here.
  if (owner_ != nullptr && !owner_->Enabled()) return;
  QLineEdit::contextMenuEvent(event);
}

// --- CRotaryWnd ---

CRotaryWnd::CRotaryWnd(std::uint16_t minimum, std::uint16_t maximum, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum) {
  dragTimer_.setInterval(100);
  // Keeps the knob turning while the pointer rests, as one drag step moves it by at most 5. From
  // 100 toward 160 the press gives 105 and eleven more steps finish the way.
  QObject::connect(&dragTimer_, &QTimer::timeout, this, [this] { DragToward(mapFromGlobal(QCursor::pos())); });
  const auto validate = [this](std::uint16_t proposed, std::uint16_t old) {
    // RKM_VALIDATE: the knob asks itself.
    return static_cast<std::uint16_t>(vm::ui::SendMessage(Handle(), RKM_VALIDATE, proposed, old).value_or(0));
  };
  // The message carries the proposed value in wParam and the old one in lParam, while
  // ValidateValue takes the old one first; hence the swap.
  OnMessage(RKM_VALIDATE, [this](vm::ui::WParam wParam, vm::ui::LParam lParam) {
    return static_cast<vm::ui::LResult>(ValidateValue(static_cast<std::uint16_t>(lParam), static_cast<std::uint16_t>(wParam)));
  });
  OnMessage(RKM_SETMIN, [this, validate](vm::ui::WParam wParam, vm::ui::LParam) {
    knob_.SetMinimum(static_cast<std::uint16_t>(wParam));
    bool changed = false;
    // Setting the current value again pulls it into the new range, and RKM_CHANGED goes out only
    // if that was applied.
    knob_.SetValue(knob_.Value(), validate, &changed);
    if (changed) Dispatch({RKM_CHANGED, knob_.Value(), 0});
    update();
    return vm::ui::LResult{0};
  });
  OnMessage(RKM_SETMAX, [this, validate](vm::ui::WParam wParam, vm::ui::LParam) {
    knob_.SetMaximum(static_cast<std::uint16_t>(wParam));
    bool changed = false;
    knob_.SetValue(knob_.Value(), validate, &changed);
    if (changed) Dispatch({RKM_CHANGED, knob_.Value(), 0});
    update();
    return vm::ui::LResult{0};
  });
  // Typing, stepping, dragging and the panel's refresh all set the value through this message. The
  // answer is the accepted value, which may differ from the one asked for.
  OnMessage(RKM_SETVALUE, [this, validate](vm::ui::WParam wParam, vm::ui::LParam) {
    bool changed = false;
    const std::uint16_t accepted = knob_.SetValue(static_cast<std::uint16_t>(wParam), validate, &changed);
    if (changed) {
      Dispatch({RKM_CHANGED, accepted, 0});
      repaint();
    }
    return static_cast<vm::ui::LResult>(accepted);
  });
  OnMessage(RKM_GETVALUE, [this](vm::ui::WParam, vm::ui::LParam) { return static_cast<vm::ui::LResult>(knob_.Value()); });
  OnMessage(RKM_CHANGED, [this](vm::ui::WParam wParam, vm::ui::LParam) {
    // Lets the derived knob pass the value to the core before the edit shows it.
    OnValueChanged(static_cast<std::uint16_t>(wParam));
    ShowValue();
    return vm::ui::LResult{0};
  });
  // The step buttons do not exist yet, so this loads just the knob's picture.
  LoadLook();
}

bool CRotaryWnd::SubclassDlgItem(int controlId, QWidget* dialog) { return vm::ui::ReplaceControl(dialog, controlId, this); }

void CRotaryWnd::LoadLook() {
  picture_ = LoadBitmapResource(enabled_ ? kKnobBitmap : kKnobBitmapDisabled);
  if (plus_ != nullptr) plus_->SubclassWithBitmaps(vm::ui::ControlId(plus_), nullptr, enabled_ ? 166 : 300, enabled_ ? 165 : 299, 0, 0);
  if (minus_ != nullptr) minus_->SubclassWithBitmaps(vm::ui::ControlId(minus_), nullptr, enabled_ ? 164 : 297, enabled_ ? 163 : 298, 0, 0);
  update();
}

// Call after SubclassDlgItem, which supplies the parent and position used here.
void CRotaryWnd::Attach(int editId, int plusId, int minusId) {
  QWidget* dialog = parentWidget();
  picture_ = LoadBitmapResource(kKnobBitmap);
  if (!picture_.isNull()) resize(picture_.size());
  plus_ = new CRotaryBtn;
  minus_ = new CRotaryBtn;
  for (auto [button, id, up, down] : {std::tuple{plus_, plusId, 166, 165}, std::tuple{minus_, minusId, 164, 163}}) {
    QWidget* old = vm::ui::FindControl(dialog, id);
    // The caption must be read before the button is replaced, as it holds the step.
    QString text = old != nullptr ? old->windowTitle() : QString();
    if (auto* b = qobject_cast<QAbstractButton*>(old)) text = b->text();
    button->SubclassWithBitmaps(id, dialog, up, down, 0, 0);
    // A missing or non-numeric caption gives 0, which Step ignores.
    button->SetStep(text.toInt());
    button->SetOwner(this);
    // Its bottom 11 pixels above the knob's top, at its own horizontal place.
    button->move(button->x(), y() - 11 - button->height());
  }
  // A dialog without the edit is allowed; edit_ then stays null and its users test for that.
  if (vm::ui::FindControl(dialog, editId) != nullptr) {
    edit_ = new CRotaryEdit;
    vm::ui::ReplaceControl(dialog, editId, edit_);
    edit_->SetOwner(this);
  }
  Dispatch({RKM_SETMIN, minimum_, 0});
  Dispatch({RKM_SETMAX, maximum_, 0});
  // A new knob stands at 100, inside both knobs' ranges, so the range messages report no change
  // and the edit must be filled here.
  ShowValue();
}

void CRotaryWnd::ShowValue() {
  if (edit_ == nullptr) return;
  edit_->setText(QString::number(knob_.Value()));
  // With everything selected, the next digit typed replaces the old number.
  edit_->selectAll();
}

void CRotaryWnd::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  // Must be set before LoadLook, which picks the pictures by it.
  enabled_ = enabled;
  LoadLook();
  setEnabled(enabled);
  if (plus_ != nullptr) plus_->setEnabled(enabled);
  if (minus_ != nullptr) minus_->setEnabled(enabled);
  if (edit_ != nullptr) edit_->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
  repaint();
}

void CRotaryWnd::Step(int s) {
  if (s == 0) return;
  // The knob clamps the target. From 3, a step of -5 wraps to 65534, whose top bit gives the
  // minimum; on the spindle knob 148 + 5 = 153 becomes 150.
  Dispatch({RKM_SETVALUE, knob_.StepTarget(s), 0});
}

void CRotaryWnd::NotifyParent(vm::ui::MessageId id) {
  // The value goes in the upper 16 bits and the low half of the handle in the lower: value 120
  // (0x78) with handle 0x1234 gives 0x00781234.
  const auto lParam = static_cast<vm::ui::LParam>((static_cast<std::uint32_t>(knob_.Value()) << 16) | (Handle() & 0xFFFF));
  SendToParent(this, id, static_cast<vm::ui::WParam>(vm::ui::ControlId(this)), lParam);
}

void CRotaryWnd::DragToward(const QPoint& local) {
  if (!dragging_) return;
  const QPoint centre = rect().center();
  const int pointed = RotaryValueFromPoint(knob_.Minimum(), knob_.Maximum(), centre.x(), centre.y(), local.x(), local.y());
  const int target = RotaryKnob::DragTarget(knob_.Value(), pointed);
  Dispatch({RKM_SETVALUE, static_cast<vm::ui::WParam>(static_cast<std::uint16_t>(target)), 0});
  // Sent for each drag step, even when the value stayed the same.
  NotifyParent(RKN_CHANGING);
}

void CRotaryWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !enabled_) return;
  if ((event->modifiers() & Qt::ControlModifier) != 0) {
    // A Ctrl click returns the override to 100 % without starting a drag.
    Dispatch({RKM_SETVALUE, 100, 0});
    return;
  }
  if (dragging_) return;
  // With the mouse grabbed, moves and the release still arrive when the pointer is outside the
  // knob.
  grabMouse();
  // Must come before DragToward, which does nothing unless a drag is on.
  dragging_ = true;
  dragTimer_.start();
  DragToward(event->position().toPoint());
}

void CRotaryWnd::mouseMoveEvent(QMouseEvent* event) { DragToward(event->position().toPoint()); }

void CRotaryWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (dragging_) {
    if (QWidget::mouseGrabber() == this) releaseMouse();
    dragging_ = false;
    NotifyParent(RKN_RELEASED);
  }
  dragTimer_.stop();
}

void CRotaryWnd::paintEvent(QPaintEvent*) {
  // Blue around the knob is left out, so the panel's picture shows there.
  QPainter painter(this);
  if (!picture_.isNull()) {
    // The colour is in COLORREF order, with blue in the high byte, so 0xFF0000 is blue.
    vm::ui::DrawTransparent(painter, 0, 0, picture_.width(), picture_.height(), picture_, 0, 0, vm::ui::FromColorRef(0xFF0000));
  }
  const QPoint centre = rect().center();
  // The dot runs on a circle of radius 8. As 100 is the middle of both ranges, it points straight
  // up at the normal override.
  const RotaryPoint dot = RotaryPointFromValue(knob_.Minimum(), knob_.Maximum(), knob_.Value(), centre.x(), centre.y(), 8);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::red, 1));
  painter.setBrush(Qt::red);
  painter.drawEllipse(QPoint(dot.x, dot.y), 2, 2);
}

// Runs for applied changes and turns percent into a factor: 85 becomes 0.85, which the panel's
// Percent turns back into 85.
void CFeedrateRotary::OnValueChanged(std::uint16_t value) {
  if (core_ != nullptr) veld::ctl_set_feed_override(core_, value / 100.0);
}

// The range of 50 to 150 reaches the core as 0.5 to 1.5.
void CSpindleRotary::OnValueChanged(std::uint16_t value) {
  if (core_ != nullptr) veld::ctl_set_spindle_override(core_, value / 100.0);
}
