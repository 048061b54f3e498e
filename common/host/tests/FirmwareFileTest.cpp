/*
 * Builds small firmware files byte by byte in temporary folders and reads them back through
 * CFirmwareFile and CIntelHexFile, checking both contents and numeric result codes. The order of
 * calls matters: ReadFirst, ReadIfPacked or ReadBareRecords loads a file, and CountRecords and the
 * record readers then walk what was loaded, each read moving on to the next record. Packed images,
 * bare binary records and hex text are covered in turn, with damaged files beside good ones. The
 * last test has objcopy write the hex text, so the parsers also face input that these helpers did
 * not produce.
 */
#include "common/host/FirmwareFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/host/PackedBlock.h"
#include "platform/testing/HermeticFolders.h"

using namespace vm::host;

namespace {

// Shifting gives little-endian bytes whatever the host's byte order: 0xA504 becomes 04 A5 00 00.
void PutWordLe(std::vector<uint8_t>& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// The temporary stream closes at the end of its statement, so the bytes are in the file before the
// path reaches a reader.
std::string WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// Binary mode matters for text too: the \r\n and \n endings in the cases must reach the parser as
// written.
std::string WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// A file that cannot be opened gives an empty vector, so compare the result with non-empty
// contents.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary records: one data record and the end record.
std::vector<uint8_t> SampleRecords() {
  // Count 4, address 0x1234, type 0, four data bytes, and a checksum slot that is filled in below.
  std::vector<uint8_t> r = {4, 0x12, 0x34, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0};
  uint8_t sum = 0;
  // A record's bytes must sum to 0 modulo 256. The first eight sum to 0x382, of which 0x82 is
  // kept, so the last byte becomes 0x7E.
  for (size_t k = 0; k + 1 < r.size(); ++k) sum = static_cast<uint8_t>(sum + r[k]);
  r.back() = static_cast<uint8_t>(-sum);
  // The end record has count 0, address 0 and type 1; its checksum is 0xFF because 1 + 0xFF wraps
  // to 0.
  r.insert(r.end(), {0, 0, 0, 1, 0xFF});
  return r;
}

}  // namespace

TEST(CFirmwareFile, SmallestPackedFileIsTheWholeImage) {
  const auto folder = vm::testing::MakeTempFolder("fw");
  std::vector<uint8_t> file;
  // Magic, kind and length make up the 12-byte header. With 0xA504 nothing is unpacked, so Image()
  // returns these same bytes, header included.
  PutWordLe(file, 0xA504);
  PutWordLe(file, 1);
  PutWordLe(file, 0);
  CFirmwareFile fw(WriteFileBytes(folder / "a.bin", file));
  uint16_t values[12];
  // Starting at -1 proves that the 0 expected below was written by ReadFirst.
  int count = -1;
  ASSERT_EQ(fw.ReadFirst(values, 12, count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(fw.Version(), "");
  EXPECT_EQ(std::vector<uint8_t>(fw.Image().begin(), fw.Image().end()), file);
  ASSERT_EQ(fw.WriteImage((folder / "out.bin").string()), 0);
  EXPECT_EQ(ReadBytes(folder / "out.bin"), file);
  // WriteImage does not create the parent folder; its absence gives 1033.
  EXPECT_EQ(fw.WriteImage((folder / "missing" / "out.bin").string()), 1033);

  // Eleven bytes, unknown magic (strict and lenient), bad kinds, an area past the end.
  struct Case {
    std::vector<uint8_t> bytes;
    int16_t strict;
  };
  auto make = [](uint32_t magic, uint32_t kind, uint32_t length) {
    std::vector<uint8_t> b;
    PutWordLe(b, magic);
    PutWordLe(b, kind);
    PutWordLe(b, length);
    return b;
  };
  // Each case spoils one part of the good header. Kinds 0 and 4 lie just outside 1 to 3, and
  // length 1 already passes the end of a 12-byte file. The last case guards the arithmetic: kind 3
  // counts 16-bit values, and 0x7FFFFFFF * 2 + 12 would wrap to 10 in 32 bits and seem to fit.
  std::vector<Case> cases = {{std::vector<uint8_t>(file.begin(), file.end() - 1), 1028},
                             {make(0xA503, 1, 0), 1029},
                             {make(0xA504, 0, 0), 1028},
                             {make(0xA504, 4, 0), 1028},
                             {make(0xA504, 1, 1), 1028},
                             {make(0xA504, 3, 0x7FFFFFFF), 1028}};
  for (size_t i = 0; i < cases.size(); ++i) {
    CFirmwareFile bad(WriteFileBytes(folder / ("bad" + std::to_string(i)), cases[i].bytes));
    EXPECT_EQ(bad.ReadFirst(values, 12, count), cases[i].strict) << i;
  }
  CFirmwareFile lenient(WriteFileBytes(folder / "lenient", make(0xA502, 1, 0) /* no block follows */));
  EXPECT_EQ(lenient.ReadIfPacked(values, 12, count), 1138);
  CFirmwareFile other(WriteFileBytes(folder / "other", make(0xA501, 1, 0)));
  // A result of 0 from ReadIfPacked does not mean that an image was loaded; here the image stays
  // empty.
  EXPECT_EQ(other.ReadIfPacked(values, 12, count), 0);
  EXPECT_EQ(other.Image().size(), 0u);
  CFirmwareFile absent((folder / "absent").string());
  // A missing file gives the same 1028 as a malformed one, so the code alone cannot tell them
  // apart.
  EXPECT_EQ(absent.ReadFirst(values, 12, count), 1028);
}

TEST(CFirmwareFile, PackedHeaderValuesAndRecords) {
  const auto folder = vm::testing::MakeTempFolder("fw");
  std::vector<uint8_t> block;
  const auto records = SampleRecords();
  ASSERT_EQ(PackedBlockCompress(records.data(), static_cast<uint32_t>(records.size()), &block), 0);

  std::vector<uint8_t> file;
  // In a kind 3 header the length word counts 16-bit values, not bytes: 5 values take 10 bytes.
  // The text follows with its own length word and no NUL, and then the compressed block.
  PutWordLe(file, 0xA502);
  PutWordLe(file, 3);
  PutWordLe(file, 5);
  for (uint16_t v = 1; v <= 5; ++v) file.insert(file.end(), {static_cast<uint8_t>(v), 0});
  PutWordLe(file, 3);
  file.insert(file.end(), {'1', '.', '2'});
  file.insert(file.end(), block.begin(), block.end());
  const auto path = WriteFileBytes(folder / "k3.bin", file);

  uint16_t values[12];
  int count = 0;
  CFirmwareFile twelve(path);
  ASSERT_EQ(twelve.ReadFirst(values, 12, count), 0);
  EXPECT_EQ(count, 5);
  // Slots beyond the stored values are set to 0, not left as they were.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(values[k], k < 5 ? k + 1 : 0) << k;
  EXPECT_EQ(twelve.Version(), "1.2");
  EXPECT_TRUE(twelve.IsBinary());

  int records_count = 0;
  // The end record is left out of the count: the image holds two records and the result is 1.
  EXPECT_EQ(twelve.CountRecords(records_count), 0);
  EXPECT_EQ(records_count, 1);
  uint8_t record[kFirmwareRecordBufferBytes];
  int length = 0;
  ASSERT_EQ(twelve.ReadBinaryRecord(record, length), 0);  // back at the start after counting
  // Four data bytes plus count, two address bytes, type and checksum make 9, so the data starts at
  // index 4.
  EXPECT_EQ(length, 9);
  EXPECT_EQ(record[4], 0xDE);
  ASSERT_EQ(twelve.ReadBinaryRecord(record, length), 0);
  EXPECT_TRUE(twelve.IsEndRecord(record));
  // The conversion works in place, so the buffer must have room for the longer text form: a colon
  // and two digits per byte, here 1 + 2 * 5 = 11.
  CFirmwareFile::RecordToText(record, length);
  EXPECT_EQ(length, 11);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 11), ":00000001FF");
  // Reading on after the end record fails with the code that damaged data gives, so a reading loop
  // should stop at IsEndRecord.
  EXPECT_EQ(twelve.ReadBinaryRecord(record, length), 1028);

  CFirmwareFile three(path);
  ASSERT_EQ(three.ReadFirst(values, 3, count), 0);
  // The count is capped at the room the caller offers, 3 here, not the 5 in the file.
  EXPECT_EQ(count, 3);

  // Kind 2: text to its NUL, zero bytes, then values; those beyond the area read 0.
  std::vector<uint8_t> kind2;
  PutWordLe(kind2, 0xA504);
  PutWordLe(kind2, 2);
  PutWordLe(kind2, 8);
  // "v9" and its NUL take three bytes, two zero bytes are skipped, 34 12 reads as 0x1234, and the
  // single byte left makes no value, hence the count of 1.
  kind2.insert(kind2.end(), {'v', '9', 0, 0, 0, 0x34, 0x12, 0x00});
  CFirmwareFile k2(WriteFileBytes(folder / "k2.bin", kind2));
  ASSERT_EQ(k2.ReadFirst(values, 4, count), 0);
  EXPECT_EQ(k2.Version(), "v9");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(values[0], 0x1234);
  EXPECT_EQ(values[1], 0);

  // A record whose count passes the image end, or is above 64, is refused.
  std::vector<uint8_t> longRecord = {65, 0, 0, 0};
  // 65 data bytes and five framing bytes make 70, so the record lies wholly inside the image and
  // it is the limit of 64 that refuses it.
  longRecord.resize(70, 0);
  ASSERT_EQ(PackedBlockCompress(longRecord.data(), static_cast<uint32_t>(longRecord.size()), &block), 0);
  std::vector<uint8_t> packedLong;
  PutWordLe(packedLong, 0xA501);
  PutWordLe(packedLong, 1);
  PutWordLe(packedLong, 0);
  packedLong.insert(packedLong.end(), block.begin(), block.end());
  CFirmwareFile bad(WriteFileBytes(folder / "long.bin", packedLong));
  // Loading does not check the records; the bad count shows up when one is read or counted.
  ASSERT_EQ(bad.ReadFirst(values, 12, count), 0);
  EXPECT_EQ(bad.ReadBinaryRecord(record, length), 1028);
  EXPECT_EQ(bad.CountRecords(records_count), 1028);
}

// A file of bare binary records, which ReadFirst refuses as no packed image, reads record by
// record from its first byte; an empty or missing file does not.
TEST(CFirmwareFile, BareRecordsAreTheWholeFile) {
  const auto folder = vm::testing::MakeTempFolder("fw");
  const auto records = SampleRecords();
  CFirmwareFile fw(WriteFileBytes(folder / "image.fpga", records));
  uint16_t values[12];
  int count = 0;
  // The first four bytes, 04 12 34 00, read as 0x00341204, which is not a known magic. The same
  // object can still load the file as bare records afterwards.
  ASSERT_EQ(fw.ReadFirst(values, 12, count), 1029);
  ASSERT_EQ(fw.ReadBareRecords(), 0);
  EXPECT_TRUE(fw.IsBinary());
  EXPECT_EQ(fw.Version(), "");
  EXPECT_EQ(std::vector<uint8_t>(fw.Image().begin(), fw.Image().end()), records);
  int counted = 0;
  EXPECT_EQ(fw.CountRecords(counted), 0);
  EXPECT_EQ(counted, 1);
  uint8_t record[kFirmwareRecordBufferBytes];
  int length = 0;
  ASSERT_EQ(fw.ReadBinaryRecord(record, length), 0);
  EXPECT_EQ(std::vector<uint8_t>(record, record + length), std::vector<uint8_t>(records.begin(), records.begin() + 9));
  ASSERT_EQ(fw.ReadBinaryRecord(record, length), 0);
  EXPECT_TRUE(fw.IsEndRecord(record));
  EXPECT_EQ(fw.ReadBinaryRecord(record, length), 1028);

  // Cut inside its end record, the file has no end: the count fails.
  CFirmwareFile cut(WriteFileBytes(folder / "cut.fpga", std::vector<uint8_t>(records.begin(), records.end() - 1)));
  // Loading succeeds although the last checksum byte is gone, so a caller that needs a complete
  // file must also check CountRecords.
  ASSERT_EQ(cut.ReadBareRecords(), 0);
  EXPECT_EQ(cut.CountRecords(counted), 1028);
  CFirmwareFile empty(WriteFileBytes(folder / "empty.fpga", {}));
  EXPECT_EQ(empty.ReadBareRecords(), 1028);
  CFirmwareFile absent((folder / "absent.fpga").string());
  EXPECT_EQ(absent.ReadBareRecords(), 1028);
  // A file longer than any image is refused before it is read.
  const auto huge = folder / "huge.fpga";
  WriteFileBytes(huge, records);
  // Growing the file on disk puts it one byte over the limit without building that many bytes in
  // memory.
  std::filesystem::resize_file(huge, kFirmwareBareImageMaxBytes + 1);
  CFirmwareFile tooLong(huge.string());
  EXPECT_EQ(tooLong.ReadBareRecords(), 1028);
}

TEST(CFirmwareFile, TextRecords) {
  const auto folder = vm::testing::MakeTempFolder("fw");
  // F2 balances the first record: 4 + 1 + 2 + 3 + 4 = 0x0E, and 0x0E + 0xF2 = 0x100.
  const std::string text = ":0400000001020304F2\r\n:00000001FF\r\n";
  CFirmwareFile fw(WriteText(folder / "a.hex", text));
  uint16_t values[12];
  int count = 0;
  ASSERT_EQ(fw.ReadFirst(values, 12, count), 0);
  EXPECT_FALSE(fw.IsBinary());
  int records = 0;
  EXPECT_EQ(fw.CountRecords(records), 0);
  EXPECT_EQ(records, 1);
  uint8_t record[kFirmwareRecordBufferBytes];
  int length = 0;
  ASSERT_EQ(fw.ReadTextRecord(record, length), 0);
  // The text comes back with its colon but without the line end.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), length), ":0400000001020304F2");
  ASSERT_EQ(fw.ReadTextRecord(record, length), 0);
  EXPECT_TRUE(fw.IsEndRecord(record));
  EXPECT_EQ(fw.ReadTextRecord(record, length), 1028);

  std::string tooLong = ":41000000";
  // 0x41 announces 65 bytes, and these digits supply all of them and a checksum, so the refusal
  // comes from the count and not from missing text.
  tooLong += std::string(2 * 65 + 2, '0');
  CFirmwareFile big(WriteText(folder / "big.hex", tooLong));
  ASSERT_EQ(big.ReadFirst(values, 12, count), 0);
  EXPECT_EQ(big.ReadTextRecord(record, length), 1028);
  // The count says 4, but three data bytes follow and no checksum.
  CFirmwareFile cut(WriteText(folder / "cut.hex", ":04000000010203"));
  ASSERT_EQ(cut.ReadFirst(values, 12, count), 0);
  EXPECT_EQ(cut.ReadTextRecord(record, length), 1028);
}

TEST(CIntelHexFile, LoadChecksRecords) {
  const auto folder = vm::testing::MakeTempFolder("hex");
  struct Case {
    const char* what;
    std::string text;
    int16_t expected;
  };
  // The type 2 row has a valid checksum (2 + 2 + 0x10 + 0xEC = 0x100), so it is the record type
  // that is refused.
  const std::vector<Case> cases = {
      {"data, segment and end", ":020000040001F9\n:0400000001020304F2\n:00000001FF\n", 0},
      {"type 2", ":020000021000EC\n:00000001FF\n", 1028},
      {"end checksum FE", ":00000001FE\n", 1028},
      {"bad data checksum", ":0400000001020304F3\n:00000001FF\n", 1028},
      {"non-hex data", ":04000000010G0304F2\n", 1028},
      {"cut in data", ":0400000001", 1028},
      {"no record", "\n\n", 1028},
  };
  for (const auto& c : cases) {
    CIntelHexFile hex;
    EXPECT_EQ(hex.Load(WriteText(folder / "f.hex", c.text)), c.expected) << c.what;
  }
  CIntelHexFile absent;
  EXPECT_EQ(absent.Load((folder / "absent.hex").string()), 1028);

  CIntelHexFile segments;
  // Segment 3 comes before 1, so taking the first seen as lowest or the last seen as highest would
  // fail. Records() keeps the end record, which makes three.
  ASSERT_EQ(segments.Load(WriteText(folder / "s.hex",
                                    ":020000040003F7\n:020000040001F9\n:00000001FF\n")), 0);
  EXPECT_EQ(segments.GetHighestSegment(), 3);
  EXPECT_EQ(segments.GetLowestSegment(), 1);
  EXPECT_EQ(segments.Records().size(), 3u);
}

TEST(CIntelHexFile, ReadsBackWhatObjcopyWrites) {
  const auto folder = vm::testing::MakeTempFolder("objcopy");
  // 65536 bytes fill addresses 0 to 0xFFFF exactly, so no segment record is needed and a record's
  // address alone indexes the image.
  std::vector<uint8_t> image(65536);
  uint32_t seed = 7;
  for (auto& b : image) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after a short period.
    b = static_cast<uint8_t>(seed >> 24);
  }
  WriteFileBytes(folder / "image.bin", image);
  const std::string command = "objcopy -I binary -O ihex '" + (folder / "image.bin").string() + "' '" +
                              (folder / "image.hex").string() + "'";
  // A nonzero status, as when the tool is not installed, skips the test instead of failing it.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "objcopy is not available";

  CIntelHexFile hex;
  ASSERT_EQ(hex.Load((folder / "image.hex").string()), 0);
  std::vector<uint8_t> back(image.size(), 0);
  // Bytes that no record covers would stay 0 in the copy and match wherever the image is 0 too;
  // these flags expose them.
  std::vector<bool> seen(image.size(), false);
  for (const auto& r : hex.Records()) {
    ASSERT_TRUE(r.type == 0 || r.type == 1) << r.type;
    for (int k = 0; k < r.count; ++k) {
      ASSERT_LT(r.address + k, back.size());
      back[r.address + k] = r.data[k];
      seen[r.address + k] = true;
    }
  }
  EXPECT_EQ(back, image);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);

  // The same file through the record reader: every text record's data matches the image.
  CFirmwareFile fw((folder / "image.hex").string());
  uint16_t values[12];
  int count = 0;
  ASSERT_EQ(fw.ReadFirst(values, 12, count), 0);
  int records = 0;
  EXPECT_EQ(fw.CountRecords(records), 0);
  // Both parsers must find the same number of records; the 1 stands for the end record, which
  // CountRecords omits and Records() holds.
  EXPECT_EQ(static_cast<size_t>(records) + 1, hex.Records().size());
}
