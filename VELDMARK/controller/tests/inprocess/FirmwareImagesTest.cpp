/*
 * Tests the readers of firmware images from the inside out: the packed block, the container around
 * it, then COFF and HEX files as a whole. Most tests first read a good image and then run a table
 * of damaged ones, each differing from a good one in a chosen place and paired with the result
 * code it must give. The codes tell the layers apart: in the container test, for example, header
 * faults give 1028 and block faults 1138.
 */
#include "VELDMARK/controller/inprocess/FirmwareImages.h"

#include <gtest/gtest.h>

#include "FirmwareFiles.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {
namespace {

// A block by hand: the 12-byte header (type 1, P, U) and the packed bytes.
std::vector<uint8_t> Block(uint32_t unpacked, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(12);
  vm::host::PutWordLE(out.data(), 1);
  // P follows the data while U comes from the caller, so a case can make the two disagree.
  vm::host::PutWordLE(out.data() + 4, static_cast<uint32_t>(data.size()));
  vm::host::PutWordLE(out.data() + 8, unpacked);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The repeat block writes one 'A' and then copies 16 bytes from one byte back, giving 1 + 16 = 17.
// That copy reads bytes it has itself just written, so it must behave as if done byte by byte.
TEST(Decompression, ItemsCopiesAndTheirLimits) {
  // Control word 0b10: a literal 'A', then a copy of offset 1 and length 16.
  const std::vector<uint8_t> repeat{0x02, 0x00, 'A', 0x0F, 0x01};
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    // Size of the caller's buffer, which is separate from U. With U = 10 and room for 20, the 17
    // bytes would fit the buffer but must still be refused.
    size_t room;
    int16_t result;
    std::string out;
  } cases[] = {
      {"stored as it is", Block(3, {'x', 'y', 'z'}), 3, 0, "xyz"},
      {"offset 1, length 16 repeats the last byte", Block(17, repeat), 17, 0, std::string(17, 'A')},
      {"more than U bytes", Block(10, repeat), 20, 1138, ""},
      {"offset before the output's start", Block(3, {0x02, 0x00, 'A', 0x00, 0x02}), 3, 1138, ""},
      {"data ends inside a copy item", Block(5, {0x02, 0x00, 'A', 0x0F}), 5, 1138, ""},
      {"data ends inside a control word", Block(4, {0x00}), 4, 1138, ""},
      {"P greater than U", Block(2, {'a', 'b', 'c'}), 3, 1138, ""},
      {"output shorter than U", Block(3, {'x', 'y', 'z'}), 2, 1139, ""},
      {"block shorter than its header", {1, 0, 0, 0, 3}, 3, 1138, ""},
  };
  for (const Case& c : cases) {
    // The filler makes stray writes visible. On failure the whole buffer must still hold it, even
    // where a valid 'A' comes before the bad copy item.
    std::vector<uint8_t> out(c.room, 0xEE);
    EXPECT_EQ(DecompressBlock(c.block, out), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(c.out.size())), c.out) << c.what;
    } else {
      EXPECT_EQ(out, std::vector<uint8_t>(c.room, 0xEE)) << c.what << ": written on failure";
    }
  }
  // The size query answers U from the header. A null destination gives 1139, and 11 bytes, one
  // short of a header, give 1138.
  uint32_t size = 0;
  EXPECT_EQ(GetDecompressedSize(Block(17, repeat), &size), 0);
  EXPECT_EQ(size, 17u);
  EXPECT_EQ(GetDecompressedSize(Block(17, repeat), nullptr), 1139);
  EXPECT_EQ(GetDecompressedSize(std::vector<uint8_t>(11, 0), &size), 1138);
}

TEST(Decompression, ContainerChecksComeBeforeTheBlock) {
  std::vector<uint8_t> payload;
  // The values repeat every 13 bytes, which gives the packer something to copy.
  for (int i = 0; i < 3000; ++i) payload.push_back(static_cast<uint8_t>((i * 7) % 13));
  // Kind 2 and a 40-byte prefix differ from the builder's defaults, so the reader has to accept
  // the second kind and skip L bytes to find the block at 52.
  const auto good = Container(kPackedCoffMagic, payload, 2, std::string(40, 'p'));
  std::vector<uint8_t> out;
  ASSERT_EQ(UnpackContainer(good, kPackedCoffMagic, &out), 0);
  EXPECT_EQ(out, payload);

  auto kind3 = good;
  // Byte 4 is the low byte of the little-endian kind.
  kind3[4] = 3;
  auto longPrefix = good;
  // With L equal to the whole file's size, 12 + L lies past its end.
  vm::host::PutWordLE(longPrefix.data() + 8, static_cast<uint32_t>(good.size()));
  auto hugeSize = good;  // U claims far more than the packed bytes can give
  // 12 + 40 is the start of the block, and U is 8 bytes into it.
  vm::host::PutWordLE(hugeSize.data() + 12 + 40 + 8, 0x7FFFFFFF);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint32_t magic;
    int16_t result;
  } cases[] = {
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 11), kPackedCoffMagic, 1028},
      {"kind above 2", kind3, kPackedCoffMagic, 1028},
      {"shorter than 12 + L", longPrefix, kPackedCoffMagic, 1028},
      {"another magic", good, kPackedHexMagic, 1028},
      {"size beyond what the block can hold", hugeSize, kPackedCoffMagic, 1138},
      {"cut inside the block", std::vector<uint8_t>(good.begin(), good.end() - 5), kPackedCoffMagic, 1138},
  };
  for (const Case& c : cases) EXPECT_EQ(UnpackContainer(c.file, c.magic, &out), c.result) << c.what;
}

TEST(CoffImages, SectionsAndEntryAreReadAndEveryHeaderChecked) {
  const auto dir = vm::testing::MakeTempFolder();
  // The uninitialised section stands in the middle and its words are in the file, so reading 7 for
  // the last section shows that its data is found by the position in its header.
  const auto good = CoffFile(0x809A00, {{0x809800, Counting(3)}, {0x809900, Counting(2), 0x80}, {0x1000, {7}}});
  CoffImage image;
  ASSERT_EQ(ReadCoffImage(WriteFile(dir / "good.out", good), &image), 0);
  EXPECT_TRUE(image.hasEntry);
  EXPECT_EQ(image.entryPoint, 0x809A00u);
  ASSERT_EQ(image.sections.size(), 2u) << "the uninitialised section is not loaded";
  EXPECT_EQ(image.sections[0].address, 0x809800u);
  EXPECT_EQ(image.sections[0].words, Counting(3));
  EXPECT_EQ(image.sections[1].words, std::vector<uint32_t>{7});

  auto shortData = good;
  // Half of the last word is gone while all headers stay whole, hence 1009 and not 1064.
  shortData.resize(shortData.size() - 2);
  auto manySections = good;
  // Byte 2 is the low byte of the section count. Nine headers would end at 48 + 9 * 40 = 408, but
  // the file has only 192 bytes.
  manySections[2] = 9;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int16_t result;
  } cases[] = {
      {"wrong magic", CoffFile(0, {}, 2, 148), 1064},
      {"short file header", std::vector<uint8_t>(good.begin(), good.begin() + 19), 1064},
      {"short optional header", std::vector<uint8_t>(good.begin(), good.begin() + 40), 1064},
      {"section headers beyond the file", manySections, 1064},
      {"short section data", shortData, 1009},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadCoffImage(WriteFile(dir / "bad.out", c.file), &image), c.result) << c.what;
  EXPECT_EQ(ReadCoffImage((dir / "missing.out").string(), &image), 1063);
}

TEST(HexImages, TextAndPackedFormsGiveTheSameRecords) {
  const auto dir = vm::testing::MakeTempFolder();
  // The second record's address is 3 because the three data bytes before it count as three
  // addresses.
  const std::vector<std::string> records{HexRecordText(0, 0, {1, 2, 3}), HexRecordText(3, 0, {4}), HexEndRecord()};
  std::string text;
  // Line ends are CR LF here, yet the records read back must equal the bare texts.
  for (const auto& r : records) text += r + "\r\n";
  std::vector<HexRecord> fromText, fromPacked;
  ASSERT_EQ(ReadHexImage(WriteFile(dir / "a.hex", text), &fromText), 0);
  ASSERT_EQ(ReadHexImage(WriteFile(dir / "a.chx", Container(kPackedHexMagic, HexBinary(records))), &fromPacked), 0);
  ASSERT_EQ(fromText.size(), 3u);
  ASSERT_EQ(fromPacked.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fromText[i].text, records[i]);
    EXPECT_EQ(fromPacked[i].text, records[i]);
  }
  std::vector<uint32_t> words;
  ASSERT_EQ(HexBlockWords(fromText, &words), 0);
  // Each data byte becomes a word of its own, and the end record adds none.
  EXPECT_EQ(words, (std::vector<uint32_t>{1, 2, 3, 4}));

  // A container with the COFF magic has its own code, 1029. A missing file gives 1028 here, where
  // the COFF reader gives 1063.
  struct Case {
    const char* what;
    std::string file;
    int16_t result;
  } cases[] = {
      {"no end record", WriteFile(dir / "b.hex", records[0] + "\n"), 1028},
      {"not a record", WriteFile(dir / "c.hex", records[0] + "\nxyz\n"), 1028},
      {"65 data bytes", WriteFile(dir / "d.hex", HexRecordText(0, 0, std::vector<uint8_t>(65, 1)) + "\n"), 1028},
      {"cut short", WriteFile(dir / "e.hex", records[0].substr(0, 9)), 1028},
      {"packed COFF, not HEX", WriteFile(dir / "f.chx", Container(kPackedCoffMagic, HexBinary(records))), 1029},
      {"container kind 3", WriteFile(dir / "g.chx", Container(kPackedHexMagic, HexBinary(records), 3)), 1028},
      {"missing", (dir / "none.hex").string(), 1028},
  };
  std::vector<HexRecord> out;
  for (const Case& c : cases) EXPECT_EQ(ReadHexImage(c.file, &out), c.result) << c.what;
}

TEST(HexImages, BlockWordsRefuseBadSumsAndRecordsTheBlockLoaderWouldCut) {
  // Makes records directly, without the file reader, so that HexBlockWords alone judges them. The
  // bytes run from the count to the checksum.
  auto parse = [](const std::string& text) {
    HexRecord r;
    r.text = text;
    for (size_t i = 1; i + 1 < text.size(); i += 2) r.bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return r;
  };
  // The 99 marks the output: it must survive both refusals and be gone after the success, which
  // leaves 32 words and not 33.
  std::vector<uint32_t> words{99};
  const std::vector<HexRecord> badSum{parse(HexRecordText(0, 0, {1, 2}, true)), parse(HexEndRecord())};
  EXPECT_EQ(HexBlockWords(badSum, &words), 1028);
  const std::vector<HexRecord> long33{parse(HexRecordText(0, 0, std::vector<uint8_t>(33, 5))), parse(HexEndRecord())};
  EXPECT_EQ(HexBlockWords(long33, &words), 1028);
  EXPECT_EQ(words, std::vector<uint32_t>{99}) << "nothing given on failure";
  // 32 data bytes are the most a record may carry for the block loader; 33 were refused above.
  const std::vector<HexRecord> full32{parse(HexRecordText(0, 0, std::vector<uint8_t>(32, 5))), parse(HexEndRecord())};
  EXPECT_EQ(HexBlockWords(full32, &words), 0);
  EXPECT_EQ(words.size(), 32u);
}

}  // namespace
}  // namespace veld::testing
