/*
 * Reads a bitmap resource, checks its layout against the bytes present and draws it through a
 * QImage decoded on first use. ReadDibLayout turns the header into offsets and sizes; Load keeps
 * the bytes only when that succeeds, so the palette and image code index the data without checking
 * again. Free drops bytes, layout, palette and image together, which is what lets another resource
 * be loaded.
 */
#include "common/machines/DIBResource.h"

#include "common/host/ByteOrder.h"
#include "common/machines/MachinesHost.h"

#include <QPainter>
#include <QRect>

#include <cstdlib>
#include <limits>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kCoreHeaderSize = 12;
constexpr std::size_t kInfoHeaderSize = 40;

bool Fits(std::size_t offset, std::size_t length, std::size_t size) {
  // The offset is tested before the subtraction, so the difference cannot wrap; offset + length
  // could.
  return offset <= size && length <= size - offset;
}

}  // namespace

bool ReadDibLayout(const std::uint8_t* data, std::size_t size, DibLayout& layout) {
  using vm::host::GetHalfLE;
  using vm::host::GetWordLE;
  layout = DibLayout{};
  if (data == nullptr) return false;
  std::size_t at = 0;
  // The file header is optional: the bitmap header starts at 14 behind "BM", otherwise at 0.
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') at = kFileHeaderSize;
  if (!Fits(at, 4, size)) return false;
  layout.headerOffset = at;
  layout.headerSize = GetWordLE(data + at);
  std::uint32_t usedColors = 0;
  if (layout.headerSize == kCoreHeaderSize) {
    if (!Fits(at, kCoreHeaderSize, size)) return false;
    layout.width = GetHalfLE(data + at + 4);
    layout.height = GetHalfLE(data + at + 6);
    layout.bitsPerPixel = GetHalfLE(data + at + 10);
    layout.entrySize = 3;
  } else if (layout.headerSize >= kInfoHeaderSize) {
    if (!Fits(at, layout.headerSize, size)) return false;
    const auto width = static_cast<std::int32_t>(GetWordLE(data + at + 4));
    const auto height = static_cast<std::int32_t>(GetWordLE(data + at + 8));
    // A negative height means rows stored from the top down. The smallest 32-bit value is refused
    // because its negation below would overflow.
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) return false;
    layout.width = width;
    layout.topDown = height < 0;
    layout.height = height < 0 ? -height : height;
    layout.bitsPerPixel = GetHalfLE(data + at + 14);
    layout.compression = GetWordLE(data + at + 16);
    usedColors = GetWordLE(data + at + 32);
    layout.entrySize = 4;
  } else {
    return false;
  }
  switch (layout.bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  // This matters for the 12-byte header, whose 16-bit sizes may be 0; the larger one was checked
  // above.
  if (layout.width <= 0 || layout.height <= 0) return false;
  if (layout.bitsPerPixel <= 8) {
    // The buffer has room for 256 entries and the table can hold no more than 2^bits useful
    // ones: a larger count in the header is not believed.
    const std::uint32_t most = 1u << layout.bitsPerPixel;
    // A count of 0 stands for the full table: at 4 bits, 0 or 20 gives 16 entries and 10 gives 10.
    std::uint32_t count = usedColors != 0 && usedColors < most ? usedColors : most;
    if (count > 256) count = 256;
    layout.colorCount = static_cast<int>(count);
  }
  layout.tableOffset = at + layout.headerSize;
  // BI_BITFIELDS keeps three masks between a 40-byte header and the pixels.
  std::size_t masks = layout.headerSize == kInfoHeaderSize && layout.compression == 3 ? 12 : 0;
  const std::size_t table = static_cast<std::size_t>(layout.colorCount) * layout.entrySize;
  if (!Fits(layout.tableOffset, masks + table, size)) return false;
  layout.bitsOffset = layout.tableOffset + masks + table;
  // The pixel rows (each padded to 4 bytes) must be there as well, unless they are compressed.
  if (layout.compression == 0 || layout.compression == 3) {
    // Width 10 at 24 bits is 240 bits: (240 + 31) / 32 = 8 words, so 32 bytes a row, two of them
    // padding.
    const std::size_t stride = ((static_cast<std::size_t>(layout.width) * layout.bitsPerPixel + 31) / 32) * 4;
    // Dividing the remaining bytes by the row size avoids multiplying height by stride, which
    // could overflow.
    if (stride != 0 && static_cast<std::size_t>(layout.height) > (size - layout.bitsOffset) / stride) return false;
  }
  return true;
}

int CDIBResource::Load(int id) {
  // A held picture wins over the id asked for, so a caller that wants another one calls Free
  // first.
  if (IsLoaded()) return 1;
  std::vector<std::uint8_t> bytes;
  if (!GetMachinesHost().FindResource(id, "BITMAP", bytes)) return 0;
  DibLayout layout;
  if (!ReadDibLayout(bytes.data(), bytes.size(), layout)) return 0;
  // The members change only from here on, so a resource that is absent or refused leaves the
  // object empty.
  data_ = std::move(bytes);
  layout_ = layout;
  image_ = QImage();
  palette_.clear();
  hasPalette_ = false;
  paletteVersion_ = 0;
  if (layout_.bitsPerPixel <= 8) {
    hasPalette_ = true;
    paletteVersion_ = kPaletteVersion;
    for (int i = 0; i < layout_.colorCount; ++i) {
      const std::uint8_t* entry = data_.data() + layout_.tableOffset + static_cast<std::size_t>(i) * layout_.entrySize;
      // The table stores blue, green, red, hence the reversed order; the step is 3 or 4 bytes by
      // header kind.
      palette_.push_back(DibPaletteEntry{entry[2], entry[1], entry[0], kNoCollapse});
    }
  }
  return 1;
}

// Takes a decimal id as text, with or without a leading '#': "#120" and "120" both load 120.
// Trailing characters, no digits, 0 and values above 65535 answer 0.
int CDIBResource::Load(const char* name) {
  if (name == nullptr) return 0;
  const char* digits = name[0] == '#' ? name + 1 : name;
  char* end = nullptr;
  const long id = std::strtol(digits, &end, 10);
  if (end == digits || *end != '\0' || id <= 0 || id > 0xFFFF) return 0;
  return Load(static_cast<int>(id));
}

int CDIBResource::Free() {
  if (!IsLoaded()) return 0;
  data_.clear();
  data_.shrink_to_fit();
  layout_ = DibLayout{};
  palette_.clear();
  hasPalette_ = false;
  paletteVersion_ = 0;
  image_ = QImage();
  return 1;
}

// Decodes once and keeps the result until Free. If the toolkit cannot decode the bytes the image
// stays null, and the next call tries again.
const QImage& CDIBResource::Image() const {
  if (image_.isNull() && IsLoaded()) {
    // The toolkit reads whole bitmap files: the resource gets a file header of its own, and a
    // colour count the toolkit believes (the one this object took from the table).
    std::vector<std::uint8_t> file(kFileHeaderSize);
    file[0] = 'B';
    file[1] = 'M';
    file.insert(file.end(), data_.begin() + static_cast<std::ptrdiff_t>(layout_.headerOffset), data_.end());
    // The shift is 14 when the resource had no file header and 0 when it had one. A 40-byte header
    // with 256 four-byte colours puts the pixels at 1064, which becomes 1078 in the built file.
    const std::size_t shift = kFileHeaderSize - layout_.headerOffset;
    vm::host::PutWordLE(file.data() + 2, static_cast<std::uint32_t>(file.size()));
    vm::host::PutWordLE(file.data() + 10, static_cast<std::uint32_t>(layout_.bitsOffset + shift));
    // The 12-byte header has no colour count; writing at offset 32 would overwrite its colour
    // table or pixels.
    if (layout_.headerSize >= kInfoHeaderSize) {
      vm::host::PutWordLE(file.data() + kFileHeaderSize + 32, static_cast<std::uint32_t>(layout_.colorCount));
    }
    image_.loadFromData(file.data(), static_cast<int>(file.size()), "BMP");
  }
  return image_;
}

void CDIBResource::Draw(QPainter& painter, const QRect& destination, const QRect& source) const {
  const QImage& image = Image();
  if (image.isNull()) return;
  // With equal sizes the picture is placed by its corner alone, unscaled; otherwise it is
  // stretched to the destination.
  if (destination.size() == source.size()) {
    painter.drawImage(destination.topLeft(), image, source);
  } else {
    painter.drawImage(destination, image, source);
  }
}
