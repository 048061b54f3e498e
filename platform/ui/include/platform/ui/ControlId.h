#pragma once
// The control identifier of a widget inside its dialog or bar (0 when it has none), kept as the
// widget's "controlId" property so tool tips and commands can find it.
#include <QVariant>
#include <QWidget>

namespace vm::ui {

inline void SetControlId(QWidget* widget, int id) { widget->setProperty("controlId", id); }
inline int ControlId(const QWidget* widget) {
  return widget != nullptr ? widget->property("controlId").toInt() : 0;
}

}  // namespace vm::ui

namespace vm::ui {

// The first widget below root with that control id, or null.
QWidget* FindControl(QWidget* root, int id);
// Puts a custom control in the place of the control with that id: it takes the control's
// parent, geometry, text, id and layout slot; the old control is hidden (it may still be bound
// to data exchange). False when root has no such control.
bool ReplaceControl(QWidget* root, int id, QWidget* replacement);

}  // namespace vm::ui
