/*
 * Dialog with a picture behind its controls, made to sit inside a dock bar that it can also drag.
 * The picture is loaded when the bar is shown or at the first paint, and freed at idle after the
 * bar is hidden; releasePending_ carries that request from OnBarShown to OnBarIdle. Tool tips go
 * from event() to ToolTipFor, which may also set the main window's status text and then marks it
 * with statusOwner_ for OnBarIdle to take back.
 */
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/widgets/CDockFloat.h"
#include "VELDMARK/widgets/CDockFloatWnd.h"
#include "VELDMARK/widgets/ControlIds.h"
#include "VELDMARK/widgets/IdleInput.h"

#include "VELDMARK/widgets/CScenicDialog.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "platform/ui/ControlId.h"

namespace {

CDockFloat* BarOf(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* bar = dynamic_cast<CDockFloat*>(w)) return bar;
    if (auto* free = dynamic_cast<CFloatFrame*>(w)) return &free->Bar();
  }
  return nullptr;
}

}  // namespace

CScenicDialog::CScenicDialog(int templateId, QWidget* parent)
    : CDlgBase(templateId), vm::ui::Dialog(static_cast<CDlgBase&>(*this), parent) {
  // Qt::Widget replaces the dialog's window flags, so it is embedded in its parent and does not
  // open as a window of its own.
  setParent(parent, Qt::Widget);
  setMouseTracking(true);
  WatchInputModifiers();
  OnMessage(kMsgBarShown, [this](vm::ui::WParam wParam, vm::ui::LParam) {
    OnBarShown(wParam != 0);
    return vm::ui::LResult{0};
  });
  OnMessage(kMsgBarIdle, [this](vm::ui::WParam, vm::ui::LParam) {
    OnBarIdle();
    return vm::ui::LResult{0};
  });
}

CScenicDialog::~CScenicDialog() { picture_.Free(); }

int CScenicDialog::SetBackground(int bitmapId) {
  // Only the id is kept. A picture already loaded stays until LoadBackground runs.
  backgroundId_ = bitmapId;
  return 1;
}

int CScenicDialog::ClearBackground() {
  releasePending_ = false;
  // backgroundId_ survives, so the next paint loads the picture again.
  return picture_.Free();
}

int CScenicDialog::LoadBackground() {
  if (picture_.Load(backgroundId_) == 0) return 0;
  // The dialog takes the picture's size; after a failed load it keeps the size it had.
  resize(picture_.Width(), picture_.Height());
  update();
  return 1;
}

int CScenicDialog::GetToolTipText(QWidget*, std::string& text) {
  // No text by default, which sends ToolTipFor to the control's own resource string. An override
  // returns non-zero to have its text split at the newline.
  text.clear();
  return 1;
}

void CScenicDialog::OnBarShown(bool shown) {
  if (!shown) {
    // The freeing waits for idle, so a bar hidden and shown again before then keeps its picture
    // and needs no reload.
    releasePending_ = true;
    return;
  }
  releasePending_ = false;
  // On this toolkit every picture shows in true colour: there is no palette to realize.
  if (!picture_.IsLoaded()) LoadBackground();
}

void CScenicDialog::OnBarIdle() {
  SetIdleCursor(*this);
  if (statusOwner_ && !underMouse()) {
    statusOwner_ = false;
    vm::ui::SendMessage(MainWindowHandle(), kMsgPopMessageString, kIdIdleMessage, 0);
  }
  if (releasePending_) {
    releasePending_ = false;
    picture_.Free();
  }
}

std::string CScenicDialog::ToolTipFor(QWidget* control) {
  std::string text;
  std::string tip;
  const int split = GetToolTipText(control, text);
  if (!text.empty()) {
    const auto cut = text.find('\n');
    // With a non-zero split, "Start the program\nStart" gives the status text "Start the program"
    // and the tip "Start". "\nStart" gives the tip alone, and a zero split keeps the whole text as
    // the tip.
    tip = split != 0 && cut != std::string::npos ? text.substr(cut + 1) : text;
    if (split != 0 && cut != std::string::npos && cut > 0) {
      const std::string status = text.substr(0, cut);
      // The pointer is good only during this call, since status ends with the block; a receiver
      // that keeps the text must copy it.
      vm::ui::SendMessage(MainWindowHandle(), kMsgSetMessageString, 0, reinterpret_cast<vm::ui::LParam>(status.c_str()));
      statusOwner_ = true;
    }
  } else if (const int id = vm::ui::ControlId(control); id != 0 && control != this) {
    // A control the dialog gives no text for: its string's tip part.
    tip = CDockFloatWnd::ToolTipOf(id);
  }
  if (tip.size() > 80) tip.resize(80);
  return tip;
}

bool CScenicDialog::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QWidget* child = childAt(help->pos());
    // Over bare background the dialog itself is passed, so an override of GetToolTipText can give
    // the background a tip too.
    const std::string tip = ToolTipFor(child != nullptr ? child : this);
    if (tip.empty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
    }
    return true;
  }
  return vm::ui::Dialog::event(event);
}

void CScenicDialog::paintEvent(QPaintEvent* event) {
  // A paint counts as being shown: it loads a missing picture and cancels a waiting release. If
  // the load fails, the plain dialog is painted and the next paint tries again.
  if (!picture_.IsLoaded()) OnBarShown(true);
  if (!picture_.IsLoaded()) {
    vm::ui::Dialog::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRect source(0, 0, picture_.Width(), picture_.Height());
  picture_.Draw(painter, rect(), source);
}

void CScenicDialog::mousePressEvent(QMouseEvent* event) {
  // The background drags the bar (with Ctrl, unless the bar drags without it).
  CDockFloat* bar = BarOf(this);
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  if (bar != nullptr && event->button() == Qt::LeftButton && (ctrl || bar->DragsWithoutCtrl())) {
    bar->BeginDrag(event->globalPosition().toPoint());
    return;
  }
  vm::ui::Dialog::mousePressEvent(event);
}

void CScenicDialog::mouseMoveEvent(QMouseEvent* event) {
  if (CDockFloat* bar = BarOf(this); bar != nullptr && bar->Dragging()) {
    bar->DragTo(event->globalPosition().toPoint());
    return;
  }
  vm::ui::Dialog::mouseMoveEvent(event);
}

void CScenicDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (CDockFloat* bar = BarOf(this); bar != nullptr && bar->Dragging()) {
    bar->DragTo(event->globalPosition().toPoint());
    bar->EndDrag();
    return;
  }
  vm::ui::Dialog::mouseReleaseEvent(event);
}
