/*
 * Packs text four bytes to a 32-bit word, lowest byte first, and unpacks it up to the first zero
 * byte or the end of the words.
 */
#include "Simvanta/PackedText.h"

namespace vm::simvanta {

// The extra word leaves room for a zero byte: 3 characters take 1 word, 4 take 2.
int text_words(std::string_view text) { return static_cast<int>(text.size() / 4 + 1); }

int text_pack(std::string_view text, uint32_t* words, int count) {
    const int whole = text_words(text);
    const int n = count == 0 ? whole : (count < whole ? count : whole);
    for (int w = 0; w < n; ++w) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            const size_t at = static_cast<size_t>(4 * w + b);
            if (at < text.size()) word |= uint32_t{static_cast<uint8_t>(text[at])} << (8 * b);
        }
        words[w] = word;
    }
    return n;
}

std::string text_unpack(const uint32_t* words, int count) {
    std::string text;
    for (int at = 0; at < count; ++at) {
        const char c = static_cast<char>(words[at / 4] >> (8 * (at % 4)));
        if (c == '\0') break;
        text.push_back(c);
    }
    return text;
}

}  // namespace vm::simvanta
