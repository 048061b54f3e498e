#pragma once
// Telling firmware files apart and finding their version text: packed images carry it in their
// header, processor executables and Intel HEX text carry a banner somewhere in their data.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vm::host {

// Tells the form of the file at path by its first word and gives its version text, or a message
// for the user when there is none. TRUE when a version text was found.
bool IdentifyFirmwareFile(const std::string& path, std::string& version);

// Searches a byte stream for a known version banner.
bool FindVersionString(std::span<const uint8_t> stream, std::string& version);

// Searches the first (lowest) byte of each 32-bit word.
bool FindVersionInWordImage(std::span<const uint32_t> words, std::string& version);

// Searches the data bytes of binary Intel HEX records (as made by HexTextToBytes).
bool FindVersionInHexRecords(std::span<const uint8_t> records, std::string& version);

// Intel HEX text to the bytes of its records. FALSE, with bytes untouched, on a character that is
// not a hexadecimal digit or a lone digit at the end.
bool HexTextToBytes(std::string_view text, std::vector<uint8_t>& bytes);

// Firmware component kinds and their names.
std::string GetComponentName(int kind);
int GetComponentKind(std::string_view name);
std::string GetArchiveIndexName(int index);
std::string GetComponentsSection();

}  // namespace vm::host
