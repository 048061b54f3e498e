/*
 * Keeps a player's picture in an image of fixed size: filling, lines and copied pixels change that
 * image, and presenting draws it whole at the window's top left corner.
 */
#pragma once
// A player's memory bitmap on the toolkit: an image that the window copies from when it paints
// (the painter of the paint under way comes from the window).
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <functional>

#include "VELDMARK/shell/verify/VerifyPlayer.h"

namespace veld {

// Red is in the lowest byte, so 0x0000FF is pure red.
inline QColor QColorOfRef(uint32_t color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

class VerifyImageCanvas : public VerifyCanvas {
 public:
  VerifyImageCanvas(std::function<QPainter*()> paintTarget, int width, int height)
      : paintTarget_(std::move(paintTarget)), image_(width, height, QImage::Format_RGB32) {}

  void Fill(uint32_t color) override { image_.fill(QColorOfRef(color)); }
  void Line(int x0, int y0, int x1, int y1, const VerifyPen& pen, bool exclusiveOr) override {
    QPainter p(&image_);
    QPen line(QColorOfRef(pen.color));
    // Width 0 is a cosmetic pen, one pixel wide whatever the scaling.
    line.setWidth(0);
    if (pen.dashed) line.setStyle(Qt::DashLine);
    p.setPen(line);
    // Drawing the same line twice this way restores the pixels.
    if (exclusiveOr) p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.drawLine(x0, y0, x1, y1);
  }
  void Blit(const uint32_t* pixels, int width, int height) override {
    // The overlap is copied when the sizes differ; the source rows still advance by the full
    // source width.
    const int rows = std::min(height, image_.height());
    const int columns = std::min(width, image_.width());
    for (int y = 0; y < rows; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
      const uint32_t* from = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int x = 0; x < columns; ++x) line[x] = 0xFF000000u | from[x];
    }
  }
  void Present(const VerifyRect&) override {
    // Without a painter, nothing is drawn.
    if (QPainter* target = paintTarget_()) target->drawImage(0, 0, image_);
  }

 private:
  std::function<QPainter*()> paintTarget_;
  QImage image_;
};

}  // namespace veld
