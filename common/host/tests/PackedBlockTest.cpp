/*
 * Runs PackedBlockCompress and the functions that read its blocks: a 12-byte header of three
 * little-endian words (type 1, data length P, text length U), then P bytes of data. P equal to U
 * marks text stored as it is, a smaller P marks packed data. RoundTrip compresses, checks the
 * header, sizes the output from it and decompresses, leaving the block to the caller for a look at
 * its words. Hand-built blocks cover the refusals. In these tests 1138 answers unusable input and
 * 1139 an output that is missing or too small.
 */
#include "common/host/PackedBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vm::host;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The top byte is widened before its shift, because a value of 0x80 or more moved up 24 bits as an
// int would reach the sign bit.
uint32_t HeaderWord(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& text, std::vector<uint8_t>& block) {
  EXPECT_EQ(PackedBlockCompress(text.data(), static_cast<uint32_t>(text.size()), &block), 0);
  uint32_t length = 0;
  EXPECT_EQ(PackedBlockCheckHeader(block, length), 0);
  EXPECT_EQ(length, text.size());
  // The 0xCC fill makes a byte that decompression leaves unwritten show up in the caller's
  // comparison.
  std::vector<uint8_t> out(length, 0xCC);
  EXPECT_EQ(PackedBlockDecompress(block, out), 0);
  return out;
}

}  // namespace

TEST(PackedBlock, StoresTextsThatDoNotShrink) {
  std::vector<uint8_t> block;
  const auto distinct = Bytes("0123456789");
  EXPECT_EQ(RoundTrip(distinct, block), distinct);
  // 12 header bytes plus the 10 characters, which hold no repetition to refer back to.
  EXPECT_EQ(block.size(), 22u);
  EXPECT_EQ(HeaderWord(block, 0), 1u);
  EXPECT_EQ(HeaderWord(block, 4), 10u);
  EXPECT_EQ(HeaderWord(block, 8), 10u);

  EXPECT_EQ(RoundTrip({}, block), std::vector<uint8_t>{});
  EXPECT_EQ(block.size(), 12u);
  EXPECT_EQ(HeaderWord(block, 4), 0u);
  EXPECT_EQ(HeaderWord(block, 8), 0u);
}

TEST(PackedBlock, RepetitionsPackSmallAndRoundTrip) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "ab";
  std::vector<uint8_t> block;
  EXPECT_EQ(RoundTrip(Bytes(text), block), Bytes(text));
  EXPECT_LT(HeaderWord(block, 4), 400u);
  EXPECT_EQ(HeaderWord(block, 8), 2000u);
}

TEST(PackedBlock, MixedDataOfManySizesRoundTrips) {
  uint32_t seed = 12345;
  // The sizes lie on both sides of 16 and 256, and 70000 needs more than 16 bits. Up to 17 bytes
  // the text is pure noise, since i / 37 is still 0.
  for (size_t size : {1u, 15u, 16u, 17u, 255u, 256u, 257u, 1000u, 4111u, 70000u}) {
    std::vector<uint8_t> text(size);
    for (size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Runs of a small alphabet with noise give both literals and long back-references.
      text[i] = (i / 37) % 3 == 0 ? static_cast<uint8_t>(seed >> 24) : static_cast<uint8_t>('a' + (i % 7));
    }
    std::vector<uint8_t> block;
    EXPECT_EQ(RoundTrip(text, block), text) << size;
    // Storing is the fallback, so a block may exceed its text by the header at most.
    EXPECT_LE(block.size(), size + 12) << size;
  }
}

TEST(PackedBlock, HeaderHelpers) {
  std::string text(600, 'x');
  std::vector<uint8_t> block;
  ASSERT_EQ(PackedBlockCompress(reinterpret_cast<const uint8_t*>(text.data()), 600, &block), 0);
  uint32_t value = 0;
  EXPECT_EQ(PackedBlockOriginalLength(block, value), 0);
  EXPECT_EQ(value, 600u);
  EXPECT_EQ(PackedBlockSize(block, value), 0);
  EXPECT_EQ(value, block.size());

  // A buffer of another size than the block, or another type, is refused.
  auto longer = block;
  longer.push_back(0);
  EXPECT_EQ(PackedBlockCheckHeader(longer, value), 183);
  EXPECT_EQ(PackedBlockCheckHeader(std::span(block).first(block.size() - 1), value), 183);
  auto wrongType = block;
  wrongType[0] = 2;
  EXPECT_EQ(PackedBlockCheckHeader(wrongType, value), 183);

  // One byte short of a header, so the length words cannot be read in full.
  EXPECT_EQ(PackedBlockSize(std::span(block).first(11), value), 1138);
  EXPECT_EQ(PackedBlockCompress(nullptr, 5, &block), 1138);
  EXPECT_EQ(PackedBlockCompress(reinterpret_cast<const uint8_t*>(text.data()), 5, nullptr), 1139);
}

TEST(PackedBlock, CorruptBlocksAreRefusedWithoutWritingPastTheOutput) {
  auto header = [](uint32_t p, uint32_t u) {
    std::vector<uint8_t> b(12, 0);
    b[0] = 1;
    for (int k = 0; k < 4; ++k) {
      b[4 + k] = static_cast<uint8_t>(p >> (8 * k));
      b[8 + k] = static_cast<uint8_t>(u >> (8 * k));
    }
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    uint32_t unpacked;
    int16_t expected;
  };
  // U is above P in each case, so the data is decoded as packed and not taken as stored. In the
  // valid case the flag word 0x0002 marks a literal and then a copy: 'a' is written, and 04 01
  // repeats the byte one position back five times, giving six.
  const std::vector<Case> cases = {
      // Copy item reaching back before the output's start.
      {"reference before start", {0x02, 0x00, 'a', 0x02, 0x05}, 20, 1138},
      // Copy producing more than U bytes.
      {"overlong copy", {0x02, 0x00, 'a', 0x0F, 0x01}, 6, 1138},
      // Literals beyond U.
      {"too many literals", {0x02, 0x00, 'a', 0x05, 0x01, 'b', 'c'}, 8, 1138},
      // Copy item cut off by the end of the data.
      {"truncated copy", {0x02, 0x00, 'a', 0x02}, 10, 1138},
      // Fewer bytes than U.
      {"short output", {0x00, 0x00, 'a', 'b'}, 5, 1138},
      {"valid", {0x02, 0x00, 'a', 0x04, 0x01}, 6, 0},
  };
  for (const auto& c : cases) {
    auto block = header(static_cast<uint32_t>(c.data.size()), c.unpacked);
    block.insert(block.end(), c.data.begin(), c.data.end());
    // Eight guard bytes follow the span handed over; they must still hold 0xEE afterwards, also
    // when the block is refused halfway.
    std::vector<uint8_t> out(c.unpacked + 8, 0xEE);
    EXPECT_EQ(PackedBlockDecompress(block, std::span(out).first(c.unpacked)), c.expected) << c.what;
    for (size_t k = c.unpacked; k < out.size(); ++k) EXPECT_EQ(out[k], 0xEE) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "aaaaaa");
    }
  }

  // P larger than U, data not within the buffer, destination too small.
  std::vector<uint8_t> out(64);
  auto bad = header(10, 5);
  // 22 bytes match the announced P of 10, which leaves P above U as the reason for the refusal.
  bad.resize(22);
  EXPECT_EQ(PackedBlockDecompress(bad, out), 1138);
  EXPECT_EQ(PackedBlockDecompress(header(10, 20), out), 1138);
  auto stored = header(4, 4);
  stored.insert(stored.end(), {'w', 'x', 'y', 'z'});
  EXPECT_EQ(PackedBlockDecompress(stored, std::span(out).first(3)), 1139);
  EXPECT_EQ(PackedBlockDecompress(stored, out), 0);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "wxyz");
}
