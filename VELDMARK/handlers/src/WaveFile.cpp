/*
 * Reads the header of a RIFF wave file and works out how long its sound lasts. The reader walks
 * the chunks from the first one, keeps the format and stops at the sound data, whose place and
 * size it records without loading it. The caller's format is written only on success; each failure
 * returns false with a short reason, if a string was given for it.
 */
#include "VELDMARK/handlers/WaveFile.h"

#include <cstring>
#include <fstream>

namespace veld {

namespace {

uint16_t ReadLe16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ReadLe32(const unsigned char* p) {
  // Each byte is widened before its shift: as an int, a top byte of 0x80 or more would not fit
  // after 24 places.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool Fail(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace

bool ReadWaveHeader(const std::string& file, WaveFormat* format, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail(error, "cannot be opened");
  in.seekg(0, std::ios::end);
  const auto fileSize = static_cast<uint64_t>(in.tellg());
  in.seekg(0);
  unsigned char header[12];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return Fail(error, "too short");
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF wave file");
  WaveFormat f;
  bool haveFormat = false;
  uint64_t at = sizeof header;
  // The limit ends the walk through a file of endless small chunks.
  for (int n = 0; n < kWaveMaxChunks; ++n) {
    unsigned char chunk[8];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(chunk), sizeof chunk)) return Fail(error, "no sound data");
    const uint32_t size = ReadLe32(chunk + 4);
    const uint64_t body = at + sizeof chunk;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[16];
      // Longer format chunks are accepted; only their first 16 bytes are used.
      if (size < sizeof fmt || !in.read(reinterpret_cast<char*>(fmt), sizeof fmt)) return Fail(error, "broken format");
      f.formatTag = ReadLe16(fmt);
      f.channels = ReadLe16(fmt + 2);
      f.samplesPerSecond = ReadLe32(fmt + 4);
      f.bytesPerSecond = ReadLe32(fmt + 8);
      f.blockAlign = ReadLe16(fmt + 12);
      f.bitsPerSample = ReadLe16(fmt + 14);
      if (f.bytesPerSecond == 0 || f.channels == 0 || f.blockAlign == 0) return Fail(error, "broken format");
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return Fail(error, "sound data before the format");
      f.dataOffset = body;
      // The stated size is cut to what the file holds: data at 44 in a file of 1000 bytes gives at
      // most 956.
      const uint64_t held = fileSize > body ? fileSize - body : 0;
      f.dataSize = static_cast<uint32_t>(size < held ? size : held);
      *format = f;
      return true;
    }
    // Chunks of odd size are followed by a pad byte: body 36 and size 25 lead to 62.
    at = body + size + (size & 1u);
  }
  return Fail(error, "too many chunks");
}

uint32_t WaveLengthMs(const WaveFormat& format) {
  if (format.bytesPerSecond == 0) return 0;
  // Multiplied in 64 bits, as 5,000,000 bytes times 1000 no longer fits in 32.
  return static_cast<uint32_t>(static_cast<uint64_t>(format.dataSize) * 1000 / format.bytesPerSecond);
}

}  // namespace veld
