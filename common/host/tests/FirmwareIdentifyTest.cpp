/*
 * Checks how a version text is found in firmware of several forms: a plain byte stream, hex text,
 * binary records, 32-bit words and a packed header. The lower-level searches are tested first on
 * bytes in memory, then IdentifyFirmwareFile is given whole files and has to pick the form itself.
 * Its string argument carries the version on success and a message for the user on failure, so the
 * returned bool decides how to read it. The component name lookups are tested last.
 */
#include "common/host/FirmwareIdentify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/HermeticFolders.h"

using namespace vm::host;

namespace {

// Copies by the string's size, so NULs appended with + '\0' are kept; they end the banners in the
// cases.
std::vector<uint8_t> Stream(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const auto path = vm::testing::MakeTempFolder("fwid") / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace

TEST(FindVersionString, BannerRules) {
  struct Case {
    std::string stream;
    bool found;
    std::string version;
  };
  // Capitals matter: VORN and Vorn are found but vorn is not. In the third row a VornMT banner
  // wins over a vml one that stands earlier, while the fourth shows that vml counts when it is
  // alone. The IHH row loses its closing dots and line end.
  const std::vector<Case> cases = {
      {std::string("xxVORNMT FOR K7 1.2") + '\0', true, "VORNMT FOR K7 1.2"},
      {std::string("xxvornMT for K7") + '\0', false, ""},
      {std::string("..vml 1.0") + '\0' + "zz" + "VornMT for X 2" + '\0', true, "VornMT for X 2"},
      {std::string("..vml 1.0") + '\0' + "zz", true, "vml 1.0"},
      {std::string("IHH-3.1..\r\n") + '\0', true, "IHH-3.1"},
      {std::string("tvxVORN no end"), true, "tvxVORN no end"},  // the partial copy stays
      {std::string("IHH-"), false, ""},                          // prefix as long as the rest
      {std::string("nothing here") + '\0', false, ""},
  };
  for (const auto& c : cases) {
    // The old text proves that a hit overwrites it; after a miss the content is not checked, so do
    // not rely on it.
    std::string version = "old";
    EXPECT_EQ(FindVersionString(Stream(c.stream), version), c.found) << c.stream;
    if (c.found) {
      EXPECT_EQ(version, c.version) << c.stream;
    }
  }
}

TEST(FindVersionString, HexTextAndRecordStreams) {
  std::vector<uint8_t> bytes = {9};
  EXPECT_FALSE(HexTextToBytes(":0G", bytes));
  EXPECT_FALSE(HexTextToBytes(":012", bytes));
  // Both failures, a non-hex digit and an odd number of digits, leave the caller's vector
  // untouched.
  EXPECT_EQ(bytes, std::vector<uint8_t>{9});
  ASSERT_TRUE(HexTextToBytes(":0100\r\n:aBff\n", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x01, 0x00, 0xAB, 0xFF}));

  // The banner sits in the high byte of each 16-bit word: found through the odd-positions stream.
  const std::string banner = std::string("SHH-7") + '\0';
  // Each character takes two bytes, so the count is 6 * 2 = 12 with the NUL. The data starts at
  // index 4, which puts the characters at 5, 7, 9 and so on.
  std::vector<uint8_t> records = {static_cast<uint8_t>(banner.size() * 2), 0, 0, 0};
  for (char c : banner) {
    records.push_back(0x11);
    records.push_back(static_cast<uint8_t>(c));
  }
  // This checksum does not balance the record, and the banner is still found: the search does not
  // depend on it.
  records.push_back(0);
  records.insert(records.end(), {0, 0, 0, 1, 0xFF});
  std::string version;
  EXPECT_TRUE(FindVersionInHexRecords(records, version));
  EXPECT_EQ(version, "SHH-7");

  std::vector<uint32_t> words;
  // The character sits in the low byte; the ABCD above it must be ignored.
  for (char c : std::string("ZHH-9") + '\0') words.push_back(0xABCD00u | static_cast<uint8_t>(c));
  EXPECT_TRUE(FindVersionInWordImage(words, version));
  EXPECT_EQ(version, "ZHH-9");
}

TEST(IdentifyFirmwareFile, FormsAndMessages) {
  std::string version;
  EXPECT_FALSE(IdentifyFirmwareFile("/nonexistent/fw.lhx", version));
  EXPECT_EQ(version, "/nonexistent/fw.lhx : Could not find the file.");

  std::vector<uint8_t> notPacked;
  PutLe32(notPacked, 0xA504);
  PutLe32(notPacked, 1);
  PutLe32(notPacked, 0);
  // CFirmwareFile loads this same header, but identification does not accept it as a firmware
  // file.
  EXPECT_FALSE(IdentifyFirmwareFile(WriteFile("a504.bin", notPacked), version));
  EXPECT_EQ(version, "This is not a recognised Vorn firmware file.");

  std::vector<uint8_t> kind3;
  PutLe32(kind3, 0xA502);
  PutLe32(kind3, 3);
  PutLe32(kind3, 2);
  kind3.insert(kind3.end(), {1, 0, 2, 0});
  PutLe32(kind3, 5);
  for (char c : std::string("V 1.5")) kind3.push_back(static_cast<uint8_t>(c));
  // No compressed block follows the header: the version is taken from the header text alone.
  EXPECT_TRUE(IdentifyFirmwareFile(WriteFile("kind3.bin", kind3), version));
  EXPECT_EQ(version, "V 1.5");

  // Lengths that pass the end of the file are not followed.
  for (uint32_t hugeAt : {8u, 16u}) {
    auto bad = kind3;
    for (int k = 0; k < 4; ++k) bad[hugeAt + k] = 0xFF;
    EXPECT_FALSE(IdentifyFirmwareFile(WriteFile("bad.bin", bad), version)) << hugeAt;
    EXPECT_EQ(version, "This is not a recognised Vorn firmware file.");
  }

  std::vector<uint8_t> coff;
  PutLe32(coff, 147);
  // Each letter is followed by 0x55 and two zero bytes, so a search of the plain bytes would not
  // see the banner.
  for (char c : std::string("VornMT for C 3") + '\0') PutLe32(coff, 0x5500u | static_cast<uint8_t>(c));
  EXPECT_TRUE(IdentifyFirmwareFile(WriteFile("coff.out", coff), version));
  EXPECT_EQ(version, "VornMT for C 3");

  const std::string hex = ":0500000049484821000F\r\n:00000001FF\r\n";  // "IHH!" then NUL: no banner
  EXPECT_FALSE(IdentifyFirmwareFile(WriteFile("x.hex", Stream(hex)), version));
  EXPECT_EQ(version, "The version string was not found.");
  // The literal is split into record header, data and checksum. There is no end record and the
  // checksum is not the balancing C3, yet the version is found.
  EXPECT_TRUE(IdentifyFirmwareFile(WriteFile("y.hex", Stream(":06000000" "4948482D3100" "00\r\n")), version));
  EXPECT_EQ(version, "IHH-1");
}

TEST(ComponentNames, KindsAndNames) {
  EXPECT_EQ(GetComponentName(130), "FileSystemArchiveIndex2");
  EXPECT_EQ(GetComponentName(3), "");
  EXPECT_EQ(GetComponentName(13), "AltComms");
  EXPECT_EQ(GetComponentName(23), "FileSystemArchive2");
  EXPECT_EQ(GetComponentKind("FPGA"), 4);
  // Names are case-sensitive, and a name without a kind gives 0.
  EXPECT_EQ(GetComponentKind("fpga"), 0);
  EXPECT_EQ(GetComponentKind("FileSystemArchive1"), 0);
  EXPECT_EQ(GetComponentsSection(), "Components");
}
