#pragma once
// Readers for firmware image files: the packed image (a header with the version text, then a
// packed block of binary records) and Intel HEX text.
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace vm::host {

// Largest data byte count of a firmware record.
constexpr int kFirmwareRecordMaxData = 64;
// Bytes a record buffer must hold: the text form of the longest record with a NUL.
constexpr int kFirmwareRecordBufferBytes = 2 * (kFirmwareRecordMaxData + 5) + 2;
// Longest file read as bare binary records: far above any component image.
constexpr uint64_t kFirmwareBareImageMaxBytes = 64ull << 20;

class CFirmwareFile {
 public:
  explicit CFirmwareFile(const std::string& path);
  virtual ~CFirmwareFile();
  CFirmwareFile(const CFirmwareFile&) = delete;
  CFirmwareFile& operator=(const CFirmwareFile&) = delete;

  // Intel HEX text answers 0 with the stream at its start; anything else is read as a packed image.
  int16_t ReadFirst(uint16_t* values, int capacity, int& count);
  // Reads the file as a packed image only when its magic is 0xA502; anything else answers 0.
  int16_t ReadIfPacked(uint16_t* values, int capacity, int& count);
  int16_t ReadPackedHeader(uint16_t* values, int capacity, int& count, bool strict);
  // Takes the whole file as bare binary records (a packed image's body without header or
  // packing), for a file that ReadFirst refuses as neither Intel HEX text nor a packed image.
  // 1028 when the file cannot be read, is empty or is longer than kFirmwareBareImageMaxBytes.
  int16_t ReadBareRecords();
  // Writes the image to a new file (1033 on failure).
  int16_t WriteImage(const std::string& path);
  // record must hold kFirmwareRecordBufferBytes bytes.
  int16_t ReadTextRecord(uint8_t* record, int& length);
  int16_t ReadBinaryRecord(uint8_t* record, int& length);
  // Turns a binary record into its text form in place; record holds kFirmwareRecordBufferBytes.
  static void RecordToText(uint8_t* record, int& length);
  bool IsEndRecord(const uint8_t* record) const;
  int16_t CountRecords(int& count);

  bool IsBinary() const { return binary_; }
  const std::string& Version() const { return version_; }
  uint32_t Magic() const { return magic_; }
  // The packed header's kind (1 to 3), the image's format number; 0 for Intel HEX text.
  uint32_t HeaderKind() const { return headerKind_; }
  std::span<const uint8_t> Image() const;

 private:
  std::string path_;
  std::ifstream stream_;
  uint32_t magic_ = 0;
  uint32_t headerKind_ = 0;
  size_t position_ = 0;
  size_t imageSize_ = 0;
  size_t imageEnd_ = 0;
  bool binary_ = false;
  std::string version_;
  std::vector<uint8_t> body_;
  std::vector<uint8_t> whole_;
  bool imageIsWhole_ = false;
};

struct IntelHexRecord {
  uint8_t data[255] = {};
  uint8_t count = 0;
  uint32_t address = 0;
  uint32_t type = 0;
};

class CIntelHexFile {
 public:
  CIntelHexFile();
  virtual ~CIntelHexFile();

  int16_t Load(const std::string& path);
  static bool GetSegmentAddress(const IntelHexRecord& record, uint16_t& value);
  uint16_t GetHighestSegment() const;
  uint16_t GetLowestSegment() const;
  const std::vector<IntelHexRecord>& Records() const { return records_; }

 private:
  std::vector<IntelHexRecord> records_;
};

}  // namespace vm::host
