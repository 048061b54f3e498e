#pragma once
// How a container gets the window of a control object it created through the class table: it
// asks the object for IControlWindow and has it make its widget inside the container's widget.
// The widget belongs to the parent from then on; destroying it detaches it from the control.
#include "platform/com/Unknown.h"

class QWidget;

struct IControlWindow : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("3C51D7A2-6E0B-4F49-9A8D-2B7C5E10F4A1");
  using InterfaceBase = IUnknown;
  // Null when the control already has a window or cannot make one.
  virtual QWidget* CreateControlWindow(QWidget* parent) = 0;

 protected:
  ~IControlWindow() = default;
};
