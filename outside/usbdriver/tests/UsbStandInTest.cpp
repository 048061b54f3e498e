// The USB driver stand-in as its users meet it: a program started by the first opener, devices
// listed with their details, pipes opened inside a device, ICM packets answered with their
// sequence numbers, event records, terminal characters, the boot loader and removal.
#include <gtest/gtest.h>

#include <thread>

#include "common/host/ByteOrder.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/kernel/DeviceProtocol.h"
#include "usbdriver/StandInControl.h"
#include "usbdriver/UsbDriverInterface.h"

namespace usbdriver {
namespace {

using namespace vm::kernel;
using Bytes = std::vector<uint8_t>;

class UsbStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterDriverService(kServiceName, kInterfaceClass,
                                          std::string("\"") + VM_ZKTUSB_PROGRAM +
                                              "\" --idle-ms 300 --device 1:8:3 --device 2:7 --device 1:10"));
        std::string error;
        ASSERT_TRUE(EnumerateDeviceInterfaceDetails(kInterfaceClass, &devices, &error)) << error;
        ASSERT_EQ(devices.size(), 3u);
    }
    void TearDown() override { UnregisterDriverService(kServiceName, kInterfaceClass); }

    static std::shared_ptr<PendingIo> Done(std::shared_ptr<PendingIo> io) {
        EXPECT_TRUE(io->Wait(10000));
        return io;
    }
    static Bytes Control(DeviceFile& device, uint32_t code, const Bytes& in, uint32_t out = 0) {
        auto io = Done(device.Start(code, in, out));
        EXPECT_EQ(io->Status(), STATUS_SUCCESS) << std::hex << code;
        return io->Output();
    }

    std::vector<DeviceInterfaceDetail> devices;
};

TEST_F(UsbStandInTest, ListsDevicesWithDetails) {
    const std::string tail = "#" + std::string("{00873fdf-61a8-11d1-aa5e-00c04fb1728b}");
    EXPECT_EQ(devices[0].path, "\\\\?\\usb#vid_1f6b&pid_0001#6&2f0c&0&1" + tail);
    EXPECT_EQ(devices[1].path, "\\\\?\\usb#vid_1f6b&pid_0002#6&2f0c&0&2" + tail);
    EXPECT_EQ(devices[0].friendlyName, "Motion Controller (USB)");
    EXPECT_EQ(devices[1].friendlyName, "K7 Drive (USB) #2");
    ASSERT_EQ(devices[2].hardwareIds.size(), 2u);
    EXPECT_EQ(devices[0].hardwareIds[0], "USB\\Vid_1f6b&Pid_0001&Rev_0008");
    EXPECT_EQ(devices[2].hardwareIds[0], "USB\\Vid_1f6b&Pid_0001&Rev_000a");  // the revision in hexadecimal
    EXPECT_FALSE(DeviceFile::Open(devices[0].path + "\\PIPE07", true));
}

TEST_F(UsbStandInTest, AnswersIcmPacketsEventsTerminalAndRemoval) {
    std::string error;
    auto device = DeviceFile::Open(devices[0].path, true, &error);
    auto out = DeviceFile::Open(devices[0].path + kPipeIcmOut, true, &error);
    auto in = DeviceFile::Open(devices[0].path + kPipeIcmIn, true, &error);
    auto term = DeviceFile::Open(devices[0].path + kPipeTermIn, true, &error);
    ASSERT_TRUE(device && out && in && term) << error;

    // A keyword-353 read (the node) with sequence number 2: the reply echoes it.
    const Bytes request{4, 0, 2, 1, 0x61, 0x01, 0x00, 0xFF};
    EXPECT_EQ(Done(out->StartWrite(request))->Information(), 8u);
    auto reply = Done(in->StartRead(kMaxPacketBytes));
    EXPECT_EQ(reply->Output(), (Bytes{8, 0, 2, 1, 0x00, 0xFF, 0, 0, 3, 0, 0, 0}));

    // Scripted: a stale reply (the sequence number before) ahead of the right one, then silence
    // that a cancel ends.
    Control(*device, standin::kIoctlScript, {2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0});
    Done(out->StartWrite(Bytes{4, 0, 3, 1, 0x61, 0x01, 0x00, 0xFF}));
    EXPECT_EQ(Done(in->StartRead(kMaxPacketBytes))->Output()[2], 2);
    EXPECT_EQ(Done(in->StartRead(kMaxPacketBytes))->Output()[2], 3);
    Done(out->StartWrite(Bytes{4, 0, 4, 1, 0x61, 0x01, 0x00, 0xFF}));
    auto silent = in->StartRead(kMaxPacketBytes);
    EXPECT_FALSE(silent->Completion().Wait(30));
    EXPECT_TRUE(in->CancelIo());
    EXPECT_EQ(Done(silent)->Status(), STATUS_CANCELLED);

    // Events: a pending request completes with the record; extended words from byte 20, count at 36.
    auto event = device->Start(kIoctlGetEvent, {}, kEventRecordBytes);
    Bytes raise(14 + 8);
    vm::host::PutHalfLE(raise.data(), 260);
    vm::host::PutWordLE(raise.data() + 2, 7);
    vm::host::PutWordLE(raise.data() + 6, 9);
    vm::host::PutWordLE(raise.data() + 10, 2);
    vm::host::PutWordLE(raise.data() + 14, 0x11);
    vm::host::PutWordLE(raise.data() + 18, 0x22);
    Control(*device, standin::kIoctlRaiseEvent, raise);
    const Bytes record = Done(event)->Output();
    ASSERT_EQ(record.size(), kEventRecordBytes);
    EXPECT_EQ(vm::host::GetHalfLE(record.data() + 6), 260);
    EXPECT_EQ(vm::host::GetWordLE(record.data() + 8), 7u);
    EXPECT_EQ(vm::host::GetWordLE(record.data() + 12), 9u);
    EXPECT_EQ(vm::host::GetWordLE(record.data() + 20), 0x11u);
    EXPECT_EQ(vm::host::GetWordLE(record.data() + 24), 0x22u);
    EXPECT_EQ(vm::host::GetWordLE(record.data() + 36), 2u);

    // Terminal characters wait on "\PIPE00" and raise code 272.
    Control(*device, standin::kIoctlTerminalInput, {'o', 'k'});
    EXPECT_EQ(Done(term->StartRead(1024))->Output(), (Bytes{'o', 'k'}));
    const Bytes waiting = Done(device->Start(kIoctlGetEvent, {}, kEventRecordBytes))->Output();
    ASSERT_GE(waiting.size(), 16u);
    EXPECT_EQ(vm::host::GetHalfLE(waiting.data() + 6), 272);

    const Bytes version = Control(*device, kIoctlDriverVersion, {}, kVersionBytes);
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(version.back(), 0);

    // Removal: the waiting read ends, every handle is told, the list shrinks.
    auto parked = in->StartRead(kMaxPacketBytes);
    Control(*device, standin::kIoctlRemove, {});
    EXPECT_EQ(Done(parked)->Status(), STATUS_DEVICE_NOT_CONNECTED);
    for (int i = 0; i < 5000 && !(device->Removed() && in->Removed()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(device->Removed());
    EXPECT_TRUE(in->Removed());
    std::vector<DeviceInterfaceDetail> after;
    ASSERT_TRUE(EnumerateDeviceInterfaceDetails(kInterfaceClass, &after, &error));
    EXPECT_EQ(after.size(), 2u);
}

}  // namespace
}  // namespace usbdriver
