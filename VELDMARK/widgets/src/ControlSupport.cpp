/*
 * Helpers shared by the controls: messages to the nearest window above a widget, bitmap loading,
 * the hand cursor and the controls' strings.
 */
#include "VELDMARK/core/ResStrings.h"
#include "common/machines/DIBResource.h"

#include "VELDMARK/widgets/ControlIds.h"
#include "VELDMARK/widgets/ControlSupport.h"

#include <QWidget>

vm::ui::Window* ParentWindow(QWidget* widget) {
  for (QWidget* w = widget != nullptr ? widget->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    // Plain Qt widgets in between are skipped, so a control may sit inside layout containers.
    if (auto* window = dynamic_cast<vm::ui::Window*>(w)) return window;
  }
  return nullptr;
}

vm::ui::LResult SendToParent(QWidget* widget, vm::ui::MessageId id, vm::ui::WParam wParam, vm::ui::LParam lParam) {
  vm::ui::Window* window = ParentWindow(widget);
  // Without such a window the message is dropped, and the 0 looks the same as a handler that
  // answered 0.
  return window != nullptr ? window->Dispatch({id, wParam, lParam}) : 0;
}

QImage LoadBitmapResource(int id) {
  CDIBResource picture;
  if (picture.Load(id) == 0) return {};
  return picture.Image();
}

QCursor HandCursor() { return QCursor(Qt::PointingHandCursor); }

void RegisterControlStrings() {
  static const ResString kStrings[] = {
      {kIdsHide, "&Hide"},
      {kIdsFrameFailed, "Error creating frame in which to float the window"},
      {kIdsInputs, "Inputs"},
      {kIdsOutputs, "Outputs"},
      {kIdsCtrlDrag, "Release the Ctrl key to dock the window or press it to prevent docking"},
  };
  // The static initializer runs once, so later calls register nothing again.
  static const bool registered = (RegisterResStrings(kStrings), true);
  (void)registered;
}
