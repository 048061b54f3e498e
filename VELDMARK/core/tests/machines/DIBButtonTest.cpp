// The picture button: its size follows the picture, the picture is copied or stretched onto
// the face, the palette goes out with it, and a missing picture leaves the face empty.
#include "common/machines/DIBButton.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include "DibBytes.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "platform/ui/testing/UiTest.h"

namespace {

class DIBButtonTest : public vm::ui::testing::UiTest {
 protected:
  // The pictures come from the resources through VELDMARK's host, as in the programs.
  veld::ScopedVeldMachinesHost machinesHost_;
};

// A 4 x 2 picture of 8 bits: the top row holds index 1 (red 3, green 2, blue 1), the bottom row
// index 2 (6, 4, 2).
void RegisterTwoRowPicture(int id) {
  std::vector<std::uint8_t> bytes = dib_testing::MakeDib({4, 2, 8, 0, 256});
  // Rows are stored bottom-up, 4 bytes each, at the end of the resource.
  for (std::size_t i = bytes.size() - 8; i < bytes.size() - 4; ++i) bytes[i] = 2;
  RegisterResource(id, "BITMAP", bytes.data(), bytes.size());
}

const QColor kTop(3, 2, 1);
const QColor kBottom(6, 4, 2);

TEST_F(DIBButtonTest, SizesToThePictureInPlaceAndDrawsItCopiedOrStretched) {
  RegisterTwoRowPicture(31101);
  QWidget parent;
  parent.resize(100, 100);
  CDIBButton button(&parent);
  button.setGeometry(10, 20, 50, 50);
  ASSERT_EQ(button.LoadBitmap(31101), 1);
  button.SizeToContent();
  EXPECT_EQ(button.geometry(), QRect(10, 20, 4, 2));
  EXPECT_EQ(button.sizeHint(), QSize(4, 2));
  ASSERT_NE(button.GetPalette(), nullptr);
  EXPECT_EQ(button.GetPalette()->size(), 256u);
  EXPECT_EQ((*button.GetPalette())[2].red, 6);

  const QImage copied = button.grab().toImage();
  ASSERT_EQ(copied.size(), QSize(4, 2));
  EXPECT_EQ(copied.pixelColor(0, 0), kTop);
  EXPECT_EQ(copied.pixelColor(3, 1), kBottom);

  // A larger face: the picture fills it.
  button.resize(8, 4);
  const QImage stretched = button.grab().toImage();
  ASSERT_EQ(stretched.size(), QSize(8, 4));
  EXPECT_EQ(stretched.pixelColor(7, 0), kTop);
  EXPECT_EQ(stretched.pixelColor(7, 1), kTop);
  EXPECT_EQ(stretched.pixelColor(0, 2), kBottom);
  EXPECT_EQ(stretched.pixelColor(7, 3), kBottom);
}

TEST_F(DIBButtonTest, APictureThatCannotBeLoadedLeavesTheButtonEmpty) {
  RegisterTwoRowPicture(31102);
  QWidget parent;
  CDIBButton button(&parent);
  button.setGeometry(5, 5, 6, 3);
  ASSERT_EQ(button.LoadBitmap(31102), 1);
  // Loading a missing picture releases the one before.
  EXPECT_EQ(button.LoadBitmap(31999), 0);
  EXPECT_FALSE(button.Picture().IsLoaded());
  EXPECT_EQ(button.GetPalette(), nullptr);
  button.SizeToContent();
  EXPECT_EQ(button.geometry(), QRect(5, 5, 6, 3));
  const QImage face = button.grab().toImage();
  for (int y = 0; y < face.height(); ++y) {
    for (int x = 0; x < face.width(); ++x) {
      EXPECT_NE(face.pixelColor(x, y), kTop);
      EXPECT_NE(face.pixelColor(x, y), kBottom);
    }
  }
}

}  // namespace
