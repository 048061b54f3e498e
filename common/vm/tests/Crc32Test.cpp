#include <gtest/gtest.h>

#include <string>

#include "common/vm/Crc32.h"

namespace {

using vm::vvm::Crc32;
using vm::vvm::Crc32Of;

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

}  // namespace
