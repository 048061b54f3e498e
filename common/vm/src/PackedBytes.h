#pragma once
// Text in program memory: four characters to a word, the first in the low byte, the bytes of the
// last word past the text zero. On a little-endian processor that is the bytes' own order, and a
// copy of the whole run takes the place of a shift per character.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vm::vvm::bytes {

// Writes `text` into the (size + 3) / 4 words from `words`.
inline void Pack(uint32_t* words, std::string_view text) {
    const size_t n = text.size();
    if (n == 0) return;
    if constexpr (std::endian::native == std::endian::little) {
        words[(n - 1) / 4] = 0;
        std::memmove(words, text.data(), n);
    } else {
        for (size_t w = 0; w < (n + 3) / 4; ++w) words[w] = 0;
        for (size_t i = 0; i < n; ++i) words[i / 4] |= uint32_t{static_cast<uint8_t>(text[i])} << (8 * (i % 4));
    }
}

// Reads the `n` characters held in the words from `words` into `out`.
inline void Unpack(const uint32_t* words, size_t n, char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        if (n != 0) std::memmove(out, words, n);
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
    }
}

}  // namespace vm::vvm::bytes
