/*
 * Checks how the driver takes in control requests: which codes it answers, how it treats buffers,
 * access rights and index ranges, and how requests share the work item slots. Two results are kept
 * apart: the request's own status, and the driver's status in the first output word, so a request
 * can complete with STATUS_SUCCESS and still carry an error such as 1011. Service values have to
 * be in the registry before the device is added, hence the classes that override BeforeStart.
 * Tests that need requests to pile up hold the device's WaitLock until their inner scope ends.
 */
#include "DriverFixture.h"

namespace tavrixpci::testing {
namespace {

using vm::kernel::STATUS_ACCESS_DENIED;
using vm::kernel::STATUS_SUCCESS;
using vm::kernel::STATUS_UNSUCCESSFUL;

class DispatchTest : public DriverFixture {};

TEST_F(DispatchTest, CapabilityAndOlderDriverProbe) {
  RequestPtr capability = Call(IOCTL_TAVRIXPCI_GET_CAPABILITY, Words({0}), 8);
  EXPECT_EQ(capability->Status(), STATUS_SUCCESS);
  EXPECT_EQ(capability->Information(), 8u);
  EXPECT_EQ(OutWord(capability, 0), 0u);
  EXPECT_EQ(OutWord(capability, 1), 3u);

  RequestPtr version = Call(IOCTL_TAVRIXPCI_NT_GET_DRIVER_VERSION, Words({0, 0}), 4);
  EXPECT_EQ(version->Status(), STATUS_SUCCESS);
  EXPECT_EQ(version->Information(), 4u);
  // The older driver's version query is answered, not failed: the request succeeds and the refusal
  // stands in the output word.
  EXPECT_EQ(OutStatus(version), 1003);
}

TEST_F(DispatchTest, OlderCodesAndUnknownFunctions) {
  RequestPtr shared = Call(IOCTL_TAVRIXPCI_SHARED_CALL_ICM, Words({0}), 4);
  EXPECT_EQ(shared->Status(), STATUS_SUCCESS);
  EXPECT_EQ(OutStatus(shared), 1070);
  RequestPtr icmV4 = Call(IOCTL_TAVRIXPCI_ICM_V4, Words({0}), 4);
  EXPECT_EQ(OutStatus(icmV4), 1070);

  // Too short for a status: completed, buffer untouched.
  RequestPtr shortOut = Call(MakeControlCode(0x9C41, 0x9A5, 0, 0), Words({0}), 2);
  EXPECT_EQ(shortOut->Status(), STATUS_SUCCESS);
  EXPECT_EQ(shortOut->Information(), 2u);
  EXPECT_EQ(shortOut->Output(), std::vector<uint8_t>(2, 0));

  // This range of older functions gets 1003, apart from the shared ICM call, which is skipped
  // because it answers 1070 as checked above.
  for (uint32_t function = 0x981; function <= 0x9A1; ++function) {
    if (function == kFnSharedCallIcm) continue;
    RequestPtr old = Call(MakeControlCode(0x9C40, function, 0, 0), Words({0, 0}), 8);
    EXPECT_EQ(OutStatus(old), 1003) << std::hex << function;
  }
}

// The loops send 3 device types by 4 access values by 3 methods, 36 codes that must all reach the
// same function. The function number alone selects the operation.
TEST_F(DispatchTest, MethodAndDeviceTypeDecideNothingButMethodNeither) {
  for (uint32_t deviceType : {0x9C40u, 0x9C41u, 0x0022u}) {
    for (uint32_t access : {0u, 1u, 2u, 3u}) {
      for (uint32_t method : {0u, 1u, 2u}) {
        RequestPtr r = Call(MakeControlCode(deviceType, kFnGetCapability, method, access), Words({0}), 8);
        EXPECT_EQ(r->Status(), STATUS_SUCCESS);
        EXPECT_EQ(OutWord(r, 1), 3u);
      }
      // Method 3 is METHOD_NEITHER, where Windows passes the caller's raw pointers instead of a
      // system buffer or a locked one. The request fails and the output keeps its zeros.
      RequestPtr neither = Call(MakeControlCode(deviceType, kFnGetCapability, 3, access), Words({0}), 8);
      EXPECT_EQ(neither->Status(), STATUS_UNSUCCESSFUL);
      EXPECT_EQ(neither->Output(), std::vector<uint8_t>(8, 0));
    }
  }
}

TEST_F(DispatchTest, EmptyBuffersFailBeforeTheCard) {
  // The access count is taken first so that the last check can show that neither refusal touched
  // the card.
  const uint64_t before = card_->HostAccesses();
  RequestPtr noInput = Call(IOCTL_TAVRIXPCI_GET_CAPABILITY, {}, 8);
  EXPECT_EQ(noInput->Status(), STATUS_UNSUCCESSFUL);
  RequestPtr noOutput = Call(IOCTL_TAVRIXPCI_READ_DPR_WORD, Words({5, 0}), 0);
  EXPECT_EQ(noOutput->Status(), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(card_->HostAccesses(), before);
}

TEST_F(DispatchTest, FiftyWorkItemsThenRefused) {
  std::vector<RequestPtr> held;
  {
    // Holding the lock the work items need keeps the requests below unfinished, so each occupies
    // its slot. Without it early ones could finish and free a slot for the request that should be
    // refused.
    vm::kernel::WaitLockHolder owner(*dx_->WaitLock);
    for (int i = 0; i < kWorkItemCount; ++i) held.push_back(Send(IOCTL_TAVRIXPCI_GET_CAPABILITY, Words({0}), 8));
    // The refusal is completed inside Send, so no wait is needed before the check. The odd output
    // size of 12 lets Information be told from the 8 of the others.
    RequestPtr refused = Send(IOCTL_TAVRIXPCI_GET_CAPABILITY, Words({0}), 12);
    ASSERT_TRUE(refused->IsCompleted());
    EXPECT_EQ(refused->Status(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(refused->Information(), 12u);
    for (auto& r : held) EXPECT_FALSE(r->IsCompleted());
  }
  for (auto& r : held) {
    ASSERT_TRUE(r->WaitForCompletion(20000));
    EXPECT_EQ(r->Status(), STATUS_SUCCESS);
    EXPECT_EQ(OutWord(r, 1), 3u);
    // A count above 0 would mean that something tried to complete the request a second time.
    EXPECT_EQ(r->RefusedCompletions(), 0);
  }
  // Every slot is free again.
  RequestPtr after = Call(IOCTL_TAVRIXPCI_GET_CAPABILITY, Words({0}), 8);
  EXPECT_EQ(after->Status(), STATUS_SUCCESS);
}

TEST_F(DispatchTest, StopCompletesWaitingRequestsOnceAndFreesTheirSlots) {
  std::vector<RequestPtr> held;
  {
    vm::kernel::WaitLockHolder owner(*dx_->WaitLock);
    for (int i = 0; i < 3; ++i) held.push_back(Send(IOCTL_TAVRIXPCI_GET_CAPABILITY, Words({0}), 8));
    // Both stops run while the work items are still blocked, so the requests are completed here
    // and their work items find them already finished later.
    TavrixPciStopWorkItem(*dx_, held[0]);
    TavrixPciEvtRequestCancel(*dx_, held[1]);  // not the event wait: stopped like a work item
    EXPECT_EQ(held[0]->Status(), vm::kernel::STATUS_CANCELLED);
    EXPECT_EQ(held[1]->Status(), vm::kernel::STATUS_CANCELLED);
    EXPECT_FALSE(held[2]->IsCompleted());
  }
  ASSERT_TRUE(held[2]->WaitForCompletion(20000));
  EXPECT_EQ(held[2]->Status(), STATUS_SUCCESS);
  // The stopped requests' work items run, complete nothing and free their slots.
  auto busySlots = [this] {
    vm::kernel::SpinLockHolder hold(*dx_->WorkItemLock);
    int busy = 0;
    for (const auto& slot : dx_->WorkItemContexts) busy += slot.Busy;
    return busy;
  };
  // A slot may be freed a little after its request completes, so this polls for the slots
  // themselves. The burst below needs all kWorkItemCount of them, and a single one still busy
  // would get its last request refused.
  for (int i = 0; i < 20000 && busySlots() != 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  ASSERT_EQ(busySlots(), 0);
  std::vector<RequestPtr> burst;
  {
    vm::kernel::WaitLockHolder owner(*dx_->WaitLock);
    for (int i = 0; i < kWorkItemCount; ++i) burst.push_back(Send(IOCTL_TAVRIXPCI_GET_CAPABILITY, Words({0}), 8));
    // A request without a slot would already be completed as refused, so one that is still open
    // proves that it got a slot.
    for (auto& r : burst) EXPECT_FALSE(r->IsCompleted());
  }
  for (auto& r : burst) ASSERT_TRUE(r->WaitForCompletion(20000));
  for (auto& r : held) EXPECT_EQ(r->RefusedCompletions(), 0);
  for (auto& r : burst) EXPECT_EQ(r->Status(), STATUS_SUCCESS);
}

TEST_F(DispatchTest, DefaultsWithoutServiceKey) {
  EXPECT_EQ(dx_->lTimeoutGeneral, 5000u);
  EXPECT_EQ(dx_->lTimeoutICM, 500u);
  EXPECT_EQ(dx_->lSleepTime, 10u);
  EXPECT_EQ(dx_->lMemWidth, 32u);
  EXPECT_EQ(dx_->lBusReg, 1026u);
  EXPECT_EQ(dx_->protectedRead, 0);
  EXPECT_EQ(dx_->protectedWrite, 0);
  EXPECT_EQ(dx_->forceOldICM, 0);
  EXPECT_EQ(dx_->IcmKind, 0);
  EXPECT_EQ(dx_->ControlRegisterIndex, 0x15u);
  // This message shows that the defaults come from a missing service key and not from one that
  // holds the same numbers. TearDown deletes the key, so values set by another test do not reach
  // this one.
  EXPECT_NE(Log().find("WdfRegistryOpenKey failed"), std::string::npos);
  ASSERT_EQ(device_->InterfacePaths().size(), 1u);
  EXPECT_NE(device_->InterfacePaths()[0].find("&dev_0002"), std::string::npos);
  EXPECT_NE(device_->InterfacePaths()[0].find("{a08b63e5-aad0-4c64-88ab-1bb69ef92740}"), std::string::npos);
}

class ServiceKeyTest : public DriverFixture {
  // SetUp calls this before DriverEntry and AddDevice, so the driver finds the values as it
  // starts. ProtectedWrite is left out on purpose of the later check that a missing value keeps
  // its default.
  void BeforeStart() override {
    SetServiceValue("TimeoutGeneral", 7000);
    SetServiceValue("TimeoutICM", 250);
    SetServiceValue("SleepTime", 3);
    SetServiceValue("MemoryWidth", 16);
    SetServiceValue("PrimaryBusReg", 99);
    SetServiceValue("ProtectedRead", 0x101);
    SetServiceValue("ForceOldICM", 1);
  }
};

TEST_F(ServiceKeyTest, ValuesFoundReplaceTheDefaults) {
  EXPECT_EQ(dx_->lTimeoutGeneral, 7000u);
  EXPECT_EQ(dx_->lTimeoutICM, 250u);
  EXPECT_EQ(dx_->lSleepTime, 3u);
  EXPECT_EQ(dx_->lMemWidth, 16u);
  EXPECT_EQ(dx_->lBusReg, 99u);
  EXPECT_EQ(dx_->protectedRead, 1);  // the low byte
  EXPECT_EQ(dx_->protectedWrite, 0);
  EXPECT_EQ(dx_->forceOldICM, 1);
  EXPECT_NE(Log().find("**TavrixPci: lTimeoutICM = 250 \n"), std::string::npos);
}

class ProtectedReadTest : public DriverFixture {
  void BeforeStart() override { SetServiceValue("ProtectedRead", 1); }
};

TEST_F(ProtectedReadTest, ReadsUntilTwoReadsAgree) {
  card_->PokeWord(200, 1000);
  // The three altered reads differ from one another, so no two in a row agree until the fourth and
  // fifth both give 1000. That makes the count of 5 below.
  card_->InjectReadGlitches(200, 3);
  RequestPtr r = Call(IOCTL_TAVRIXPCI_READ_DPR_WORD, Words({200, 0}), 8);
  EXPECT_EQ(OutStatus(r), 0);
  EXPECT_EQ(OutWord(r, 1), 1000u);
  EXPECT_EQ(card_->HostReads(200), 5u);
}

TEST_F(DispatchTest, UnprotectedReadTakesTheFirstValue) {
  card_->PokeWord(200, 1000);
  card_->InjectReadGlitches(200, 3);
  // The same glitch setup without ProtectedRead returns the first altered value, 1003, as if it
  // were good.
  EXPECT_EQ(OutWord(Call(IOCTL_TAVRIXPCI_READ_DPR_WORD, Words({200, 0}), 8), 1), 1003u);
}

TEST_F(DispatchTest, ReadOnlyHandleCannotChangeTheCard) {
  RequestPtr write = Call(IOCTL_TAVRIXPCI_WRITE_DPR_WORD, Words({100, 7}), 8, /*writable=*/false);
  EXPECT_EQ(write->Status(), STATUS_ACCESS_DENIED);
  // The word still holds 0, so the refusal came before the write and not after it.
  EXPECT_EQ(card_->PeekWord(100), 0u);
  for (uint32_t code : {IOCTL_TAVRIXPCI_RESET_CONTROLLER, IOCTL_TAVRIXPCI_LOAD_FPGA, IOCTL_TAVRIXPCI_ICM_TRANSACTION,
                        IOCTL_TAVRIXPCI_WRITE_CHAR, IOCTL_TAVRIXPCI_LOAD_APPLICATION}) {
    EXPECT_EQ(Call(code, Words({3, 0}), 8, false)->Status(), STATUS_ACCESS_DENIED) << std::hex << code;
  }
  card_->PokeWord(100, 42);
  RequestPtr read = Call(IOCTL_TAVRIXPCI_READ_DPR_WORD, Words({100, 0}), 8, false);
  EXPECT_EQ(read->Status(), STATUS_SUCCESS);
  EXPECT_EQ(OutWord(read, 1), 42u);
  EXPECT_EQ(Call(IOCTL_TAVRIXPCI_GET_CAPABILITY, Words({0}), 8, false)->Status(), STATUS_SUCCESS);
}

TEST_F(DispatchTest, WordAndRegisterAccessStaysInRange) {
  RequestPtr write = Call(IOCTL_TAVRIXPCI_WRITE_DPR_WORD, Words({4095, 0xABCD}), 8);
  EXPECT_EQ(OutStatus(write), 0);
  EXPECT_EQ(card_->PeekWord(4095), 0xABCDu);
  RequestPtr read = Call(IOCTL_TAVRIXPCI_READ_DPR_WORD, Words({4095, 0}), 8);
  EXPECT_EQ(OutWord(read, 1), 0xABCDu);

  // One request that completes normally but carries a driver error: the code, its input bytes, the
  // output size and the expected first word.
  struct Case {
    uint32_t code;
    std::vector<uint8_t> input;
    size_t output;
    int32_t status;
  };
  // Memory has words 0 to 4095 and there are registers 0 to 31, so 4096 and 32 are the first ones
  // outside and give 1011. Index 0xFFFFFFFF catches a limit check that adds 1 and wraps to 0.
  // Buffers too short for the operation give 1066.
  const Case cases[] = {
      {IOCTL_TAVRIXPCI_WRITE_DPR_WORD, Words({4096, 1}), 8, 1011},
      {IOCTL_TAVRIXPCI_WRITE_DPR_WORD, Words({0xFFFFFFFF, 1}), 8, 1011},
      {IOCTL_TAVRIXPCI_READ_DPR_WORD, Words({4096, 0}), 8, 1011},
      {IOCTL_TAVRIXPCI_WRITE_DPR_WORD, Words({7}), 8, 1066},   // no value word
      {IOCTL_TAVRIXPCI_READ_DPR_WORD, Words({7, 0}), 4, 1066},  // no room for the value
      {IOCTL_TAVRIXPCI_WRITE_CONTROL_REGISTER, Words({32, 1}), 8, 1011},
      {IOCTL_TAVRIXPCI_READ_CONTROL_REGISTER, Words({32}), 8, 1011},
      {IOCTL_TAVRIXPCI_GONE_HOST_STOP, {0, 0}, 8, 1066},        // no whole axis word
      {IOCTL_TAVRIXPCI_GONE_HOST_STOP, Words({0}), 4, 1066},    // no room for the answer
  };
  for (const Case& c : cases) {
    RequestPtr r = Call(c.code, c.input, c.output);
    EXPECT_EQ(r->Status(), STATUS_SUCCESS);
    EXPECT_EQ(OutStatus(r), c.status) << std::hex << c.code;
  }
  RequestPtr reg = Call(IOCTL_TAVRIXPCI_WRITE_CONTROL_REGISTER, Words({31, 0x55}), 4);
  EXPECT_EQ(OutStatus(reg), 0);
  // Control registers are numbered by word while the card is asked by byte offset: register 31
  // lies at byte 124.
  EXPECT_EQ(card_->Register(31 * 4), 0x55u);
  RequestPtr regRead = Call(IOCTL_TAVRIXPCI_READ_CONTROL_REGISTER, Words({31}), 8);
  EXPECT_EQ(OutWord(regRead, 1), 0x55u);
  // Nothing was stopped for a program that went away, on any axis, even beyond the controller's.
  for (uint32_t axis : {0u, 239u, 0xFFFFFFFFu}) {
    RequestPtr gone = Call(IOCTL_TAVRIXPCI_GONE_HOST_STOP, Words({axis}), 8, false);
    EXPECT_EQ(OutStatus(gone), 0) << axis;
    EXPECT_EQ(OutWord(gone, 1), 0u) << axis;
  }
}

TEST_F(DispatchTest, ReadAndWriteRequestsFail) {
  for (auto type : {vm::kernel::RequestType::Read, vm::kernel::RequestType::Write}) {
    RequestPtr r = Request::MakeReadWrite(type, Words({1}), 4);
    device_->Dispatch(r);
    ASSERT_TRUE(r->IsCompleted());
    EXPECT_EQ(r->Status(), STATUS_UNSUCCESSFUL);
  }
}

// This uses plain TEST because the fixture's SetUp demands that AddDevice succeeds, while here it
// has to fail and leave no device behind.
TEST(DeviceAddTest, AnotherMakersCardIsNotStarted) {
  sim::CardConfig config;
  config.vendorId = 0x1234;
  sim::SimulatedCard card(config);
  auto driver = DriverEntry();
  EXPECT_EQ(driver->AddDevice(card), vm::kernel::STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(driver->Devices().empty());
}

TEST(DeviceAddTest, FirstGenerationUsesTheOtherResetRegister) {
  sim::CardConfig config;
  config.deviceId = 1;
  sim::SimulatedCard card(config);
  // The driver is declared after the card and is therefore destroyed before it, the same order
  // that the fixture's TearDown keeps.
  auto driver = DriverEntry();
  vm::kernel::Device* device = nullptr;
  ASSERT_EQ(driver->AddDevice(card, &device), STATUS_SUCCESS);
  EXPECT_EQ(GetDeviceContext(*device)->ControlRegisterIndex, 0x14u);
  EXPECT_NE(device->InterfacePaths()[0].find("&dev_0001"), std::string::npos);
  // Prepare hardware wrote all eight local ports.
  auto resources = card.Resources();
  // The ports are 32 bits wide, so the byte offsets run from 0 to 28 in the first resource.
  for (uint32_t port = 0; port < 8; ++port) EXPECT_EQ(resources[0].range->Read32(port * 4), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace tavrixpci::testing
