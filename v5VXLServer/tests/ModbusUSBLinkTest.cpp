// The K7 drive link over USB against the USB driver stand-in's K7 drive: Modbus-over-USB packets
// with their ids, stale and bad replies with their trace texts, silence, and the drive link's
// operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "VornControls/protocol/K7Frame.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "common/host/ModbusCRC.h"
#include "fixture/UsbStandInFixture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"
#include "v5VXLServer/links/DataLinkLayerModbusUSB.h"
#include "v5VXLServer/links/DevNotify.h"
#include "v5VXLServer/links/ModbusController.h"

namespace vm::vxl {
namespace {

using testing::Bytes;
using Step = usbdriver::standin::Step;

// An answer is waited for long enough that a loaded machine never times it out; only the cases of
// silence wait briefly.
constexpr uint16_t kAnswerWaitMs = 1000;
constexpr uint16_t kSilenceWaitMs = 50;

// The link puts a packet id and a length byte before the PDU and a CRC after it, so the 5-byte
// kRead travels as 9 bytes. The PDU must fit the request area, as the copy does not check.
vorn::K7Frame Frame(const Bytes& pdu, uint32_t minReply, uint32_t maxReply, bool noReply = false,
                    uint16_t waitMs = kAnswerWaitMs) {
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

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Write holding register 100 with 0xBEEF, then read it back: 4 bytes of reply, 8 in the packet.
const Bytes kWrite = {0x10, 0x00, 0x64, 0x00, 0x01, 0x02, 0xBE, 0xEF};
const Bytes kRead = {0x03, 0x00, 0x64, 0x00, 0x01};
const Bytes kReadAnswer = {0x03, 0x02, 0xBE, 0xEF};

class ModbusUSBLinkTest : public testing::UsbStandInFixture {
protected:
    void SetUp() override {
        UsbStandInFixture::SetUp();
        drive = std::make_unique<testing::StandInDevice>(paths[1]);
        ASSERT_TRUE(drive->Valid());
    }
    void TearDown() override {
        drive.reset();
        UsbStandInFixture::TearDown();
    }
    std::unique_ptr<testing::StandInDevice> drive;
};

TEST_F(ModbusUSBLinkTest, PacketsCarryTheirIdsFromTheStartOnAndTheDriveAnswers) {
    const uint32_t requests = drive->Counters().requests;  // the stand-in outlives a test
    // The callback supplies the id to start from, and the id is stepped before each send: 254 is
    // reported, 255 is sent first, and the 8-bit value then wraps to 0.
    CDataLinkLayerModbusUSB link(paths[1], [] { return uint8_t{254}; });
    EXPECT_EQ(link.GetPacketId(), 254);
    vorn::K7Frame f = Frame(kWrite, 5, 5);
    ASSERT_EQ(link.transact(&f), 0);
    Bytes sent = drive->LastRequest();
    // Id 255, then the PDU length 8. The CRC below runs over these two bytes as well as the PDU,
    // and goes out low byte first.
    Bytes expected = {255, 8};
    expected.insert(expected.end(), kWrite.begin(), kWrite.end());
    const uint16_t crc = host::CModbusCRC::Of(expected.data(), expected.size());
    expected.push_back(static_cast<uint8_t>(crc & 0xFF));
    expected.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(sent, expected);
    f = Frame(kRead, 4, 4);
    ASSERT_EQ(link.transact(&f), 0);
    EXPECT_EQ(drive->LastRequest()[0], 0) << "255 is followed by 0";
    EXPECT_EQ(Reply(f), kReadAnswer);
    EXPECT_EQ(drive->Counters().requests, requests + 2);
}

TEST_F(ModbusUSBLinkTest, StaleBadAndMissingRepliesGiveTheirCodesAndTraces) {
    const auto folder = vm::testing::MakeTempFolder();
    const auto trace = folder / "k7.trace";
    CDataLinkLayerModbusUSB link(paths[1]);
    ASSERT_EQ(link.setLogFilename(trace.string().c_str()), 0);
    ASSERT_EQ(link.setLogRXEnabled(1), 0);
    ASSERT_EQ(link.setLogTXEnabled(1), 0);
    // The write puts 0xBEEF into register 100, which the reads in the table expect back.
    vorn::K7Frame f = Frame(kWrite, 5, 5);
    ASSERT_EQ(link.transact(&f), 0);
    struct Case {
        const char* what;
        Step step;
        bool noReply;
        int16_t code;
        const char* traced;  // a text the trace holds afterwards
        Bytes reply = {};
    };
    // In the length case, 8 bytes less the id, the length byte and 2 CRC bytes leave 4, which the
    // byte claiming 3 contradicts. A stale reply followed by silence is reported as a wrong id,
    // not as a time-out. Where the request allows silence the code is 0, but the time-out is still
    // traced.
    const Case cases[] = {
        {"the right reply after a stale one", Step::StaleFirst, false, 0, "- Will attempt to reread", kReadAnswer},
        {"a stale reply, then silence", Step::StaleThenSilent, false, kErrModbusPacketId,
         "does not match sent packet ID"},
        {"a length byte of 3 in 8 bytes", Step::Short, false, host::kErrInvalidProtocol,
         "ERROR : RX Error - Data length field(byte 1=3) does not match packet data length (4)"},
        {"a spoilt check", Step::SpoiltCheck, false, host::kErrInvalidProtocol, "ERROR : CRC error - calculated 0x"},
        {"an empty packet", Step::Empty, false, kErrModbusEmpty, "ERROR : Packet Empty"},
        {"silence", Step::Silent, false, host::kErrModbusReceiveTimeout, "ERROR : Rx Timeout out after (approx) "},
        {"silence the request allows", Step::Silent, true, 0, "Rx Timeout out after"},
        {"a plain answer", Step::Answer, false, 0, "Tx completed after (approx) ", kReadAnswer},
    };
    for (const auto& c : cases) {
        drive->Script({c.step});
        const bool silence = c.step == Step::Silent || c.step == Step::StaleThenSilent;
        f = Frame(kRead, 4, 4, c.noReply, silence ? kSilenceWaitMs : kAnswerWaitMs);
        EXPECT_EQ(link.transact(&f), c.code) << c.what;
        if (!c.reply.empty()) {
            EXPECT_EQ(Reply(f), c.reply) << c.what;
        }
        EXPECT_NE(ReadFile(trace).find(c.traced), std::string::npos) << c.what;
    }
    // Sixty stale replies: the exchange reads past fifty of them and then gives up.
    const auto rereads = [&] {
        const std::string text = ReadFile(trace);
        size_t n = 0;
        for (size_t at = text.find("Will attempt to reread"); at != std::string::npos;
             at = text.find("Will attempt to reread", at + 1))
            ++n;
        return n;
    };
    // The stale cases in the table have already left reread lines in the trace, so only the
    // difference counts.
    const size_t before = rereads();
    drive->Script({Step::StaleOnly});
    f = Frame(kRead, 4, 4);
    EXPECT_EQ(link.transact(&f), kErrModbusPacketId);
    // The trace gains one reread line more than the limit, and the code is that of a wrong id, as
    // when silence follows a stale reply.
    EXPECT_EQ(rereads() - before, static_cast<size_t>(kModbusUSBStaleLimit) + 1);
}

TEST_F(ModbusUSBLinkTest, OversizedRequestsAndClosedPipesSendNothing) {
    CDataLinkLayerModbusUSB link(paths[1]);
    const uint32_t requests = drive->Counters().requests;  // the stand-in outlives a test
    // 255 bytes fill the request area up to the reply, which starts at byte 255. Frame takes its
    // length from the vector, so the 256 is written in by hand to get a count one past the area.
    vorn::K7Frame f = Frame(Bytes(255, 0x03), 4, 4);
    host::PutWordLE(f.bytes + vorn::K7Frame::kRequestLength, 256);
    EXPECT_EQ(link.transact(&f), kErrInternal);
    f = Frame(kRead, 4, 256);
    EXPECT_EQ(link.transact(&f), kErrInternal);
    EXPECT_EQ(drive->Counters().requests, requests);
    // A close is final here as far as openDevice goes, since it is refused on this platform; the
    // unchanged counter shows that the refused request did not reach the drive.
    EXPECT_EQ(link.closeDevice(), 0);
    f = Frame(kRead, 4, 4);
    EXPECT_EQ(link.transact(&f), host::kErrDeviceNotOpen);
    EXPECT_EQ(link.openDevice(), kErrNotOnPlatform);
    EXPECT_EQ(drive->Counters().requests, requests);

    // The constructor accepts a path with no device behind it; openPipes is where the failure gets
    // its code.
    CDataLinkLayerModbusUSB missing(paths[1] + "-gone");
    EXPECT_EQ(missing.openPipes(), kErrModbusDriverNotInstalled);
    // Starts at 1 so that the 0 below must have been written by isOpen.
    BOOL32 open = 1;
    EXPECT_EQ(missing.isOpen(&open), 0);
    EXPECT_EQ(open, 0);
}

TEST_F(ModbusUSBLinkTest, TheDriveLinkOverUSB) {
    CModbusController link(paths[1]);
    vorn::K7Frame f = Frame(kWrite, 5, 5);
    ASSERT_EQ(link.transmitFrame(&f), 0);
    f = Frame(kRead, 4, 4);
    ASSERT_EQ(link.transmitFrame(&f), 0);
    EXPECT_EQ(Reply(f), kReadAnswer);
    // The drive model answers exception 1 to a function it does not know, and its error register
    // reads 0: the exception stays.
    f = Frame({0x2B, 0x00, 0x00, 0x00, 0x01}, 1, 10);
    EXPECT_EQ(link.transmitFrame(&f), 1180);

    int16_t value = 0;
    EXPECT_EQ(link.getICMChannel(&value), 0);
    EXPECT_EQ(value, 7);
    std::string text;
    EXPECT_EQ(link.getUSBLinkName(text), 0);
    EXPECT_EQ(text, paths[1]);
    EXPECT_EQ(link.getUSBDriverVersion(text), 0);
    EXPECT_EQ(text, "ZKTUSB stand-in 1.00");
    int32_t speed = 0;
    EXPECT_EQ(link.getPortSpeed(&speed), kErrNotOnPlatform);
    // The USB packets start with an id and carry no node address, yet the number is still checked
    // against the same range as on the serial link.
    EXPECT_EQ(link.setNodeNumber(5), 0);
    EXPECT_EQ(link.setNodeNumber(248), kErrModbusNodeAddress);
    BOOL32 open = 0;
    EXPECT_EQ(link.getDeviceOpen(&open), 0);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(link.doDeviceClose(), 0);
    EXPECT_EQ(link.getDeviceOpen(&open), 0);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(link.doDeviceOpen(), kErrNotOnPlatform);
}

TEST_F(ModbusUSBLinkTest, RemovalReachesTheRegisteredWindow) {
    CModbusController link(paths[1]);
    // A notice may arrive while the test thread is looking at the list, so both sides take this
    // lock.
    std::mutex lock;
    std::vector<std::pair<int32_t, uint32_t>> notices;
    CDevNotify::Instance().SetRouteSource([&] {
        return [&](int32_t window, uint32_t, uint32_t wParam, std::vector<uint8_t>) {
            std::lock_guard<std::mutex> hold(lock);
            notices.push_back({window, wParam});
        };
    });
    int32_t notification = 0;
    link.installUSBDeviceChangedHandler(42, &notification);
    EXPECT_GT(notification, 0);
    // The removal is asked for through the test's own handle, and the notice comes in its own
    // time, hence the wait below.
    drive->Control(usbdriver::standin::kIoctlRemove, {});
    EXPECT_TRUE(vm::testing::Eventually([&] {
        std::lock_guard<std::mutex> hold(lock);
        return !notices.empty();
    }));
    {
        std::lock_guard<std::mutex> hold(lock);
        // Exactly one notice is expected, carrying the window 42 given at registration; the size
        // is asserted first because the next lines index the list.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, 42);
        EXPECT_TRUE(CDevNotify::IsRemoveComplete(notices[0].second));
    }
    vorn::K7Frame f = Frame(kRead, 4, 4);
    // After the removal only a failure is required, not a particular code.
    EXPECT_NE(link.transmitFrame(&f), 0);
    // The source and its route hold lock and notices by reference, and the notifier is a shared
    // instance that outlasts the test.
    CDevNotify::Instance().SetRouteSource(nullptr);
}

}  // namespace
}  // namespace vm::vxl
