// The COM port driver on a pseudo-terminal standing in for COM 7: the test plays the far end.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/Event.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/PtyPair.h"
#include "v5VXLServer/links/ZelvaneSerialPort.h"

namespace vm::vxl {
namespace {

constexpr int16_t kDriverPort = 7;

// Counts what the receive thread delivers (the hook passes every byte on to the ring).
class DeliveryCounter {
public:
    // The hook captures `this`, so the counter must outlive the port that calls it. It does here:
    // the counter belongs to the fixture and each port is local to a test body.
    Cv5ZelvaneSerialPort::ReceiveHook Hook() {
        return [this](uint8_t) {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_count;
            m_changed.notify_all();
            // False lets the byte continue into the ring. Counting therefore does not disturb what
            // ReadChar later returns.
            return false;
        };
    }
    // True when `count` bytes in all have come through within five seconds.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(5), [&] { return m_count >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Never reset, so tests wait for running totals: 1100 + 512 after a second burst, or round + 1
    // in a loop.
    size_t m_count = 0;
};

class SerialPortDriverTest : public ::testing::Test {
protected:
    // Built before com_, which needs its device name.
    vm::testing::PtyPair pty_;
    vm::testing::ScopedComPort com_{kDriverPort, pty_.Device()};
    DeliveryCounter delivered_;
};

TEST_F(SerialPortDriverTest, OpensTheDeviceOfItsPortNumberAndRefusesWhatCannotBeOpened) {
    Cv5ZelvaneSerialPort port(kDriverPort, 57600, 0, delivered_.Hook());
    EXPECT_FALSE(port.IsOpen());
    ASSERT_EQ(port.OpenPort(Cv5ZelvaneSerialPort::kModeController), 0);
    EXPECT_TRUE(port.IsOpen());
    const uint8_t hello[] = {'h', 'i'};
    ASSERT_EQ(port.Write(hello, 2, 5, 1, nullptr), 0);
    EXPECT_EQ(pty_.Receive(2), "hi");

    struct Case {
        const char* what;
        int16_t number;
        uint32_t baud;
        int32_t mode;
        int16_t code;
    };
    // COM 8 leads to a path that does not exist. COM 9 leads to a working terminal of its own, so
    // a failure there is due to the speed or the mode and not to the device.
    vm::testing::ScopedComPort missing(8, "/nonexistent/tty");
    vm::testing::PtyPair other;
    vm::testing::ScopedComPort refusing(9, other.Device());
    // Failures to get the device give kErrPortNotOpened, while a mode that does not exist gives
    // kErrInternal. The in-use case relies on `port` above still holding COM 7.
    const Case cases[] = {
        {"a port with no device", 8, 57600, 0, kErrPortNotOpened},
        {"port number 0", 0, 57600, 0, kErrPortNotOpened},
        {"a speed the line refuses", 9, 12345, 0, kErrPortNotOpened},
        {"a port in use", kDriverPort, 57600, 0, kErrPortNotOpened},
        {"an unknown mode", 9, 57600, 3, kErrInternal},
    };
    for (const auto& c : cases) {
        Cv5ZelvaneSerialPort bad(c.number, c.baud, 0, nullptr);
        EXPECT_EQ(bad.OpenPort(c.mode), c.code) << c.what;
        EXPECT_FALSE(bad.IsOpen()) << c.what;
    }
    // The refused second open of COM 7 must not have closed the port that owns it.
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortDriverTest, TheModeInForceChangesNothingAnotherModeReopensWithItsSettings) {
    Cv5ZelvaneSerialPort port(kDriverPort, 9600, 0, nullptr);
    ASSERT_EQ(port.OpenPort(0), 0);
    EXPECT_EQ(port.CurrentTimeouts().readInterval, sys::kInfinite);  // reads return at once
    EXPECT_EQ(port.OpenPort(0), 0);
    EXPECT_EQ(port.GetMode(), 0);

    // No ClosePort is needed in between: asking for a different mode on an open port reopens it
    // and applies that mode's time-outs.
    ASSERT_EQ(port.OpenPort(Cv5ZelvaneSerialPort::kModeModbus), 0);
    const sys::Timeouts t = port.CurrentTimeouts();
    EXPECT_EQ(t.readInterval, 20u);
    EXPECT_EQ(t.readTotalConstant, 306u);
    EXPECT_EQ(t.writeTotalConstant, 256u);
    // Checks both multipliers at once: the mode 2 limits are constants that do not grow with the
    // length of a transfer.
    EXPECT_EQ(t.readTotalMultiplier + t.writeTotalMultiplier, 0u);

    // The read interval of mode 2 is ceiling(9600 / baud x 20) ms.
    const std::pair<uint32_t, uint32_t> intervals[] = {{115200, 2}, {9600, 20}, {57600, 4}, {19200, 10}, {300, 640}};
    // Rounding up shows at the higher speeds: 9600 / 115200 x 20 is 1.67 and gives 2, and 57600
    // gives 3.33 and so 4. At 300 baud the result is exactly 640.
    for (const auto& [baud, ms] : intervals) EXPECT_EQ(Cv5ZelvaneSerialPort::ModbusReadIntervalMs(baud), ms) << baud;

    // The speed is fixed while the port is open, and a refused change leaves the old value. After
    // a close the new speed is accepted and shapes the next open, where the interval drops from 20
    // to 2 ms.
    EXPECT_EQ(port.SetBaudRate(115200), kErrPortIsOpen);
    EXPECT_EQ(port.GetBaudRate(), 9600u);
    EXPECT_EQ(port.ClosePort(), 0);
    EXPECT_EQ(port.SetBaudRate(115200), 0);
    ASSERT_EQ(port.OpenPort(Cv5ZelvaneSerialPort::kModeModbus), 0);
    EXPECT_EQ(port.CurrentTimeouts().readInterval, 2u);
}

TEST_F(SerialPortDriverTest, WritesAreTimedByTheMultiplierAndANegativeOneSendsNothing) {
    Cv5ZelvaneSerialPort port(kDriverPort, 57600, 0, nullptr);
    const uint8_t bytes[] = {'a', 'b', 'c'};
    // Preset to a value no call here returns, so the zeros below prove that a failed write sets
    // the count itself.
    uint16_t written = 99;
    EXPECT_EQ(port.Write(bytes, 3, 5, 1, &written), kErrSerialNotOpen);
    EXPECT_EQ(written, 0);
    ASSERT_EQ(port.OpenPort(0), 0);

    // The port is open, so the refusal is about the multiplier alone, and the drained line
    // confirms that no byte slipped out first.
    EXPECT_EQ(port.Write(bytes, 3, -1, 1, &written), kErrParameter3);
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(pty_.Drain().empty());

    ASSERT_EQ(port.Write(bytes, 3, 5, 1, &written), 0);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(pty_.Receive(3), "abc");
    EXPECT_EQ(port.CurrentTimeouts().writeTotalMultiplier, 5u);
    EXPECT_EQ(port.CurrentTimeouts().writeTotalConstant, 0u);
    ASSERT_EQ(port.Write(bytes, 1, 0, 1, &written), 0);
    EXPECT_EQ(port.CurrentTimeouts().writeTotalConstant, 1u);  // multiplier 0: 1 ms in all
    ASSERT_EQ(port.WriteChar('z'), 0);
    // The 'a' comes from the write with multiplier 0, which still sends although it is given only
    // 1 ms.
    EXPECT_EQ(pty_.Receive(2), "az");

    uint16_t queued = 99;
    EXPECT_EQ(port.GetTransmitQueueCount(&queued), 0);
    EXPECT_EQ(queued, 0);

    // Nobody reads the far end: the line's buffers fill, and a write that cannot finish within
    // its time-out (1 ms in all for multiplier 0) reports the full transmit buffer.
    const std::vector<uint8_t> block(60000, 'w');
    int16_t rc = 0;
    // Up to 480,000 bytes are offered in eight blocks. The loop stops at the first error because
    // how much the terminal buffers before it blocks is not known in advance.
    for (int i = 0; i < 8 && rc == 0; ++i) rc = port.Write(block.data(), 60000, 0, 1, &written);
    EXPECT_EQ(rc, kErrTransmitFull);
    // The count of the failed write tells how much of that block still got through, which is less
    // than the whole.
    EXPECT_LT(written, 60000);
}

TEST_F(SerialPortDriverTest, TheRingKeepsTheNewest1023BytesAndReportsItsFill) {
    Cv5ZelvaneSerialPort port(kDriverPort, 115200, 0, delivered_.Hook());
    uint8_t c = 0;
    // Reading a closed port and reading an open but empty one give different errors, so a caller
    // can tell them apart.
    EXPECT_EQ(port.ReadChar(&c, 0), kErrSerialNotOpen);
    ASSERT_EQ(port.OpenPort(0), 0);
    EXPECT_EQ(port.ReadChar(&c, 0), kErrReceiveEmpty);

    std::string bytes;
    // A counting pattern makes a lost or shifted byte visible, which a run of equal bytes would
    // hide.
    for (int i = 0; i < 1100; ++i) bytes += static_cast<char>(i & 0x7F);
    pty_.Send(bytes);
    // Nothing is read until all 1100 bytes have arrived, otherwise the ring would be emptied on
    // the way and never overflow.
    ASSERT_TRUE(delivered_.WaitFor(1100));
    std::string read;
    while (port.ReadChar(&c, 200) == 0) read += static_cast<char>(c);
    // The 1024th unread byte and every later one pushed the oldest out.
    ASSERT_EQ(read.size(), 1023u);
    // 1100 sent less 1023 kept leaves 77 dropped from the front, so what is read must start at
    // index 77.
    EXPECT_EQ(read, bytes.substr(77));

    pty_.Send(std::string(512, 'x'));
    ASSERT_TRUE(delivered_.WaitFor(1100 + 512));
    // The hook sees a byte just before the ring takes it: give the last one its moment.
    int16_t usage = -1;
    // Usage is a percentage: 512 bytes half fill the ring and read as 50. The deadline keeps a
    // wrong value from looping forever, and the check after the loop then reports it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (port.GetBufferUsage(&usage) == 0 && usage != 50 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(usage, 50);
    EXPECT_EQ(port.ClearReceiveBuffer(), 0);
    EXPECT_EQ(port.GetBufferUsage(&usage), 0);
    EXPECT_EQ(usage, 0);
}

TEST_F(SerialPortDriverTest, TheOwnersEventWaitsWhileASerialLockIsHeld) {
    Cv5ZelvaneSerialPort port(kDriverPort, 57600, 0, delivered_.Hook());
    ASSERT_EQ(port.OpenPort(0), 0);
    auto event = std::make_shared<sys::Event>(true, false);
    ASSERT_EQ(port.SetReceiveEvent(event), 0);

    pty_.Send("a");
    EXPECT_TRUE(event->Wait(5000));
    uint8_t c = 0;
    ASSERT_EQ(port.ReadChar(&c, 0), 0);
    EXPECT_FALSE(event->IsSet());  // the ring is empty again

    // The lock holds back only the event. Reception goes on, as the hook's count of the second
    // byte shows.
    port.GetSerialSync().lockSerial();
    pty_.Send("b");
    // Without this wait the 50 ms of silence below could simply mean that the byte had not arrived
    // yet.
    ASSERT_TRUE(delivered_.WaitFor(2));
    EXPECT_FALSE(event->Wait(50));
    port.GetSerialSync().unlockSerial();
    EXPECT_TRUE(event->Wait(5000));  // giving the lock back reports it

    // An event handed over while characters wait is set at once.
    auto later = std::make_shared<sys::Event>(true, false);
    // The 'b' is still unread here. Without the immediate set, an owner that attaches late would
    // sleep until the next byte came.
    ASSERT_EQ(port.SetReceiveEvent(later), 0);
    EXPECT_TRUE(later->IsSet());
    ASSERT_EQ(port.SetReceiveEvent(nullptr), 0);
}

TEST_F(SerialPortDriverTest, ClosingEndsTheReceiveThreadAndThePortOpensAgain) {
    Cv5ZelvaneSerialPort port(kDriverPort, 57600, 0, delivered_.Hook());
    for (int round = 0; round < 3; ++round) {
        // The rounds run in mode 0, DSP mode and mode 0 again, so the receive thread must start
        // afresh each time and in either mode.
        ASSERT_EQ(port.OpenPort(round == 1 ? Cv5ZelvaneSerialPort::kModeDSP : 0), 0) << round;
        // Left unread on purpose, so that the port is closed with a byte still waiting.
        pty_.Send("r");
        ASSERT_TRUE(delivered_.WaitFor(static_cast<size_t>(round + 1))) << round;
        EXPECT_EQ(port.ClosePort(), 0);
        EXPECT_FALSE(port.IsOpen());
        uint8_t c = 0;
        EXPECT_EQ(port.ReadChar(&c, 0), kErrSerialNotOpen);  // closing cleared the ring
    }
    // Closing a port that is already closed is no error.
    EXPECT_EQ(port.ClosePort(), 0);
}

TEST_F(SerialPortDriverTest, TheCommsTraceShowsBothDirections) {
    const auto folder = vm::testing::MakeTempFolder("trace");
    const std::string file = (folder / "com7.txt").string();
    Cv5ZelvaneSerialPort port(kDriverPort, 57600, 0, delivered_.Hook());
    ASSERT_EQ(port.setLogFilename(file.c_str()), 0);
    ASSERT_EQ(port.setLogRXEnabled(1), 0);
    ASSERT_EQ(port.setLogTXEnabled(1), 0);
    ASSERT_EQ(port.OpenPort(0), 0);
    // One printable byte and one control byte: the trace shows 'A' as it is and 0x02 by its name,
    // [STX].
    const uint8_t sent[] = {'A', 0x02};
    ASSERT_EQ(port.Write(sent, 2, 5, 1, nullptr), 0);
    pty_.Send("Z");
    ASSERT_TRUE(delivered_.WaitFor(1));
    uint8_t c = 0;
    // The wait covers the gap between the hook seeing the byte and the ring holding it, so the
    // byte has been fully taken in before the port closes.
    ASSERT_EQ(port.ReadChar(&c, 2000), 0);
    // The file is read only after the close, when the port can no longer be receiving.
    port.ClosePort();
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    EXPECT_NE(text.str().find("<TX>A[STX]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("<RX>Z"), std::string::npos) << text.str();
}

TEST_F(SerialPortDriverTest, ModeTwoReadsAndWritesTheDeviceDirectly) {
    Cv5ZelvaneSerialPort port(kDriverPort, 115200, 0, nullptr);
    uint8_t buffer[8] = {};
    ASSERT_EQ(port.OpenPort(0), 0);
    // In mode 0 a direct read is refused with -1, because it would compete with the receive thread
    // for the same bytes.
    EXPECT_EQ(port.ReadDirect(buffer, sizeof buffer), -1);  // the receive thread owns the input
    // Changing to mode 2 hands the input to the caller, and the direct read refused above now
    // works on the same object.
    ASSERT_EQ(port.OpenPort(Cv5ZelvaneSerialPort::kModeModbus), 0);
    const uint8_t request[] = {1, 3, 0, 0};
    EXPECT_EQ(port.WriteDirect(request, 4), 4);
    // Compared as bytes with an explicit length, since the request contains zeros that would end a
    // C string early.
    EXPECT_EQ(pty_.ReceiveBytes(4), std::vector<uint8_t>(request, request + 4));
    pty_.Send("ok");
    EXPECT_EQ(port.ReadDirect(buffer, 2), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ok");
}

}  // namespace
}  // namespace vm::vxl
