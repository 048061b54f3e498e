#include "platform/ui/WindowPicture.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace vm::ui {

namespace {
bool Owns(const QWidget* window, const QWidget* top) {
  for (const QWidget* p = top->parentWidget(); p != nullptr; p = p->parentWidget())
    if (p == window) return true;
  return false;
}
}  // namespace

bool SaveWindowPicture(QWidget* window, const std::string& pngPath) {
  if (window == nullptr) return false;
  QPixmap picture = window->grab();
  if (picture.isNull()) return false;
  // The windows it owns that are up over it (a message box, a dialog) are part of what the
  // operator sees: each is drawn where it stands.
  QPainter painter(&picture);
  const QPoint origin = window->mapToGlobal(QPoint(0, 0));
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == window || !top->isVisible() || !Owns(window, top)) continue;
    painter.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab());
  }
  painter.end();
  return picture.save(QString::fromStdString(pngPath), "PNG");
}

}  // namespace vm::ui
