// Drawing services of the custom controls: one colour left out of a picture, colour references
// and 3-D frames.
#include "platform/ui/Drawing.h"
#include "platform/ui/testing/UiTest.h"

#include <QPainter>

namespace {

QImage Strip(std::initializer_list<QColor> colours) {
  QImage image(static_cast<int>(colours.size()), 1, QImage::Format_RGB32);
  int x = 0;
  for (const QColor& c : colours) image.setPixelColor(x++, 0, c);
  return image;
}

}  // namespace

TEST(Drawing, TransparentColourIsLeftOut) {
  vm::ui::testing::ToolkitApp();
  const QImage source = Strip({Qt::blue, Qt::red, Qt::blue, Qt::green});
  QImage target(6, 1, QImage::Format_RGB32);
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    vm::ui::DrawTransparent(painter, 1, 0, 4, 1, source, 0, 0, Qt::blue);
  }
  EXPECT_EQ(target.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(target.pixelColor(1, 0), QColor(Qt::white));  // blue left out
  EXPECT_EQ(target.pixelColor(2, 0), QColor(Qt::red));
  EXPECT_EQ(target.pixelColor(3, 0), QColor(Qt::white));
  EXPECT_EQ(target.pixelColor(4, 0), QColor(Qt::green));

  // A part of the source (silver transparent), and a part reaching past its edge.
  const QImage cells = Strip({QColor(192, 192, 192), Qt::black, QColor(192, 192, 192), Qt::yellow});
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    vm::ui::DrawTransparent(painter, 0, 0, 2, 1, cells, 2, 0, QColor(192, 192, 192));
    vm::ui::DrawTransparent(painter, 4, 0, 5, 1, cells, 3, 0, QColor(192, 192, 192));
  }
  EXPECT_EQ(target.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(target.pixelColor(1, 0), QColor(Qt::yellow));
  EXPECT_EQ(target.pixelColor(4, 0), QColor(Qt::yellow));
  EXPECT_EQ(target.pixelColor(5, 0), QColor(Qt::white));  // nothing beyond the source
}

TEST(Drawing, ColourReferencesAndFrames) {
  vm::ui::testing::ToolkitApp();
  EXPECT_EQ(vm::ui::FromColorRef(0xFF0000), QColor(0, 0, 255));     // blue
  EXPECT_EQ(vm::ui::FromColorRef(0x800000), QColor(0, 0, 0x80));    // navy
  EXPECT_EQ(vm::ui::ToColorRef(QColor(0x12, 0x34, 0x56)), 0x563412u);
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    vm::ui::Draw3dRect(painter, image.rect(), Qt::black, Qt::red);
  }
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(0, 1), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(3, 0), QColor(Qt::red));  // the top right corner is the shadow's
  EXPECT_EQ(image.pixelColor(0, 2), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));
  const vm::ui::DrawColors colors = vm::ui::SystemDrawColors();
  EXPECT_EQ(colors.lightGrey, QColor(0xC0, 0xC0, 0xC0));
  EXPECT_TRUE(colors.buttonFace.isValid());
}
