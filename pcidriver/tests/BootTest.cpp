/*
 * Runs the driver's longer card operations against a simulated card: reset and boot, character
 * exchange, program text in both directions, FPGA images and application images. A test prepares
 * the card's behaviour, sends a control request, then compares the driver status in the first
 * output word with what the card recorded. CallTimed moves the manual clock for requests that wait
 * on time, while Call leaves it standing, so a request sent with Call has to finish without time
 * passing. The last test leaves the driver out and writes to the card's memory directly.
 */
#include "DriverFixture.h"
#include "platform/testing/Eventually.h"

namespace tavrixpci::testing {
namespace {

using vm::kernel::STATUS_SUCCESS;

class BootTest : public DriverFixture {
 protected:
  uint32_t ResetRegister() { return card_->Register(card_->ResetRegisterOffset()); }
  // The selector goes in as the first byte and the text follows without a terminating zero:
  // Text("Q\x1a", 1) gives the three bytes 1, 'Q' and 0x1a.
  std::vector<uint8_t> Text(std::string_view text, uint8_t selector) {
    std::vector<uint8_t> bytes{selector};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
  }
};

TEST_F(BootTest, ResetBootsFromTheChosenSource) {
  RequestPtr r = CallTimed(IOCTL_TAVRIXPCI_RESET_CONTROLLER, Words({3}), 4);
  EXPECT_EQ(r->Status(), STATUS_SUCCESS);
  EXPECT_EQ(OutStatus(r), 0);
  EXPECT_EQ(card_->Boots(), 1);
  EXPECT_EQ(card_->BootSource(), 3u);
  // The mask picks bits 2 and 5. Source 3 leaves both set and source 4 only bit 2, so the register
  // tells the two boots apart.
  EXPECT_EQ(ResetRegister() & 0x24u, 0x24u);
  EXPECT_EQ(dx_->EventsAccepted.load(), 1);
  // The boot reports did not reach the event ring.
  EXPECT_EQ(dx_->InterruptContext.WriteIndex, 0u);

  RequestPtr four = CallTimed(IOCTL_TAVRIXPCI_RESET_CONTROLLER, Words({4}), 4);
  EXPECT_EQ(OutStatus(four), 0);
  EXPECT_EQ(card_->BootSource(), 4u);
  EXPECT_EQ(ResetRegister() & 0x24u, 0x04u);
}

TEST_F(BootTest, BadBootSourceAndFailedSelfTest) {
  // Source 5 has to be refused without any wait, since the clock stands still here, and the boot
  // count of 0 shows that the card did not start over.
  RequestPtr bad = Call(IOCTL_TAVRIXPCI_RESET_CONTROLLER, Words({5}), 4);
  EXPECT_EQ(OutStatus(bad), 1013);
  EXPECT_EQ(ResetRegister() & 0x24u, 0x24u);
  EXPECT_EQ(dx_->EventsAccepted.load(), 1);
  EXPECT_EQ(card_->Boots(), 0);

  card_->SetSelfTestResult(3);
  EXPECT_EQ(OutStatus(CallTimed(IOCTL_TAVRIXPCI_RESET_CONTROLLER, Words({3}), 4)), 1088);

  // With the firmware stopped, the request ends because CallTimed runs the clock past the driver's
  // time-out. EventsAccepted has to be back at 1 after this failure too, or later card reports
  // would be dropped.
  card_->StopFirmware(true);
  EXPECT_EQ(OutStatus(CallTimed(IOCTL_TAVRIXPCI_RESET_CONTROLLER, Words({3}), 4)), 1010);
  EXPECT_EQ(dx_->EventsAccepted.load(), 1);
}

TEST_F(BootTest, CharacterBuffers) {
  RequestPtr empty = CallTimed(IOCTL_TAVRIXPCI_READ_CHAR, Words({0}), 8);
  EXPECT_EQ(OutStatus(empty), 1056);

  card_->SendToHost("Z");
  RequestPtr got;
  // The card's firmware works on its own thread, so the character may not be in the buffer at the
  // first read; a non-zero status here just means another try.
  for (int i = 0; i < 1000; ++i) {
    got = CallTimed(IOCTL_TAVRIXPCI_READ_CHAR, Words({0}), 8);
    if (OutStatus(got) == 0) break;
  }
  EXPECT_EQ(OutStatus(got), 0);
  EXPECT_EQ(OutWord(got, 1), static_cast<uint32_t>('Z'));

  // A corrupt index is refused without touching the slots.
  card_->StopFirmware(true);
  // Valid indexes run from 0 to 63, so 64 is the first one outside. The firmware is stopped first
  // so that it cannot change the index words under the test.
  card_->PokeWord(dpr::kCardToHostRead, 64);
  const uint32_t slotReads = card_->HostReads(dpr::kCardToHostSlots);
  EXPECT_EQ(OutStatus(Call(IOCTL_TAVRIXPCI_READ_CHAR, Words({0}), 8)), 1061);
  EXPECT_EQ(card_->HostReads(dpr::kCardToHostSlots), slotReads);
  card_->PokeWord(dpr::kCardToHostRead, 0);
  card_->PokeWord(dpr::kCardToHostWrite, 0);

  // 63 characters fill the host-to-card buffer.
  card_->PokeWord(dpr::kHostToCardRead, 0);
  card_->PokeWord(dpr::kHostToCardWrite, 0);
  // The writes fill slots 0 to 62 and leave the write index at 63 with the read index at 0. One
  // more would wrap it to 0, equal to the read index and so the same as empty, which is why the
  // 64th character waits for room and ends with 1057.
  for (uint32_t i = 0; i < 63; ++i) EXPECT_EQ(OutStatus(Call(IOCTL_TAVRIXPCI_WRITE_CHAR, Words({'a' + i % 26}), 8)), 0);
  EXPECT_EQ(OutStatus(CallTimed(IOCTL_TAVRIXPCI_WRITE_CHAR, Words({'x'}), 8)), 1057);
  card_->StopFirmware(false);
  for (int i = 0; i < 2000 && card_->PeekWord(dpr::kHostToCardRead) != 63; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The total of 64 is reached only if this first take returns nothing and a later one hands over
  // the 63 letters and the line feed together; the refused 'x' is not among them.
  std::string received = card_->TakeReceived();
  EXPECT_EQ(OutStatus(Call(IOCTL_TAVRIXPCI_WRITE_CHAR, Words({'\n'}), 8)), 0);
  for (int i = 0; i < 2000 && received.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    received = card_->TakeReceived();
  }
  EXPECT_EQ(received.size(), 64u);
}

TEST_F(BootTest, UploadTurnsLineEndsIntoCarriageReturnLineFeed) {
  card_->SetProgramText(2, "A\nB");
  RequestPtr r = CallTimed(IOCTL_TAVRIXPCI_UPLOAD_PROGRAM_TEXT, {2}, 64);
  EXPECT_EQ(OutStatus(r), 0);
  EXPECT_EQ(OutWord(r, 1), 4u);
  // The output holds the status word, the length word and then the text from byte 8. Three
  // characters on the card become four here, and Information still reports the whole 64-byte
  // buffer.
  EXPECT_EQ(std::string(r->Output().begin() + 8, r->Output().begin() + 12), "A\r\nB");
  EXPECT_EQ(r->Information(), 64u);
  EXPECT_EQ(card_->PeekWord(dpr::kBufferMode), 0u);  // restored

  // The text area is the output after the two words.
  card_->SetProgramText(2, "ABCDEFGH");
  // Twelve bytes less the two words leave room for 4 of the 8 characters: the length word says 4
  // and the status tells that the text was cut.
  RequestPtr full = CallTimed(IOCTL_TAVRIXPCI_UPLOAD_PROGRAM_TEXT, {2}, 12);
  EXPECT_EQ(OutStatus(full), 1089);
  EXPECT_EQ(OutWord(full, 1), 4u);
  EXPECT_EQ(full->Output().size(), 12u);
}

TEST_F(BootTest, DownloadSendsOnlyLineFeeds) {
  // Starting from 3 rather than 0 shows that the old mode is put back, not merely cleared.
  card_->PokeWord(dpr::kBufferMode, 3);
  // The byte 0x1a ends the text, so what follows it is not sent, and the carriage returns are
  // taken out on the way.
  RequestPtr r = CallTimed(IOCTL_TAVRIXPCI_DOWNLOAD_PROGRAM_TEXT, Text("X=1\r\nY\r\n\x1a" "garbage", 1), 4);
  EXPECT_EQ(OutStatus(r), 0);
  EXPECT_EQ(card_->ProgramText(1), "X=1\nY\n");
  EXPECT_EQ(card_->PeekWord(dpr::kBufferMode), 3u);

  card_->SetAnswerNak(true);
  EXPECT_EQ(OutStatus(CallTimed(IOCTL_TAVRIXPCI_DOWNLOAD_PROGRAM_TEXT, Text("Q\x1a", 1), 4)), 1044);
  EXPECT_EQ(card_->PeekWord(dpr::kBufferMode), 3u);
}

// A text without its end is refused at once: the card is never left taking text in, and the
// device is not held for the settling time.
TEST_F(BootTest, ADownloadedTextWithoutItsEndIsRefused) {
  EXPECT_EQ(OutStatus(CallTimed(IOCTL_TAVRIXPCI_DOWNLOAD_PROGRAM_TEXT, Text("X=1\r\n", 1), 4)), 1066);
  EXPECT_EQ(card_->PeekWord(dpr::kTextBusy) & 5u, 0u);
  // The card still takes a whole text afterwards.
  EXPECT_EQ(OutStatus(CallTimed(IOCTL_TAVRIXPCI_DOWNLOAD_PROGRAM_TEXT, Text("Y\x1a", 1), 4)), 0);
  EXPECT_EQ(card_->ProgramText(1), "Y");
}

TEST_F(BootTest, FpgaChunks) {
  std::vector<uint8_t> image(4078 * 4);
  for (size_t i = 0; i < 4078; ++i) PutWord(image, i, static_cast<uint32_t>(i * 7));
  RequestPtr one = CallTimed(IOCTL_TAVRIXPCI_LOAD_FPGA, image, 4);
  EXPECT_EQ(OutStatus(one), 0);
  EXPECT_EQ(card_->FpgaChunks(), 1);

  // The word added by resize is zero. With 4079 words the card's chunk count reads 2.
  image.resize(4079 * 4);
  RequestPtr two = CallTimed(IOCTL_TAVRIXPCI_LOAD_FPGA, image, 4);
  EXPECT_EQ(OutStatus(two), 0);
  EXPECT_EQ(card_->FpgaChunks(), 2);

  card_->SetChecksumFault(true);
  EXPECT_EQ(OutStatus(CallTimed(IOCTL_TAVRIXPCI_LOAD_FPGA, image, 4)), 1040);
  EXPECT_EQ(dx_->EventsAccepted.load(), 1);
}

// Lays out an image as entry, mode and block count, then address, count and data for each block.
// Data words count up from the block's address: Image(0x100, 2, {{0x1000, 5}}) is 3 + 2 + 5 = 10
// words, with data 0x1000 to 0x1004.
std::vector<uint8_t> Image(uint32_t entry, uint32_t mode, const std::vector<std::pair<uint32_t, uint32_t>>& blocks) {
  std::vector<uint32_t> words{entry, mode, static_cast<uint32_t>(blocks.size())};
  for (auto [address, count] : blocks) {
    words.push_back(address);
    words.push_back(count);
    for (uint32_t i = 0; i < count; ++i) words.push_back(address + i);
  }
  std::vector<uint8_t> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) PutWord(bytes, i, words[i]);
  return bytes;
}

TEST_F(BootTest, RunStatusOfTheStartedApplication) {
  // The statuses are no fixed offset from the run status: 95 and 97 lie 1037 below theirs, but 96
  // gives 1135 and 98 gives 1133, so a computed mapping would swap those two.
  const std::pair<uint32_t, int32_t> cases[] = {{2, 0}, {97, 1134}, {95, 1132}, {96, 1135}, {98, 1133}, {99, 1079}};
  for (auto [runStatus, expected] : cases) {
    card_->SetRunStatus(runStatus);
    RequestPtr r = CallTimed(IOCTL_TAVRIXPCI_LOAD_APPLICATION, Image(0x8000, 3, {{0x8000, 10}}), 4);
    EXPECT_EQ(OutStatus(r), expected) << runStatus;
    EXPECT_EQ(card_->LastEntryWord(), 0x8000u);
  }
  // The application's ICM form is probed again.
  EXPECT_NE(dx_->IcmKind, 0);
}

TEST_F(BootTest, StreamedChunksAndTheirChecksums) {
  RequestPtr r = CallTimed(IOCTL_TAVRIXPCI_LOAD_APPLICATION, Image(0x100, 2, {{0x1000, 5000}}), 4);
  EXPECT_EQ(OutStatus(r), 0);
  // The first chunk takes 4079 words, so the second starts 4079 further on and carries the
  // remaining 921 of the 5000.
  EXPECT_EQ(card_->LoadedChunkAddresses(), (std::vector<uint32_t>{0x1000, 0x1000 + 4079}));
  card_->SetChecksumFault(true);
  EXPECT_EQ(OutStatus(CallTimed(IOCTL_TAVRIXPCI_LOAD_APPLICATION, Image(0x100, 2, {{0x1000, 5}}), 4)), 1043);
}

TEST_F(BootTest, ImagesAreCheckedBeforeAnythingIsWritten) {
  // The marker 0x77 would be overwritten by a load that got as far as the card, and the read count
  // of word 0 catches an access that only reads.
  card_->PokeWord(dpr::kResult, 0x77);
  const uint32_t words = card_->HostReads(0);
  // Larger than the image area.
  EXPECT_EQ(OutStatus(Call(IOCTL_TAVRIXPCI_LOAD_APPLICATION, Image(0, 0, {{0, 4000}, {0, 200}}), 4)), 1089);
  // Block counts beyond the request.
  std::vector<uint8_t> truncated = Image(0, 3, {{0, 10}});
  // Dropping 8 bytes leaves 8 data words for a block that announces 10. The next image announces
  // 1000 blocks and ends right after its header.
  truncated.resize(truncated.size() - 8);
  EXPECT_EQ(OutStatus(Call(IOCTL_TAVRIXPCI_LOAD_APPLICATION, truncated, 4)), 1066);
  std::vector<uint8_t> manyBlocks = Words({0, 3, 1000});
  EXPECT_EQ(OutStatus(Call(IOCTL_TAVRIXPCI_LOAD_APPLICATION, manyBlocks, 4)), 1066);
  EXPECT_EQ(card_->PeekWord(dpr::kResult), 0x77u);
  EXPECT_EQ(card_->HostReads(0), words);
}

TEST_F(BootTest, ImageModeZeroRebootsWithTheImage) {
  RequestPtr r = CallTimed(IOCTL_TAVRIXPCI_LOAD_APPLICATION, Image(0, 0, {{0x2000, 3}, {0x3000, 2}}), 4);
  EXPECT_EQ(OutStatus(r), 0);
  EXPECT_EQ(card_->LoadedChunkAddresses(), (std::vector<uint32_t>{0x2000, 0x3000}));
  EXPECT_EQ(card_->Boots(), 1);
  EXPECT_EQ(card_->BootSource(), 3u);
}

// The host may write its first command as soon as the card is powered, before the card's firmware
// has first run: the firmware takes it when it starts (each round is a fresh card).
TEST(PowerUpTest, ACommandWrittenBeforeTheFirmwareFirstRunsIsTaken) {
  const uint32_t commands[] = {dpr::kCmdBreak, dpr::kCmdRun, dpr::kCmdImageComplete, dpr::kCmdLoadChunk};
  for (uint32_t command : commands) {
    for (int round = 0; round < 20; ++round) {
      sim::SimulatedCard card;
      vm::kernel::BusRange* memory = nullptr;
      for (const auto& resource : card.Resources()) {
        if (resource.type == vm::kernel::ResourceType::Memory) memory = resource.range;
      }
      ASSERT_NE(memory, nullptr);
      // kCommand is a word index while Write32 takes a byte offset, hence the factor 4. The
      // firmware sets the word back to 0 when it has taken the command, which is what the wait
      // below looks for.
      memory->Write32(dpr::kCommand * 4, command);
      ASSERT_TRUE(vm::testing::Eventually([&] { return card.PeekWord(dpr::kCommand) == 0; }, 10000))
          << command << " round " << round;
    }
  }
}

}  // namespace
}  // namespace tavrixpci::testing
