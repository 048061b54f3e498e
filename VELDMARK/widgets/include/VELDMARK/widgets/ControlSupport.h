#pragma once
// What the custom controls share: the window that receives a control's messages, the program's
// bitmaps by resource id, and its hand cursor.
#include <QCursor>
#include <QImage>

#include "platform/ui/Window.h"

class QWidget;

// The nearest ancestor of a widget that receives messages, or null.
vm::ui::Window* ParentWindow(QWidget* widget);
// Sends a message to that ancestor; 0 when there is none.
vm::ui::LResult SendToParent(QWidget* widget, vm::ui::MessageId id, vm::ui::WParam wParam, vm::ui::LParam lParam);
// A bitmap resource of the program ("BITMAP"), null when there is none or it cannot be read.
QImage LoadBitmapResource(int id);
// The program's hand cursor over its push buttons.
QCursor HandCursor();
