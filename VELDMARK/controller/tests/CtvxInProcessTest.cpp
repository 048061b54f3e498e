// The controller manager on the in-process path, end to end: a type-0 (PCI) and a type-1 (ISA)
// machine start CTVX on CTVXWrapper against the older driver's stand-in core and its emulated
// card. Start-up loads the firmware from the machine's COFF file, the second stage downloads and
// runs the support program, and a feed line goes through the manager's queue to the card.
#include <gtest/gtest.h>

#include <deque>

#include "CtvxFixture.h"
#include "FirmwareFiles.h"
#include "OlderDriverFixture.h"
#include "VELDMARK/controller/CTVXWrapper.h"
#include "VELDMARK/controller/inprocess/FirmwareImages.h"

namespace veld::testing {
namespace {

using oldercard::Bus;
using oldercard::CardConfig;
using oldercard::CardReply;
using oldercard::CardRequest;

// The manager's own services, the in-process path reaching the cards through `opener`.
class InProcessServices final : public CTVXServices {
 public:
  explicit InProcessServices(CardDeviceOpener& opener) : m_opener(opener) {}
  std::unique_ptr<ITVXWrapper> CreateInProcessWrapper() override { return std::make_unique<CTVXWrapper>(m_opener); }

 private:
  CardDeviceOpener& m_opener;
};

struct Machine {
  const char* name;
  Bus bus;
  int type;
};

class CtvxInProcessTest : public CtvxTest, public ::testing::WithParamInterface<Machine> {
 protected:
  CtvxInProcessTest()
      : card_(CardConfig{GetParam().bus, 0x300, 40}),
        driver_(card_, GetParam().bus == Bus::Pci ? "E2EPCI" : "E2EISA"),
        opener_(driver_),
        services_(opener_) {
    card_.SetRequestHandler([this](const CardRequest& r) {
      log_.Add(r.function, r.words);
      CardReply reply = oldercard::BuiltInResponder(r);
      if (r.function == 0) reply.words = {CTVXWrapper::kExpectedBuild};  // the firmware's build
      if (r.function == 284) reply.words = {2};                         // no daughter card
      reply.words.resize(r.replyWords, 0);
      return reply;
    });
  }
  bool Sent(uint16_t function) {
    for (uint16_t f : log_.Functions()) {
      if (f == function) return true;
    }
    return false;
  }

  oldercard::EmulatedOlderCard card_;
  oldercard::DriverCard driver_;
  InProcessDriver opener_;
  InProcessServices services_;
  RequestLog log_;
  std::deque<MoveProfileRecord> records_;
};

TEST_P(CtvxInProcessTest, StartsLoadsFirmwareAndTheSupportProgramAndRunsAFeedLine) {
  const Machine machine = GetParam();
  const auto firmware = WriteFile(folder_ / "Firmware.OUT", CoffFile(0x809A00, {{0x809800, Counting(600)}}));
  const auto support = WriteFile(folder_ / "Support.txt", std::string("PRINT 1\nPRINT 2"));
  WriteProfile("[Settings]\nTVXCtlType=" + std::to_string(machine.type) + "\nBoardAddress=768\nApplication=" +
               firmware + "\nSupportApp=" + support + "\n[TVXConfig]\n");

  CTVX tvx(&services_);
  ASSERT_EQ(tvx.Init(1), 1);
  EXPECT_EQ(tvx.m_iCtlType, machine.type);
  EXPECT_NE(CTVXWrapper::Library(), nullptr);
  EXPECT_GE(card_.Boots(), 1) << "the firmware load resets the card";
  if (machine.bus == Bus::Pci) {
    // The driver takes the sections in one request.
    EXPECT_EQ(driver_.LoadedImage().entryPoint, 0x809A00u);
    ASSERT_EQ(driver_.LoadedImage().blocks.size(), 1u);
    EXPECT_EQ(driver_.LoadedImage().blocks[0], Counting(600));
  } else {
    // The ISA card's boot loader takes the chunks through the DPR and starts the firmware.
    const auto loaded = card_.Loaded();
    ASSERT_EQ(loaded.chunks.size(), 2u);
    EXPECT_EQ(loaded.chunks[1].first, 0x809800u + 500);
    EXPECT_EQ(loaded.starts, 1);
  }

  tvx.Init(0);
  if (machine.bus == Bus::Pci) {
    std::vector<uint8_t> text;
    ASSERT_EQ(driver_.UploadProgram(1, &text), 0);
    EXPECT_EQ(std::string(text.begin(), text.end()), "PRINT 1\nPRINT 2\x1a");
  } else {
    EXPECT_EQ(card_.Terminal().Program(1), "PRINT 1\nPRINT 2\n");
  }
  EXPECT_EQ(card_.Terminal().Runs(), 1) << "the support program runs";

  log_.Clear();
  records_.emplace_back();
  MoveProfileRecord& line = records_.back();
  line.Init(kMoveFeedLine, 5);
  line.feed = 600.0f;
  line.line.end[0] = 1.0f;
  line.line.axisMask = 1;
  ASSERT_TRUE(tvx.QueueProfile(&line));
  tvx.ServicePass();
  tvx.ServicePass();
  for (uint16_t function : {271, 152, 382, 420, 168}) EXPECT_TRUE(Sent(function)) << function;
}

INSTANTIATE_TEST_SUITE_P(OlderCards, CtvxInProcessTest,
                         ::testing::Values(Machine{"Pci", Bus::Pci, 0}, Machine{"Isa", Bus::Isa, 1}),
                         [](const ::testing::TestParamInfo<Machine>& info) { return info.param.name; });

// The PCI card also takes its firmware as a packed HEX image, through the library the wrapper made.
TEST(CtvxInProcessHex, APackedHexImageGoesThroughTheLibraryOfTheWrapper) {
  vm::sys::ManualClock clock{1000, true};
  vm::sys::ScopedClock useClock{clock};
  oldercard::EmulatedOlderCard card{CardConfig{Bus::Pci, 0, 40}};
  oldercard::DriverCard driver{card, "E2EHEX"};
  InProcessDriver opener{driver};
  CTVXWrapper wrapper(opener);
  ASSERT_EQ(wrapper.Connect(0, 0), 0);
  const auto dir = vm::testing::MakeTempFolder();
  const std::vector<std::string> records{HexRecordText(0, 0, {1, 2, 3, 4}), HexRecordText(4, 0, {5}), HexEndRecord()};
  const auto image = WriteFile(dir / "TVXPCI.CHX", Container(kPackedHexMagic, HexBinary(records)));
  EXPECT_EQ(CTVXWrapper::Library()->UpdateFirmware(image, 0, 2, 1, nullptr, nullptr, 0), 0);
  EXPECT_EQ(driver.LoadedWords(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(card.BootSource(), 3);
}

}  // namespace
}  // namespace veld::testing
