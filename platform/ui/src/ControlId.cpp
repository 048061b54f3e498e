/*
 * Looks up a widget among a root's descendants by its numeric identifier and swaps one for another
 * in place, keeping position, text and identifier.
 */
#include "platform/ui/ControlId.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>

namespace vm::ui {

QWidget* FindControl(QWidget* root, int id) {
  if (root == nullptr || id == 0) return nullptr;
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (ControlId(child) == id) return child;
  }
  return nullptr;
}

bool ReplaceControl(QWidget* root, int id, QWidget* replacement) {
  QWidget* old = FindControl(root, id);
  if (old == nullptr || replacement == nullptr || old == replacement) return false;
  QWidget* parent = old->parentWidget();
  replacement->setParent(parent);
  // setParent moves the widget to the parent's origin, so the geometry is copied after it.
  replacement->setGeometry(old->geometry());
  QString text;
  if (auto* button = qobject_cast<QAbstractButton*>(old)) text = button->text();
  if (auto* label = qobject_cast<QLabel*>(old)) text = label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(replacement)) button->setText(text);
  replacement->setWindowTitle(text);
  if (parent != nullptr && parent->layout() != nullptr) parent->layout()->replaceWidget(old, replacement);
  // The identifier moves over, so later lookups find the replacement; the old widget stays a
  // hidden child.
  SetControlId(old, 0);
  SetControlId(replacement, id);
  old->hide();
  replacement->setVisible(true);
  return true;
}

}  // namespace vm::ui
