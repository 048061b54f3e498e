/*
 * Turns an executable object file into an entry point and a list of sections holding 32-bit
 * little-endian words. One function parses bytes already in memory; the other reads a path, has
 * CFirmwareFile unpack the content when it starts with the packed magic, and passes the bytes to
 * the same parser. Both reset the output first, and a failure part way can leave it partly filled,
 * so the result code decides whether it may be used.
 */
#include "common/host/ApplicationImage.h"

#include <fstream>
#include <iterator>

#include "common/host/ByteOrder.h"
#include "common/host/FirmwareFile.h"
#include "common/host/HostErrors.h"

namespace vm::host {

namespace application_image_detail {

constexpr uint16_t kIdShortHeaders = 0x0093;
constexpr uint16_t kIdLongHeaders = 0x00C2;
constexpr size_t kOptionalHeaderBytes = 28;
constexpr size_t kEntryPointAt = 16;  // in the optional header
constexpr uint16_t kFlagExecutable = 0x2;
constexpr uint16_t kFlagsRefused = 0x30;
constexpr uint8_t kSectionUninitialised = 0x80;
constexpr uint32_t kPackedFirmwareMagic = 0xA502;

}  // namespace application_image_detail

using namespace application_image_detail;

// File header: u16 ID, u16 section count, ..., u16 optional header size at 16, u16 flags at 18.
// Section header: u32 address at 8, u32 size in words at 16, u32 raw data offset at 20, and the
// flags byte at 36 (short headers) or 40 (long headers).
int16_t ReadApplicationImage(std::span<const uint8_t> file, ApplicationImage* image) {
  *image = ApplicationImage{};
  if (file.size() < 4) return kErrFileNotExpectedFormat;
  const uint16_t id = GetHalfLE(file.data());
  size_t headerSize = 0, sectionHeaderSize = 0, flagsAt = 0;
  if (id == kIdShortHeaders) {
    headerSize = 20;
    sectionHeaderSize = 40;
    flagsAt = 36;
  } else if (id == kIdLongHeaders) {
    headerSize = 22;
    sectionHeaderSize = 48;
    flagsAt = 40;
  } else {
    return kErrFileNotExpectedFormat;
  }
  // The ID fixes the header length; this check covers the reads at 16 and 18 below.
  if (file.size() < headerSize) return kErrFileNotExpectedFormat;
  const uint16_t sections = GetHalfLE(file.data() + 2);
  const uint16_t optionalSize = GetHalfLE(file.data() + 16);
  const uint16_t flags = GetHalfLE(file.data() + 18);
  if ((flags & kFlagExecutable) == 0 || (flags & kFlagsRefused) != 0) return kErrFileNotExpectedFormat;
  if (optionalSize != 0) {
    if (file.size() < headerSize + kOptionalHeaderBytes) return kErrFileNotExpectedFormat;
    image->entryPoint = GetWordLE(file.data() + headerSize + kEntryPointAt);
  }
  for (uint16_t i = 0; i < sections; ++i) {
    // The table follows the optional header at its declared size. With long headers and 28
    // optional bytes, section 1 starts at 22 + 28 + 48 = 98.
    const size_t at = headerSize + optionalSize + static_cast<size_t>(i) * sectionHeaderSize;
    if (at + sectionHeaderSize > file.size()) return kErrFileNotExpectedFormat;
    const uint8_t* h = file.data() + at;
    const uint32_t address = GetWordLE(h + 8);
    const uint32_t words = GetWordLE(h + 16);
    const uint32_t raw = GetWordLE(h + 20);
    // Tested for skipped sections too, and it keeps the subtraction below from wrapping.
    if (raw > file.size()) return kErrFileNotExpectedFormat;
    if ((h[flagsAt] & kSectionUninitialised) != 0 || words == 0) continue;
    // Widened to 64 bits because 0x40000000 words times 4 would wrap to 0 in 32 bits. Passing this
    // test also bounds the resize below by the file's size.
    if (static_cast<uint64_t>(words) * 4 > file.size() - raw) return kErrFileReadWrite;
    ApplicationSection& section = image->sections.emplace_back();
    section.address = address;
    section.words.resize(words);
    for (uint32_t w = 0; w < words; ++w) section.words[w] = GetWordLE(file.data() + raw + 4u * w);
  }
  return kErrSuccess;
}

int16_t ReadFirmwareApplication(const std::string& path, ApplicationImage* image) {
  *image = ApplicationImage{};
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) return kErrFileReadWrite;  // as the container reader answers it
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Files under 4 bytes take this branch as well and get the parser's format error.
  if (bytes.size() < 4 || GetWordLE(bytes.data()) != kPackedFirmwareMagic) return ReadApplicationImage(bytes, image);
  CFirmwareFile firmware(path);
  uint16_t values[12] = {};
  int count = 0;
  const int16_t rc = firmware.ReadIfPacked(values, 12, count);
  if (rc != kErrSuccess) return rc;
  // The image is a view into firmware's buffer; the parser copies the words out before firmware is
  // destroyed.
  return ReadApplicationImage(firmware.Image(), image);
}

}  // namespace vm::host
