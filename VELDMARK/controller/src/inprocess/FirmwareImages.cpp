// Reading and checking firmware files whole: the compressed container over the packed-block
// decoder, COFF executables, and Intel HEX images over the firmware file reader.
#include "VELDMARK/controller/inprocess/FirmwareImages.h"

#include <fstream>
#include <iterator>

#include "common/host/ByteOrder.h"
#include "common/host/FirmwareFile.h"
#include "common/host/FirmwareIdentify.h"
#include "common/host/HostErrors.h"
#include "common/host/PackedBlock.h"
#include "VELDMARK/controller/inprocess/TransferErrors.h"

namespace veld {

namespace host = vm::host;

namespace firmware_images {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The container's own header: 1028 unless it is whole and of the magic and a kind up to 2.
int16_t CheckContainerHeader(std::span<const uint8_t> file, uint32_t magic, size_t* blockAt) {
  if (file.size() < kContainerHeaderBytes) return host::kErrFileReadWrite;
  if (host::GetWordLE(file.data()) != magic) return host::kErrFileReadWrite;
  if (host::GetWordLE(file.data() + 4) > 2) return host::kErrFileReadWrite;
  // Held in 64 bits so that adding the header size cannot wrap: a prefix near 0xFFFFFFFF fails the
  // size test instead of pointing back into the file.
  const uint64_t prefix = host::GetWordLE(file.data() + 8);
  if (file.size() < kContainerHeaderBytes + prefix) return host::kErrFileReadWrite;
  *blockAt = static_cast<size_t>(kContainerHeaderBytes + prefix);
  return host::kErrSuccess;
}

}  // namespace firmware_images

using namespace firmware_images;

int16_t GetDecompressedSize(std::span<const uint8_t> block, uint32_t* size) {
  if (block.size() < host::kPackedBlockHeaderBytes) return host::kErrParameter1;
  if (size == nullptr) return host::kErrParameter2;
  return host::PackedBlockOriginalLength(block, *size);
}

int16_t DecompressBlock(std::span<const uint8_t> block, std::span<uint8_t> output) {
  return host::PackedBlockDecompress(block, output);
}

// Checks in the order the data nests: container header, block header, announced size, then the
// unpacking itself. The output is assigned only at the end, so on an error the caller's vector is
// unchanged.
int16_t UnpackContainer(std::span<const uint8_t> file, uint32_t magic, std::vector<uint8_t>* out) {
  size_t at = 0;
  if (int16_t err = CheckContainerHeader(file, magic, &at)) return err;
  const std::span<const uint8_t> block = file.subspan(at);
  uint32_t unpacked = 0;
  if (int16_t err = GetDecompressedSize(block, &unpacked)) return err;
  // Each group of 34 packed bytes gives at most 256 bytes.
  const uint64_t packed = host::GetWordLE(block.data() + 4);
  // For 34 packed bytes the limit is 8 * 34 + 16 = 288, enough for their 256; a header that
  // announces more is refused before memory is taken for it.
  if (unpacked > 8 * packed + 16) return host::kErrParameter1;
  std::vector<uint8_t> data(unpacked);
  if (int16_t err = DecompressBlock(block, data)) return err;
  *out = std::move(data);
  return host::kErrSuccess;
}

int16_t ReadCoffImage(const std::string& path, CoffImage* image) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file)) return transfer::kErrFileCannotBeOpened;
  if (file.size() < kCoffFileHeaderBytes || host::GetHalfLE(file.data()) != kCoffMagic)
    return host::kErrFileNotExpectedFormat;
  CoffImage result;
  const size_t sections = host::GetHalfLE(file.data() + 2);
  const size_t optionalBytes = host::GetHalfLE(file.data() + 16);
  result.flags = host::GetHalfLE(file.data() + 18);
  if (optionalBytes != 0) {
    if (file.size() < kCoffFileHeaderBytes + kCoffOptionalHeaderBytes) return host::kErrFileNotExpectedFormat;
    result.hasEntry = true;
    result.entryPoint = host::GetWordLE(file.data() + kCoffFileHeaderBytes + 16);
  }
  for (size_t i = 0; i < sections; ++i) {
    // The section table follows the optional header at its announced size, and the offset is 64
    // bits wide so that large values fail the size test rather than wrap.
    const uint64_t at = kCoffFileHeaderBytes + optionalBytes + kCoffSectionHeaderBytes * i;
    if (at + kCoffSectionHeaderBytes > file.size()) return host::kErrFileNotExpectedFormat;
    const uint8_t* header = file.data() + at;
    const uint32_t flags = host::GetWordLE(header + 36);
    // Such a section has no data to load, so it is passed over before its size and data offset are
    // checked.
    if (flags & kCoffUninitialised) continue;
    const uint64_t words = host::GetWordLE(header + 16);
    const uint64_t dataAt = host::GetWordLE(header + 20);
    // The size field counts 32-bit words. The offset is tested first so that the subtraction
    // cannot go below zero: with 1000 bytes and data at 900, 25 words fit, while 26 need 104 of
    // the 100 bytes left.
    if (dataAt > file.size() || words * 4 > file.size() - dataAt) return transfer::kErrShortSectionRead;
    SectionBlock block;
    block.address = host::GetWordLE(header + 8);
    block.words.resize(static_cast<size_t>(words));
    for (size_t w = 0; w < block.words.size(); ++w) block.words[w] = host::GetWordLE(file.data() + dataAt + 4 * w);
    result.sections.push_back(std::move(block));
  }
  *image = std::move(result);
  return host::kErrSuccess;
}

// The sum runs over the checksum byte too: 00 00 00 01 FF adds up to 256, whose low byte is zero.
bool HexRecord::ChecksumOk() const {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return (sum & 0xFF) == 0;
}

// Reads the file twice: once whole to tell text from the packed container, then record by record
// through the firmware file reader. Checksums are left to LoadHexImage and HexBlockWords.
int16_t ReadHexImage(const std::string& path, std::vector<HexRecord>* records) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file) || file.empty()) return host::kErrFileReadWrite;
  if (file[0] != ':') {
    // A file of under four bytes has no magic to compare and falls to the header check, which
    // reports a read error.
    if (file.size() >= 4 && host::GetWordLE(file.data()) != kPackedHexMagic) return host::kErrIncorrectFileType;
    size_t at = 0;
    if (int16_t err = CheckContainerHeader(file, kPackedHexMagic, &at)) return err;
  }
  host::CFirmwareFile reader(path);
  int values = 0;
  if (int16_t err = reader.ReadFirst(nullptr, 0, values)) return err;
  std::vector<HexRecord> result;
  for (;;) {
    uint8_t record[host::kFirmwareRecordBufferBytes];
    int length = 0;
    const int16_t err = reader.IsBinary() ? reader.ReadBinaryRecord(record, length)
                                          : reader.ReadTextRecord(record, length);
    if (err) return host::kErrFileReadWrite;
    if (reader.IsBinary()) host::CFirmwareFile::RecordToText(record, length);
    HexRecord r;
    r.text.assign(reinterpret_cast<const char*>(record), static_cast<size_t>(length));
    // Five bytes surround the data: count, two of address, type and checksum. A count of 16
    // therefore needs 21 bytes, and the minimum is tested before the count is asked for.
    if (!host::HexTextToBytes(r.text, r.bytes) || r.bytes.size() < 5 ||
        r.bytes.size() != static_cast<size_t>(r.Count()) + 5)
      return host::kErrFileReadWrite;
    // The end record is kept in the list, and reaching it is the only way to succeed; records
    // after it are not read.
    const bool end = r.Type() == 1;
    result.push_back(std::move(r));
    if (end) break;
  }
  *records = std::move(result);
  return host::kErrSuccess;
}

// Gives one word per data byte and drops the addresses, so the data follow one another in record
// order: 02 00 00 00 AB CD 86 gives 0xAB and 0xCD. Records of other types must pass the same
// checks but add nothing.
int16_t HexBlockWords(std::span<const HexRecord> records, std::vector<uint32_t>* words) {
  std::vector<uint32_t> result;
  for (const HexRecord& r : records) {
    if (r.Count() > kHexBlockMaxData || !r.ChecksumOk()) return host::kErrFileReadWrite;
    if (r.Type() != 0) continue;
    for (int i = 0; i < r.Count(); ++i) result.push_back(r.bytes[4 + static_cast<size_t>(i)]);
  }
  *words = std::move(result);
  return host::kErrSuccess;
}

}  // namespace veld
