#pragma once
// Compiled program images written field by field for tests: the header (with the byte length and
// the CRC-32 filled in), the code, and every section as count + words.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/vm/ImageFormat.h"

namespace vm::vvm::testing {

struct ModuleRecord {
    bool isStatic = true;
    // {variable word offset, data-table entry | initialise << 24}
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

struct ImageParts {
    uint32_t platform = 12;
    uint32_t format = kImageFormat;
    uint32_t sourceCrc = 0;
    uint32_t sourceBytes = 0;
    uint32_t flags = 0;
    uint32_t globalWords = 0;
    uint32_t startup = 0;  // 0, or kStartupPresent | code index
    std::vector<uint32_t> code;
    std::vector<std::pair<uint32_t, uint32_t>> lineMap;  // {line, code index}
    std::vector<uint32_t> events;                        // type << 24 | handler code index
    std::vector<uint32_t> priorities;                    // 1 << type, highest priority first
    std::vector<uint32_t> tasks{0};                      // entry code indexes, task 0 first
    std::vector<ModuleRecord> modules;
    std::vector<uint32_t> dataTables;
    std::vector<uint32_t> constants;
    std::vector<uint32_t> watch;
    std::vector<uint32_t> appendix;  // counted in the length
};

std::vector<uint32_t> AssembleWords(const ImageParts& parts);
// Words 0 and 1 (byte length and CRC) written again for the words as they are.
void Seal(std::vector<uint32_t>& words);
// Little-endian bytes of the words.
std::vector<uint8_t> ToBytes(const std::vector<uint32_t>& words);
std::vector<uint8_t> AssembleImage(const ImageParts& parts);

// A name as text words: four characters a word, the first in the low byte, with its NUL.
std::vector<uint32_t> PackName(const std::string& name);

}  // namespace vm::vvm::testing
