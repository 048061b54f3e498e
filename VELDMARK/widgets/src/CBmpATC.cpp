/*
 * Loads a bitmap strip once, trying again after a failure, and copies out single cells; bad
 * indexes give null images.
 */
#include "VELDMARK/widgets/CBmpATC.h"

#include "VELDMARK/widgets/ControlSupport.h"

int CBmpATC::LoadATCBitmap() {
  if (!image_.isNull()) return 1;
  image_ = LoadBitmapResource(kResourceId);
  return image_.isNull() ? 0 : 1;
}

QImage CBmpATC::Cell(int n) const {
  if (n < 0 || (n + 1) * kCellWidth > image_.width()) return {};
  return image_.copy(n * kCellWidth, 0, kCellWidth, kCellHeight);
}
