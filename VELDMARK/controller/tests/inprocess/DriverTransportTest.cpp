/*
 * Runs a PCI card object through an in-process driver down to the emulated card and checks
 * requests, events, program text and firmware loading. Requests pass from tvx_ through the
 * opener's device to the card, where the log notes their function codes and words. Events go the
 * other way: RaiseEvent on the card leads to the installed handler, with mask requests sent to the
 * card around the call. Handlers run apart from the test's own flow, so the tests wait with
 * Eventually before they look at results. The last test swaps in a device that implements just the
 * basic calls.
 */
#include <gtest/gtest.h>

#include <bit>
#include <mutex>
#include <vector>

#include "OlderDriverFixture.h"
#include "common/host/DSPFloat.h"
#include "common/host/HostErrors.h"
#include "platform/testing/Eventually.h"

namespace veld::testing {
namespace {

using oldercard::Bus;
using oldercard::CardConfig;
using oldercard::EmulatedOlderCard;
using vm::testing::Eventually;

// A PCI card through the older driver, its requests run on the emulated card by the driver core.
class PciThroughDriver : public ::testing::Test {
 protected:
  // The log is attached before the test body runs, so it also sees the first request of a test.
  void SetUp() override { log_.Attach(card_); }

  // The later members refer to the earlier ones: the driver to the card, the opener to the driver,
  // tvx_ to the opener. Destruction in reverse order lets tvx_ remove its handlers while the
  // driver still exists.
  vm::sys::ManualClock clock_{1000, /*sleepAdvances=*/true};
  vm::sys::ScopedClock useClock_{clock_};
  EmulatedOlderCard card_{CardConfig{Bus::Pci, 0, 40}};
  oldercard::DriverCard driver_{card_, "DRIVERPCI0"};
  InProcessDriver opener_{driver_};
  RequestLog log_;
  CTavrixPCI1 tvx_{0, 0, opener_};
};

// What a handler was called with, in the order of the calls.
struct Calls {
  struct Call {
    int32_t first, second;
  };
  // The handler keeps a pointer to this object and to the log, so both must outlive its
  // installation. The mutex guards the list because the handler may run while the test reads it.
  CTVX_Win32::EventHandler Handler(RequestLog* log = nullptr) {
    return [this, log](CController&, int32_t first, int32_t second) {
      if (log) log->Add(0xFFFF);  // the handler's place among the card's requests
      std::lock_guard hold(lock);
      calls.push_back({first, second});
    };
  }
  size_t Count() {
    std::lock_guard hold(lock);
    return calls.size();
  }
  // The list must not be empty, so a test first waits until a call has been recorded.
  Call Last() {
    std::lock_guard hold(lock);
    return calls.back();
  }
  std::mutex lock;
  std::vector<Call> calls;
};

TEST_F(PciThroughDriver, MembersReachTheCardsFirmwareByTheRequestProtocol) {
  // This handler takes over the answering and writes to the log itself. It fills the reply with as
  // many words as the request asks for, since a reply of another size would not be accepted.
  card_.SetRequestHandler([this](const oldercard::CardRequest& r) {
    log_.Add(r.function, r.words);
    return oldercard::CardReply{0, std::vector<uint32_t>(r.replyWords, 0x00012345)};
  });
  int32_t position = 0;
  EXPECT_EQ(tvx_.Api301(-2, &position), 0);
  EXPECT_EQ(position, 0x00012345);
  const float table[] = {2.0f, 1.5f, -0.5f};
  EXPECT_EQ(tvx_.Api52(3, table), 0);
  const auto entries = log_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].function, 301);
  // The signed argument travels as its two's complement word: -2 becomes 0xFFFFFFFE.
  EXPECT_EQ(entries[0].words, (std::vector<uint32_t>{0xFFFFFFFEu}));
  EXPECT_EQ(entries[1].function, 52);
  // The request word, then the table in the controller's float format.
  EXPECT_EQ(entries[1].words, (std::vector<uint32_t>{3, vm::host::IEEEToDSPFloat(2.0f),
                                                      vm::host::IEEEToDSPFloat(1.5f), vm::host::IEEEToDSPFloat(-0.5f)}));
  // A controller's refusal comes back unchanged.
  card_.SetRequestHandler([](const oldercard::CardRequest&) { return oldercard::CardReply{59, {}}; });
  EXPECT_EQ(tvx_.Api302(0, 5), 59);
}

TEST_F(PciThroughDriver, AnEventRunsItsHandlerBetweenTheMaskRequests) {
  // The mask is one bit at the position of the type, so type 6 gives 64. Types 15 and 16 have no
  // switch request and use mask 0. What the handler receives also depends on the type: nothing for
  // 0, the event's data for 6, both data values for 7, the mailbox byte for 11.
  struct Case {
    int32_t type;
    uint16_t switchCode;
    uint32_t mask;
    int32_t first, second;  // what the handler gets for data 42, data2 7 and mailbox byte 0x5A
  } cases[] = {
      {0, 522, 1u << 0, 0, 0},      {6, 417, 1u << 6, 42, 0},     {7, 213, 1u << 7, 42, 7},
      {11, 505, 1u << 11, 0x5A, 0}, {13, 272, 1u << 13, 42, 0},   {15, 0, 0, 0x5A, 0},
      {16, 0, 0, 42, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    // The log starts empty for each case because its whole contents are compared at the end.
    log_.Clear();
    Calls calls;
    ASSERT_EQ(tvx_.SetEventHandler(c.type, calls.Handler(&log_)), 0);
    EXPECT_TRUE(tvx_.HasEventHandler(c.type));
    EXPECT_EQ(driver_.Registrations(), 1u);
    card_.RaiseEvent(c.type, 42, 7, 0x5A);
    // The wait is for the request 520 that follows the handler, not for the handler's own mark, so
    // the call is already recorded when Last is used. With a switch request that makes four
    // entries, without one three.
    ASSERT_TRUE(Eventually([&] { return log_.Functions().size() >= (c.switchCode ? 4u : 3u); }));
    EXPECT_EQ(calls.Last().first, c.first);
    EXPECT_EQ(calls.Last().second, c.second);

    ASSERT_EQ(tvx_.SetEventHandler(c.type, nullptr), 0);
    EXPECT_FALSE(tvx_.HasEventHandler(c.type));
    EXPECT_EQ(driver_.Registrations(), 0u);
    std::vector<uint16_t> expected;
    if (c.switchCode) expected.push_back(c.switchCode);  // on
    // The mask request 519 comes before the handler and 520 after it. The mark 0xFFFF, added by
    // the handler, shows its place between them.
    expected.insert(expected.end(), {519, 0xFFFF, 520});
    if (c.switchCode) expected.push_back(c.switchCode);  // off
    EXPECT_EQ(log_.Functions(), expected);
    const auto entries = log_.Entries();
    // The position of 519 moves by one when a switch request stands in front of it.
    const size_t at = c.switchCode ? 1 : 0;
    EXPECT_EQ(entries[at].words, (std::vector<uint32_t>{c.mask}));
    EXPECT_EQ(entries[at + 2].words, (std::vector<uint32_t>{c.mask}));
    if (c.switchCode) {
      // The same function code switches an event on with the word 1 and off with the word 0.
      EXPECT_EQ(entries.front().words, (std::vector<uint32_t>{1}));
      EXPECT_EQ(entries.back().words, (std::vector<uint32_t>{0}));
    }
  }
}

// To replace a handler, the caller must first remove the old one by passing nullptr. A second
// installation is refused and leaves the first at work.
TEST_F(PciThroughDriver, ASecondHandlerOfATypeIsRefusedAndTheFirstStays) {
  Calls first, second;
  ASSERT_EQ(tvx_.SetEventHandler(9, first.Handler()), 0);
  EXPECT_EQ(tvx_.SetEventHandler(9, second.Handler()), vm::host::kErrEventHandlerInstalled);
  card_.RaiseEvent(9, 1, 0);
  ASSERT_TRUE(Eventually([&] { return first.Count() == 1; }));
  EXPECT_EQ(second.Count(), 0u);
  // Several events in a row each reach the handler.
  for (uint32_t i = 2; i <= 4; ++i) {
    // Each event is awaited before the next is raised, so this proves that the handler stays armed
    // after a call, not what happens to events that arrive faster.
    card_.RaiseEvent(9, i, 0);
    ASSERT_TRUE(Eventually([&] { return first.Count() == i; }));
  }
  EXPECT_EQ(first.Last().first, 4);
  EXPECT_EQ(tvx_.SetEventHandler(9, nullptr), 0);
}

TEST_F(PciThroughDriver, EventTypesWithoutAnEventAndAClosedDevice) {
  Calls calls;
  // These numbers are refused for removal as well as for installation, so the type is checked
  // before the handler is looked at.
  for (int32_t type : {8, 10, 17, 29, -1}) {
    EXPECT_EQ(tvx_.SetEventHandler(type, calls.Handler()), vm::host::kErrInvalidEvent) << type;
    EXPECT_EQ(tvx_.SetEventHandler(type, nullptr), vm::host::kErrInvalidEvent) << type;
  }
  // Removing a type that has none still switches it off.
  log_.Clear();
  EXPECT_EQ(tvx_.SetEventHandler(4, nullptr), 0);
  EXPECT_EQ(log_.Functions(), (std::vector<uint16_t>{399}));
  // A refused switch takes the handler away again.
  card_.SetRequestHandler([](const oldercard::CardRequest& r) {
    // Only switching on is refused: function 399 with the word 1 answers 66, and other requests
    // succeed. Both the handler and its registration with the driver must then be undone.
    return oldercard::CardReply{static_cast<int16_t>(r.function == 399 && r.words == std::vector<uint32_t>{1} ? 66 : 0),
                                {}};
  });
  EXPECT_EQ(tvx_.SetEventHandler(4, calls.Handler()), 66);
  EXPECT_FALSE(tvx_.HasEventHandler(4));
  EXPECT_EQ(driver_.Registrations(), 0u);

  EXPECT_EQ(tvx_.CloseDevice(), 0);
  EXPECT_EQ(tvx_.SetEventHandler(2, calls.Handler()), vm::host::kErrPortNotOpen);
  // Removal succeeds on a closed device although installation fails, so clean-up code can remove a
  // handler without checking the device first.
  EXPECT_EQ(tvx_.SetEventHandler(2, nullptr), 0);
}

TEST_F(PciThroughDriver, HandlersLeftInstalledEndWithTheCardObject) {
  Calls calls;
  {
    // The object goes out of scope with two handlers installed, and its destruction has to end
    // both registrations. The calls object is declared outside because the handlers point to it.
    CTavrixPCI1 other(0, 0, opener_);
    ASSERT_EQ(other.SetEventHandler(1, calls.Handler()), 0);
    ASSERT_EQ(other.SetEventHandler(12, calls.Handler()), 0);
    EXPECT_EQ(driver_.Registrations(), 2u);
  }
  EXPECT_EQ(driver_.Registrations(), 0u);
}

TEST_F(PciThroughDriver, ProgramTextAndFirmwareRequests) {
  const std::vector<uint8_t> text{'P', 'R', 'O', 'G', '\n', 26};
  EXPECT_EQ(tvx_.DownloadProgramText(2, text), 0);
  std::vector<uint8_t> buffer(100);
  uint32_t length = 0;
  EXPECT_EQ(tvx_.UploadProgramText(2, buffer, &length), 0);
  // The length reports the size of the text, 6, and not that of the 100-byte buffer, so the
  // comparison covers just those bytes.
  ASSERT_EQ(length, text.size());
  EXPECT_TRUE(std::equal(text.begin(), text.end(), buffer.begin()));
  EXPECT_EQ(tvx_.DownloadProgramText(4, text), vm::host::kErrIncorrectFileType);
  EXPECT_EQ(tvx_.UploadProgramText(0, buffer, &length), vm::host::kErrIncorrectFileType);

  // The entry point and the blocks are read back from the driver to show that they arrive
  // separately and unchanged.
  const SectionBlock blocks[] = {{0x100, {1, 2, 3}}, {0x800, {4}}};
  EXPECT_EQ(tvx_.LoadSections(blocks, 0x100, 2), 0);
  EXPECT_EQ(driver_.LoadedImage().entryPoint, 0x100u);
  EXPECT_EQ(driver_.LoadedImage().blocks[1], (std::vector<uint32_t>{4}));
  EXPECT_EQ(tvx_.QueryBulkLoad(), 0);
  const uint32_t words[] = {7, 8, 9};
  EXPECT_EQ(tvx_.BulkLoad(words), 0);
  EXPECT_EQ(driver_.LoadedWords(), (std::vector<uint32_t>(words, words + 3)));

  // With the device closed every request answers 1039, before a mode is looked at.
  EXPECT_EQ(tvx_.CloseDevice(), 0);
  EXPECT_EQ(tvx_.DownloadProgramText(4, text), vm::host::kErrPortNotOpen);
  EXPECT_EQ(tvx_.UploadProgramText(0, buffer, &length), vm::host::kErrPortNotOpen);
  EXPECT_EQ(tvx_.LoadSections(blocks, 0, 2), vm::host::kErrPortNotOpen);
  EXPECT_EQ(tvx_.QueryBulkLoad(), vm::host::kErrPortNotOpen);
  EXPECT_EQ(tvx_.BulkLoad(words), vm::host::kErrPortNotOpen);
  int32_t present = 1;
  EXPECT_EQ(tvx_.IsCardPresent(&present), 0);
  EXPECT_EQ(present, 0);
  // The same object can be opened again after CloseDevice, and the card then counts as present
  // without building a new one.
  EXPECT_EQ(tvx_.OpenDevice(), 0);
  EXPECT_EQ(tvx_.IsCardPresent(&present), 0);
  EXPECT_EQ(present, 1);
}

// A device that does not serve the program and firmware requests answers 1084 for each.
TEST(DriverTransport, RequestsADeviceDoesNotServeFail) {
  // Just the basic calls are implemented, and they report success. The failures below therefore
  // come from the requests this device leaves to the defaults of CardDevice.
  struct Plain final : CardDevice {
    int16_t Transact(int16_t, const TVXRequest&) override { return 0; }
    int16_t ReadCell(int16_t, int32_t, int32_t*) override { return 0; }
    int16_t WriteCell(int16_t, int32_t, int32_t) override { return 0; }
    int16_t ReadWord(int16_t, int32_t, int16_t*) override { return 0; }
    int16_t WriteWord(int16_t, int32_t, int32_t) override { return 0; }
    int16_t ReadTerminalByte(int16_t, char*) override { return 0; }
    int16_t WriteTerminalByte(int16_t, uint8_t) override { return 0; }
    int16_t ResetController(int16_t, int32_t) override { return 0; }
  };
  struct Opener final : CardDeviceOpener {
    std::unique_ptr<CardDevice> Open(const std::string&) override { return std::make_unique<Plain>(); }
  } opener;
  CTavrixPCI1 tvx(0, 1, opener);
  uint32_t length = 0;
  std::vector<uint8_t> buffer(4);
  EXPECT_EQ(tvx.DownloadProgramText(1, buffer), vm::host::kErrDriverCallFailed);
  EXPECT_EQ(tvx.UploadProgramText(1, buffer, &length), vm::host::kErrDriverCallFailed);
  EXPECT_EQ(tvx.QueryBulkLoad(), vm::host::kErrDriverCallFailed);
  // Transact answers 0 on this device, so the failure cannot come from a request to the card. The
  // handler must not stay behind when its registration fails.
  EXPECT_EQ(tvx.SetEventHandler(3, [](CController&, int32_t, int32_t) {}), vm::host::kErrDriverCallFailed);
  EXPECT_FALSE(tvx.HasEventHandler(3));
}

}  // namespace
}  // namespace veld::testing
