#pragma once
// The compiled program image (format 13) as the program loader reads it: 32-bit little-endian
// words. Header words 0-8, then the code and the sections, each a count word and its words:
//   0 byte length L of the image part      1 CRC-32 of bytes 8 .. L - 1
//   2 platform << 16 | format (13)         3 CRC-32 of the program's source
//   4 source byte count                    5 run-time flags (below)
//   6 global data size in words            7 Startup entry (bit 31 present, bits 0-23 code index)
//   8 code word count N                    9 .. 8 + N code
// then: line map (count P, P pairs {line, code index}), event table (count, words type << 24 |
// handler code index), priority list (count, masks 1 << type, highest priority first), task table
// (count T, T entry code indexes), module data (count R, R records {k | static << 24, k pairs
// {variable offset, data-table entry | initialise << 24}}), data tables (count, words), constant
// pool (count, words), watch symbols (count, words); anything after them is ignored.
#include <cstdint>

namespace vm::vvm {

inline constexpr uint32_t kImageFormat = 13;
inline constexpr uint32_t kImageHeaderWords = 9;
inline constexpr uint32_t kImageCrcFromByte = 8;

enum ImageHeaderWord : uint32_t {
    kImageLength = 0,
    kImageCrc = 1,
    kImagePlatformFormat = 2,
    kImageSourceCrc = 3,
    kImageSourceBytes = 4,
    kImageFlags = 5,
    kImageGlobalWords = 6,
    kImageStartup = 7,
    kImageCodeCount = 8,
};

// Run-time flags (header word 5).
inline constexpr uint32_t kFlagCharacterCase = 0x03;
inline constexpr uint32_t kFlagZeroPad = 0x04;
inline constexpr uint32_t kFlagInKeyMode = 0x08;
inline constexpr uint32_t kFlagAuto = 0x10;
inline constexpr uint32_t kFlagErrorInErrorFatal = 0x20;
inline constexpr uint32_t kFlagErrorRegisters = 0x80;

inline constexpr uint32_t kStartupPresent = 0x80000000u;
inline constexpr uint32_t kNoHandler = 0xFFFFFF;
inline constexpr uint32_t kOperandMask = 0xFFFFFF;

// Module-data record header and pair reference bits.
inline constexpr uint32_t kModuleStatic = 1u << 24;
inline constexpr uint32_t kInitialise = 0xFFu << 24;

// Data-table descriptor kinds (top byte) and the array element-word bits.
enum DataKind : uint32_t {
    kDataInteger = 1,
    kDataFloat = 2,
    kDataString = 3,
    kDataTimer = 4,
    kDataArray = 5,
    kDataStructure = 6,
};
inline constexpr uint32_t kArrayInitialiserList = 0x4000000;
inline constexpr uint32_t kArrayKeepFilling = 0x1000000;

inline constexpr uint32_t Instruction(uint32_t opcode, uint32_t operand = 0) {
    return opcode << 24 | (operand & kOperandMask);
}

}  // namespace vm::vvm
