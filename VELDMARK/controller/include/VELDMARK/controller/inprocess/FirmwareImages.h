#pragma once
// The firmware files the in-process library loads, read and checked whole before anything goes to
// a card: the compressed container, the processor's COFF executable and Intel HEX images. Every
// function answers a 16-bit host error code (0 for success).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "VELDMARK/controller/inprocess/CardDevice.h"

namespace veld {

// ---- Compressed blocks and their container ----
// The container: u32 magic, u32 kind (at most 2), u32 prefix length L, L bytes skipped, then the
// compressed block (u32 block field, u32 compressed size P, u32 uncompressed size U, P bytes).
inline constexpr uint32_t kPackedHexMagic = 0xA501;
inline constexpr uint32_t kPackedCoffMagic = 0xA502;
inline constexpr uint32_t kContainerHeaderBytes = 12;

// U of a block: 1138 when the block is shorter than its 12-byte header, 1139 without an output.
int16_t GetDecompressedSize(std::span<const uint8_t> block, uint32_t* size);
// The block into `output`: 1138 for a block whose data does not lie within `block`, whose P
// exceeds U or whose items are inconsistent; 1139 when `output` holds fewer than U bytes. Nothing
// is written past U bytes, and nothing at all for a bad block.
int16_t DecompressBlock(std::span<const uint8_t> block, std::span<uint8_t> output);
// A whole container file with the magic `magic`: 1028 for a file shorter than its header, of
// another magic, of a kind above 2, or shorter than 12 + L; then the block's codes. An unpacked
// size that no block of this size can give is refused (1138) before anything is allocated.
int16_t UnpackContainer(std::span<const uint8_t> file, uint32_t magic, std::vector<uint8_t>* out);

// ---- COFF executables of the controller's processor ----
inline constexpr uint16_t kCoffMagic = 147;
inline constexpr size_t kCoffFileHeaderBytes = 20;
inline constexpr size_t kCoffOptionalHeaderBytes = 28;
inline constexpr size_t kCoffSectionHeaderBytes = 40;
inline constexpr uint32_t kCoffUninitialised = 0x80;

struct CoffImage {
  uint16_t flags = 0;
  bool hasEntry = false;
  uint32_t entryPoint = 0;
  // The sections that are loaded (uninitialised data left out), in file order.
  std::vector<SectionBlock> sections;
};
// Reads and checks the whole file: 1063 when it does not open; 1064 for a short or wrong file
// header, optional header or section header, or a section whose data lies outside the file.
int16_t ReadCoffImage(const std::string& path, CoffImage* image);

// ---- Intel HEX images ----
inline constexpr int kHexMaxData = 64;
inline constexpr int kHexBlockMaxData = 32;

struct HexRecord {
  std::string text;            // ':' and the hexadecimal digits
  std::vector<uint8_t> bytes;  // count, address (high byte first), type, data, checksum
  int Count() const { return bytes.empty() ? 0 : bytes[0]; }
  int Type() const { return bytes.size() < 4 ? -1 : bytes[3]; }
  bool ChecksumOk() const;
};
// The records of a HEX file up to and including the end record. A file whose first character is
// ':' is text; any other is a container of magic 0xA501 holding the binary records (1029 for
// another magic). A malformed record, a record of more than 64 data bytes, a missing end record
// or a bad container answers 1028; a file that does not open 1028.
int16_t ReadHexImage(const std::string& path, std::vector<HexRecord>* records);
// The data words of a block-mode load: one word per data byte of the data records. Every record
// is checked first: a record of more than 32 data bytes (the block loader cannot take them) or
// with a wrong checksum answers 1028.
int16_t HexBlockWords(std::span<const HexRecord> records, std::vector<uint32_t>* words);

}  // namespace veld
