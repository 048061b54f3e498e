// The Modbus RTU exchange of a COM port stack: against an independent Modbus slave (libmodbus) on
// the far end of a pseudo-terminal, and against scripted answers for the faults.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "VornControls/protocol/IcmWords.h"
#include "common/host/ModbusCRC.h"
#include "fixture/ModbusSlave.h"
#include "platform/testing/PtyPair.h"
#include "v5VXLServer/links/SerialTransportLayer.h"

namespace vm::vxl {
namespace {

using testing::ModbusSlave;

using Bytes = std::vector<uint8_t>;
constexpr int16_t kModbusPort = 6;

// A frame with the request PDU, its time-out and the longest reply.
vorn::K7Frame Request(const Bytes& pdu, uint16_t timeoutMs, uint32_t maxReply, bool noReply = false) {
    vorn::K7Frame f;
    std::copy(pdu.begin(), pdu.end(), f.bytes);
    f.bytes[510] = static_cast<uint8_t>(timeoutMs & 0xFF);
    f.bytes[511] = static_cast<uint8_t>(timeoutMs >> 8);
    vorn::PutWordLE(f.bytes + 512, static_cast<uint32_t>(pdu.size()));
    vorn::PutWordLE(f.bytes + 520, maxReply);
    f.bytes[532] = noReply ? 1 : 0;
    return f;
}

// An RTU answer from `address` with its CRC (or a spoilt one).
Bytes Answer(uint8_t address, const Bytes& pdu, bool goodCrc = true) {
    Bytes a = {address};
    a.insert(a.end(), pdu.begin(), pdu.end());
    const uint16_t crc = host::CModbusCRC::Of(a.data(), a.size()) ^ (goodCrc ? 0 : 0x0101);
    a.push_back(static_cast<uint8_t>(crc & 0xFF));
    a.push_back(static_cast<uint8_t>(crc >> 8));
    return a;
}

class ModbusRtuTest : public ::testing::Test {
protected:
    vm::testing::PtyPair pty_;
    vm::testing::ScopedComPort com_{kModbusPort, pty_.Device()};
    Cv5SerialTransportLayer port_{kModbusPort, 115200, 1};
};

TEST_F(ModbusRtuTest, AnIndependentSlaveAnswersTheDrivesErrorRegisterRead) {
    ASSERT_EQ(port_.OpenPort(Cv5ZelvaneSerialPort::kModeModbus), 0);
    ModbusSlave slave(pty_.Master(), 1);
    vorn::K7Frame frame = Request({0x03, 0xA0, 0xB2, 0x00, 0x02}, 1000, 6);
    ASSERT_EQ(port_.modbusExchange(frame, 1), 0);
    EXPECT_EQ(vorn::GetWordLE(frame.bytes + 528), 6u);
    EXPECT_EQ(Bytes(frame.bytes + 255, frame.bytes + 261), (Bytes{0x03, 0x04, 0x12, 0x34, 0x56, 0x78}));
    // An exception answer is a reply like any other: the layers above read it.
    frame = Request({0x03, 0x00, 0x01, 0x00, 0x01}, 1000, 4);
    ASSERT_EQ(port_.modbusExchange(frame, 1), 0);
    EXPECT_EQ(vorn::GetWordLE(frame.bytes + 528), 2u);
    EXPECT_EQ(Bytes(frame.bytes + 255, frame.bytes + 257), (Bytes{0x83, 0x02}));
}

TEST_F(ModbusRtuTest, BadAnswersAndSilenceGiveTheirCodes) {
    ASSERT_EQ(port_.OpenPort(Cv5ZelvaneSerialPort::kModeModbus), 0);
    const Bytes read = {0x03, 0xA0, 0xB2, 0x00, 0x02};
    struct Case {
        const char* what;
        Bytes answer;
        bool noReply;
        int16_t code;
        uint32_t maxReply = 6;
    };
    const Case cases[] = {
        {"silence", {}, false, kErrModbusReceiveTimeout},
        {"silence the request allows", {}, true, 0},
        {"three bytes", {0x01, 0x83, 0x02}, false, kErrModbusSize},
        {"another slave's answer", Answer(2, {0x03, 0x02, 0x00, 0x00}), false, 1027},
        {"a spoilt check", Answer(1, {0x03, 0x02, 0x00, 0x00}, false), false, 1027},
        // Room for 256 bytes, and all of them came: longer than any answer can be.
        {"an answer filling the whole read", Bytes(300, 0x01), false, kErrModbusSize, 253},
    };
    for (const auto& c : cases) {
        pty_.Drain(0);
        pty_.Send(c.answer);  // waiting before the request goes out
        vorn::K7Frame frame = Request(read, 100, c.maxReply, c.noReply);
        EXPECT_EQ(port_.modbusExchange(frame, 1), c.code) << c.what;
        EXPECT_EQ(pty_.ReceiveBytes(8), Answer(1, read)) << c.what;
        port_.ClearReceiveBuffer();
    }
}

TEST_F(ModbusRtuTest, BroadcastsAwaitNothingAndRequestsNeedAPortInModeTwo) {
    vorn::K7Frame frame = Request({0x06, 0x00, 0x01, 0x00, 0x07}, 100, 6);
    EXPECT_EQ(port_.modbusExchange(frame, 1), kErrSerialNotOpen);
    ASSERT_EQ(port_.OpenPort(Cv5ZelvaneSerialPort::kModeController), 0);
    EXPECT_EQ(port_.modbusExchange(frame, 1), kErrInternal);
    ASSERT_EQ(port_.OpenPort(Cv5ZelvaneSerialPort::kModeModbus), 0);
    ASSERT_EQ(port_.modbusExchange(frame, 0), 0);
    EXPECT_EQ(pty_.ReceiveBytes(8), Answer(0, {0x06, 0x00, 0x01, 0x00, 0x07}));
    // A request count beyond the frame's request area is refused before anything is sent.
    vorn::PutWordLE(frame.bytes + 512, 256);
    EXPECT_EQ(port_.modbusExchange(frame, 1), kErrInternal);
    EXPECT_TRUE(pty_.Drain().empty());
}

// A slave that takes the request and hangs up ends the exchange with the read error at once, and
// the next request is refused as unwritten instead of waiting on the dead line.
TEST_F(ModbusRtuTest, ASlaveThatHangsUpEndsTheExchangeWithAnError) {
    ASSERT_EQ(port_.OpenPort(Cv5ZelvaneSerialPort::kModeModbus), 0);
    const Bytes read = {0x03, 0xA0, 0xB2, 0x00, 0x02};
    int16_t code = 0;
    std::thread exchange([&] {
        vorn::K7Frame frame = Request(read, 60000, 6);
        code = port_.modbusExchange(frame, 1);
    });
    EXPECT_EQ(pty_.ReceiveBytes(8), Answer(1, read));
    pty_.HangUp();
    exchange.join();
    EXPECT_EQ(code, 1027);
    vorn::K7Frame again = Request(read, 60000, 6);
    EXPECT_EQ(port_.modbusExchange(again, 1), kErrModbusNotWritten);
}

}  // namespace
}  // namespace vm::vxl
