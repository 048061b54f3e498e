/*
 * Paints the program's icon and the tool bar's About picture into fresh pixmaps, so a
 * QGuiApplication must exist before either function is called.
 */
#include "TandrelArtwork.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace tandrel {

QPixmap TandrelIconImage() {
  // Three machine folders hanging from one line, as the tree shows them.
  QPixmap pixmap(32, 32);
  // A new pixmap's pixels are undefined until filled.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(40, 40, 40), 2));
  painter.drawLine(6, 4, 6, 26);
  const QColor folders[] = {QColor(230, 180, 40), QColor(120, 160, 220), QColor(150, 150, 150)};
  for (int i = 0; i < 3; ++i) {
    // Rows start at y = 3, 12 and 21, so the connectors at 7, 16 and 25 all meet the trunk, which
    // runs from 4 to 26.
    const int y = 3 + i * 9;
    painter.drawLine(6, y + 4, 12, y + 4);
    painter.setBrush(folders[i]);
    painter.drawRect(12, y, 17, 8);
  }
  return pixmap;
}

QPixmap AboutButtonImage() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(30, 80, 170));
  painter.drawEllipse(1, 1, 14, 14);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(11);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
  return pixmap;
}

}  // namespace tandrel
