/*
 * Builds firmware files in memory so that tests can feed loaders exact and deliberately damaged
 * input. The builders chain: record texts become bytes in HexBinary, and those bytes, or a whole
 * CoffFile image, can be the payload of Container. WriteFile then puts the result on disk and
 * returns the path as the string a loader takes. Nothing is shared between calls, so a test may
 * patch a returned buffer at a known offset before writing it.
 */
#pragma once
// Firmware files for tests, made field by field: Intel HEX records, compressed containers and COFF
// executables of the controller's processor.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/host/ByteOrder.h"
#include "common/host/PackedBlock.h"

namespace veld::testing {

// One text record ":LLAAAATT<data>CC"; `badSum` spoils its checksum.
inline std::string HexRecordText(uint16_t address, uint8_t type, const std::vector<uint8_t>& data,
                                 bool badSum = false) {
  // The count is a single byte, so it matches the data only up to 255 bytes.
  std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  // The checksum makes all bytes of the record add up to 0 modulo 256. Data {1, 2, 3} at address 0
  // sums to 3 + 6 = 9, which gives F7, or F8 when spoiled. The outer mask turns 0x100 into 0 when
  // the sum is already a multiple of 256.
  bytes.push_back(static_cast<uint8_t>((0x100 - (sum & 0xFF) + (badSum ? 1 : 0)) & 0xFF));
  std::string text = ":";
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    text += digits;
  }
  return text;
}

// Gives ":00000001FF": no data, address 0, type 1.
inline std::string HexEndRecord() { return HexRecordText(0, 1, {}); }

// The binary form of text records: each record's bytes one after another.
inline std::vector<uint8_t> HexBinary(const std::vector<std::string>& records) {
  std::vector<uint8_t> out;
  for (const std::string& r : records) {
    // Index 0 is the colon, so the digit pairs start at 1.
    for (size_t i = 1; i + 1 < r.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(r.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// A compressed container: magic, kind, the prefix, then the payload packed.
inline std::vector<uint8_t> Container(uint32_t magic, const std::vector<uint8_t>& payload, uint32_t kind = 1,
                                      const std::string& prefix = "V1.0") {
  // Three little-endian words: magic at 0, kind at 4, prefix length L at 8. The packed block
  // therefore starts at 12 + L.
  std::vector<uint8_t> out(12);
  vm::host::PutWordLE(out.data(), magic);
  vm::host::PutWordLE(out.data() + 4, kind);
  vm::host::PutWordLE(out.data() + 8, static_cast<uint32_t>(prefix.size()));
  out.insert(out.end(), prefix.begin(), prefix.end());
  std::vector<uint8_t> block;
  vm::host::PackedBlockCompress(payload.data(), static_cast<uint32_t>(payload.size()), &block);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

struct CoffSection {
  uint32_t address;
  std::vector<uint32_t> words;
  uint32_t flags = 0x20;  // text
};

// A COFF executable: the file header (magic 147), the optional header with the entry point, the
// section headers and the sections' words.
inline std::vector<uint8_t> CoffFile(uint32_t entry, const std::vector<CoffSection>& sections,
                                     uint16_t flags = 0x2, uint16_t magic = 147) {
  const size_t headers = 20 + 28 + 40 * sections.size();
  std::vector<uint8_t> out(headers);
  vm::host::PutHalfLE(out.data(), magic);
  vm::host::PutHalfLE(out.data() + 2, static_cast<uint16_t>(sections.size()));
  vm::host::PutHalfLE(out.data() + 16, 28);
  vm::host::PutHalfLE(out.data() + 18, flags);
  vm::host::PutWordLE(out.data() + 20 + 16, entry);
  size_t dataAt = headers;
  for (size_t i = 0; i < sections.size(); ++i) {
    // 48 is the file header's 20 bytes plus the optional header's 28.
    uint8_t* h = out.data() + 48 + 40 * i;
    vm::host::PutWordLE(h + 8, sections[i].address);
    // The size is counted in words, while the data position in the next field is in bytes: a
    // section of 3 words moves dataAt on by 12.
    vm::host::PutWordLE(h + 16, static_cast<uint32_t>(sections[i].words.size()));
    vm::host::PutWordLE(h + 20, static_cast<uint32_t>(dataAt));
    vm::host::PutWordLE(h + 36, sections[i].flags);
    dataAt += 4 * sections[i].words.size();
  }
  // This must keep the order of the header loop, which has already fixed each section's position.
  // Uninitialised sections take up file space here too.
  for (const CoffSection& s : sections) {
    for (uint32_t w : s.words) {
      uint8_t b[4];
      vm::host::PutWordLE(b, w);
      out.insert(out.end(), b, b + 4);
    }
  }
  return out;
}

inline std::string WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream is closed at the end of this statement, so the file is complete when its
  // path is returned. An existing file of that name is replaced.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

inline std::string WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<uint32_t> Counting(size_t n, uint32_t first = 1) {
  std::vector<uint32_t> words(n);
  for (size_t i = 0; i < n; ++i) words[i] = first + static_cast<uint32_t>(i);
  return words;
}

}  // namespace veld::testing
