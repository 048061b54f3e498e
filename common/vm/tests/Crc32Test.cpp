/*
 * Checks the CRC-32 class in two ways: against fixed pairs of text and checksum, and against a
 * bit-at-a-time calculation written out in the test. Text becomes a span of bytes in Bytes and
 * goes in whole through Crc32Of, or in pieces through Update and UpdateWord, which must add up to
 * the same value.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/vm/Crc32.h"

namespace {

using vm::vvm::Crc32;
using vm::vvm::Crc32Of;

// The span only points into the string. A temporary made from a literal lives until the end of the
// calling statement, which is long enough here.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Crc32, MatchesTheStandardCheckValues) {
    const struct {
        std::string text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string(4, '\0'), 0x2144DF1C},
    };
    for (const auto& c : cases) EXPECT_EQ(Crc32Of(Bytes(c.text)), c.crc) << '"' << c.text << '"';
}

TEST(Crc32, WordsGoInLittleEndianOrderAndChunksAddUp) {
    Crc32 words;
    words.UpdateWord(0x34333231);  // "1234"
    words.UpdateWord(0x38373635);  // "5678"
    Crc32 chunks;
    chunks.Update(Bytes("1234"));
    chunks.Update(Bytes("5678"));
    chunks.Update(Bytes("9"));
    words.Update(Bytes("9"));
    EXPECT_EQ(words.Value(), 0xCBF43926u);
    EXPECT_EQ(chunks.Value(), 0xCBF43926u);
}

// Every length and alignment of a run against the one-byte-at-a-time definition.
TEST(Crc32, EveryLengthAndOffsetAgreesWithTheBitwiseDefinition) {
    std::string text;
    // 151 is odd, so the bytes run through all 256 values before repeating.
    for (int i = 0; i < 600; ++i) text.push_back(static_cast<char>((i * 151 + 7) & 0xFF));
    // The register starts as all ones and is inverted at the end, so an empty run gives 0.
    const auto bitwise = [](std::string_view bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (const char ch : bytes) {
            c ^= static_cast<uint8_t>(ch);
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    for (size_t offset = 0; offset < 9; ++offset) {
        // Lengths grow by one up to 40, then by 37: 77, 114 and so on.
        for (size_t length = 0; offset + length <= text.size(); length += length < 40 ? 1 : 37) {
            const std::string part = text.substr(offset, length);
            ASSERT_EQ(Crc32Of(Bytes(part)), bitwise(part)) << offset << " " << length;
        }
    }
    Crc32 words;
    for (size_t i = 0; i + 4 <= 600; i += 4) {
        words.UpdateWord(static_cast<uint32_t>(static_cast<uint8_t>(text[i])) |
                         (static_cast<uint32_t>(static_cast<uint8_t>(text[i + 1])) << 8) |
                         (static_cast<uint32_t>(static_cast<uint8_t>(text[i + 2])) << 16) |
                         (static_cast<uint32_t>(static_cast<uint8_t>(text[i + 3])) << 24));
    }
    EXPECT_EQ(words.Value(), bitwise(text));
}

}  // namespace
