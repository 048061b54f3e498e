/*
 * Packs byte blocks into literals and back references, and unpacks them again. A block starts with
 * three little-endian words: the value 1, the packed data length and the original length; equal
 * lengths mean the data is stored unpacked. Packed data is a series of groups, each a 16-bit
 * control word followed by up to 16 items, where a set bit marks a two-byte copy and a clear bit a
 * literal byte. The header functions let a caller learn the sizes before unpacking.
 */
#include "common/host/PackedBlock.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/host/HostErrors.h"

namespace vm::host {

namespace packed_detail {

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void WriteU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t HashOf(const uint8_t* s) {
  const uint16_t mixed = static_cast<uint16_t>((s[0] << 8) ^ (s[1] << 4) ^ s[2]);
  // The unsigned factor keeps the product, at most 2656985505, out of signed overflow. Bits 4 to
  // 15 then give an index from 0 to 4095, which fits the hash table.
  const uint16_t product = static_cast<uint16_t>(mixed * 40543u);
  return (product >> 4) & 0x0FFFu;
}

}  // namespace packed_detail

int16_t PackedBlockCompress(const uint8_t* source, uint32_t length, std::vector<uint8_t>* destination) {
  using namespace packed_detail;
  if (source == nullptr && length != 0) return kErrParameter1;
  if (destination == nullptr) return kErrParameter2;

  const uint32_t u = length;
  // The bound is tested once per group of up to 16 items, so the output may run up to 34 bytes
  // past offset U before the stored form is chosen: leave room for that.
  std::vector<uint8_t> block(static_cast<size_t>(u) + kPackedBlockHeaderBytes + 64, 0);
  uint8_t* b = block.data();
  WriteU32(b, 1);
  WriteU32(b + 8, u);

  constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  std::array<uint32_t, 4096> table;
  table.fill(kEmpty);

  size_t op = kPackedBlockHeaderBytes;
  size_t controlSlot = op;
  op += 2;
  uint32_t items = 0;
  uint32_t bits = 0;
  uint32_t p = 0;

  // op counts the header too, so a packed result is shorter than the source by at least the header
  // size. Its length therefore cannot equal u, which would mark it as stored. An empty source
  // never enters the loop.
  while (op <= u) {
    const uint32_t remaining = u - p;
    if (remaining == 0) {
      // A part-filled group is shifted down so that its first item lands in bit 0: literal, copy,
      // literal leaves 0x4000, and 0x4000 >> 13 is 2, with only bit 1 set.
      const uint32_t word = items == 0 ? 0 : (bits >> (16 - items));
      WriteU16(b + controlSlot, word);
      size_t dataBytes = op - kPackedBlockHeaderBytes;
      // With no items in the last group, the two bytes reserved for its control word are dropped.
      if (items == 0) dataBytes -= 2;
      WriteU32(b + 4, static_cast<uint32_t>(dataBytes));
      block.resize(kPackedBlockHeaderBytes + dataBytes);
      *destination = std::move(block);
      return kErrSuccess;
    }
    // Sixteen items consume at most 16 * 16 = 256 bytes, so a full group cannot run past the
    // source.
    const int count = remaining >= 256 ? 16 : 1;
    for (int k = 0; k < count; ++k) {
      uint32_t bit = 0;
      if (u - p < 16) {
        b[op++] = source[p++];
      } else {
        const uint32_t h = HashOf(source + p);
        const uint32_t q = table[h];
        table[h] = p;
        const uint32_t offset = q == kEmpty ? 0 : p - q;
        // The table keeps just the latest position per hash, so the bytes are compared to rule out
        // collisions; 4095 is the largest offset that 12 bits hold.
        if (q != kEmpty && offset >= 1 && offset <= 4095 && source[q] == source[p] &&
            source[q + 1] == source[p + 1] && source[q + 2] == source[p + 2]) {
          uint32_t len = 3;
          while (len < 16 && source[q + len] == source[p + len]) ++len;
          // Offset 0x123 with length 5 becomes 0x14 0x23: the top four offset bits with the length
          // minus one, then the low offset byte.
          b[op++] = static_cast<uint8_t>(((offset >> 4) & 0xF0u) | (len - 1));
          b[op++] = static_cast<uint8_t>(offset & 0xFFu);
          bit = 1;
          p += len;
        } else {
          b[op++] = source[p++];
        }
      }
      bits = (bits >> 1) | (bit << 15);
      if (++items == 16) {
        WriteU16(b + controlSlot, bits);
        controlSlot = op;
        op += 2;
        items = 0;
        bits = 0;
      }
    }
  }

  // Packing does not pay: store the text as it is.
  block.assign(static_cast<size_t>(u) + kPackedBlockHeaderBytes, 0);
  WriteU32(block.data(), 1);
  WriteU32(block.data() + 4, u);
  WriteU32(block.data() + 8, u);
  if (u != 0) std::memcpy(block.data() + kPackedBlockHeaderBytes, source, u);
  *destination = std::move(block);
  return kErrSuccess;
}

int16_t PackedBlockOriginalLength(std::span<const uint8_t> block, uint32_t& length) {
  if (block.size() < kPackedBlockHeaderBytes) return kErrParameter1;
  length = packed_detail::ReadU32(block.data() + 8);
  return kErrSuccess;
}

int16_t PackedBlockCheckHeader(std::span<const uint8_t> buffer, uint32_t& length) {
  using namespace packed_detail;
  if (buffer.size() < kPackedBlockHeaderBytes) return kErrWrongFileType;
  const uint8_t* b = buffer.data();
  if (ReadU32(b) != 1) return kErrWrongFileType;
  // The size must match exactly here, while PackedBlockDecompress accepts bytes after the block.
  if (static_cast<uint64_t>(ReadU32(b + 4)) + kPackedBlockHeaderBytes != buffer.size()) return kErrWrongFileType;
  length = ReadU32(b + 8);
  return kErrSuccess;
}

int16_t PackedBlockSize(std::span<const uint8_t> block, uint32_t& size) {
  if (block.size() < kPackedBlockHeaderBytes) return kErrParameter1;
  // Only the header has to be present, so the result may be larger than block.size().
  const uint64_t total = static_cast<uint64_t>(packed_detail::ReadU32(block.data() + 4)) + kPackedBlockHeaderBytes;
  if (total > 0xFFFFFFFFu) return kErrParameter1;
  size = static_cast<uint32_t>(total);
  return kErrSuccess;
}

int16_t PackedBlockDecompress(std::span<const uint8_t> block, std::span<uint8_t> destination) {
  using namespace packed_detail;
  if (block.size() < kPackedBlockHeaderBytes) return kErrParameter1;
  const uint8_t* b = block.data();
  const uint32_t packed = ReadU32(b + 4);
  const uint32_t u = ReadU32(b + 8);
  if (static_cast<uint64_t>(packed) + kPackedBlockHeaderBytes > block.size()) return kErrParameter1;
  if (destination.size() < u) return kErrParameter2;
  if (packed > u) return kErrParameter1;
  const uint8_t* in = b + kPackedBlockHeaderBytes;
  uint8_t* out = destination.data();
  if (packed == u) {
    if (u != 0) std::memcpy(out, in, u);
    return kErrSuccess;
  }
  // Unpack into a scratch copy first so a corrupt block leaves the destination untouched.
  std::vector<uint8_t> work(u);
  size_t ip = 0;
  size_t o = 0;
  while (ip < packed) {
    if (ip + 2 > packed) return kErrParameter1;
    const uint32_t control = static_cast<uint32_t>(in[ip]) | (static_cast<uint32_t>(in[ip + 1]) << 8);
    ip += 2;
    for (int bit = 0; bit < 16 && ip < packed; ++bit) {
      if (control & (1u << bit)) {
        if (ip + 2 > packed) return kErrParameter1;
        const uint32_t b0 = in[ip];
        const uint32_t b1 = in[ip + 1];
        ip += 2;
        const size_t len = (b0 & 0x0Fu) + 1;
        const size_t offset = ((b0 & 0xF0u) << 4) + b1;
        if (offset == 0 || offset > o || o + len > u) return kErrParameter1;
        // Source and target may overlap, so bytes are copied one at a time: offset 1 with length 5
        // repeats the last byte five times.
        for (size_t i = 0; i < len; ++i, ++o) work[o] = work[o - offset];
      } else {
        if (o >= u) return kErrParameter1;
        work[o++] = in[ip++];
      }
    }
  }
  if (o != u) return kErrParameter1;
  if (u != 0) std::memcpy(out, work.data(), u);
  return kErrSuccess;
}

}  // namespace vm::host
