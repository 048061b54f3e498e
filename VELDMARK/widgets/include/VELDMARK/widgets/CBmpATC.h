#pragma once
// The tool-changer picture (bitmap 250): a strip of 22 x 26 cells, cell 0 an empty station,
// cell 1 a station with a tool. Empty until loaded.
#include <QImage>

class CBmpATC {
 public:
  static constexpr int kResourceId = 250;
  static constexpr int kCellWidth = 22;
  static constexpr int kCellHeight = 26;

  // 1 when the picture is loaded (or already was), 0 when the resource is missing.
  int LoadATCBitmap();
  bool IsNull() const { return image_.isNull(); }
  const QImage& Image() const { return image_; }
  // Cell n of the strip (a null image beyond its end).
  QImage Cell(int n) const;

 private:
  QImage image_;
};
