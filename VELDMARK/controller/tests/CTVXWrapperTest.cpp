// CTVXWrapper over the in-process library, its requests run on the emulated older cards by the
// older driver's stand-in core.
#include "VELDMARK/controller/CTVXWrapper.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "FirmwareFiles.h"
#include "VELDMARK/controller/testing/LogLines.h"
#include "OlderDriverFixture.h"
#include "VELDMARK/controller/ProdInfoFile.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {
namespace {

using oldercard::Bus;
using oldercard::CardConfig;
using oldercard::CardReply;
using oldercard::CardRequest;
using oldercard::EmulatedOlderCard;

// Float arguments travel as their 32-bit pattern in the request words, so expected values compare
// exactly. A double is narrowed first: 0.1 must arrive as the pattern of 0.1f.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
// A negative value keeps its sign over all 32 bits: -5 becomes 0xFFFFFFFB, with no cut to 16 bits.
uint32_t Short(int v) { return static_cast<uint32_t>(v); }

// A wrapper connected to an emulated card through the driver's core; the card's firmware answers
// from `answers` (by function code) and logs every request.
class WrapperOnCard {
 public:
  explicit WrapperOnCard(Bus bus)
      : card_(CardConfig{bus, 0x300, 40}), driver_(card_, bus == Bus::Pci ? "WRAPPERPCI" : "WRAPPERISA"), opener_(driver_) {
    // Installed before Connect, so a request made while connecting would be logged too. Tests that
    // count requests from a known point clear the log first.
    card_.SetRequestHandler([this](const CardRequest& r) {
      log_.Add(r.function, r.words);
      if (auto it = answers.find(r.function); it != answers.end()) {
        CardReply reply = it->second;
        // Fits a scripted reply to the length the request asked for, so a test can give an error
        // code with no words, as {-2, {}}, and the caller still receives a full reply of zeros.
        reply.words.resize(r.replyWords, 0);
        return reply;
      }
      // Function codes without a scripted answer fall through to the built-in responder, so a test
      // scripts just the replies it looks at.
      return oldercard::BuiltInResponder(r);
    });
    EXPECT_EQ(wrapper_.Connect(bus == Bus::Pci ? 0 : 1, 0x300), 0);
  }
  // Looked up at the time of each request, so a test can replace an entry between two calls and
  // the next call sees the new reply. It is still empty while the constructor connects.
  std::map<uint16_t, CardReply> answers;

  // Members are built in declaration order, so the manual clock is in force before the card,
  // driver and wrapper exist and stays so until they are gone. Sleeps move this clock forward
  // instead of taking real time.
  vm::sys::ManualClock clock_{1000, /*sleepAdvances=*/true};
  vm::sys::ScopedClock useClock_{clock_};
  EmulatedOlderCard card_;
  oldercard::DriverCard driver_;
  InProcessDriver opener_;
  RequestLog log_;
  // Last in the chain card, driver, opener, wrapper: it is destroyed first, while the others still
  // exist.
  CTVXWrapper wrapper_{opener_};
};

class PciWrapper : public ::testing::Test, public WrapperOnCard {
 protected:
  PciWrapper() : WrapperOnCard(Bus::Pci) {}
};

class IsaWrapper : public ::testing::Test, public WrapperOnCard {
 protected:
  IsaWrapper() : WrapperOnCard(Bus::Isa) {}
};

// Rows pin conversions as well as codes. Feed rate mode 1 is sent as 3 and 0 as 1; a vector goes
// out as its axis count, then axis and value in pairs. The DAC scale differs by sign: 2047 gives
// exactly 100, but -1024 gives exactly -50, which fits a divisor of 2048 (2047 would give about
// -50.02). Node 0x105 with type 0x203 sends just the low bytes, 5 and 3, after the bus number.
TEST_F(PciWrapper, OperationsForwardTheirArgumentsConverted) {
  const int32_t axes[] = {0, 2};
  const double values[] = {1.5, -2.25};
  struct Case {
    const char* what;
    std::function<int32_t(ITVXWrapper&)> call;
    uint16_t code;
    std::vector<uint32_t> words;
  } cases[] = {
      {"STOP", [](ITVXWrapper& w) { return w.STOP(3); }, 397, {3}},
      {"PutAccel narrowed", [](ITVXWrapper& w) { return w.PutAccel(1, 0.1); }, 3, {1, Bits(0.1f)}},
      {"PutBacklashMode as 1", [](ITVXWrapper& w) { return w.PutBacklashMode(2, 7); }, 38, {2, 1}},
      {"SetFeedrateMode on", [](ITVXWrapper& w) { return w.SetFeedrateMode(0, 1); }, 152, {0, 3}},
      {"SetFeedrateMode off", [](ITVXWrapper& w) { return w.SetFeedrateMode(0, 0); }, 152, {0, 1}},
      {"SetContouring", [](ITVXWrapper& w) { return w.SetContouring(1, 5); }, 81, {1, 1}},
      {"SetActiveInputLevel bank 0", [](ITVXWrapper& w) { return w.SetActiveInputLevel(0x55); }, 215, {0, 0x55}},
      {"setActiveOutputLevel bank 0", [](ITVXWrapper& w) { return w.setActiveOutputLevel(9); }, 297, {0, 9}},
      {"PutRelay bank 0", [](ITVXWrapper& w) { return w.PutRelay(1); }, 329, {0, 1}},
      {"EnableDrive", [](ITVXWrapper& w) { return w.EnableDrive(4); }, 108, {4, 1}},
      {"DisableDrive", [](ITVXWrapper& w) { return w.DisableDrive(4); }, 108, {4, 0}},
      {"EnableLimits", [](ITVXWrapper& w) { return w.EnableLimits(1); }, 250, {1, 1}},
      {"DisableLimits", [](ITVXWrapper& w) { return w.DisableLimits(1); }, 250, {1, 0}},
      {"PutDAC positive", [](ITVXWrapper& w) { return w.PutDAC(1, 2047); }, 92, {1, Bits(100.0f)}},
      {"PutDAC negative", [](ITVXWrapper& w) { return w.PutDAC(1, -1024); }, 92, {1, Bits(-50.0f)}},
      {"PutPos", [](ITVXWrapper& w) { return w.PutPos(2, -1000.0); }, 302, {2, Short(-1000)}},
      {"setOUTx", [](ITVXWrapper& w) { return w.setOUTx(12, 1); }, 295, {12, 1}},
      {"CANCEL", [](ITVXWrapper& w) { return w.CANCEL(1); }, 57, {1}},
      {"DoCancel", [](ITVXWrapper& w) { return w.DoCancel(2); }, 57, {2}},
      {"GO one axis", [](ITVXWrapper& w) { return w.GO(2); }, 168, {1, 2}},
      {"SetVectorA", [&](ITVXWrapper& w) { return w.SetVectorA(2, axes, values); }, 420,
       {2, 0, Bits(1.5f), 2, Bits(-2.25f)}},
      {"SetCircleA", [](ITVXWrapper& w) { return w.SetCircleA(0, 1, 1.0, 2.0, 90.0); }, 69,
       {0, 1, Bits(1.0f), Bits(2.0f), Bits(90.0f)}},
      {"PutNodeType on bus 2", [](ITVXWrapper& w) { return w.PutNodeType(0x105, 0x203); }, 283, {2, 5, 3}},
      {"PutAbortMode", [](ITVXWrapper& w) { return w.PutAbortMode(1, -1); }, 439, {1, Short(-1)}},
  };
  for (const Case& c : cases) {
    // Leaves the log holding this row's request alone, so the count of one below also catches a
    // call that sends twice.
    log_.Clear();
    EXPECT_EQ(c.call(wrapper_), 0) << c.what;
    const auto entries = log_.Entries();
    ASSERT_EQ(entries.size(), 1u) << c.what;
    EXPECT_EQ(entries[0].function, c.code) << c.what;
    // Compares only as many leading words as the row lists, so a longer request passes. The
    // minimum keeps the range inside a shorter request, which then fails because the lengths
    // differ.
    EXPECT_EQ(std::vector<uint32_t>(entries[0].words.begin(),
                                    entries[0].words.begin() + static_cast<long>(std::min(entries[0].words.size(), c.words.size()))),
              c.words)
        << c.what;
  }
}

TEST_F(PciWrapper, OutputsAreWidenedAndCodesSignExtended) {
  answers[301] = {0, {Short(-5)}};
  // The reply word 0xFFFF must come back as -1: the id is read as a signed 16-bit value and then
  // widened.
  answers[270] = {0, {0xFFFF}};
  answers[118] = {0, {Bits(2.5f)}};
  answers[205] = {-2, {}};
  answers[291] = {0, {7}};
  double position = 0, velocity = 0;
  int32_t id = 0, idle = 99, freeEntries = 0;
  EXPECT_EQ(wrapper_.GetPos(0, &position), 0);
  EXPECT_EQ(position, -5.0);
  EXPECT_EQ(wrapper_.GetMoveBufferID(0, &id), 0);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(wrapper_.getEncoderVel(1, &velocity), 0);
  EXPECT_EQ(velocity, 2.5);
  EXPECT_EQ(wrapper_.GetIdle(0, &idle), -2);
  EXPECT_EQ(wrapper_.GetBufferMoveFree(&freeEntries, 3), 0);
  EXPECT_EQ(freeEntries, 7);

  ControllerAsyncError error;
  error.present = 1;
  error.misc = 0x40;
  error.axisErrors[11] = 9;
  error.axisWarnings[0] = -3;
  EXPECT_EQ(wrapper_.SetAsyncError(error), 0);
  const auto sent = log_.Entries().back();
  EXPECT_EQ(sent.function, 16);
  // The layout fits two leading words, twelve axis errors and twelve axis warnings: 2 + 12 + 12 =
  // 26. So axisErrors[11] lands in word 13 and axisWarnings[0] in word 14.
  ASSERT_EQ(sent.words.size(), 26u);
  EXPECT_EQ(sent.words[13], 9u);
  EXPECT_EQ(sent.words[14], Short(-3));
  // Feeds the sent words back as the reply to the read, so packing and unpacking must agree on the
  // layout.
  answers[15] = {0, sent.words};
  ControllerAsyncError back;
  EXPECT_EQ(wrapper_.getAsyncError(&back), 0);
  EXPECT_EQ(back.misc, 0x40);
  EXPECT_EQ(back.axisErrors[11], 9);
  EXPECT_EQ(back.axisWarnings[0], -3);
}

TEST_F(PciWrapper, AnswersWithoutTheLibrary) {
  log_.Clear();
  struct Case {
    int32_t build;
    int32_t compatible;
  } builds[] = {{1415, 1}, {1216, 1}, {1224, 1}, {1221, 1}, {1220, 0}, {1414, 0}, {1416, 0}, {0, 0}, {-1216, 0}};
  // The same version text goes with every build and the answers still differ, so the build number
  // decides.
  for (const auto& c : builds) EXPECT_EQ(wrapper_.IsFirmwareCompatible(c.build, "(1220)"), c.compatible) << c.build;
  EXPECT_EQ(wrapper_.GetExpectedBuild(), 1415);
  EXPECT_EQ(wrapper_.SetContourParameter(0, 1.0f), -1);
  EXPECT_EQ(wrapper_.IsVorn5Interface(), 0);
  EXPECT_EQ(wrapper_.PutBacklash(0, 0.5), 0);
  EXPECT_EQ(wrapper_.OnError(1234), 1234);
  EXPECT_EQ(wrapper_.SetPCAuxOutput(5, 1), 0) << "only the ISA card has PC outputs";
  EXPECT_EQ(wrapper_.PutStepperIO(6, 0, 0), 0);
  // Proves that the answers above were given without a request to the card. The refused calls
  // below come after this check and are judged by their result alone.
  EXPECT_TRUE(log_.Entries().empty());
  const int32_t many[9] = {};
  const double values[9] = {};
  EXPECT_EQ(wrapper_.SetVectorA(9, many, values), 1066) << "more axes than the local arrays hold";
  EXPECT_EQ(wrapper_.setPrecisionTable(0, nullptr, nullptr), 1066);
}

TEST_F(IsaWrapper, PcOutputsAndTheCanBusOfTheIsaCard) {
  EXPECT_EQ(wrapper_.SetPCAuxOutput(5, 1), 0);
  EXPECT_EQ(wrapper_.PutStepperIO(6, 9, 9), 0);
  EXPECT_EQ(wrapper_.SetCardMode(true), 0);
  EXPECT_EQ(wrapper_.PutNodeType(3, 1), 0);
  const auto entries = log_.Entries();
  // The log was not cleared, so a request sent while connecting would break this count. The four
  // calls above leave three requests.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].function, 39);
  EXPECT_EQ(entries[0].words, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(entries[1].function, 437);
  EXPECT_EQ(entries[1].words, (std::vector<uint32_t>{2, 0}));
  EXPECT_EQ(entries[2].words, (std::vector<uint32_t>{1, 3, 1})) << "CANopen is bus 1";
}

TEST_F(PciWrapper, CanOperationsLogTheirLines) {
  LogLines lines;
  answers[350] = {0, {0xAB}};
  int32_t value = 0;
  EXPECT_EQ(wrapper_.PutNodeType(4, 2), 0);
  EXPECT_EQ(wrapper_.PutRemoteOutX(4, 3, 1), 0);
  EXPECT_EQ(wrapper_.getRemoteOUT(4, &value), 0);
  EXPECT_EQ(value, 0xAB);
  // From here the same operations fail, with a different code for each function, so a mixed-up
  // result or log line would show.
  answers[343] = {7, {}};
  answers[357] = {8, {}};
  answers[350] = {9, {}};
  EXPECT_EQ(wrapper_.getRemoteIN(4, &value), 7);
  EXPECT_EQ(wrapper_.PutRemoteOutX(4, 0, 0), 8);
  EXPECT_EQ(wrapper_.getRemoteOUT(4, &value), 9);
  for (const char* line : {"setCANNodeType: 4, 2", "setRemoteOUT: 4: 3->ON", "getRemoteOUT: 4 => 0xab",
                           "getRemoteIn(4) Error 7", "setRemoteOUT: 4: 0->OFF", " >> Error 8", " >> Error 9"})
    EXPECT_TRUE(lines.Has(line)) << line;
}

TEST_F(PciWrapper, ProductInformationComesFromTheLastUpdateOrTheFile) {
  ControllerProdInfo info;
  // A non-zero start value shows that the call overwrites the record with zeros and does not
  // merely leave it alone.
  info.boardType = 5;
  EXPECT_EQ(wrapper_.getControllerProdInfo(&info), 0);
  EXPECT_EQ(info.boardType, 0) << "no file: all zeros";

  const auto dir = vm::testing::MakeTempFolder();
  // The description takes one character per cell from cell 2 on, and the zero after 'P' and 'C'
  // ends it, which gives "PC".
  std::vector<uint32_t> cells(109, 0);
  cells[0] = 3;   // function revision
  cells[1] = 9;   // board type
  cells[2] = 'P';
  cells[3] = 'C';
  card_.SetProductInfo(cells);
  const auto firmware = WriteFile(dir / "TVXPCI.OUT", CoffFile(0x10, {{0x100, Counting(8)}}));
  LogLines lines;
  EXPECT_EQ(wrapper_.updateFirmware(firmware.c_str()), 0);
  EXPECT_TRUE(lines.Has("Loading firmware '" + firmware + "' (The version string was not found.)"))
      << "the configured file and its build are logged";
  EXPECT_EQ(card_.BootSource(), 3);
  EXPECT_EQ(driver_.LoadedImage().blocks.size(), 1u);
  EXPECT_EQ(wrapper_.getControllerProdInfo(&info), 0);
  EXPECT_EQ(info.boardType, 9);
  EXPECT_EQ(info.functionRevision, 3);
  EXPECT_STREQ(info.description, "PC");

  // A later wrapper finds the record in the file.
  CTVXWrapper later(opener_);
  // The later wrapper was neither connected nor used for an update, so board type 9 can only come
  // from what the first wrapper's update stored.
  ControllerProdInfo fromFile;
  EXPECT_EQ(later.getControllerProdInfo(&fromFile), 0);
  EXPECT_EQ(fromFile.boardType, 9);
}

TEST_F(PciWrapper, ARunStartPausesASecond) {
  const uint64_t before = clock_.NowMs();
  EXPECT_EQ(wrapper_.VORNRun(1000), 0);
  // The pause is measured on the manual clock, so the test does not wait a real second. Other
  // sleeps during the start may add to it, hence the lower bound.
  EXPECT_GE(clock_.NowMs() - before, 1000u);
  EXPECT_EQ(card_.Terminal().Runs(), 1);
}

TEST(CTVXWrapperUnconnected, OperationsAnswerThatTheCardIsNotOpen) {
  CTVXWrapper wrapper(NoCardDriver());
  int32_t value = 0;
  EXPECT_EQ(wrapper.GetIdle(0, &value), 1039);
  EXPECT_EQ(wrapper.VORNRun(0), 1039);
  // Connect answers 0 even without a card, so its result does not tell a caller that the card is
  // open; the next operation does, with 1039.
  EXPECT_EQ(wrapper.Connect(1, 0x300), 0) << "a card that cannot be reached shows in later results";
  EXPECT_EQ(wrapper.GetIdle(0, &value), 1039);
  EXPECT_NE(CTVXWrapper::Library(), nullptr);
}

}  // namespace
}  // namespace veld::testing
