/*
 * Surface of a docked or floating bar: it turns presses on itself into drags of the bar and gives
 * its controls tool tips and status text. Bar() walks up the parents at every call, so no pointer
 * to the bar is kept here while the window changes parents. tipShown_ joins the two ends of the
 * status text: event() sets it after sending the text, and OnBarIdle() clears it and sends the pop
 * message.
 */
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/widgets/CDockFloat.h"

#include "VELDMARK/widgets/CDockFloatWnd.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

#include "VELDMARK/widgets/IdleInput.h"
#include "platform/ui/ControlId.h"

vm::ui::WindowHandle MainWindowHandle() {
  vm::ui::MainFrame* frame = TheMainWindow();
  return frame != nullptr ? frame->Handle() : vm::ui::WindowHandle{};
}

CDockFloatWnd::CDockFloatWnd(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  WatchInputModifiers();
  OnMessage(kMsgBarIdle, [this](vm::ui::WParam, vm::ui::LParam) {
    OnBarIdle();
    return vm::ui::LResult{0};
  });
}

CDockFloat* CDockFloatWnd::Bar() const {
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* bar = dynamic_cast<CDockFloat*>(w)) return bar;
    // A free frame is not the bar itself but leads to it. With neither kind among the parents the
    // result is null, and the mouse handlers fall back to QWidget.
    if (auto* free = dynamic_cast<CFloatFrame*>(w)) return &free->Bar();
  }
  return nullptr;
}

std::string CDockFloatWnd::ToolTipOf(int id) {
  const char* text = FindResString(id);
  if (text == nullptr) return {};
  std::string tip = text;
  // The part after the first newline is the tip: "Save the program\nSave" gives "Save". Text
  // without a newline is used whole.
  if (const auto cut = tip.find('\n'); cut != std::string::npos) tip = tip.substr(cut + 1);
  if (tip.size() > 80) tip.resize(80);
  return tip;
}

bool CDockFloatWnd::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QWidget* child = childAt(help->pos());
    const int id = vm::ui::ControlId(child);
    const std::string tip = id != 0 && child->isVisible() ? ToolTipOf(id) : std::string();
    if (tip.empty()) {
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
    vm::ui::SendMessage(MainWindowHandle(), kMsgSetMessageString, static_cast<vm::ui::WParam>(id), 0);
    tipShown_ = true;
    return true;
  }
  return QWidget::event(event);
}

void CDockFloatWnd::OnBarIdle() {
  SetIdleCursor(*this);
  if (tipShown_ && !PointerOverChild(*this)) {
    tipShown_ = false;
    vm::ui::SendMessage(MainWindowHandle(), kMsgPopMessageString, kIdIdleMessage, 0);
  }
}

void CDockFloatWnd::mousePressEvent(QMouseEvent* event) {
  CDockFloat* bar = Bar();
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  if (bar != nullptr && event->button() == Qt::LeftButton && (ctrl || bar->DragsWithoutCtrl())) {
    bar->BeginDrag(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void CDockFloatWnd::mouseMoveEvent(QMouseEvent* event) {
  if (CDockFloat* bar = Bar(); bar != nullptr && bar->Dragging()) {
    bar->DragTo(event->globalPosition().toPoint());
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void CDockFloatWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (CDockFloat* bar = Bar(); bar != nullptr && bar->Dragging()) {
    // The release point is applied first, so the drag ends where the button went up even if no
    // move event reported that point.
    bar->DragTo(event->globalPosition().toPoint());
    bar->EndDrag();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}
