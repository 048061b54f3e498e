#pragma once
// A dialog's labels and push buttons, made and bound to their control identifiers in one step.
#include <QLabel>
#include <QPushButton>
#include <QString>

#include "platform/ui/Dialog.h"

namespace vm::ui {

// A label with that text; an identifier of 0 binds it to nothing (a caption no code reaches).
inline QLabel* BoundLabel(Dialog& dialog, int id, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), &dialog);
  if (id != 0) dialog.Bind(id, label);
  return label;
}

inline QPushButton* BoundButton(Dialog& dialog, int id, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), &dialog);
  dialog.Bind(id, button);
  return button;
}

}  // namespace vm::ui
