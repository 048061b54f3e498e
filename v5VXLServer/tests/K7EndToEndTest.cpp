// A client sends K7 frames through the server program to a K7 drive: on a serial line (a scripted
// drive on a pseudo-terminal that the program opens as its COM port) and on USB (the stand-in
// driver's K7 drive). Client, server program and drive are separate processes or threads.
#include <gtest/gtest.h>

#include "VornControls/protocol/K7Frame.h"
#include "common/host/VornServer.h"
#include "fixture/UsbStandInFixture.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/testing/PtyPair.h"
#include "v5VXLServer/testing/ScriptedK7Drive.h"
#include "v5VXLServer/testing/ServerProcess.h"

namespace vm::vxl {
namespace {

using com::Variant;
using Bytes = std::vector<uint8_t>;
using Drive = testing::ScriptedK7Drive;
constexpr int16_t kDrivePort = 9;

vorn::K7Frame Frame(const Bytes& pdu, uint32_t minReply, uint32_t maxReply) {
    vorn::K7Frame f;
    std::copy(pdu.begin(), pdu.end(), f.bytes);
    vorn::K7FrameFields fields;
    fields.extraWaitMs = 1000;  // no answer here is slow enough to time out on a loaded machine
    fields.requestLength = static_cast<uint32_t>(pdu.size());
    fields.minReplyLength = minReply;
    fields.maxReplyLength = maxReply;
    vorn::EncodeK7FrameFields(fields, f);
    return f;
}

Bytes Reply(const vorn::K7Frame& f) {
    const uint32_t n = vorn::DecodeK7FrameFields(f).replyLength;
    return Bytes(f.bytes + vorn::K7Frame::kReply, f.bytes + vorn::K7Frame::kReply + n);
}

const Bytes kWrite = {0x10, 0x00, 0x64, 0x00, 0x01, 0x02, 0xBE, 0xEF};
const Bytes kRead = {0x03, 0x00, 0x64, 0x00, 0x01};
const Bytes kReadAnswer = {0x03, 0x02, 0xBE, 0xEF};

com::ComPtr<IDispatch> MakeServer() {
    com::ComPtr<IDispatch> server;
    EXPECT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               server.ReleaseAndGetVoidAddress()),
              S_OK);
    return server;
}

TEST(K7EndToEnd, FramesReachASerialDriveThroughTheServerProgram) {
    vm::testing::PtyPair pty;
    vm::testing::ScopedComPort com(kDrivePort, pty.Device());  // before the program starts
    Drive drive(pty.Master(), 3);
    com::remote::InstallLocalActivator();
    testing::ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        auto server = MakeServer();
        ASSERT_TRUE(server);
        ASSERT_EQ(com::CallMethod(server.Get(), host::setK7SerialLink,
                                  {Variant(SHORT{3}), Variant(SHORT{kDrivePort}), Variant(LONG{115200}),
                                   Variant(true)}),
                  S_OK);
        SHORT type = 0;
        ASSERT_EQ(com::CallMethod(server.Get(), host::getControllerType, {Variant::ByRef(VT_I2, &type)}), S_OK);
        EXPECT_EQ(type, 30);
        vorn::K7Frame f = Frame(kWrite, 5, 5);
        ASSERT_EQ(testing::TransactK7Frame(server.Get(), f), S_OK);
        f = Frame(kRead, 4, 4);
        ASSERT_EQ(testing::TransactK7Frame(server.Get(), f), S_OK);
        EXPECT_EQ(Reply(f), kReadAnswer);
        // The drive acknowledges, is busy once and then answers: the client sees the answer.
        drive.Script({Drive::Exception(5), Drive::Exception(6), {}});
        f = Frame(kRead, 4, 4);
        ASSERT_EQ(testing::TransactK7Frame(server.Get(), f), S_OK);
        EXPECT_EQ(Reply(f), kReadAnswer);
        drive.Script({Drive::Exception(33), Drive::Exception(33), Drive::Exception(33)});
        f = Frame(kRead, 4, 4);
        EXPECT_EQ(testing::TransactK7Frame(server.Get(), f), com::HostErrorToHResult(1211));
        EXPECT_EQ(com::CallMethod(server.Get(), host::setNodeNumber, {Variant(SHORT{248})}),
                  com::HostErrorToHResult(1189));
        ASSERT_EQ(com::CallMethod(server.Get(), host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
}

class K7USBEndToEnd : public testing::UsbStandInFixture {};

TEST_F(K7USBEndToEnd, FramesReachAUSBDriveThroughTheServerProgram) {
    com::remote::InstallLocalActivator();
    testing::ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        auto server = MakeServer();
        ASSERT_TRUE(server);
        // Only a listed device is opened.
        EXPECT_EQ(com::CallMethod(server.Get(), host::setK7USBLink, {Variant("/etc/passwd")}),
                  com::HostErrorToHResult(1167));
        ASSERT_EQ(com::CallMethod(server.Get(), host::setK7USBLink, {Variant(paths[1].c_str())}), S_OK);
        SHORT channel = 0;
        ASSERT_EQ(com::CallMethod(server.Get(), host::getICMChannel, {Variant::ByRef(VT_I2, &channel)}), S_OK);
        EXPECT_EQ(channel, 7);
        vorn::K7Frame f = Frame(kWrite, 5, 5);
        ASSERT_EQ(testing::TransactK7Frame(server.Get(), f), S_OK);
        f = Frame(kRead, 4, 4);
        ASSERT_EQ(testing::TransactK7Frame(server.Get(), f), S_OK);
        EXPECT_EQ(Reply(f), kReadAnswer);
        // A frame of the wrong size is refused by the server before the link sees it.
        Variant shortPacket = Variant::Array(SafeArrayCreateVector(VT_I1, 0, 10));
        EXPECT_EQ(com::CallMethod(server.Get(), host::transmitICMModbus, {Variant::ByRef(VT_VARIANT, &shortPacket)}),
                  com::HostErrorToHResult(1027));
        ASSERT_EQ(com::CallMethod(server.Get(), host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
}

}  // namespace
}  // namespace vm::vxl
