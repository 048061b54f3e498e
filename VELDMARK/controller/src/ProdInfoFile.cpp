/*
 * Converts the controller's product record between its structure and a fixed byte layout, and
 * keeps it in a file in the data folder. Writing always uses the current layout; decoding also
 * accepts a shorter, older one and tells the two apart by the number of bytes alone. For that
 * reason the reader passes on exactly the bytes it got, and the writer deletes a file that did not
 * reach full size. Failures are not reported: a reader finds a default record instead.
 */
#include "VELDMARK/controller/ProdInfoFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "VELDMARK/core/Folders.h"
#include "platform/sys/Files.h"

namespace veld {

namespace prodinfo_detail {

// Stores the lowest byte first whatever the machine's byte order, so 0x01020304 becomes 04 03 02
// 01.
void PutLong(std::uint8_t* at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}

// Rebuilds the value from the highest byte down. The cast to unsigned keeps bytes from 0x80 up
// from being sign-extended into the others. The caller must ensure four bytes exist at the offset.
std::int32_t GetLong(std::string_view bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return static_cast<std::int32_t>(v);
}

// Copies a text field of size bytes up to its first NUL, at most size - 1 bytes, so the record
// keeps its terminator even when the source lacks one.
template <std::size_t N>
void GetText(char (&field)[N], std::string_view bytes, std::size_t offset, std::size_t size) {
  // Zeroing the whole field supplies the terminator and leaves no old text behind a shorter one.
  std::memset(field, 0, N);
  const std::string_view source = bytes.substr(offset, size);
  const std::size_t nul = source.find('\0');
  const std::size_t length = std::min({nul == std::string_view::npos ? source.size() : nul, N - 1});
  std::memcpy(field, source.data(), length);
}

template <std::size_t N>
void PutText(std::uint8_t* at, const char (&field)[N]) {
  // Copies the full array, padding included, so the size of each field in the structure must fit
  // the gap before the next offset in EncodeProdInfo.
  std::memcpy(at, field, N);
}

}  // namespace prodinfo_detail

std::array<std::uint8_t, kProdInfoFileBytes> EncodeProdInfo(const ControllerProdInfo& info) {
  using namespace prodinfo_detail;
  // Bytes that no field covers stay zero, so equal records give equal files.
  std::array<std::uint8_t, kProdInfoFileBytes> out{};
  PutLong(&out[0], info.functionRevision);
  PutLong(&out[4], info.boardType);
  PutText(&out[8], info.description);
  PutText(&out[64], info.type);
  PutText(&out[128], info.version);
  PutText(&out[192], info.serial);
  for (int i = 0; i < 4; ++i) PutLong(&out[216 + 4 * i], info.words[i]);
  return out;
}

ControllerProdInfo DecodeProdInfo(std::string_view bytes) {
  using namespace prodinfo_detail;
  ControllerProdInfo info;
  // The longer layout must be tested first, because its size also satisfies the second test.
  // Anything shorter than the old layout returns the default record.
  if (bytes.size() >= kProdInfoFileBytes) {
    info.functionRevision = GetLong(bytes, 0);
    info.boardType = GetLong(bytes, 4);
    GetText(info.description, bytes, 8, 56);
    GetText(info.type, bytes, 64, 64);
    GetText(info.version, bytes, 128, 64);
    GetText(info.serial, bytes, 192, 22);
    for (int i = 0; i < 4; ++i) info.words[i] = GetLong(bytes, 216 + 4 * i);
  } else if (bytes.size() >= kProdInfoOldFileBytes) {
    info.functionRevision = GetLong(bytes, 0);
    info.boardType = GetLong(bytes, 4);
    GetText(info.description, bytes, 8, 28);
    GetText(info.type, bytes, 36, 32);
    GetText(info.version, bytes, 68, 32);
    GetText(info.serial, bytes, 100, 11);
    // The serial field ends at byte 110 and the words start at 112, on a multiple of four; byte
    // 111 is skipped.
    for (int i = 0; i < 4; ++i) info.words[i] = GetLong(bytes, 112 + 4 * i);
  }
  return info;
}

std::string ProdInfoFilePath() { return GetDataFolder() + kProdInfoFileName; }

void ReadProdInfoFile(ControllerProdInfo& info, const std::string& path) {
  // Reset before opening, so a missing file gives a default record and not the caller's former
  // contents.
  info = ControllerProdInfo{};
  const std::filesystem::path resolved = vm::sys::ResolveNoCase(path);
  std::ifstream in(resolved, std::ios::binary);
  if (!in) return;
  std::string bytes(kProdInfoFileBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Cut to the bytes really read; without this an old, shorter file would keep its zero padding
  // and be decoded with the current layout.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  info = DecodeProdInfo(bytes);
}

void WriteProdInfoFile(const ControllerProdInfo& info, const std::string& path) {
  std::error_code ec;
  // A copy under another spelling of the name goes, so one file remains.
  const std::filesystem::path resolved = vm::sys::ResolveNoCase(path);
  if (resolved != std::filesystem::path(path)) std::filesystem::remove(resolved, ec);
  const auto bytes = EncodeProdInfo(info);
  vm::sys::ReplaceFileContent(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const auto size = std::filesystem::file_size(path, ec);
  // A partly written file is removed, since one long enough for the old layout would later be
  // decoded as such.
  if (ec || size != kProdInfoFileBytes) std::filesystem::remove(path, ec);
}

}  // namespace veld
