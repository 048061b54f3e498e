// Bitmap resources read field by field: colour counts that the header may overstate, colour
// tables and pixels that would run past the resource, both header kinds, and the palette.
#include <gtest/gtest.h>

#include <QColor>

#include "DibBytes.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "common/machines/DIBResource.h"

using dib_testing::DibHeader;
using dib_testing::MakeDib;

TEST(DibLayout, ColourCountsAndBounds) {
  struct Case {
    const char* name;
    DibHeader header;
    bool ok;
    int colours;
  };
  const Case cases[] = {
      {"8 bits, count 0: 2^8", {4, 2, 8, 0, 256}, true, 256},
      {"8 bits, count 16", {4, 2, 8, 16, 16}, true, 16},
      {"8 bits, count 1000 believed no further than 256", {4, 2, 8, 1000, 256}, true, 256},
      {"4 bits, count 200 clamped to 16", {4, 2, 4, 200, 16}, true, 16},
      {"1 bit", {4, 2, 1, 0, 2}, true, 2},
      {"24 bits: no table", {4, 2, 24, 0, 0}, true, 0},
      {"table runs past the end", {4, 2, 8, 0, 100, false, false, 0}, false, 0},
      {"pixels missing", {4, 2, 8, 16, 16, false, false, 4}, false, 0},
      {"file header in front", {4, 2, 8, 16, 16, true}, true, 16},
      {"older header, 3-byte entries", {4, 2, 4, 0, 16, false, true}, true, 16},
      {"7 bits per pixel", {4, 2, 7, 0, 0}, false, 0},
      {"zero width", {0, 2, 24, 0, 0}, false, 0},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = MakeDib(c.header);
    DibLayout layout;
    ASSERT_EQ(ReadDibLayout(bytes.data(), bytes.size(), layout), c.ok) << c.name;
    if (c.ok) {
        EXPECT_EQ(layout.colorCount, c.colours) << c.name;
    }
  }
  // Truncated headers.
  const std::vector<std::uint8_t> whole = MakeDib({});
  DibLayout layout;
  for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{20}, std::size_t{39}}) {
    EXPECT_FALSE(ReadDibLayout(whole.data(), size, layout)) << size;
  }
  EXPECT_FALSE(ReadDibLayout(nullptr, 100, layout));
}

TEST(CDIBResource, LoadsThePaletteAndThePicture) {
  // The picture comes from the resources through VELDMARK's host, as in the programs.
  const veld::ScopedVeldMachinesHost machinesHost;
  // A 4 x 2 picture of 8 bits with a 16-entry table whose header claims 300 colours.
  DibHeader header{4, 2, 8, 300, 256};
  std::vector<std::uint8_t> bytes = MakeDib(header);
  RegisterResource(31001, "BITMAP", bytes.data(), bytes.size());
  CDIBResource picture;
  EXPECT_EQ(picture.Width(), -1);
  EXPECT_EQ(picture.BitsPerPixel(), -1);
  ASSERT_EQ(picture.Load(31001), 1);
  EXPECT_EQ(picture.Load(31001), 1);  // already loaded: nothing happens
  EXPECT_EQ(picture.Width(), 4);
  EXPECT_EQ(picture.Height(), 2);
  EXPECT_EQ(picture.BitsPerPixel(), 8);
  EXPECT_EQ(picture.NumColors(), 256);
  ASSERT_TRUE(picture.HasPalette());
  EXPECT_EQ(picture.PaletteVersion(), 0x300);
  ASSERT_EQ(picture.Palette().size(), 256u);
  EXPECT_EQ(picture.Palette()[5].red, 15);
  EXPECT_EQ(picture.Palette()[5].green, 10);
  EXPECT_EQ(picture.Palette()[5].blue, 5);
  EXPECT_EQ(picture.Palette()[5].flags, CDIBResource::kNoCollapse);
  // Every pixel holds index 1: (red 3, green 2, blue 1).
  ASSERT_FALSE(picture.Image().isNull());
  EXPECT_EQ(picture.Image().size(), QSize(4, 2));
  EXPECT_EQ(picture.Image().pixelColor(0, 0), QColor(3, 2, 1));
  EXPECT_EQ(picture.Free(), 1);
  EXPECT_EQ(picture.Free(), 0);
  EXPECT_EQ(picture.Width(), -1);

  // By name, and refusals.
  EXPECT_EQ(picture.Load("#31001"), 1);
  picture.Free();
  EXPECT_EQ(picture.Load("31001x"), 0);
  EXPECT_EQ(picture.Load(31999), 0);
  const std::vector<std::uint8_t> broken = MakeDib({4, 2, 8, 0, 100, false, false, 0});
  RegisterResource(31002, "BITMAP", broken.data(), broken.size());
  EXPECT_EQ(picture.Load(31002), 0);
  EXPECT_FALSE(picture.IsLoaded());

  // A true-colour picture has no palette.
  const std::vector<std::uint8_t> rgb = MakeDib({3, 3, 24, 0, 0, true});
  RegisterResource(31003, "BITMAP", rgb.data(), rgb.size());
  ASSERT_EQ(picture.Load(31003), 1);
  EXPECT_FALSE(picture.HasPalette());
  EXPECT_EQ(picture.NumColors(), 0);
  EXPECT_EQ(picture.Image().size(), QSize(3, 3));
}
