#pragma once
// Drawing services of the custom-painted controls: the system colours they use (taken from the
// toolkit's palette on each call, so a palette change is seen at the next paint), colour
// references as the programs store them (0x00BBGGRR), 3-D frames, and pictures drawn with one
// colour left transparent.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>

#include <cstdint>

class QPainter;
class QRect;

namespace vm::com {
struct FontDesc;
}  // namespace vm::com

namespace vm::ui {

struct DrawColors {
  QColor buttonFace;
  QColor buttonShadow;
  QColor buttonHighlight;
  QColor buttonText;
  QColor windowFrame;
  QColor window;
  QColor grayText;
  QColor lightGrey{0xC0, 0xC0, 0xC0};
  QColor darkGrey{0x80, 0x80, 0x80};
};

// The colours of the given palette (the application's when none is given).
DrawColors SystemDrawColors();
DrawColors SystemDrawColors(const QPalette& palette);

// A colour reference 0x00BBGGRR as a colour, and back.
QColor FromColorRef(std::uint32_t ref);
std::uint32_t ToColorRef(const QColor& color);
// A control's stored colour: 0x00BBGGRR, or 0x80000000 + n for system colour n, which the
// palette gives.
QColor FromOleColor(std::uint32_t colour, const QPalette& palette);
// A control's font as the toolkit draws it.
QFont ToToolkitFont(const com::FontDesc& font);

// A one-pixel 3-D frame: topLeft along the top and left edges, bottomRight along the bottom and
// right edges, on the outermost pixels of rect.
void Draw3dRect(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight);

// Draws the part (sx, sy, width, height) of source at (x, y), leaving every pixel of the
// transparent colour unpainted. Pixels outside the source are not drawn.
void DrawTransparent(QPainter& painter, int x, int y, int width, int height, const QImage& source, int sx,
                     int sy, const QColor& transparent);

}  // namespace vm::ui
