// The older-driver stand-in as its users meet it: a program started by the first opener of a
// card's NT-family name, the card classes' requests run on its emulated cards, events delivered
// through pending waits, program text and firmware images by value, and every request checked
// against the data sent with it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "VELDMARK/controller/inprocess/CardClasses.h"
#include "common/host/HostErrors.h"
#include "oldercard/OlderDriverInterface.h"
#include "oldercard/StandInControl.h"
#include "oldercard/testing/OlderDriverService.h"
#include "platform/com/remote/Wire.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/StoppedDriver.h"

namespace oldercard {
namespace {

using namespace olderdriver;
using vm::testing::Eventually;
namespace host = vm::host;

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  vm::ipc::WireWriter w;
  for (uint32_t word : words) w.U32(word);
  return w.Take();
}

class OlderDriverProcess : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_service.Registered()); }

  testing::OlderDriverService m_service{VM_TAVRIXNT_PROGRAM, "pci:0,isa:300", {PciDeviceName(0), IsaDeviceName(0x300)}};

  // A request straight to a device: the status and what follows it.
  static std::vector<uint8_t> Control(vm::kernel::DeviceFile& device, uint32_t code, const std::vector<uint8_t>& in,
                                      uint32_t outputLength, int16_t* status) {
    std::vector<uint8_t> out(outputLength);
    uint32_t returned = 0;
    *status = -1;
    if (!device.IoControl(code, in, out, &returned) || returned < 4) return {};
    vm::ipc::WireReader r(out);
    *status = static_cast<int16_t>(r.U32());
    return std::vector<uint8_t>(out.begin() + 4, out.begin() + returned);
  }
  static uint32_t Registrations(vm::kernel::DeviceFile& device) {
    int16_t status = 0;
    const auto out = Control(device, standin::kIoctlRegistrations, Le({0}), 8, &status);
    vm::ipc::WireReader r(out);
    return r.U32();
  }
};

TEST_F(OlderDriverProcess, CardClassesReachTheirCardsByName) {
  veld::CTavrixPCI1 pci(0, 0, veld::OlderCardDriver());
  ASSERT_TRUE(pci.IsOpen());
  int32_t echoed = 0;
  EXPECT_EQ(pci.Api301(-2, &echoed), 0);  // the emulated firmware answers the request words back
  EXPECT_EQ(echoed, -2);
  const float table[] = {2.0f, 1.5f, -0.5f};
  EXPECT_EQ(pci.Api52(3, table), 0);
  float value = 0;
  EXPECT_EQ(pci.Api2(7, &value), 0);
  EXPECT_EQ(pci.WriteDPRLong(100, 0x12345678), 0);
  int32_t cell = 0;
  EXPECT_EQ(pci.ReadDPRLong(100, &cell), 0);
  EXPECT_EQ(cell, 0x12345678);
  char c = 0;
  EXPECT_EQ(pci.ReadTerminalByte(&c), host::kErrReceiveBufferEmpty);
  EXPECT_EQ(pci.WriteTerminalByte('G'), 0);

  veld::CTVX_NT isa(0, 0x300, veld::OlderCardDriver());
  ASSERT_TRUE(isa.IsOpen());
  int16_t s = 0;
  EXPECT_EQ(isa.Api438(3, &s), 0);
  EXPECT_EQ(s, 3);
  int16_t word = 0;
  EXPECT_EQ(isa.ReadDPRRaw(5, &word, false), 0);  // the firmware level
  EXPECT_EQ(word, 40);

  // A name no card has does not open.
  veld::CTavrixPCI1 absent(0, 5, veld::OlderCardDriver());
  EXPECT_FALSE(absent.IsOpen());
  EXPECT_EQ(absent.OpenDevice(), host::kErrDriverNotInstalled);
}

TEST_F(OlderDriverProcess, EventsComeThroughPendingWaits) {
  veld::CTavrixPCI1 pci(0, 0, veld::OlderCardDriver());
  ASSERT_TRUE(pci.IsOpen());
  auto control = vm::kernel::DeviceFile::Open(PciDeviceName(0), true);
  ASSERT_TRUE(control);
  std::mutex lock;
  std::vector<int32_t> data;
  ASSERT_EQ(pci.SetEventHandler(7, [&](veld::CController&, int32_t first, int32_t second) {
    std::lock_guard hold(lock);
    data.push_back(first);
    data.push_back(second);
  }), 0);
  EXPECT_EQ(Registrations(*control), 1u);
  int16_t status = 0;
  for (uint32_t i = 1; i <= 3; ++i) {
    Control(*control, standin::kIoctlRaiseEvent, Le({0, 7, 40 + i, 50 + i, 0}), 4, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard hold(lock);
      return data.size() == 2 * i;
    }));
  }
  EXPECT_EQ(data, (std::vector<int32_t>{41, 51, 42, 52, 43, 53}));
  // The mask request after the handler was the card's last.
  ASSERT_TRUE(Eventually([&] {
    const auto out = Control(*control, standin::kIoctlRequests, Le({0}), 12, &status);
    return out.size() == 8 && vm::ipc::WireReader(std::span(out).subspan(4)).U32() == 520;
  }));
  EXPECT_EQ(pci.SetEventHandler(7, nullptr), 0);
  EXPECT_EQ(Registrations(*control), 0u);
}

// The driver program is stopped (SIGSTOP) under a card class with an event registered: a member
// call gives up after the driver's request time-out with the ICM time-out, and so does the
// withdrawal of the registration, whose pending wait is dropped rather than waited for. Once the
// driver runs again, its late answers are dropped and the next call gets its own.
TEST_F(OlderDriverProcess, ADriverThatStopsAnsweringFailsTheCallWithTheTimeOut) {
  veld::CTavrixPCI1 pci(0, 0, veld::OlderCardDriver());
  ASSERT_TRUE(pci.IsOpen());
  constexpr int32_t kEventType = 16;  // switched on and off by the registration alone
  ASSERT_EQ(pci.SetEventHandler(kEventType, [](veld::CController&, int32_t, int32_t) {}), 0);
  const std::optional<pid_t> driver = vm::testing::ServingProcess(kServiceName);
  ASSERT_TRUE(driver);
  vm::testing::StoppedProcess stopped(*driver);
  ASSERT_TRUE(stopped.Stopped());
  int32_t echoed = 0;
  EXPECT_EQ(pci.Api301(-2, &echoed), host::kErrHostRxTimeout);
  EXPECT_EQ(pci.SetEventHandler(kEventType, nullptr), host::kErrHostRxTimeout);
  EXPECT_FALSE(pci.HasEventHandler(kEventType));
  ASSERT_TRUE(stopped.Continue());
  EXPECT_EQ(pci.Api301(7, &echoed), 0);
  EXPECT_EQ(echoed, 7);
}

TEST_F(OlderDriverProcess, AClientThatGoesReleasesItsRegistrations) {
  auto control = vm::kernel::DeviceFile::Open(PciDeviceName(0), true);
  ASSERT_TRUE(control);
  {
    auto client = vm::kernel::DeviceFile::Open(PciDeviceName(0), true);
    ASSERT_TRUE(client);
    int16_t status = -1;
    Control(*client, IOCTL_TAVRIXPCI_NT_WAIT_EVENT, Le({0, 3, 77}), 4, &status);
    ASSERT_EQ(status, 0);
    auto wait = client->Start(IOCTL_TAVRIXPCI_NT_EVENT_WAIT, Le({0, 3, 77}), 4);
    // An event raised while the wait is parked completes it; the next one is kept for the next wait.
    Control(*control, standin::kIoctlRaiseEvent, Le({0, 3, 0, 0, 0}), 4, &status);
    ASSERT_TRUE(wait->Wait(20000));
    EXPECT_EQ(wait->Status(), vm::kernel::STATUS_SUCCESS);
    Control(*control, standin::kIoctlRaiseEvent, Le({0, 3, 0, 0, 0}), 4, &status);
    wait = client->Start(IOCTL_TAVRIXPCI_NT_EVENT_WAIT, Le({0, 3, 77}), 4);
    ASSERT_TRUE(wait->Wait(20000));
    EXPECT_EQ(wait->Status(), vm::kernel::STATUS_SUCCESS);
    wait = client->Start(IOCTL_TAVRIXPCI_NT_EVENT_WAIT, Le({0, 3, 77}), 4);
    EXPECT_EQ(Registrations(*control), 1u);
  }  // the client's connection closes with its wait parked
  EXPECT_TRUE(Eventually([&] { return Registrations(*control) == 0; }));
}

TEST_F(OlderDriverProcess, ProgramTextAndFirmwareTravelByValue) {
  veld::CTavrixPCI1 pci(0, 0, veld::OlderCardDriver());
  ASSERT_TRUE(pci.IsOpen());
  std::vector<uint8_t> text(70000, 'x');
  text.back() = 26;
  EXPECT_EQ(pci.DownloadProgramText(3, text), 0);
  std::vector<uint8_t> buffer(kMaxUploadBytes);
  uint32_t length = 0;
  EXPECT_EQ(pci.UploadProgramText(3, buffer, &length), 0);
  ASSERT_EQ(length, text.size());
  EXPECT_TRUE(std::equal(text.begin(), text.end(), buffer.begin()));
  // A buffer too small for the program gets what fits and the whole length.
  std::vector<uint8_t> small(10);
  EXPECT_EQ(pci.UploadProgramText(3, small, &length), 0);
  EXPECT_EQ(length, text.size());
  EXPECT_EQ(small[9], 'x');

  const veld::SectionBlock blocks[] = {{0x100, {1, 2, 3}}, {0x800, {}}};
  EXPECT_EQ(pci.LoadSections(blocks, 0x100, 1), 0);
  EXPECT_EQ(pci.QueryBulkLoad(), 0);
  const uint32_t words[] = {7, 8, 9};
  EXPECT_EQ(pci.BulkLoad(words), 0);
}

// Requests whose counts do not match their data, a wrong card, an unknown code: refused before
// anything is used; the driver's other answers.
TEST_F(OlderDriverProcess, EveryRequestIsCheckedAgainstItsData) {
  auto device = vm::kernel::DeviceFile::Open(PciDeviceName(0), true);
  ASSERT_TRUE(device);
  auto transact = [](uint16_t requestBytes, uint16_t segments, int16_t length0, size_t dataWords) {
    std::vector<uint8_t> in = Le({0});
    vm::ipc::WireWriter w;
    w.U16(438);
    w.U16(requestBytes);
    w.U16(4);
    w.U16(segments);
    w.I16(length0);
    w.I16(0);
    w.I16(0);
    w.U16(0);
    for (size_t i = 0; i < dataWords; ++i) w.U32(static_cast<uint32_t>(i + 3));
    in.insert(in.end(), w.Data().begin(), w.Data().end());
    return in;
  };
  struct Case {
    const char* what;
    uint32_t code;
    std::vector<uint8_t> in;
    uint32_t outputLength;
    int16_t status;
    std::vector<uint8_t> out;
  } cases[] = {
      {"a whole transaction", IOCTL_TAVRIXPCI_SHARED_CALL_ICM, transact(4, 0, 0, 1), 8, 0, Le({3})},
      {"request words beyond the data", IOCTL_TAVRIXPCI_SHARED_CALL_ICM, transact(8, 0, 0, 1), 8, host::kErrInternal, {}},
      {"data beyond the counts", IOCTL_TAVRIXPCI_SHARED_CALL_ICM, transact(4, 0, 0, 2), 8, host::kErrInternal, {}},
      {"a segment longer than its data", IOCTL_TAVRIXPCI_SHARED_CALL_ICM, transact(4, 1, 3, 2), 8, host::kErrInternal, {}},
      {"a negative segment", IOCTL_TAVRIXPCI_SHARED_CALL_ICM, transact(4, 1, -1, 1), 8, host::kErrInternal, {}},
      {"four segments", IOCTL_TAVRIXPCI_SHARED_CALL_ICM, transact(4, 4, 0, 1), 8, host::kErrInternal, {}},
      {"a request byte count of 3", IOCTL_TAVRIXPCI_SHARED_CALL_ICM, transact(3, 0, 0, 1), 8, host::kErrInternal, {}},
      {"another card", IOCTL_TAVRIXPCI_NT_READ_DPR_WORD, Le({1, 5}), 8, host::kErrUnableToLocateTavrix, {}},
      {"a cell read without its address", IOCTL_TAVRIXPCI_NT_READ_DPR_WORD, Le({0}), 8, host::kErrInternal, {}},
      {"a cell read of an older caller", IOCTL_TAVRIXPCI_NT_READ_DPR_WORD, Le({0, 5, 0x1000}), 4, 0, {}},
      {"a cell beyond the memory", IOCTL_TAVRIXPCI_NT_READ_DPR_WORD, Le({0, 4096}), 8, host::kErrDprLocationOutOfRange,
       Le({0})},
      {"a character above 255", IOCTL_TAVRIXPCI_NT_WRITE_CHAR, Le({0, 256}), 4, host::kErrInternal, {}},
      {"the driver version", IOCTL_TAVRIXPCI_NT_GET_DRIVER_VERSION, Le({0}), 8, 0, Le({3})},
      {"a bridge register", IOCTL_TAVRIXPCI_NT_WRITE_PLX, Le({0, 0x4C, 0xABCD}), 4, 0, {}},
      {"the register back", IOCTL_TAVRIXPCI_NT_READ_PLX, Le({0, 0x4C}), 8, 0, Le({0xABCD})},
      {"a register between two", IOCTL_TAVRIXPCI_NT_READ_PLX, Le({0, 0x4D}), 8, host::kErrDprLocationOutOfRange, Le({0})},
      {"an image word count beyond its data", IOCTL_TAVRIXPCI_NT_LOAD_FPGA, Le({0, 3, 1, 2}), 4, host::kErrInternal, {}},
      {"a section beyond its data", IOCTL_TAVRIXPCI_NT_LOAD_APPLICATION, Le({0, 1, 0, 1, 0x100, 1000, 1}), 4,
       host::kErrInternal, {}},
      {"a wait without a registration", IOCTL_TAVRIXPCI_NT_EVENT_WAIT, Le({0, 3, 5}), 4, host::kErrInvalidEvent, {}},
      {"an event type above 16", IOCTL_TAVRIXPCI_NT_WAIT_EVENT, Le({0, 17, 5}), 4, host::kErrInvalidEvent, {}},
      {"an unknown code", 0x9C41A700, Le({0}), 4, host::kErrUnrecognisedCommand, {}},
  };
  for (const Case& c : cases) {
    int16_t status = 0;
    const auto out = Control(*device, c.code, c.in, c.outputLength, &status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
  // The presence query answers two bytes.
  std::vector<uint8_t> two(2);
  uint32_t returned = 0;
  const std::vector<uint8_t> card{0, 0};
  ASSERT_TRUE(device->IoControl(IOCTL_TAVRIXPCI_NT_QUERY_CARD, card, two, &returned));
  EXPECT_EQ(returned, 2u);
  EXPECT_EQ(two[0], 1);
}

}  // namespace
}  // namespace oldercard
