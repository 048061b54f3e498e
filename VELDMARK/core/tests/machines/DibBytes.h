#pragma once
// Bitmap resources built field by field for tests: an info or older header, an optional file
// header, a colour table whose entry i is (blue, green, red) = (i, 2i, 3i) modulo 256, and rows of
// pixels that all hold index (or byte) 1.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/host/ByteOrder.h"

namespace dib_testing {

struct DibHeader {
  int width = 4;
  int height = 2;
  int bits = 8;
  std::uint32_t used = 0;      // the header's used-colour count
  std::size_t entries = 256;   // colour entries actually present
  bool fileHeader = false;
  bool core = false;           // the older 12-byte header
  std::size_t pixelBytes = SIZE_MAX;  // default: the whole rows
};

inline std::vector<std::uint8_t> MakeDib(const DibHeader& s) {
  std::vector<std::uint8_t> out;
  if (s.fileHeader) out.resize(14, 0), out[0] = 'B', out[1] = 'M';
  const std::size_t at = out.size();
  const std::size_t entrySize = s.core ? 3 : 4;
  if (s.core) {
    out.resize(at + 12, 0);
    vm::host::PutWordLE(&out[at], 12);
    vm::host::PutHalfLE(&out[at + 4], static_cast<std::uint16_t>(s.width));
    vm::host::PutHalfLE(&out[at + 6], static_cast<std::uint16_t>(s.height));
    vm::host::PutHalfLE(&out[at + 8], 1);
    vm::host::PutHalfLE(&out[at + 10], static_cast<std::uint16_t>(s.bits));
  } else {
    out.resize(at + 40, 0);
    vm::host::PutWordLE(&out[at], 40);
    vm::host::PutWordLE(&out[at + 4], static_cast<std::uint32_t>(s.width));
    vm::host::PutWordLE(&out[at + 8], static_cast<std::uint32_t>(s.height));
    vm::host::PutHalfLE(&out[at + 12], 1);
    vm::host::PutHalfLE(&out[at + 14], static_cast<std::uint16_t>(s.bits));
    vm::host::PutWordLE(&out[at + 32], s.used);
  }
  for (std::size_t i = 0; i < s.entries; ++i) {
    // Entry i is (blue, green, red) = (i, 2i, 3i) modulo 256.
    out.push_back(static_cast<std::uint8_t>(i));
    out.push_back(static_cast<std::uint8_t>(2 * i));
    out.push_back(static_cast<std::uint8_t>(3 * i));
    if (entrySize == 4) out.push_back(0);
  }
  const std::size_t stride = ((static_cast<std::size_t>(s.width) * s.bits + 31) / 32) * 4;
  const std::size_t pixels = s.pixelBytes == SIZE_MAX ? stride * static_cast<std::size_t>(s.height) : s.pixelBytes;
  out.resize(out.size() + pixels, 1);
  if (s.fileHeader) {
    vm::host::PutWordLE(&out[2], static_cast<std::uint32_t>(out.size()));
    vm::host::PutWordLE(&out[10], static_cast<std::uint32_t>(14 + 40 + entrySize * s.entries));
  }
  return out;
}

}  // namespace dib_testing
