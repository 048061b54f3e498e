#pragma once
// The controller's error texts as generated from data/error_texts.tsv: one entry per code, sorted
// by code, with the offset of its text in one block of words (four characters a word, low byte
// first, each text ended by a NUL in its last word).
#include <cstdint>
#include <span>

namespace vm::simvanta {

struct ErrorTextEntry {
    uint16_t code;
    uint16_t wordOffset;
};

std::span<const ErrorTextEntry> ErrorTextEntries();
std::span<const uint32_t> ErrorTextBlock();

}  // namespace vm::simvanta
