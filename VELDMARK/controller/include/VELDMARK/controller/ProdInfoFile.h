#pragma once
// "TVXINFO.bin": the controller's product information kept in the data folder, written after a
// firmware update and read back when the controller cannot be asked. Little-endian; the current
// layout has 232 bytes, the older layout (the in-process library's record) 128 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "VELDMARK/controller/ControllerRecords.h"

namespace veld {

inline constexpr const char* kProdInfoFileName = "TVXINFO.bin";
inline constexpr std::size_t kProdInfoFileBytes = 232;
inline constexpr std::size_t kProdInfoOldFileBytes = 128;

// The record in the current layout.
std::array<std::uint8_t, kProdInfoFileBytes> EncodeProdInfo(const ControllerProdInfo& info);
// A record from the first bytes of a file: 232 or more in the current layout, 128 to 231 in the
// older layout, fewer: an all-zero record. Text fields always end with a NUL in the record.
ControllerProdInfo DecodeProdInfo(std::string_view bytes);

// The file's path: the data folder with the file name appended.
std::string ProdInfoFilePath();
// Reads the file into info (zeroed when the file is missing or too short). Errors are swallowed.
void ReadProdInfoFile(ControllerProdInfo& info, const std::string& path = ProdInfoFilePath());
// Replaces the file with the record; a file that does not end up exactly 232 bytes long is
// removed. Errors are swallowed.
void WriteProdInfoFile(const ControllerProdInfo& info, const std::string& path = ProdInfoFilePath());

}  // namespace veld
