/*
 * Checks how a product record is turned into a 232-byte image and back, and how that image is kept
 * in a file. Decoding goes by length alone: 232 bytes or more are read in the current layout, 128
 * to 231 in the older one, and anything shorter gives a zeroed record. The helpers build images of
 * the older layout by hand, while those of the current layout come from the encoder. The file
 * tests then add name spelling, missing files and missing folders.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "VELDMARK/controller/ProdInfoFile.h"
#include "platform/testing/HermeticFolders.h"

namespace veld {
namespace {

void PutLong(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Lowest byte first, whatever the byte order of the machine running the test.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void PutText(std::string& bytes, std::size_t at, const char* text) { std::memcpy(&bytes[at], text, std::strlen(text)); }

// A file image in the older layout, padded to size bytes.
std::string OldLayout(std::size_t size) {
  std::string bytes(size, '\0');
  PutLong(bytes, 0, 7);
  PutLong(bytes, 4, 3);
  PutText(bytes, 8, "PCI card");
  PutText(bytes, 36, "VEV-2");
  PutText(bytes, 68, "5.41");
  PutText(bytes, 100, "SN01234");
  PutLong(bytes, 112, 0x11111111);
  PutLong(bytes, 124, 0x44444444);
  return bytes;
}

// The negative numbers show that the sign survives the trip through four bytes.
ControllerProdInfo Sample() {
  ControllerProdInfo info;
  info.functionRevision = -2;
  info.boardType = 9;
  std::strcpy(info.description, "desc");
  std::strcpy(info.type, "VEV-2");
  std::strcpy(info.version, "5.411");
  std::strcpy(info.serial, "0123456789");
  info.words[0] = 1;
  info.words[3] = -1;
  return info;
}

bool SameRecord(const ControllerProdInfo& a, const ControllerProdInfo& b) {
  // Compares the encoded bytes, so two records are equal when they would produce the same file.
  return EncodeProdInfo(a) == EncodeProdInfo(b);
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(ProdInfoFile, CurrentLayoutPutsEachFieldAtItsOffset) {
  const auto bytes = EncodeProdInfo(Sample());
  ASSERT_EQ(bytes.size(), 232u);
  // -2 is stored as FE FF FF FF, lowest byte first.
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(bytes[4], 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[8])), "desc");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[64])), "VEV-2");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[128])), "5.411");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[192])), "0123456789");
  EXPECT_EQ(bytes[216], 1);
  // Word 3 starts at 216 + 3 * 4 = 228 and ends with the last byte of the image, 231.
  EXPECT_EQ(bytes[228], 0xFF);
  EXPECT_EQ(bytes[231], 0xFF);
  const std::string image(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_TRUE(SameRecord(DecodeProdInfo(image), Sample()));
}

TEST(ProdInfoFile, TheLengthChoosesTheLayout) {
  const auto current = EncodeProdInfo(Sample());
  std::string image(reinterpret_cast<const char*>(current.data()), current.size());
  EXPECT_TRUE(SameRecord(DecodeProdInfo(image + "trailing bytes"), Sample()));

  // The two ends of the older range: 128 is the least that holds all its fields, and 231 is one
  // short of the current layout.
  for (std::size_t size : {std::size_t{128}, std::size_t{231}}) {
    SCOPED_TRACE(size);
    const ControllerProdInfo old = DecodeProdInfo(OldLayout(size));
    EXPECT_EQ(old.functionRevision, 7);
    EXPECT_EQ(old.boardType, 3);
    EXPECT_STREQ(old.description, "PCI card");
    EXPECT_STREQ(old.type, "VEV-2");
    EXPECT_STREQ(old.version, "5.41");
    EXPECT_STREQ(old.serial, "SN01234");
    EXPECT_EQ(old.words[0], 0x11111111);
    EXPECT_EQ(old.words[3], 0x44444444);
  }
  EXPECT_TRUE(SameRecord(DecodeProdInfo(OldLayout(127)), ControllerProdInfo{}));
}

TEST(ProdInfoFile, TextsWithoutTerminatorAreCutToKeepOne) {
  std::string image(232, 'A');
  const ControllerProdInfo info = DecodeProdInfo(image);
  // Each text loses its last byte to the terminator: the description spans 8 to 63, which is 56
  // bytes and leaves 55 characters.
  EXPECT_EQ(std::strlen(info.description), 55u);
  EXPECT_EQ(std::strlen(info.type), 63u);
  EXPECT_EQ(std::strlen(info.serial), 21u);
  std::string old(128, 'B');
  EXPECT_EQ(std::strlen(DecodeProdInfo(old).serial), 11u);  // its own field holds 11
}

TEST(ProdInfoFile, WrittenFileReadsBackAndOtherSpellingsAreReplaced) {
  const auto folder = vm::testing::MakeTempFolder("prodinfo");
  const std::string path = (folder / "TVXINFO.bin").string();
  WriteBytes(folder / "tvxinfo.BIN", OldLayout(128));

  ControllerProdInfo read;
  ReadProdInfoFile(read, path);  // found under its other spelling
  EXPECT_EQ(read.functionRevision, 7);

  WriteProdInfoFile(Sample(), path);
  // On a file system that tells upper from lower case, the old spelling would otherwise stay
  // beside the new file, and a reader could find either.
  EXPECT_FALSE(std::filesystem::exists(folder / "tvxinfo.BIN"));
  EXPECT_EQ(std::filesystem::file_size(path), 232u);
  ReadProdInfoFile(read, path);
  EXPECT_TRUE(SameRecord(read, Sample()));
}

TEST(ProdInfoFile, MissingOrShortFileLeavesTheRecordZeroed) {
  const auto folder = vm::testing::MakeTempFolder("prodinfo");
  // Starting from a filled record shows that the reader clears it, rather than leaving the old
  // values when there is nothing to read.
  ControllerProdInfo read = Sample();
  ReadProdInfoFile(read, (folder / "TVXINFO.bin").string());
  EXPECT_TRUE(SameRecord(read, ControllerProdInfo{}));

  // 100 bytes are too few even for the older layout.
  WriteBytes(folder / "TVXINFO.bin", std::string(100, 'x'));
  read = Sample();
  ReadProdInfoFile(read, (folder / "TVXINFO.bin").string());
  EXPECT_TRUE(SameRecord(read, ControllerProdInfo{}));
}

TEST(ProdInfoFile, WritingIntoAMissingFolderIsSwallowed) {
  const auto folder = vm::testing::MakeTempFolder("prodinfo");
  const auto path = folder / "absent" / "TVXINFO.bin";
  // The call must return without throwing, and it does not create the folder.
  WriteProdInfoFile(Sample(), path.string());
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace veld
