#pragma once
// Packed blocks: a 12-byte header (type 1, packed length P, unpacked length U, little-endian) and
// P bytes of data. When P equals U the data is stored as it is; otherwise it is a series of groups
// of a 16-bit control word and up to 16 literal bytes or two-byte back-references.
#include <cstdint>
#include <span>
#include <vector>

namespace vm::host {

constexpr uint32_t kPackedBlockHeaderBytes = 12;

// Packs length bytes at source into *destination (resized to the whole block). Returns 0, 1138
// when source is null with a non-zero length, 1139 when destination is null; nothing is written
// on failure.
int16_t PackedBlockCompress(const uint8_t* source, uint32_t length, std::vector<uint8_t>* destination);

// Gives the unpacked length U. 1138 when the 12 header bytes are not there.
int16_t PackedBlockOriginalLength(std::span<const uint8_t> block, uint32_t& length);

// 0 and U when the type is 1 and the buffer holds exactly the block (P + 12 bytes); else 183.
int16_t PackedBlockCheckHeader(std::span<const uint8_t> buffer, uint32_t& length);

// Gives P + 12. 1138 when the 12 header bytes are not there.
int16_t PackedBlockSize(std::span<const uint8_t> block, uint32_t& size);

// Unpacks the block into destination, which must hold at least U bytes (else 1139). A block whose
// data does not lie within the buffer, whose data is inconsistent with its lengths, which would
// write past U bytes or refer back before the start of its output is refused with 1138.
int16_t PackedBlockDecompress(std::span<const uint8_t> block, std::span<uint8_t> destination);

}  // namespace vm::host
