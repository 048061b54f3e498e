#include "VELDMARK/shell/ToolBarImages.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The images are resources of this static library: they are registered before the first use.
// (Outside any namespace, as the registration's declaration must be.)
static void RegisterToolBarImageResources() { Q_INIT_RESOURCE(icons); }

static void RegisterImages() {
  static const bool registered = [] {
    RegisterToolBarImageResources();
    return true;
  }();
  (void)registered;
}

QIcon OwnToolBarImage(const char* name) {
  RegisterImages();
  const QString path = QStringLiteral(":/veldmark/icons/%1.svg").arg(QString::fromUtf8(name));
  if (!QFile::exists(path)) return {};
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  QPixmap face(22, 26);
  face.fill(Qt::transparent);
  QPainter painter(&face);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 2, 22, 22));
  painter.end();
  return QIcon(face);
}

QIcon ToolBarImage(const char* themeName, const char* ownName) {
  if (themeName != nullptr && QIcon::hasThemeIcon(QString::fromUtf8(themeName))) {
    return QIcon::fromTheme(QString::fromUtf8(themeName));
  }
  return OwnToolBarImage(ownName);
}
