/*
 * Checks that WriteIntelHexFile turns a flat byte array into Intel HEX text and that
 * host::CIntelHexFile can read the result. The records lie back to back without separators, each
 * with a count, a two-byte address, a type, the data and a checksum. The writer therefore finds
 * the next record only through the count byte: a record takes count + 5 bytes.
 */
#include "VornControls/tools/IntelHexWrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/host/FirmwareFile.h"
#include "common/host/HostErrors.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

// Binary mode keeps the line ends as they are on disk. For an empty file the insertion sets
// failbit on text, but str() still returns an empty string.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text is the whole file expected after the call, also when the code reports an error part way
// through.
struct HexCase {
    const char* name;
    std::vector<uint8_t> records;
    int16_t code;
    std::string text;
};

TEST(WriteIntelHexFile, WritesOneLinePerCompleteRecord) {
    // In the first case count 2 means 7 bytes, so the next record starts at index 7. In the cut
    // case the second record also needs 7 bytes but only 5 remain: the call fails, yet the line
    // already written stays.
    const HexCase cases[] = {
        {"a data record and the end record",
         {0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD, 0x86, 0x00, 0x00, 0x00, 0x01, 0xFF},
         0,
         ":02000000ABCD86\n:00000001FF\n"},
        {"records are written as given, a wrong checksum too", {0x01, 0x12, 0x34, 0x00, 0x5A, 0x00}, 0,
         ":011234005A00\n"},
        {"an empty array", {}, 0, ""},
        {"the array ends inside a record", {0x00, 0x00, 0x00, 0x01, 0xFF, 0x02, 0x00, 0x00, 0x00, 0xAB},
         host::kErrFileReadWrite, ":00000001FF\n"},
        {"fewer than four bytes remain", {0x00, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00}, host::kErrFileReadWrite,
         ":00000001FF\n"},
        {"the first record is cut short", {0x10, 0x00, 0x00, 0x00}, host::kErrFileReadWrite, ""},
    };
    const auto folder = vm::testing::MakeTempFolder("hex");
    int index = 0;
    for (const HexCase& c : cases) {
        const auto path = folder / ("case" + std::to_string(index++) + ".hex");
        // Old content exposes a writer that appends or leaves the file alone, which matters where
        // the expected text is empty.
        std::ofstream(path) << "previous content\n";
        EXPECT_EQ(c.code, WriteIntelHexFile(c.records, path.string())) << c.name;
        EXPECT_EQ(c.text, Slurp(path)) << c.name;
    }
}

TEST(WriteIntelHexFile, AFileThatCannotBeOpenedIsReported) {
    const auto folder = vm::testing::MakeTempFolder("hex-missing");
    EXPECT_EQ(host::kErrFileReadWrite, WriteIntelHexFile({0, 0, 0, 1, 0xFF}, (folder / "no/such/file.hex").string()));
}

TEST(WriteIntelHexFile, TheReaderReadsTheWrittenRecordsBack) {
    // An extended linear address, a full-length data record and the end record, with checksums.
    std::vector<uint8_t> records;
    // Appends the two's complement of the byte sum, so that a whole record adds up to 0 modulo
    // 256: 02 + 04 + 08 is 0E, which gives F2.
    auto add = [&](std::vector<uint8_t> record) {
        uint8_t sum = 0;
        for (uint8_t b : record) sum = static_cast<uint8_t>(sum + b);
        record.push_back(static_cast<uint8_t>(-sum));
        records.insert(records.end(), record.begin(), record.end());
    };
    add({0x02, 0x00, 0x00, 0x04, 0x00, 0x08});
    // Count 255 is the most that one byte can state. The data wraps at 256, so index 37 gives 259
    // and is stored as 3.
    std::vector<uint8_t> data = {0xFF, 0x01, 0x00, 0x00};
    for (int i = 0; i < 255; ++i) data.push_back(static_cast<uint8_t>(i * 7));
    add(data);
    add({0x00, 0x00, 0x00, 0x01});

    const auto path = vm::testing::MakeTempFolder("hex-back") / "image.hex";
    ASSERT_EQ(0, WriteIntelHexFile(records, path.string()));
    host::CIntelHexFile reader;
    ASSERT_EQ(0, reader.Load(path.string()));
    ASSERT_EQ(3u, reader.Records().size());
    uint16_t segment = 0;
    EXPECT_TRUE(host::CIntelHexFile::GetSegmentAddress(reader.Records()[0], segment));
    EXPECT_EQ(0x0008, segment);
    const host::IntelHexRecord& block = reader.Records()[1];
    EXPECT_EQ(255, block.count);
    EXPECT_EQ(0x0100u, block.address);
    EXPECT_EQ(0u, block.type);
    for (int i = 0; i < 255; ++i) EXPECT_EQ(static_cast<uint8_t>(i * 7), block.data[i]) << i;
    EXPECT_EQ(1u, reader.Records()[2].type);
}

}  // namespace
}  // namespace vm::vorn::testing
