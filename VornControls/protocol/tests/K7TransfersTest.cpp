// Drive macros in blocks and the EEPROM upload into its text file, against the scripted drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "K7TestSupport.h"
#include "common/host/HostErrors.h"
#include "common/host/ModbusCRC.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

using Drive = host::testing::K7DriveModel;

// Byte i is i * 7 + 1 cut to eight bits: 1, 8, 15 and so on, with byte 200 being 1401 mod 256 =
// 121. The sequence repeats only after 256 bytes, so a block of 200 taken from the wrong offset
// does not compare equal.
Bytes Counting(std::size_t count) {
    Bytes b(count);
    for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// A file that cannot be opened gives an empty list, so a missing file shows up as a wrong line
// count.
std::vector<std::string> Lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The tests call the layer and then look at both ends: the request units the server kept and the
// macros or EEPROM words in the drive model.
class K7TransfersTest : public K7DriveTest {};

TEST_F(K7TransfersTest, AMacroTravelsInBlocksOfTwoHundredBytes) {
    const Bytes macro = Counting(250);
    ASSERT_EQ(0, m_layer.DownloadDriveMacro(7, "Warm up", macro));
    const auto requests = Requests('E', 11);
    ASSERT_EQ(3u, requests.size());
    const uint16_t crc = host::CModbusCRC::Of(macro.data(), macro.size());
    // Block size 200, then 250 / 200 rounded up to 2 blocks. The CRC covers the macro without
    // padding, and both it and the length 250 go high byte first.
    Bytes header = {'E', 11, 0, 200, 2, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc), 7, 0, 250,
                    'W', 'a', 'r', 'm', ' ', 'u', 'p'};
    // The name field is 16 bytes filled with zeros, which with the 10 bytes before it makes 26.
    header.resize(26, 0);
    EXPECT_EQ(header, requests[0]);
    Bytes first = {'E', 11, 1};
    first.insert(first.end(), macro.begin(), macro.begin() + 200);
    EXPECT_EQ(first, requests[1]);
    Bytes second = {'E', 11, 2};
    second.insert(second.end(), macro.begin() + 200, macro.end());
    // The last block carries 50 macro bytes but is still sent at the full 3 + 200; the length in
    // the header tells where the macro ends.
    second.resize(203, 0);
    EXPECT_EQ(second, requests[2]);
    EXPECT_EQ(macro, Drive().macros[7].bytes);

    // And back.
    std::string name;
    Bytes back;
    ASSERT_EQ(0, m_layer.UploadDriveMacro(7, name, back));
    EXPECT_EQ("Warm up", name);
    EXPECT_EQ(macro, back);
    const auto uploads = Requests('E', 12);
    ASSERT_EQ(3u, uploads.size());
    // The upload header asks with the block size and the macro number; the block requests after it
    // carry just their number, counted from 1.
    EXPECT_EQ((Bytes{'E', 12, 0, 200, 7}), uploads[0]);
    EXPECT_EQ((Bytes{'E', 12, 2}), uploads[2]);
}

TEST_F(K7TransfersTest, SmallMacrosTravelInOneBlockOfAtLeastTenBytes) {
    // A length of 5 is raised to a block of 10, an empty macro sends its header alone, and an
    // exact 200 adds no empty second block while 201 does need one.
    struct Case {
        std::size_t length;
        uint8_t blockSize;
        std::size_t blocks;
    } cases[] = {{5, 10, 1}, {0, 10, 0}, {200, 200, 1}, {201, 200, 2}};
    for (const auto& c : cases) {
        // Each round counts its own requests, so the frames of the round before have to go.
        m_server->frames.clear();
        const Bytes macro = Counting(c.length);
        ASSERT_EQ(0, m_layer.DownloadDriveMacro(3, "m", macro)) << c.length;
        const auto requests = Requests('E', 11);
        ASSERT_EQ(c.blocks + 1, requests.size()) << c.length;
        EXPECT_EQ(c.blockSize, requests[0][3]) << c.length;
        EXPECT_EQ(c.blocks, requests[0][4]) << c.length;
        for (std::size_t j = 1; j < requests.size(); ++j) EXPECT_EQ(c.blockSize + 3u, requests[j].size()) << c.length;
        EXPECT_EQ(macro, Drive().macros[3].bytes) << c.length;
    }
}

TEST_F(K7TransfersTest, AnUploadInBlocksSmallerThanTenTakesOnlyTheBlockSize) {
    Drive().macros[9] = Drive::Macro{"Tiny", Counting(12)};
    Drive().macroBlockSize = 5;
    std::string name;
    Bytes back;
    ASSERT_EQ(0, m_layer.UploadDriveMacro(9, name, back));
    EXPECT_EQ(Counting(12), back);
    EXPECT_EQ(4u, Requests('E', 12).size());  // header and three blocks of 5, 5 and 2
    // Frame 1 asks for the first block and leaves room for 13 bytes although a block holds 5, so
    // the layer has to cut each answer by the announced size, not by that room.
    EXPECT_EQ(13u, DecodeK7FrameFields(Frame(1)).maxReplyLength);
}

TEST_F(K7TransfersTest, MacroArgumentsAndEchoesAreChecked) {
    std::string name;
    Bytes bytes;
    // The number and the block count have one byte each in the header and the name has 16, so 256,
    // a name of 17 letters and 257 blocks are each just past the limit.
    EXPECT_EQ(3, m_layer.DownloadDriveMacro(256, "m", Counting(5)));
    EXPECT_EQ(3, m_layer.DownloadDriveMacro(1, "seventeen letters", Counting(5)));
    EXPECT_EQ(3, m_layer.DownloadDriveMacro(1, "m", Counting(256 * 200 + 1)));  // 257 blocks
    EXPECT_EQ(3, m_layer.UploadDriveMacro(-1, name, bytes));
    EXPECT_EQ(0u, FrameCount());

    Drive().FailNext('E', 11, Drive::Fault::WrongEcho);
    EXPECT_EQ(host::kErrInvalidProtocol, m_layer.DownloadDriveMacro(1, "m", Counting(5)));
    EXPECT_EQ(1u, FrameCount());  // no block after a bad header answer

    // The drive's answer for a macro it does not hold comes back as it is.
    EXPECT_EQ(1181, m_layer.UploadDriveMacro(200, name, bytes));

    // An upload header that announces a block size of 0 for a non-empty macro would never end.
    Drive().macros[4] = Drive::Macro{"Loop", Counting(3)};
    Drive().macroBlockSize = 0;
    EXPECT_EQ(host::kErrInvalidProtocol, m_layer.UploadDriveMacro(4, name, bytes));
    Drive().macroBlockSize = 201;
    // 201 is one more than the 200 that the upload request names as its block size.
    EXPECT_EQ(host::kErrInvalidProtocol, m_layer.UploadDriveMacro(4, name, bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(K7TransfersTest, TheEEPROMIsWrittenAsCommentedWordLines) {
    const auto folder = vm::testing::MakeTempFolder();
    std::vector<uint32_t> words(70);
    // Each word repeats its index in all four bytes, so word 69 reads 45454545 and a line paired
    // with the wrong address is noticed.
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i * 0x01010101u);
    words[1] = 0xDEADBEEF;
    Drive().eeprom[1] = words;
    const auto path = folder / "drive.eep";
    ASSERT_EQ(0, m_layer.UploadEEPROM(1, path.string(), 70));

    const auto lines = Lines(path);
    // Four comment lines, the :0000 line and one line for each of the 70 words.
    ASSERT_EQ(75u, lines.size());
    EXPECT_EQ(";Loaded from controller", lines[0]);
    EXPECT_EQ(';', lines[1][0]);
    EXPECT_NE(std::string::npos, lines[1].find(", "));
    EXPECT_EQ(";", lines[2]);
    EXPECT_EQ(";", lines[3]);
    EXPECT_EQ(":0000", lines[4]);
    // The value has no leading zeros; seven spaces after the semicolon bring it to the width of an
    // eight-digit value, so the tabs line up.
    EXPECT_EQ("0;       \tDWORD Address 0x0000", lines[5]);
    EXPECT_EQ("DEADBEEF;\tDWORD Address 0x0001", lines[6]);
    EXPECT_EQ("45454545;\tDWORD Address 0x0045", lines[74]);
    const auto reads = Requests('A', 14);
    // 70 words are read as 32, 32 and 6; the length in the request is in bytes, hence 6 * 4 = 24.
    ASSERT_EQ(3u, reads.size());
    EXPECT_EQ((Bytes{'A', 14, 1, 0, 64, 24}), reads[2]);  // the last 6 words from word 64
}

TEST_F(K7TransfersTest, AFailedEEPROMReadKeepsWhatWasWritten) {
    const auto folder = vm::testing::MakeTempFolder();
    // The device holds 40 words: the first read of 32 passes, the second runs past its end.
    Drive().eeprom[0] = std::vector<uint32_t>(40, 5);
    const auto path = folder / "drive.eep";
    EXPECT_EQ(1181, m_layer.UploadEEPROM(0, path.string(), 64));
    // The five lines before the data and the 32 words of the first read stay in the file.
    EXPECT_EQ(5u + 32u, Lines(path).size());

    EXPECT_EQ(host::kErrSpiDeviceInvalid, m_layer.UploadEEPROM(256, path.string(), 64));
    // The folder "no" was not created, so the file cannot be opened for writing.
    EXPECT_EQ(host::kErrFileReadWrite, m_layer.UploadEEPROM(0, (folder / "no" / "such.eep").string(), 64));
}

}  // namespace
}  // namespace vm::vorn::testing
