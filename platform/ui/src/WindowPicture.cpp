#include "platform/ui/WindowPicture.h"

#include <QPixmap>
#include <QWidget>

namespace vm::ui {

bool SaveWindowPicture(QWidget* window, const std::string& pngPath) {
  if (window == nullptr) return false;
  QPixmap picture = window->grab();
  if (picture.isNull()) return false;
  return picture.save(QString::fromStdString(pngPath), "PNG");
}

}  // namespace vm::ui
