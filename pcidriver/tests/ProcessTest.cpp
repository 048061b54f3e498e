// The driver program serving the cards to other processes: enumeration by interface class,
// opening by path with the program started on demand, control requests through
// DeviceIoControl, overlapped event waits and their cancellation.
#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pcidriver/ControlCodes.h"
#include "pcidriver/TavrixPci.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/com/remote/UnixSocket.h"
#include "platform/com/remote/Wire.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/kernel/ServiceKey.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/ResidentMemory.h"

namespace tavrixpci::testing {
namespace {

using namespace vm::kernel;

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  size_t i = 0;
  for (uint32_t w : words) PutWord(bytes, i++, w);
  return bytes;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterDriverService(kServiceName, kInterfaceClass,
                                      std::string("\"") + VM_TAVRIXPCI_PROGRAM + "\" --idle-ms 400 --cards 2,1"));
  }

  std::string FirstCard() {
    std::string error;
    auto paths = EnumerateDeviceInterfaces(kInterfaceClass, &error);
    EXPECT_EQ(paths.size(), 2u) << error;
    return paths.empty() ? std::string() : paths[0];
  }
};

TEST_F(ProcessTest, EnumerateOpenAndCall) {
  std::string error;
  auto paths = EnumerateDeviceInterfaces(kInterfaceClass, &error);
  ASSERT_EQ(paths.size(), 2u) << error;
  EXPECT_NE(paths[0].find("&dev_0002"), std::string::npos);
  EXPECT_NE(paths[1].find("&dev_0001"), std::string::npos);
  EXPECT_TRUE(EnumerateDeviceInterfaces("{00000000-0000-0000-0000-000000000000}").empty());

  auto device = DeviceFile::Open(paths[0], true, &error);
  ASSERT_TRUE(device) << error;
  uint8_t out[8] = {};
  uint32_t returned = 0;
  auto in = Le({0});
  ASSERT_TRUE(DeviceIoControl(device.get(), IOCTL_TAVRIXPCI_GET_CAPABILITY, in.data(), 4, out, 8, &returned));
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(GetWord(out, 0), 0u);
  EXPECT_EQ(GetWord(out, 1), 3u);

  // An ICM transaction through the process and the card.
  std::vector<uint8_t> icm{42, 0, 0, 0xFF, 5, 0, 0, 0, 6, 0, 0, 0};
  std::vector<uint8_t> reply(1024);
  ASSERT_TRUE(DeviceIoControl(device.get(), IOCTL_TAVRIXPCI_ICM_TRANSACTION, icm.data(),
                              static_cast<uint32_t>(icm.size()), reply.data(), 1024, &returned));
  EXPECT_EQ(GetWord(reply, 0), 0u);
  EXPECT_EQ(returned, 4u + 12u);
  EXPECT_EQ(GetWord(reply, 2), 5u);
  EXPECT_EQ(GetWord(reply, 3), 6u);

  // Method 3 is a failed request.
  EXPECT_FALSE(DeviceIoControl(device.get(), MakeControlCode(0x9C41, kFnGetCapability, 3, 0), in.data(), 4, out, 8,
                               &returned));
  EXPECT_FALSE(DeviceFile::Open(paths[0] + "x", true));
}

TEST_F(ProcessTest, ReadOnlyHandleMayNotWrite) {
  auto reader = DeviceFile::Open(FirstCard(), false);
  ASSERT_TRUE(reader);
  uint32_t returned = 0;
  uint8_t out[8] = {};
  auto write = Le({100, 5});
  NTSTATUS status = 0;
  EXPECT_FALSE(reader->IoControl(IOCTL_TAVRIXPCI_WRITE_DPR_WORD, write, out, &returned, &status));
  EXPECT_EQ(status, STATUS_ACCESS_DENIED);
  auto read = Le({100, 0});
  EXPECT_TRUE(reader->IoControl(IOCTL_TAVRIXPCI_READ_DPR_WORD, read, out, &returned));
}

TEST_F(ProcessTest, EventWaitIsCancelledByCancelIoAndByClosing) {
  std::string path = FirstCard();
  auto device = DeviceFile::Open(path, true);
  ASSERT_TRUE(device);
  auto wait = device->Start(IOCTL_TAVRIXPCI_WAIT_EVENT, Le({0}), 8);
  EXPECT_FALSE(wait->Wait(30));
  device->CancelIo();
  ASSERT_TRUE(wait->Wait(10000));
  EXPECT_EQ(wait->Status(), STATUS_CANCELLED);
  EXPECT_EQ(GetWord(wait->Output(), 0), 1136u);

  // A handle that closes with a wait pending frees the waiter's place.
  {
    auto other = DeviceFile::Open(path, true);
    ASSERT_TRUE(other);
    auto left = other->Start(IOCTL_TAVRIXPCI_WAIT_EVENT, Le({0}), 8);
    EXPECT_FALSE(left->Wait(30));
  }
  std::shared_ptr<PendingIo> again;
  for (int i = 0; i < 200; ++i) {
    again = device->Start(IOCTL_TAVRIXPCI_WAIT_EVENT, Le({0}), 8);
    if (!again->Wait(20)) break;  // pending: accepted as the one waiter
  }
  EXPECT_FALSE(again->Done());
  device->CancelIo();
  EXPECT_TRUE(again->Wait(10000));
}

TEST_F(ProcessTest, RacingOpenersShareOneDriver) {
  std::vector<std::thread> openers;
  std::atomic<int> opened{0};
  for (int i = 0; i < 4; ++i) {
    openers.emplace_back([&] {
      auto paths = EnumerateDeviceInterfaces(kInterfaceClass);
      if (paths.empty()) return;
      auto device = DeviceFile::Open(paths[0], true);
      if (!device) return;
      uint8_t out[8] = {};
      uint32_t returned = 0;
      auto in = Le({0});
      if (DeviceIoControl(device.get(), IOCTL_TAVRIXPCI_GET_CAPABILITY, in.data(), 4, out, 8, &returned)) ++opened;
    });
  }
  for (auto& t : openers) t.join();
  EXPECT_EQ(opened.load(), 4);
}

// A handle that sends ICM requests and never reads their answers holds up no other handle: the
// card's answers to it wait in its own queue, not in a work item that holds the card.
TEST_F(ProcessTest, AHandleThatReadsNoAnswersHoldsUpNoOtherHandle) {
  const std::string path = FirstCard();
  vm::ipc::UniqueFd raw = vm::ipc::ConnectUnixSocket(DriverSocketPath(kServiceName));
  ASSERT_TRUE(raw.Valid());
  auto send = [&](const vm::ipc::WireWriter& body) {
    vm::ipc::WireWriter frame;
    frame.U32(static_cast<uint32_t>(body.Size()));
    frame.Raw(body.Data().data(), body.Size());
    return vm::ipc::WriteAll(raw.Get(), frame.Data().data(), frame.Size());
  };
  vm::ipc::WireWriter open;
  open.U8(kFrameOpen);
  open.U8(1);
  open.Text(path);
  ASSERT_TRUE(send(open));
  // Keyword 42 read with 250 words: the card answers them back, some 1 KiB per answer.
  std::vector<uint8_t> icm{42, 0, 0, 0xFF};
  for (uint32_t i = 0; i < 250; ++i) icm.insert(icm.end(), {uint8_t(i), 0, 0, 0});
  std::atomic<int> sent{0};
  std::thread pipeline([&] {
    for (uint64_t id = 1; id <= 5000; ++id) {
      vm::ipc::WireWriter io;
      io.U8(kFrameIo);
      io.U64(id);
      io.U32(IOCTL_TAVRIXPCI_ICM_TRANSACTION);
      io.U32(1024);
      io.Bytes(icm);
      if (!send(io)) return;
      ++sent;
    }
  });
  // Some megabyte of answers is waiting for that handle, far more than its socket holds.
  ASSERT_TRUE(vm::testing::Eventually([&] { return sent >= 1000; }));

  auto other = DeviceFile::Open(path, true);
  ASSERT_TRUE(other);
  std::vector<uint8_t> small{42, 0, 0, 0xFF, 7, 0, 0, 0};
  std::vector<uint8_t> reply(1024);
  uint32_t returned = 0;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(other->IoControl(IOCTL_TAVRIXPCI_ICM_TRANSACTION, small, reply, &returned, nullptr, 20000)) << i;
    EXPECT_EQ(GetWord(reply, 0), 0u);
    EXPECT_EQ(GetWord(reply, 2), 7u);
  }
  ::shutdown(raw.Get(), SHUT_RDWR);
  pipeline.join();
  EXPECT_LT(sent, 5000);  // the stalled handle was not read to the end
}

// Large requests on handles that stay open leave the driver near its figure before them: a
// frame's buffer and the request made from it go back to the system once it is done (they stayed
// with the process for as long as the handle did), as do the frames of connections that send most
// of one and close.
TEST_F(ProcessTest, MemoryGoesBackAfterLargeFramesWhileHandlesStayOpen) {
  const std::string path = FirstCard();
  vm::ipc::UniqueFd raw = vm::ipc::ConnectUnixSocket(DriverSocketPath(kServiceName));
  ASSERT_TRUE(raw.Valid());
  const auto driver = vm::ipc::GetPeerCredentials(raw.Get());
  ASSERT_TRUE(driver);
  auto send = [&](int fd, const vm::ipc::WireWriter& body) {
    vm::ipc::WireWriter frame;
    frame.U32(static_cast<uint32_t>(body.Size()));
    frame.Raw(body.Data().data(), body.Size());
    return vm::ipc::WriteAll(fd, frame.Data().data(), frame.Size());
  };
  auto receive = [&] {
    uint8_t header[4];
    if (!vm::ipc::ReadAll(raw.Get(), header, 4)) return std::vector<uint8_t>();
    std::vector<uint8_t> payload(header[0] | header[1] << 8 | header[2] << 16 | uint32_t(header[3]) << 24);
    if (!vm::ipc::ReadAll(raw.Get(), payload.data(), payload.size())) return std::vector<uint8_t>();
    return payload;
  };
  vm::ipc::WireWriter open;
  open.U8(kFrameOpen);
  open.U8(1);
  open.Text(path);
  ASSERT_TRUE(send(raw.Get(), open));
  ASSERT_FALSE(receive().empty());
  const long before = vm::testing::HeldKiB(driver->pid);
  ASSERT_GT(before, 0);

  // Transactions of 24 MiB, which the card refuses once the driver has them whole.
  const std::vector<uint8_t> input(24u << 20, 0);
  for (uint64_t id = 1; id <= 3; ++id) {
    vm::ipc::WireWriter io;
    io.U8(kFrameIo);
    io.U64(id);
    io.U32(IOCTL_TAVRIXPCI_ICM_TRANSACTION);
    io.U32(1024);
    io.Bytes(input);
    std::thread sending([&] { send(raw.Get(), io); });
    EXPECT_FALSE(receive().empty()) << "request " << id;
    sending.join();
  }
  EXPECT_TRUE(vm::testing::Eventually([&] { return vm::testing::HeldKiB(driver->pid) < before + 16 * 1024; }))
      << "before " << before << " KiB, after the requests " << vm::testing::HeldKiB(driver->pid) << " KiB";

  // Two connections send 48 MiB of a 60 MiB frame each and close.
  {
    const uint32_t frame = 60u << 20;
    const uint8_t announce[] = {uint8_t(frame), uint8_t(frame >> 8), uint8_t(frame >> 16), uint8_t(frame >> 24)};
    const std::vector<uint8_t> body(48u << 20, 'h');
    std::vector<vm::ipc::UniqueFd> hogs;
    for (int i = 0; i < 2; ++i) {
      hogs.push_back(vm::ipc::ConnectUnixSocket(DriverSocketPath(kServiceName)));
      ASSERT_TRUE(vm::ipc::WriteAll(hogs.back().Get(), announce, sizeof(announce)));
      ASSERT_TRUE(vm::ipc::WriteAll(hogs.back().Get(), body.data(), body.size()));
    }
    for (const auto& hog : hogs) {
      ASSERT_TRUE(vm::testing::Eventually([&] {
        int unread = -1;
        return ::ioctl(hog.Get(), SIOCOUTQ, &unread) == 0 && unread == 0;
      }));
    }
  }
  EXPECT_TRUE(vm::testing::Eventually([&] { return vm::testing::HeldKiB(driver->pid) < before + 16 * 1024; }))
      << "before " << before << " KiB, after the unfinished frames " << vm::testing::HeldKiB(driver->pid) << " KiB";
}

// An output length no control code can fill is refused before a buffer is made for it; the
// handle stays usable.
TEST_F(ProcessTest, OutputLongerThanTheCodeCanFillIsRefused) {
  auto device = DeviceFile::Open(FirstCard(), true);
  ASSERT_TRUE(device);
  struct Case {
    uint32_t code;
    uint32_t outputLength;
    NTSTATUS status;
  };
  const Case cases[] = {
      {IOCTL_TAVRIXPCI_GET_CAPABILITY, 32u << 20, STATUS_INVALID_PARAMETER},
      {IOCTL_TAVRIXPCI_GET_CAPABILITY, 1024, STATUS_SUCCESS},
      {IOCTL_TAVRIXPCI_GET_CAPABILITY, 1025, STATUS_INVALID_PARAMETER},
      {IOCTL_TAVRIXPCI_ICM_TRANSACTION, MaxOutputLength(IOCTL_TAVRIXPCI_ICM_TRANSACTION), STATUS_SUCCESS},
      {IOCTL_TAVRIXPCI_ICM_TRANSACTION, MaxOutputLength(IOCTL_TAVRIXPCI_ICM_TRANSACTION) + 1, STATUS_INVALID_PARAMETER},
  };
  std::vector<uint8_t> icm{42, 0, 0, 0xFF, 5, 0, 0, 0};
  for (const auto& c : cases) {
    auto io = device->Start(c.code, c.code == IOCTL_TAVRIXPCI_ICM_TRANSACTION ? icm : Le({0}), c.outputLength);
    ASSERT_TRUE(io->Wait(20000));
    EXPECT_EQ(io->Status(), c.status) << std::hex << c.code << " " << std::dec << c.outputLength;
  }
}

TEST(ProcessRegistrationTest, TheProgramRegistersItself) {
  ASSERT_EQ(vm::sys::RunProcess(VM_TAVRIXPCI_PROGRAM, {"--register", "--idle-ms", "300"}), 0);
  EXPECT_EQ(ServiceForInterfaceClass("{a08b63e5-aad0-4c64-88ab-1bb69ef92740}"), std::string(kServiceName));
  EXPECT_EQ(DriverCommand(kServiceName), std::string("\"") + VM_TAVRIXPCI_PROGRAM + "\" --idle-ms 300");
  EXPECT_FALSE(EnumerateDeviceInterfaces(kInterfaceClass).empty());
  ASSERT_EQ(vm::sys::RunProcess(VM_TAVRIXPCI_PROGRAM, {"--unregister"}), 0);
  EXPECT_FALSE(DriverCommand(kServiceName));
  // Nothing of the service is left behind, not even its empty key.
  const std::string serviceKey = std::string(kServicesKeyPath) + "\\" + kServiceName;
  EXPECT_FALSE(vm::profile::RegKey::Exists(vm::profile::Hive::LocalMachine, serviceKey));

  // A setting of the driver's that someone put beside the command stays, and its key with it.
  ASSERT_EQ(vm::sys::RunProcess(VM_TAVRIXPCI_PROGRAM, {"--register"}), 0);
  ASSERT_TRUE(vm::profile::RegKey::Open(vm::profile::Hive::LocalMachine, serviceKey)->SetDword("DebugLevel", 3));
  ASSERT_EQ(vm::sys::RunProcess(VM_TAVRIXPCI_PROGRAM, {"--unregister"}), 0);
  EXPECT_FALSE(DriverCommand(kServiceName));
  const auto kept = vm::profile::RegKey::Open(vm::profile::Hive::LocalMachine, serviceKey);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->GetDword("DebugLevel"), 3u);
  vm::profile::RegKey::DeleteTree(vm::profile::Hive::LocalMachine, serviceKey);
}

// A disk too full for the store's next state: the registration and the unregistration each fail
// and leave the store as it was, with no class that names no service.
TEST(ProcessRegistrationTest, AChangeTheStoreCannotTakeFailsAndLeavesItAsItWas) {
  using vm::profile::Hive;
  auto store = [] { return vm::sys::ReadFileContent(vm::profile::RegKey::StoreFile(Hive::LocalMachine)).value_or(""); };
  ASSERT_TRUE(vm::profile::RegKey::Create(Hive::LocalMachine, "Software\\Other")->SetString("", "other"));
  ASSERT_EQ(vm::sys::RunProcess(VM_TAVRIXPCI_PROGRAM, {"--register"}), 0);
  const std::string with = store();
  ASSERT_EQ(vm::sys::RunProcess(VM_TAVRIXPCI_PROGRAM, {"--unregister"}), 0);
  const std::string without = store();
  ASSERT_LT(without.size(), with.size());
  struct Case {
    const char* arg;
    std::size_t limit;
    const std::string& before;
  };
  const Case cases[] = {
      {"--register", (without.size() + with.size()) / 2, without},
      {"--unregister", without.size() - 1, with},
  };
  for (const Case& c : cases) {
    int code = 0;
    {
      vm::testing::FileSizeLimit full(c.limit);
      ASSERT_TRUE(full.Held());
      code = vm::sys::RunProcess(VM_TAVRIXPCI_PROGRAM, {c.arg}).value_or(-1);
    }
    EXPECT_EQ(code, 1) << c.arg;
    EXPECT_EQ(store(), c.before) << c.arg;
    ASSERT_EQ(vm::sys::RunProcess(VM_TAVRIXPCI_PROGRAM, {c.arg}), 0) << c.arg;
  }
}

// A tool-height sensor is a place on the simulated controller's machine: a place that is no number
// or beyond the reach of the encoders, or a sensor without the simulated controller, is refused
// with the usage (the program does not serve).
TEST(ProcessOptionsTest, AToolSensorThatIsNoPlaceOrHasNoMachineIsRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"--simvanta", "0", "--tool-sensor", "x"},    {"--simvanta", "0", "--tool-sensor", ""},
      {"--simvanta", "0", "--tool-sensor", "8e12"}, {"--simvanta", "0", "--tool-sensor", "nan"},
      {"--simvanta", "0", "--tool-sensor"},         {"--tool-sensor", "8000"},
  };
  for (const auto& args : cases) {
    std::string why;
    EXPECT_EQ(vm::sys::RunProcess(VM_TAVRIXPCI_PROGRAM, args, &why), 2) << args.back() << " " << why;
  }
}

TEST(ProcessUnregisteredTest, NoDriverNoDevices) {
  UnregisterDriverService(kServiceName, kInterfaceClass);
  std::string error;
  EXPECT_TRUE(EnumerateDeviceInterfaces(kInterfaceClass, &error).empty());
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(DeviceIoControl(nullptr, IOCTL_TAVRIXPCI_GET_CAPABILITY, nullptr, 0, nullptr, 0, nullptr));
}

}  // namespace
}  // namespace tavrixpci::testing
