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

namespace vm::ui {
class PropertyPageModel;
class PropertySheet;
}  // namespace vm::ui

// A control's property page as a container reaches it by class identifier: it is given the
// controls it edits, and adds its page (model and widget) to the container's property sheet.
struct IControlPropertyPage : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("8E2F4B61-0D3A-4C7E-B5F9-61A4D2C83E07");
  using InterfaceBase = IUnknown;
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  // Adds the page to the sheet; the page object must outlive the sheet's window.
  virtual HRESULT AddToSheet(vm::ui::PropertySheet& sheet) = 0;
  virtual vm::ui::PropertyPageModel* PageModel() = 0;

 protected:
  ~IControlPropertyPage() = default;
};
