#pragma once
// A bitmap resource of the program kept in its device-independent form, with the palette of
// its colour table. VELDMARK and VeldSetup both draw their pictures with it.
//
// The bytes of a "BITMAP" resource may start with the 14-byte file header ("BM", u32 file size,
// two u16 reserved, u32 offset of the bits); then follows the info header, little-endian:
//   Windows header (size >= 40): u32 size, i32 width, i32 height (negative: top-down rows),
//     u16 planes, u16 bits per pixel, u32 compression, u32 image size, i32 x and y pixels per
//     metre, u32 used colours, u32 important colours; colour entries of 4 bytes (blue, green,
//     red, reserved).
//   Older header (size 12): u32 size, u16 width, u16 height, u16 planes, u16 bits per pixel;
//     colour entries of 3 bytes (blue, green, red).
// For 8 or fewer bits per pixel the colour table follows the header, then the pixel bits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

class QPainter;
class QRect;

// The layout of a bitmap resource, as read from its headers.
struct DibLayout {
  std::size_t headerOffset = 0;  // 14 with a file header, else 0
  std::uint32_t headerSize = 0;
  int width = 0;
  int height = 0;  // always positive; topDown says the row order
  bool topDown = false;
  int bitsPerPixel = 0;
  std::uint32_t compression = 0;
  int colorCount = 0;  // entries of the colour table (0 above 8 bits per pixel)
  std::size_t entrySize = 0;
  std::size_t tableOffset = 0;
  std::size_t bitsOffset = 0;
};

// Reads the headers. False for a truncated or unknown header, a size of 0, a colour table or
// pixel bits that run past the resource, or a count that does not fit. The colour count is
// the header's used-colour count when nonzero, at most 2^bits and never more than 256.
bool ReadDibLayout(const std::uint8_t* data, std::size_t size, DibLayout& layout);

// One palette entry: red, green, blue and the flags (PC_NOCOLLAPSE, 4).
struct DibPaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t flags = 0;
};

class CDIBResource {
 public:
  static constexpr std::uint16_t kPaletteVersion = 0x300;
  static constexpr int kMaxPaletteEntries = 256;
  static constexpr std::uint8_t kNoCollapse = 4;

  // By numeric id ("#250" or "250" as a name); 1, or 0 when there is no such resource or it
  // cannot be read. Nothing happens when a picture is already loaded.
  int Load(int id);
  int Load(const char* name);
  // 1 when a loaded picture was released, 0 when there was none.
  int Free();
  bool IsLoaded() const { return !data_.empty(); }

  // Draws the source part of the picture into the destination rectangle: copied 1:1 when both
  // have the same size, else stretched.
  void Draw(QPainter& painter, const QRect& destination, const QRect& source) const;

  int Width() const { return IsLoaded() ? layout_.width : -1; }
  int Height() const { return IsLoaded() ? layout_.height : -1; }
  int BitsPerPixel() const { return IsLoaded() ? layout_.bitsPerPixel : -1; }
  int NumColors() const { return IsLoaded() ? layout_.colorCount : 0; }
  // The palette made for 8 or fewer bits per pixel; empty otherwise.
  bool HasPalette() const { return hasPalette_; }
  std::uint16_t PaletteVersion() const { return paletteVersion_; }
  const std::vector<DibPaletteEntry>& Palette() const { return palette_; }
  // The picture in the toolkit's form (a null image when not loaded).
  const QImage& Image() const;

 private:
  std::vector<std::uint8_t> data_;
  DibLayout layout_;
  bool hasPalette_ = false;
  std::uint16_t paletteVersion_ = 0;
  std::vector<DibPaletteEntry> palette_;
  mutable QImage image_;
};
