#pragma once
// Texts as the controller stores and sends them: four characters to a 32-bit word, the first
// character in the low byte, ended by a NUL character.
#include <cstdint>
#include <string>
#include <string_view>

namespace vm::simvanta {

// Words the text occupies with its NUL, at least 1.
int text_words(std::string_view text);
// count 0: packs up to and including the word that holds the NUL and answers the words written.
// count n: packs at most n words, the rest of the last word zero, and answers the words written.
int text_pack(std::string_view text, uint32_t* words, int count);
// Unpacks until a NUL character or `count` characters.
std::string text_unpack(const uint32_t* words, int count);

}  // namespace vm::simvanta
