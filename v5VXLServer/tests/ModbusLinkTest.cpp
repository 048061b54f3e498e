// The K7 drive link over a serial line: the transport's checks, retries and polls against a
// scripted drive on a pseudo-terminal, the drive's error register against an independent Modbus
// slave (libmodbus), and the exception map with the host error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornControls/protocol/K7Frame.h"
#include "common/host/HostErrors.h"
#include "fixture/ModbusSlave.h"
#include "platform/testing/PtyPair.h"
#include "v5VXLServer/links/DataLinkLayerModbusSerial.h"
#include "v5VXLServer/links/ModbusController.h"
#include "v5VXLServer/links/PortArray.h"
#include "v5VXLServer/links/SerialTransportLayer.h"
#include "v5VXLServer/testing/ScriptedK7Drive.h"

namespace vm::vxl {
namespace {

using Bytes = std::vector<uint8_t>;
using Drive = testing::ScriptedK7Drive;
constexpr int16_t kDrivePort = 7;

// A request unit with its lengths, the reply wait and the no-reply flag.
vorn::K7Frame Frame(const Bytes& pdu, uint32_t minReply, uint32_t maxReply, bool noReply = false,
                    uint16_t waitMs = 150) {
    vorn::K7Frame f;
    std::copy(pdu.begin(), pdu.end(), f.bytes);
    vorn::K7FrameFields fields;
    fields.extraWaitMs = waitMs;
    fields.requestLength = static_cast<uint32_t>(pdu.size());
    fields.minReplyLength = minReply;
    fields.maxReplyLength = maxReply;
    fields.noReplyOk = noReply;
    vorn::EncodeK7FrameFields(fields, f);
    return f;
}

Bytes Reply(const vorn::K7Frame& f) {
    const uint32_t n = vorn::DecodeK7FrameFields(f).replyLength;
    return Bytes(f.bytes + vorn::K7Frame::kReply, f.bytes + vorn::K7Frame::kReply + n);
}

// Read holding register 100, which the drive holds as 0xBEEF.
const Bytes kRead = {0x03, 0x00, 0x64, 0x00, 0x01};
const Bytes kReadAnswer = {0x03, 0x02, 0xBE, 0xEF};
// A whole line packet, unlike the PDUs above: node 1, function 3, start register 0xA0B2, two
// registers, then the two CRC bytes. It is compared with what the drive received.
const Bytes kErrorRegisterRead = {0x01, 0x03, 0xA0, 0xB2, 0x00, 0x02, 0x46, 0x2C};

TEST(ModbusExceptionMap, EveryExceptionCodeHasItsHostErrorAndText) {
    struct Case {
        uint8_t exception;
        int16_t code;
        const char* text;
    };
    // The codes up to 31 with a text of their own give 1179 plus the exception, so 17 gives 1196
    // and 31 gives 1210. Above that the rule ends: 33 and 35 share 1211, and 34 gives 1212. The
    // rest fall back to 1179, the gaps 7, 16 and 32 among them.
    const Case cases[] = {
        {1, 1180, "Illegal Function ( ModBus exception  1 )"},
        {2, 1181, "Illegal Data Address ( ModBus exception  2 )"},
        {4, 1183, "Slave Device Failure ( ModBus exception  4 )"},
        {5, 1184, "Unexpected Modbus exception ( ModBus 5 - Ack )"},
        {6, 1185, "Unexpected Modbus exception ( ModBus 6 - Slave device busy )"},
        {17, 1196, "Drive reports PID encoding error"},
        {24, 1203, "Drive reports unexpected end of packet"},
        {31, 1210, "Drive reports incorrect toggle bit"},
        {33, 1211, "Drive reports length error"},
        {34, 1212, "Drive reports CRC error"},
        {35, 1211, "Drive reports length error"},
        {0, 1179, "ModBus exception returned"},
        {7, 1179, "ModBus exception returned"},
        {16, 1179, "ModBus exception returned"},
        {32, 1179, "ModBus exception returned"},
        {36, 1179, "ModBus exception returned"},
        {255, 1179, "ModBus exception returned"},
    };
    for (const auto& c : cases) {
        // The cast makes the failure message print a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(MapModbusException(c.exception), c.code) << int(c.exception);
        EXPECT_EQ(host::ErrorText(c.code), c.text) << int(c.exception);
    }
}

// The members are built in the order written: the terminal, the port mapping onto it, the link,
// then the drive on the other end. They go in reverse, so the drive is gone before its terminal.
class ModbusSerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        drive_.WithModel([](host::testing::K7DriveModel& m) { m.holdingRegisters[100] = 0xBEEF; });
    }
    int16_t Send(vorn::K7Frame& f) { return link_.transmitFrame(&f); }
    size_t Sent() const { return drive_.Requests().size(); }

    vm::testing::PtyPair pty_;
    vm::testing::ScopedComPort com_{kDrivePort, pty_.Device()};
    CModbusController link_{1, kDrivePort, 115200, true};
    Drive drive_{pty_.Master(), 1};
};

TEST_F(ModbusSerialLinkTest, TheTransportChecksRetriesAndPolls) {
    struct Case {
        const char* what;
        std::vector<Drive::Step> script;
        int16_t code;
        size_t requests;  // on the line, error register read and polls included
        Bytes reply = {};
        uint32_t minReply = 4;
        bool noReply = false;
    };
    // An empty step is an ordinary answer from the drive model, and so is what follows the end of
    // a script. Exception 5 turns the exchange into polling: 5, 6, 6 and the answer make one
    // request and three polls, 4 in all. Without a 5 before it, a 6 is an error and costs an error
    // register read, hence 2. Length and CRC complaints are retried up to three requests in all.
    // Exceptions are recognised before the least length is applied, so the lone 0x83 gives 1179,
    // not 1187.
    const Case cases[] = {
        {"a plain answer", {}, 0, 1, kReadAnswer},
        {"acknowledged, busy twice, then the answer",
         {Drive::Exception(5), Drive::Exception(6), Drive::Exception(6), {}}, 0, 4, kReadAnswer},
        {"three length complaints", {Drive::Exception(33), Drive::Exception(33), Drive::Exception(33)}, 1211, 3},
        {"one length complaint, then the answer", {Drive::Exception(33), {}}, 0, 2, kReadAnswer},
        {"three CRC complaints", {Drive::Exception(34), Drive::Exception(34), Drive::Exception(34)}, 1212, 3},
        {"a drive fault", {Drive::Exception(20)}, 1199, 1},
        {"an exception outside the table", {Drive::Exception(40)}, 1179, 1},
        {"an illegal address with a clear error register", {Drive::Exception(2)}, 1181, 2},
        {"busy at once, error register clear", {Drive::Exception(6)}, 1185, 2},
        {"a reply to another function", {{Drive::Kind::WrongFunction, 0, {}}}, 1186, 1},
        {"an exception without its code", {{Drive::Kind::Raw, 0, {0x83}}}, 1179, 1},
        {"a reply shorter than the least allowed", {{Drive::Kind::Raw, 0, {0x03, 0x02}}}, 1187, 1},
        {"silence", {{Drive::Kind::Silent, 0, {}}}, 1191, 1},
        {"silence the request allows", {{Drive::Kind::Silent, 0, {}}}, 0, 1, {}, 4, true},
        {"acknowledged, then silence to the poll", {Drive::Exception(5), {Drive::Kind::Silent, 0, {}}}, 1191, 2},
    };
    for (const auto& c : cases) {
        drive_.Script(c.script);
        const size_t before = Sent();
        vorn::K7Frame f = Frame(kRead, c.minReply, 10, c.noReply);
        EXPECT_EQ(Send(f), c.code) << c.what;
        EXPECT_EQ(Sent() - before, c.requests) << c.what;
        if (!c.reply.empty()) {
            EXPECT_EQ(Reply(f), c.reply) << c.what;
        }
    }
    // The polls carry the function code alone.
    drive_.Script({Drive::Exception(5), Drive::Exception(6), {}});
    const size_t before = Sent();
    vorn::K7Frame f = Frame(kRead, 4, 10);
    ASSERT_EQ(Send(f), 0);
    const auto requests = drive_.Requests();
    ASSERT_EQ(requests.size(), before + 3);
    // Dropping the address in front and the two CRC bytes behind leaves the PDU, a single byte 14.
    EXPECT_EQ(Bytes(requests[before + 1].begin() + 1, requests[before + 1].end() - 2), Bytes{14});
}

TEST_F(ModbusSerialLinkTest, TheDrivesErrorRegisterReplacesTheFirstExceptions) {
    drive_.WithModel([](host::testing::K7DriveModel& m) {
        m.holdingRegisters[0xA0B2] = 0x1234;
        m.holdingRegisters[0xA0B3] = 0x0001;
    });
    for (uint8_t exception : {1, 2, 3, 4, 6}) {
        drive_.Script({Drive::Exception(exception)});
        const size_t before = Sent();
        vorn::K7Frame f = Frame(kRead, 4, 10);
        // The first register's value comes back as the code, 0x1234 or 4660, in place of 1179 plus
        // the exception; the 1 in the second register does not show in it.
        EXPECT_EQ(Send(f), 0x1234) << int(exception);
        ASSERT_EQ(Sent(), before + 2) << int(exception);
        EXPECT_EQ(drive_.Requests()[before + 1], kErrorRegisterRead) << int(exception);
    }
    // A failed register read leaves the mapped code; a drive fault code is not replaced.
    drive_.Script({Drive::Exception(2), {Drive::Kind::Silent, 0, {}}});
    // The script's second step falls on the register read, which meets silence; that time-out is
    // not reported, and 1181 stands for exception 2.
    vorn::K7Frame f = Frame(kRead, 4, 10);
    EXPECT_EQ(Send(f), 1181);
    drive_.Script({Drive::Exception(22)});
    f = Frame(kRead, 4, 10);
    EXPECT_EQ(Send(f), 1201);
}

TEST_F(ModbusSerialLinkTest, NodeNumbersAndTheLinksOperations) {
    EXPECT_EQ(link_.setNodeNumber(248), kErrModbusNodeAddress);
    EXPECT_EQ(link_.setNodeNumber(-1), kErrModbusNodeAddress);
    vorn::K7Frame f = Frame(kRead, 4, 10);
    EXPECT_EQ(Send(f), 0) << "the address stays 1";
    // A valid number takes effect without reopening the port. The drive answers only as node 1, so
    // the next request times out.
    ASSERT_EQ(link_.setNodeNumber(2), 0);
    f = Frame(kRead, 4, 10);
    EXPECT_EQ(Send(f), 1191) << "nobody answers as node 2";

    int16_t value = 0;
    EXPECT_EQ(link_.getControllerType(&value), 0);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(link_.getICMChannel(&value), 0);
    EXPECT_EQ(value, 1);
    int32_t speed = 0;
    EXPECT_EQ(link_.getPortSpeed(&speed), 0);
    EXPECT_EQ(speed, 115200);
    std::string text;
    EXPECT_EQ(link_.getUSBDriverVersion(text), 1062);
    EXPECT_EQ(link_.transmitICMCommand(nullptr, 0), 1062);
    EXPECT_EQ(link_.getNodeNumber(&value), 1062);
    BOOL32 open = 0;
    EXPECT_EQ(link_.doDeviceClose(), 0);
    EXPECT_EQ(link_.getDeviceOpen(&open), 0);
    EXPECT_EQ(open, 0);
    f = Frame(kRead, 4, 10);
    EXPECT_EQ(Send(f), kErrSerialNotOpen);
    EXPECT_EQ(link_.doDeviceOpen(), 0);
    EXPECT_EQ(link_.getDeviceOpen(&open), 0);
    EXPECT_EQ(open, 1);
}

TEST(ModbusSerialLink, ABadNodeLeavesNoDataLink) {
    // A constructor has no status to return, so a refused node number shows only in the later
    // calls. No terminal is mapped to the port here, as none of these calls gets as far as using
    // one.
    CModbusController link(248, kDrivePort, 115200, false);
    vorn::K7Frame f = Frame(kRead, 4, 10);
    EXPECT_EQ(link.transmitFrame(&f), host::kErrDeviceNotOpen);
    EXPECT_EQ(link.doDeviceOpen(), host::kErrNoLink);
    EXPECT_EQ(link.doDeviceClose(), host::kErrDeviceNotOpen);
    int16_t channel = 0;
    EXPECT_EQ(link.getICMChannel(&channel), host::kErrDeviceNotOpen);
}

TEST(ModbusSerialLink, AnIndependentSlavesIllegalAddressIsReplacedByItsErrorRegister) {
    vm::testing::PtyPair pty;
    vm::testing::ScopedComPort com(kDrivePort, pty.Device());
    CModbusController link(1, kDrivePort, 115200, true);
    {
        // The inner block ends this slave before the second one is started on the same terminal
        // end.
        testing::ModbusSlave slave(pty.Master(), 1);
        vorn::K7Frame f = Frame({0x03, 0xA0, 0xB2, 0x00, 0x02}, 6, 6);
        ASSERT_EQ(link.transmitFrame(&f), 0);
        EXPECT_EQ(Reply(f), (Bytes{0x03, 0x04, 0x12, 0x34, 0x56, 0x78}));
        // The slave answers exception 2 to register 1; the link then reads 0xA0B2 by itself and
        // returns its first word, 0x1234, as 4660.
        f = Frame({0x03, 0x00, 0x01, 0x00, 0x01}, 4, 4);
        EXPECT_EQ(link.transmitFrame(&f), 4660);
    }
    // A clear error register says nothing: the exception stays.
    testing::ModbusSlave slave(pty.Master(), 1, 0, 0);
    vorn::K7Frame f = Frame({0x03, 0x00, 0x01, 0x00, 0x01}, 4, 4);
    EXPECT_EQ(link.transmitFrame(&f), 1181);
}

// Exchanges of two threads on one port never mix: the second waits for the first.
TEST_F(ModbusSerialLinkTest, ExchangesOfTwoThreadsTakeTurns) {
    // A second controller on the same port number as link_, so the two share one line and one
    // drive. Each thread has its own controller and its own frames.
    CModbusController second{1, kDrivePort, 115200, true};
    constexpr int kRounds = 20;
    std::atomic<int> failures{0};
    auto run = [&](CModbusController& link) {
        for (int i = 0; i < kRounds; ++i) {
            vorn::K7Frame f = Frame(kRead, 4, 10);
            // An exchange mixed with the other thread's would show as an error code or as wrong
            // reply bytes.
            if (link.transmitFrame(&f) != 0 || Reply(f) != kReadAnswer) ++failures;
        }
    };
    std::thread other([&] { run(second); });
    run(link_);
    other.join();
    EXPECT_EQ(failures.load(), 0);
    // 20 rounds in each of two threads make 40 requests; a single resend or poll would raise the
    // count even where the answers came out right.
    EXPECT_EQ(Sent(), 2u * kRounds);
}

}  // namespace
}  // namespace vm::vxl
