/*
 * Converts colours and fonts to and from Qt's types and paints bevelled rectangles and
 * colour-keyed images. The functions keep no state of their own. Colours passed as 32-bit numbers
 * hold red in the low byte, then green, then blue.
 */
#include "platform/ui/Drawing.h"

#include "platform/com/PropExchange.h"

#include <QApplication>
#include <QPainter>
#include <QRect>

namespace vm::ui {

DrawColors SystemDrawColors() { return SystemDrawColors(QApplication::palette()); }

DrawColors SystemDrawColors(const QPalette& palette) {
  DrawColors c;
  c.buttonFace = palette.color(QPalette::Active, QPalette::Button);
  c.buttonShadow = palette.color(QPalette::Active, QPalette::Dark);
  c.buttonHighlight = palette.color(QPalette::Active, QPalette::Light);
  c.buttonText = palette.color(QPalette::Active, QPalette::ButtonText);
  c.windowFrame = palette.color(QPalette::Active, QPalette::Shadow);
  c.window = palette.color(QPalette::Active, QPalette::Base);
  // Grey text comes from the disabled group; the others use the active group, so they do not
  // change when a window loses focus.
  c.grayText = palette.color(QPalette::Disabled, QPalette::Text);
  return c;
}

// 0x00FF8000 gives red 0, green 128 and blue 255; the top byte is ignored.
QColor FromColorRef(std::uint32_t ref) {
  return QColor(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF), static_cast<int>((ref >> 16) & 0xFF));
}

// With the top bit set, the low byte is a system colour index rather than a red value: 0x8000000F
// is index 15, the button colour.
QColor FromOleColor(std::uint32_t colour, const QPalette& palette) {
  if ((colour & 0x80000000u) == 0) return FromColorRef(colour);
  switch (colour & 0xFFu) {
    case 5: return palette.color(QPalette::Base);        // window
    case 8: return palette.color(QPalette::Text);        // window text
    case 13: return palette.color(QPalette::Highlight);
    case 14: return palette.color(QPalette::HighlightedText);
    case 15: return palette.color(QPalette::Button);
    case 18: return palette.color(QPalette::ButtonText);
    default: return palette.color(QPalette::WindowText);
  }
}

QFont ToToolkitFont(const com::FontDesc& desc) {
  QFont font(QString::fromStdString(desc.name));
  font.setPointSizeF(desc.points > 0 ? desc.points : 10.0);
  // Weights collapse to two: 600 becomes normal, 700 bold.
  font.setWeight(desc.weight >= 700 ? QFont::Bold : QFont::Normal);
  font.setItalic(desc.italic);
  font.setUnderline(desc.underline);
  font.setStrikeOut(desc.strikethrough);
  return font;
}

std::uint32_t ToColorRef(const QColor& color) {
  return static_cast<std::uint32_t>(color.red()) | (static_cast<std::uint32_t>(color.green()) << 8) |
         (static_cast<std::uint32_t>(color.blue()) << 16);
}

void Draw3dRect(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  const int l = rect.left();
  const int t = rect.top();
  const int r = rect.left() + rect.width() - 1;
  const int b = rect.top() + rect.height() - 1;
  // The top and left edges stop one pixel short, leaving the shared corners to the other colour: a
  // 10 by 5 rectangle gets 9 pixels on top and 4 at the left, then full right and bottom edges.
  painter.fillRect(QRect(l, t, rect.width() - 1, 1), topLeft);
  painter.fillRect(QRect(l, t, 1, rect.height() - 1), topLeft);
  painter.fillRect(QRect(r, t, 1, rect.height()), bottomRight);
  painter.fillRect(QRect(l, b, rect.width(), 1), bottomRight);
}

void DrawTransparent(QPainter& painter, int x, int y, int width, int height, const QImage& source, int sx, int sy,
                     const QColor& transparent) {
  const QRect part = QRect(sx, sy, width, height).intersected(source.rect());
  if (part.isEmpty()) return;
  // ARGB32 gives each pixel an alpha byte, so a pixel of the key colour can be set to 0, fully
  // transparent.
  QImage cut = source.copy(part).convertToFormat(QImage::Format_ARGB32);
  const QRgb key = transparent.rgb() & 0xFFFFFF;
  for (int row = 0; row < cut.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(cut.scanLine(row));
    for (int col = 0; col < cut.width(); ++col) {
      if ((line[col] & 0xFFFFFF) == key) line[col] = 0;
    }
  }
  // Shifts the target by what clipping cut off: with sx at -3 the part starts at 0 and is drawn at
  // x + 3.
  painter.drawImage(QPoint(x + part.left() - sx, y + part.top() - sy), cut);
}

}  // namespace vm::ui
