/*
 * Reads firmware files as a sequence of Intel HEX style records, either text lines from the stream
 * or binary records from an image in memory. In CFirmwareFile, a header or bare read loads the
 * buffers and sets binary_ and position_, which the record readers, the end test and the counter
 * then rely on, so one of those reads must come first. Image() shows whichever buffer, whole file
 * or unpacked body, imageIsWhole_ selects. CIntelHexFile works apart from this: it loads and
 * checks every text record at once and answers questions about their segment addresses.
 */
#include "common/host/FirmwareFile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/host/HostErrors.h"
#include "common/host/PackedBlock.h"

namespace vm::host {

namespace firmware_file_detail {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads count hexadecimal digits from the stream; FALSE on a non-digit or the stream's end.
bool ReadHex(std::istream& in, int digits, uint32_t& value) {
  value = 0;
  for (int k = 0; k < digits; ++k) {
    const int c = in.get();
    if (c == std::char_traits<char>::eof()) return false;
    const int v = HexValue(c);
    if (v < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(v);
  }
  return true;
}

}  // namespace firmware_file_detail

CFirmwareFile::CFirmwareFile(const std::string& path) : path_(path), stream_(path, std::ios::binary) {}

CFirmwareFile::~CFirmwareFile() = default;

// The span points into this object's own buffers, so a later read that refills them invalidates
// it.
std::span<const uint8_t> CFirmwareFile::Image() const {
  const auto& buffer = imageIsWhole_ ? whole_ : body_;
  return std::span<const uint8_t>(buffer.data(), std::min(imageSize_, buffer.size()));
}

int16_t CFirmwareFile::ReadFirst(uint16_t* values, int capacity, int& count) {
  count = 0;
  if (!stream_.is_open()) return kErrFileReadWrite;
  // An earlier read that hit the end leaves the fail bit set, and seekg would then do nothing.
  stream_.clear();
  stream_.seekg(0);
  const int first = stream_.peek();
  if (first == ':') {
    binary_ = false;
    stream_.clear();
    stream_.seekg(0);
    return kErrSuccess;
  }
  // Anything that does not start with a colon must carry a known packed magic, hence the strict
  // call.
  binary_ = true;
  return ReadPackedHeader(values, capacity, count, true);
}

// Unlike ReadFirst, a file with another magic is a success here with count 0 and no image loaded,
// so the caller must tell the two cases apart.
int16_t CFirmwareFile::ReadIfPacked(uint16_t* values, int capacity, int& count) {
  count = 0;
  if (!stream_.is_open()) return kErrFileReadWrite;
  stream_.clear();
  stream_.seekg(0);
  uint8_t word[4];
  if (!stream_.read(reinterpret_cast<char*>(word), 4)) return kErrFileReadWrite;
  const uint32_t magic = static_cast<uint32_t>(word[0]) | (static_cast<uint32_t>(word[1]) << 8) |
                         (static_cast<uint32_t>(word[2]) << 16) | (static_cast<uint32_t>(word[3]) << 24);
  if (magic != 0xA502) return kErrSuccess;
  return ReadPackedHeader(values, capacity, count, false);
}

// Loads the whole file, parses its header and leaves an image ready for record reading. The strict
// flag only decides whether an unknown magic is an error.
int16_t CFirmwareFile::ReadPackedHeader(uint16_t* values, int capacity, int& count, bool strict) {
  using namespace firmware_file_detail;
  count = 0;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  if (ec) return kErrIncorrectFileType;
  // At least 12 bytes are needed so that the words at 0, 4 and 8 can be read unchecked.
  if (size <= 11) return kErrFileReadWrite;
  whole_.assign(static_cast<size_t>(size), 0);
  stream_.clear();
  stream_.seekg(0);
  if (!stream_.read(reinterpret_cast<char*>(whole_.data()), static_cast<std::streamsize>(size))) {
    return kErrFileReadWrite;
  }
  const size_t fileSize = whole_.size();
  magic_ = Le32(whole_, 0);
  if (magic_ != 0xA501 && magic_ != 0xA502 && magic_ != 0xA504) {
    return strict ? kErrIncorrectFileType : kErrSuccess;
  }
  headerKind_ = Le32(whole_, 4);
  if (headerKind_ == 0 || headerKind_ > 3) return kErrFileReadWrite;

  size_t at = 8;
  if (headerKind_ == 3) {
    const uint64_t n = Le32(whole_, 8);
    at = 12;
    // Computed in 64 bits and compared with what remains, so a huge n cannot wrap past the test.
    if (n * 2 > fileSize - at) return kErrFileReadWrite;
    for (uint64_t k = 0; k < n; ++k) {
      // Values beyond the capacity are dropped, while the position still moves past all n of them.
      if (values != nullptr && count < capacity) values[count++] = Le16(whole_, at + 2 * k);
    }
    for (int k = count; values != nullptr && k < capacity; ++k) values[k] = 0;
    at += static_cast<size_t>(n * 2);
  }
  if (fileSize - at < 4) return kErrFileReadWrite;
  const uint64_t length = Le32(whole_, at);
  at += 4;
  if (length > fileSize - at) return kErrFileReadWrite;
  const size_t areaEnd = at + static_cast<size_t>(length);
  version_.clear();
  // Kind 2 holds zero-ended text, a run of zero bytes, then 16-bit values. The bytes "1.2" 00 00
  // 34 12 give version "1.2" and first value 0x1234; slots without two bytes left become 0 and are
  // not counted.
  if (headerKind_ == 2) {
    size_t k = at;
    for (; k < areaEnd && whole_[k] != 0; ++k) version_.push_back(static_cast<char>(whole_[k]));
    while (k < areaEnd && whole_[k] == 0) ++k;
    for (int v = 0; values != nullptr && v < capacity; ++v) {
      if (k + 2 <= areaEnd) {
        values[v] = Le16(whole_, k);
        k += 2;
        ++count;
      } else {
        values[v] = 0;
      }
    }
  } else {
    version_.assign(reinterpret_cast<const char*>(whole_.data() + at), static_cast<size_t>(length));
  }

  // This magic has no packed block: the image is the entire file, header included.
  if (magic_ == 0xA504) {
    imageIsWhole_ = true;
    position_ = 0;
    imageSize_ = fileSize;
    imageEnd_ = fileSize;
    return kErrSuccess;
  }

  binary_ = true;
  const std::span<const uint8_t> block(whole_.data() + areaEnd, fileSize - areaEnd);
  uint32_t unpacked = 0;
  int16_t rc = PackedBlockOriginalLength(block, unpacked);
  if (rc != kErrSuccess) return rc;
  uint32_t blockSize = 0;
  rc = PackedBlockSize(block, blockSize);
  if (rc != kErrSuccess) return rc;
  // An unpacked length no packed data of this size can give is refused before any allocation.
  if (blockSize > block.size() || unpacked > 8ull * blockSize + 16) return kErrParameter1;
  body_.assign(unpacked, 0);
  rc = PackedBlockDecompress(block, body_);
  if (rc != kErrSuccess) return rc;
  imageIsWhole_ = false;
  position_ = 0;
  imageSize_ = body_.size();
  imageEnd_ = body_.size();
  return kErrSuccess;
}

// Takes the whole file as binary records with no header. The size limit is applied before
// allocating, and the header fields are cleared so nothing from an earlier read remains.
int16_t CFirmwareFile::ReadBareRecords() {
  if (!stream_.is_open()) return kErrFileReadWrite;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  if (ec || size == 0 || size > kFirmwareBareImageMaxBytes) return kErrFileReadWrite;
  whole_.assign(static_cast<size_t>(size), 0);
  stream_.clear();
  stream_.seekg(0);
  if (!stream_.read(reinterpret_cast<char*>(whole_.data()), static_cast<std::streamsize>(size))) {
    return kErrFileReadWrite;
  }
  magic_ = 0;
  headerKind_ = 0;
  version_.clear();
  binary_ = true;
  imageIsWhole_ = true;
  position_ = 0;
  imageSize_ = whole_.size();
  imageEnd_ = whole_.size();
  return kErrSuccess;
}

int16_t CFirmwareFile::WriteImage(const std::string& path) {
  const auto image = Image();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return kErrCreatingTempFile;
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.close();
  // Tested after close because buffered data may only fail to reach the disk then.
  if (!out) return kErrCreatingTempFile;
  return kErrSuccess;
}

int16_t CFirmwareFile::ReadTextRecord(uint8_t* record, int& length) {
  using namespace firmware_file_detail;
  length = 0;
  int c = stream_.get();
  // Line ends between records are not part of a record.
  while (c == '\r' || c == '\n') c = stream_.get();
  if (c != ':') return kErrFileReadWrite;
  int n = 0;
  record[n++] = ':';
  // Colon, count (2), address (4), type (2) and checksum (2) make 11 characters. A count of 10 hex
  // adds 32 digits, 43 in all.
  int total = 11;
  while (n < total) {
    c = stream_.get();
    if (c == std::char_traits<char>::eof()) return kErrFileReadWrite;
    record[n++] = static_cast<uint8_t>(c);
    if (n == 3) {
      const int high = HexValue(record[1]);
      const int low = HexValue(record[2]);
      if (high < 0 || low < 0) return kErrFileReadWrite;
      const int count = high * 16 + low;
      // Refused before the data is read, which bounds what is written to the caller's buffer.
      if (count > kFirmwareRecordMaxData) return kErrFileReadWrite;
      total = 2 * count + 11;
    }
  }
  record[n] = 0;
  length = n;
  return kErrSuccess;
}

int16_t CFirmwareFile::ReadBinaryRecord(uint8_t* record, int& length) {
  length = 0;
  const auto image = Image();
  if (position_ >= imageEnd_ || position_ >= image.size()) return kErrFileReadWrite;
  const size_t count = image[position_];
  if (count > kFirmwareRecordMaxData) return kErrFileReadWrite;
  // Count, two address bytes, type and checksum surround the data, so a count of 16 makes 21
  // bytes. The position moves only after a complete record was copied.
  const size_t bytes = count + 5;
  if (position_ + bytes > imageEnd_ || position_ + bytes > image.size()) return kErrFileReadWrite;
  std::memcpy(record, image.data() + position_, bytes);
  position_ += bytes;
  length = static_cast<int>(bytes);
  return kErrSuccess;
}

// Rewrites a binary record in place as HEX text. It goes through a second buffer because the text
// is longer and would overwrite bytes still to be converted: 21 bytes become 43 characters plus
// the closing zero.
void CFirmwareFile::RecordToText(uint8_t* record, int& length) {
  const int bytes = record[0] + 5;
  char text[kFirmwareRecordBufferBytes + 8];
  text[0] = ':';
  for (int k = 0; k < bytes; ++k) std::snprintf(text + 1 + 2 * k, 3, "%02X", record[k]);
  length = 2 * bytes + 1;
  std::memcpy(record, text, static_cast<size_t>(length));
  record[length] = 0;
}

bool CFirmwareFile::IsEndRecord(const uint8_t* record) const {
  if (binary_) return record[3] == 1;
  return record[7] == '0' && record[8] == '1';
}

// Counts from the current position up to the end record, which is not counted, then rewinds to the
// start. Without an end record the reader's error is returned, with count holding the records read
// so far.
int16_t CFirmwareFile::CountRecords(int& count) {
  count = 0;
  uint8_t record[kFirmwareRecordBufferBytes];
  int16_t rc = kErrSuccess;
  for (;;) {
    int length = 0;
    rc = binary_ ? ReadBinaryRecord(record, length) : ReadTextRecord(record, length);
    if (rc != kErrSuccess) break;
    if (IsEndRecord(record)) break;
    ++count;
  }
  if (binary_) {
    position_ = 0;
  } else {
    stream_.clear();
    stream_.seekg(0);
  }
  return rc;
}

CIntelHexFile::CIntelHexFile() = default;
CIntelHexFile::~CIntelHexFile() = default;

// Characters between records are skipped, and an end record does not stop the scan. A file without
// any record is an error.
int16_t CIntelHexFile::Load(const std::string& path) {
  using namespace firmware_file_detail;
  std::ifstream in(path);
  if (!in) return kErrFileReadWrite;
  for (;;) {
    int c = in.get();
    while (c != ':' && c != std::char_traits<char>::eof()) c = in.get();
    if (c == std::char_traits<char>::eof()) break;  // the end of the file ends the scan
    IntelHexRecord record;
    uint32_t count = 0, address = 0, type = 0, checksum = 0;
    if (!ReadHex(in, 2, count) || !ReadHex(in, 4, address) || !ReadHex(in, 2, type)) return kErrFileReadWrite;
    uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t byte = 0;
      if (!ReadHex(in, 2, byte)) return kErrFileReadWrite;
      record.data[k] = static_cast<uint8_t>(byte);
      sum += byte;
    }
    if (!ReadHex(in, 2, checksum)) return kErrFileReadWrite;
    // All bytes plus the checksum must sum to 0 modulo 256: 02 0000 04 0800 sums to 0E and needs
    // F2. An end record is tested on its type alone, so its checksum must be FF.
    const bool valid = type == 1 ? ((1 + checksum) & 0xFF) == 0 : ((sum + checksum) & 0xFF) == 0;
    if (!valid) return kErrFileReadWrite;
    record.count = static_cast<uint8_t>(count);
    record.address = address;
    record.type = type;
    records_.push_back(record);
    if (type != 0 && type != 1 && type != 4) return kErrFileReadWrite;
  }
  return records_.empty() ? kErrFileReadWrite : kErrSuccess;
}

// The two data bytes are high byte first: 08 00 gives 0x0800. For other types value is left
// untouched.
bool CIntelHexFile::GetSegmentAddress(const IntelHexRecord& record, uint16_t& value) {
  if (record.type != 4) return false;
  value = static_cast<uint16_t>((record.data[0] << 8) | record.data[1]);
  return true;
}

uint16_t CIntelHexFile::GetHighestSegment() const {
  uint16_t highest = 0;
  for (const auto& r : records_) {
    uint16_t v = 0;
    if (GetSegmentAddress(r, v) && v > highest) highest = v;
  }
  return highest;
}

// With no type 4 record this stays 0xFFFF while GetHighestSegment gives 0, so lowest above highest
// means none was found.
uint16_t CIntelHexFile::GetLowestSegment() const {
  uint16_t lowest = 0xFFFF;
  for (const auto& r : records_) {
    uint16_t v = 0;
    if (GetSegmentAddress(r, v) && v < lowest) lowest = v;
  }
  return lowest;
}

}  // namespace vm::host
