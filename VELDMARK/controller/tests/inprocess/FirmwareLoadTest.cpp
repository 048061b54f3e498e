// Firmware loads: the COFF load and start through the ISA card's DPR boot loader, the HEX image
// through the PCI card's boot loader in its two modes and in one bulk request, the COFF sections
// and program text through the driver, and the stages of a whole firmware update.
#include <gtest/gtest.h>

#include "FirmwareFiles.h"
#include "OlderCardFixture.h"
#include "OlderDriverFixture.h"
#include "VELDMARK/controller/inprocess/FirmwareImages.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {
namespace {

using oldercard::Bus;
using oldercard::CardConfig;
using oldercard::EmulatedOlderCard;

// Adds a scratch folder and a three-section COFF image to the ISA card fixture, which supplies the
// emulated card_ and the tvx_ object under test.
class IsaBootLoader : public OlderIsaCard {
 protected:
  std::filesystem::path dir_ = vm::testing::MakeTempFolder();
  // 1200 words (three chunks), uninitialised data, then one word.
  std::vector<uint8_t> coff_ =
      CoffFile(0x809A00, {{0x809800, Counting(1200)}, {0x2000, Counting(4), 0x80}, {0x1000, {7}}});
};

TEST_F(IsaBootLoader, LoadModeZeroSendsTheEntryChunksOfAtMost500WordsAndTheLoadersEnd) {
  EXPECT_EQ(tvx_.LoadCOFF(WriteFile(dir_ / "f.out", coff_), 0), 0);
  const auto loaded = card_.Loaded();
  EXPECT_EQ(loaded.entryPoint, 0x809A00u);
  ASSERT_EQ(loaded.chunks.size(), 5u);
  // Addresses advance by words, so the second chunk lies 500 after the first, not 2000. The 1200
  // words split into 500, 500 and 200, the uninitialised section is skipped, the single word
  // follows, and the empty chunk is the loader's end.
  const uint32_t addresses[] = {0x809800, 0x809800 + 500, 0x809800 + 1000, 0x1000, 0x809802};
  const size_t sizes[] = {500, 500, 200, 1, 0};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(loaded.chunks[i].first, addresses[i]) << i;
    EXPECT_EQ(loaded.chunks[i].second.size(), sizes[i]) << i;
  }
  // Counting starts at 1, so 501 shows that no word was lost or sent twice where the chunks meet.
  EXPECT_EQ(loaded.chunks[1].second.front(), 501u);
  EXPECT_EQ(CTVXBase::LastEntryPoint(), 0x809A00u);
  EXPECT_EQ(tvx_.StartFirmware(), 0);
  EXPECT_EQ(card_.Loaded().starts, 1);
}

TEST_F(IsaBootLoader, FailuresOfTheFileAndOfTheLoader) {
  EXPECT_EQ(tvx_.LoadCOFF(WriteFile(dir_ / "f.out", coff_), 1), 0);
  EXPECT_EQ(card_.Loaded().chunks.size(), 4u) << "mode 1: no entry command and no loader end";
  EXPECT_EQ(card_.Loaded().entryPoint, 0u);

  auto cut = coff_;
  // Eight bytes are the last section's only word and one word of the uninitialised data. The
  // missing word of the loaded section gives 1009.
  cut.resize(cut.size() - 8);
  // Taken after the good load, so that the three bad files can be shown to cause no access: the
  // file is checked in full before the card is touched.
  const uint64_t accesses = card_.HostAccesses();
  EXPECT_EQ(tvx_.LoadCOFF(WriteFile(dir_ / "cut.out", cut), 0), 1009);
  EXPECT_EQ(tvx_.LoadCOFF(WriteFile(dir_ / "bad.out", CoffFile(0, {}, 2, 99)), 0), 1064);
  EXPECT_EQ(tvx_.LoadCOFF((dir_ / "none.out").string(), 0), 1063);
  EXPECT_EQ(card_.HostAccesses(), accesses) << "a bad file reaches the card not at all";

  // The card now refuses the boot command, which the load reports as 1007. The answer is put back
  // to 0 before the start is tested.
  card_.SetBootCommandAnswer(7);
  EXPECT_EQ(tvx_.LoadCOFF(WriteFile(dir_ / "f.out", coff_), 1), 1007);
  card_.SetBootCommandAnswer(0);
  card_.SetStartStatus(99);
  EXPECT_EQ(tvx_.StartFirmware(), 1079);
  card_.StopFirmware(true);
  EXPECT_EQ(tvx_.StartFirmware(), 1010);
}

TEST_F(IsaBootLoader, AnUpdateResetsLoadsThePackedFileAndStartsInStages) {
  const auto packed = WriteFile(dir_ / "f.pak", Container(kPackedCoffMagic, coff_));
  // Stage numbers are not in rising order, so the sequence 5, 4, 6 is compared as it was reported.
  std::vector<int32_t> stages;
  auto progress = [&stages](int32_t stage, float value) {
    EXPECT_EQ(value, -1.0f);
    stages.push_back(stage);
  };
  EXPECT_EQ(tvx_.UpdateFirmware(packed, 3, 1, 1, progress, nullptr, 1), 0);
  EXPECT_EQ(stages, (std::vector<int32_t>{5, 4, 6}));
  EXPECT_EQ(card_.Boots(), 1);
  EXPECT_EQ(card_.BootSource(), 0);
  // Four chunks, as in a mode 1 load: three of the long section and the single word, without the
  // loader's end.
  EXPECT_EQ(card_.Loaded().chunks.size(), 4u);
  EXPECT_EQ(card_.Loaded().starts, 1);
  EXPECT_EQ(card_.PeekWord(dpr::kModeWord), 15u) << "restarted";
  for (const auto& entry : std::filesystem::directory_iterator(vm::sys::TempFolder()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("wb3")) << "the unpacked file is left behind";

  // Abandoned after the reset: nothing loaded.
  EXPECT_EQ(tvx_.UpdateFirmware(packed, 0, 1, 0, nullptr, [] { return 1; }, 0), 1053);
  // Still the four chunks of the first update. The callback's nonzero answer ended this one with
  // 1053.
  EXPECT_EQ(card_.Loaded().chunks.size(), 4u);
  auto broken = Container(kPackedCoffMagic, coff_);
  broken[4] = 3;
  EXPECT_EQ(tvx_.UpdateFirmware(WriteFile(dir_ / "k3.pak", broken), 0, 1, 0, nullptr, nullptr, 0), 1028);
  // A missing packed file gives 1028, unlike the 1063 of LoadCOFF.
  EXPECT_EQ(tvx_.UpdateFirmware((dir_ / "none.pak").string(), 0, 1, 0, nullptr, nullptr, 0), 1028);
}

// A PCI card whose device serves only words and cells (no bulk load, no reset): the HEX image goes
// through the boot loader's DPR protocol.
class PciHexLoader : public ::testing::Test {
 protected:
  // Records of 32 data bytes, enough for two blocks of the block loader.
  std::vector<std::string> Records(int count, int dataBytes = 32) {
    std::vector<std::string> out;
    for (int r = 0; r < count; ++r) {
      std::vector<uint8_t> data(static_cast<size_t>(dataBytes));
      // Each record's data starts one higher than the last one's, so a lost or swapped record
      // changes the words.
      for (int i = 0; i < dataBytes; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(r + i);
      out.push_back(HexRecordText(static_cast<uint16_t>(r * dataBytes), 0, data));
    }
    out.push_back(HexEndRecord());
    return out;
  }
  std::string Text(const std::vector<std::string>& records) {
    std::string text;
    for (const auto& r : records) text += r + "\n";
    return WriteFile(dir_ / "image.hex", text);
  }
  std::vector<uint32_t> DataWords(const std::vector<std::string>& records) {
    std::vector<uint32_t> words;
    for (const auto& r : records) {
      const auto bytes = HexBinary({r});
      // Byte 3 is the record type, and 0 means data. The four bytes before the data and the
      // checksum after it are dropped, and each remaining byte becomes one word.
      if (bytes[3] == 0) words.insert(words.end(), bytes.begin() + 4, bytes.end() - 1);
    }
    return words;
  }

  // The order of these members matters: each one is built from an earlier one and destroyed before
  // it. Sleeping moves the manual clock forward, so waits cost no real time.
  vm::sys::ManualClock clock_{1000, /*sleepAdvances=*/true};
  vm::sys::ScopedClock useClock_{clock_};
  EmulatedOlderCard card_{CardConfig{Bus::Pci, 0, 40}};
  EmulatedDriver opener_{card_};
  CTavrixPCI1 tvx_{0, 0, opener_};
  std::filesystem::path dir_ = vm::testing::MakeTempFolder();
};

TEST_F(PciHexLoader, BlockModeSendsTheDataWordsInChecksummedBlocks) {
  const auto records = Records(130);  // 4160 words: a block of 4078 and one of 82
  EXPECT_EQ(tvx_.LoadHexImage(Text(records)), 0);
  // The block boundary falls inside a record: 127 records make 4064 words, so the first block ends
  // 14 words into the 128th. The words must still arrive whole and in order.
  EXPECT_EQ(card_.Loaded().hexWords, DataWords(records));
  card_.SetBlockSumFault(true);
  EXPECT_EQ(tvx_.LoadHexImage(Text(records)), 1040);
}

TEST_F(PciHexLoader, RecordModeSendsEachRecordAsText) {
  // The mode is a setting of the card; the host makes the same LoadHexImage call in both.
  card_.SetHexRecordMode(true);
  const auto records = Records(3, 64);  // record mode takes records the block loader would cut
  EXPECT_EQ(tvx_.LoadHexImage(Text(records)), 0);
  // The end record is not counted, though Records adds one after the three.
  EXPECT_EQ(card_.Loaded().hexRecords, 3);
  EXPECT_EQ(card_.Loaded().hexWords, DataWords(records));
}

TEST_F(PciHexLoader, BadRecordsAnswer1028BeforeAnythingIsSent) {
  auto badSum = Records(3);
  // Address 32 is the right one for the second record, so only the checksum is wrong.
  badSum[1] = HexRecordText(32, 0, std::vector<uint8_t>(32, 1), /*badSum=*/true);
  const uint64_t accesses = card_.HostAccesses();
  EXPECT_EQ(tvx_.LoadHexImage(Text(badSum)), 1028);
  EXPECT_EQ(card_.HostAccesses(), accesses);

  // 33 data bytes would be cut to 32 by the block loader: refused before any data goes.
  EXPECT_EQ(tvx_.LoadHexImage(Text(Records(2, 33))), 1028);
  // Only the data is checked here, not the number of accesses: a 33-byte record is too long for
  // block mode alone, and that mode is the card's setting.
  EXPECT_TRUE(card_.Loaded().hexWords.empty());
  // The payload is no COFF image at all; the container's magic is enough for 1029.
  EXPECT_EQ(tvx_.LoadHexImage(WriteFile(dir_ / "x.chx", Container(kPackedCoffMagic, {1, 2, 3}))), 1029);
}

// A PCI card through the driver's stand-in core: bulk loads, sections and text in one request,
// and the card's reset line.
class PciDriverLoads : public ::testing::Test {
 protected:
  vm::sys::ManualClock clock_{1000, /*sleepAdvances=*/true};
  vm::sys::ScopedClock useClock_{clock_};
  EmulatedOlderCard card_{CardConfig{Bus::Pci, 0, 40}};
  // Stands between the card and the opener, and records what the driver was asked to load.
  oldercard::DriverCard driver_{card_, "DRIVERPCI0"};
  InProcessDriver opener_{driver_};
  CTavrixPCI1 tvx_{0, 0, opener_};
  std::filesystem::path dir_ = vm::testing::MakeTempFolder();
};

TEST_F(PciDriverLoads, AnUpdateOfAPackedHexImageResetsTheCardAndLoadsInOneRequest) {
  const std::vector<std::string> records{HexRecordText(0, 0, {9, 8, 7}), HexEndRecord()};
  const auto path = WriteFile(dir_ / "f.chx", Container(kPackedHexMagic, HexBinary(records)));
  EXPECT_EQ(tvx_.UpdateFirmware(path, 0, 2, 0, nullptr, nullptr, 0), 0) << "the driver starts the firmware itself";
  EXPECT_EQ(card_.Boots(), 1);
  EXPECT_EQ(card_.BootSource(), 3);
  // The three data bytes arrive as three words, as they do through the boot loader.
  EXPECT_EQ(driver_.LoadedWords(), (std::vector<uint32_t>{9, 8, 7}));
}

TEST_F(PciDriverLoads, CoffSectionsGoInOneRequestAfterTheirChecks) {
  // One section with data, one without words and one uninitialised: only 0x100 may reach the
  // driver.
  const auto coff = CoffFile(0x44, {{0x100, Counting(3)}, {0x200, {}}, {0x300, Counting(2), 0x80}});
  EXPECT_EQ(tvx_.LoadCOFF(WriteFile(dir_ / "f.out", coff), 2), 0);
  const auto& image = driver_.LoadedImage();
  EXPECT_EQ(image.entryPoint, 0x44u);
  EXPECT_EQ(image.loadMode, 2);
  EXPECT_EQ(image.addresses, std::vector<uint32_t>{0x100}) << "empty and uninitialised sections are not sent";
  // Flag 0x2 must be set, and 0x12 and 0x22 keep it so that the extra bit alone causes the
  // refusal. The last two cases sit on either side of the size limit in mode 0.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int32_t mode;
    int16_t result;
  } cases[] = {
      {"not executable", CoffFile(0x44, {{0x100, {1}}}, 0x0), 2, 1064},
      {"flag 0x10", CoffFile(0x44, {{0x100, {1}}}, 0x12), 2, 1064},
      {"flag 0x20", CoffFile(0x44, {{0x100, {1}}}, 0x22), 2, 1064},
      {"4092 words in mode 0", CoffFile(0x44, {{0x100, Counting(4092)}}), 0, 1012},
      {"4091 words in mode 0", CoffFile(0x44, {{0x100, Counting(4091)}}), 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(tvx_.LoadCOFF(WriteFile(dir_ / "c.out", c.file), c.mode), c.result) << c.what;
  auto cut = coff;
  // The headers take 168 bytes and the data 20, so 8 bytes of data remain: two of the first
  // section's three words. This path answers 1028, where the boot loader path answers 1009.
  cut.resize(cut.size() - 12);  // into the first section's words
  EXPECT_EQ(tvx_.LoadCOFF(WriteFile(dir_ / "cut.out", cut), 2), 1028);
}

TEST_F(PciDriverLoads, ProgramTextLineLimitsAndTheUploadedFile) {
  // The limits differ by line. The first may hold 255 characters besides its newline, while a
  // later one may hold 255 with its newline counted, so 254 and a newline pass but 255 and a
  // newline do not.
  const std::string first255(255, 'a'), later254(254, 'b');
  struct Case {
    const char* what;
    std::string text;
    int16_t result;
    // Number of the refused line, counted from 1, or 0 on success.
    int32_t line;
  } cases[] = {
      {"first line of 255 before its newline", first255 + "\n" + later254 + "\n", 0, 0},
      {"first line of 256", first255 + "a\nX\n", 1078, 1},
      {"a later line of 255 and its newline", "X\n" + later254 + "b\n", 1078, 2},
      {"a last line of 255 without newline", "X\n" + later254 + "b", 0, 0},
  };
  for (const Case& c : cases) {
    int32_t line = 0;
    EXPECT_EQ(tvx_.DownloadProgram(WriteFile(dir_ / "p.txt", c.text), 1, nullptr, nullptr, &line, nullptr), c.result)
        << c.what;
    EXPECT_EQ(line, c.line) << c.what;
  }
  EXPECT_EQ(tvx_.DownloadProgram(WriteFile(dir_ / "p.txt", std::string("G0\n")), 2, nullptr, nullptr, nullptr, nullptr), 0);
  const auto up = dir_ / "up.txt";
  EXPECT_EQ(tvx_.UploadProgram(up.string(), 2, nullptr, nullptr, nullptr), 0);
  // The uploaded file ends with the byte 0x1A, which the downloaded text did not have.
  EXPECT_EQ(ReadFile(up), "G0\n\x1a");
  EXPECT_EQ(tvx_.DownloadProgram((dir_ / "none.txt").string(), 1, nullptr, nullptr, nullptr, nullptr), 1063);
  // The folder "no" does not exist, so the file cannot be created.
  EXPECT_EQ(tvx_.UploadProgram((dir_ / "no" / "up.txt").string(), 1, nullptr, nullptr, nullptr), 1063);
  // The program file still exists, so the 1039 that follows comes from the closed device and not
  // from the path.
  tvx_.CloseDevice();
  EXPECT_EQ(tvx_.DownloadProgram((dir_ / "p.txt").string(), 9, nullptr, nullptr, nullptr, nullptr), 1039);
  EXPECT_EQ(tvx_.UploadProgram(up.string(), 9, nullptr, nullptr, nullptr), 1039);
}

}  // namespace
}  // namespace veld::testing
