// The serial controller link on a pseudo-terminal: ICM in ZBP2 frames to a scripted controller,
// event frames, the serial characters and their callback, and the comms-array protocols.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/SerialPort.h"
#include "platform/testing/PtyPair.h"
#include "v5VXLServer/links/EventKinds.h"
#include "v5VXLServer/links/SerialController.h"
#include "v5VXLServer/testing/ScriptedZbp2Controller.h"

namespace vm::vxl {
namespace {

using Bytes = std::vector<uint8_t>;
using vm::vxl::testing::CScriptedZbp2Controller;

// The fixture maps this COM number to the pseudo-terminal, so a link opened on 11 talks to the
// test itself.
constexpr int16_t kLinkPort = 11;
constexpr int16_t kPlatformTavrixBX = 2;

// At 9600 baud acknowledgements are awaited 220 ms, ample for a loaded test machine.
std::unique_ptr<Cv5SerialController> MakeLink(int16_t node = 3, int16_t port = kLinkPort, int32_t baud = 9600) {
    // Only node, port and speed vary between tests. The option word stays 1 here, which lets the
    // sharing test below tell a second link's 0 from it.
    return std::make_unique<Cv5SerialController>(kPlatformTavrixBX, node, port, baud, true, 1, 0);
}

// What the callbacks of the link's events received, across threads.
struct CallbackLog {
    // Guards `calls`, which the thread that runs the callbacks fills while the test thread reads
    // it. `current` is outside its protection: the fixture sets it before a test body starts and
    // clears it after the body's links are destroyed.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<int32_t>> calls;

    // A handler is handed no context of its own, so the static Record finds the running test's log
    // through this pointer. It must be set before a handler can fire.
    static CallbackLog* current;
    static void Record(CServerAbstract*, int32_t w0, int32_t w1) {
        std::lock_guard<std::mutex> hold(current->lock);
        current->calls.push_back({w0, w1});
        current->changed.notify_all();
    }
    // Counts calls since the log was made, not since the last wait, so a test waits for 1 and then
    // for 2. It returns at once if enough calls are already in, and false after five seconds
    // without them.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(5), [&] { return calls.size() >= count; });
    }
};
CallbackLog* CallbackLog::current = nullptr;

class SerialControllerTest : public ::testing::Test {
protected:
    void SetUp() override { CallbackLog::current = &log_; }
    void TearDown() override { CallbackLog::current = nullptr; }
    // The declaration order matters: com_ takes its device name from pty_, so the terminal has to
    // be built first, and it is destroyed after the mapping.
    vm::testing::PtyPair pty_;
    vm::testing::ScopedComPort com_{kLinkPort, pty_.Device()};
    CallbackLog log_;
};

TEST(SerialControllerWithoutPort, PortOperationsAnswer1034AndTheRestAsALinkWithoutThem) {
    // With port number 256 the link still constructs but has no port behind it, which is why it
    // has no sync object to give out either.
    Cv5SerialController link(kPlatformTavrixBX, 3, 256, 57600, true, 1, 0);
    EXPECT_EQ(link.getSync(), nullptr);
    int16_t s = 0;
    int32_t l = 0;
    BOOL32 b = 0;
    uint8_t flag = 0;
    float f = 0;
    std::string text;
    ByteBuffer packet(4), reply;
    // Each entry pairs a name for the failure message with a call whose results land in the shared
    // variables above. Only the return code is checked, so those variables carry nothing from one
    // entry to the next.
    const std::vector<std::pair<const char*, std::function<int16_t()>>> needPort = {
        {"doDeviceOpen", [&] { return link.doDeviceOpen(); }},
        {"doDeviceClose", [&] { return link.doDeviceClose(); }},
        {"getDeviceOpen", [&] { return link.getDeviceOpen(&b); }},
        {"getPortNumber", [&] { return link.getPortNumber(&s); }},
        {"getPortSpeed", [&] { return link.getPortSpeed(&l); }},
        {"getSerialChar", [&] { return link.getSerialChar(&s); }},
        {"setSerialChar", [&] { return link.setSerialChar('a'); }},
        {"getSerialBufferUsage", [&] { return link.getSerialBufferUsage(&s); }},
        {"doSerialClearError", [&] { return link.doSerialClearError(&l); }},
        {"setSerialHandshakeMode", [&] { return link.setSerialHandshakeMode(0); }},
        {"doSerialClearReceiveBuffer", [&] { return link.doSerialClearReceiveBuffer(); }},
        {"setLogFilename", [&] { return link.setLogFilename("x"); }},
        {"setSerialString", [&] { return link.setSerialString("x", 0, 0); }},
        {"getCommsRead", [&] { return link.getCommsRead(5, &f); }},
        {"installSerialReceiveEventHandler", [&] { return link.installSerialReceiveEventHandler(&CallbackLog::Record); }},
        {"transportTransaction", [&] { return link.transportTransaction(packet, reply, 0, 0, 0); }},
        {"getFirmwareBuildNumber", [&] { return link.getFirmwareBuildNumber(&l); }},
    };
    for (const auto& [name, call] : needPort) EXPECT_EQ(call(), kErrInternal) << name;

    // These answer kErrNotOnPlatform rather than the missing-port error: the refusal belongs to
    // the kind of link and does not depend on the port.
    const std::vector<std::pair<const char*, std::function<int16_t()>>> notHere = {
        {"doControllerReset", [&] { return link.doControllerReset(); }},
        {"getCardNumber", [&] { return link.getCardNumber(&s); }},
        {"getControllerPresent", [&] { return link.getControllerPresent(); }},
        {"getVornLineExecuting", [&] { return link.getVornLineExecuting(&l); }},
        {"getLinkOption", [&] { return link.getLinkOption(&flag); }},
        {"setLinkOption", [&] { return link.setLinkOption(1); }},
        {"getUSBDriverVersion", [&] { return link.getUSBDriverVersion(text); }},
        {"getUSBLinkName", [&] { return link.getUSBLinkName(text); }},
        {"spareSerialOperation", [&] { return link.spareSerialOperation(0, 0, 0, 0, 0); }},
    };
    for (const auto& [name, call] : notHere) EXPECT_EQ(call(), kErrNotOnPlatform) << name;

    // The type is answered from the constructor's argument, so it works without a port.
    EXPECT_EQ(link.getControllerType(&s), 0);
    EXPECT_EQ(s, kPlatformTavrixBX);
    // The same call gave kErrInternal in the table while the node was 3. With node -1 it gives
    // kErrNodeNotFound, so the node is checked before the port, and callers see that error first
    // when both are wrong.
    link.setNodeNumber(-1);
    EXPECT_EQ(link.transportTransaction(packet, reply, 0, 0, 0), kErrNodeNotFound);
}

TEST_F(SerialControllerTest, ICMTravelsInZbp2FramesOverTheLinksPort) {
    CScriptedZbp2Controller controller(pty_.Master());
    controller.SetBuild(5563);
    auto link = MakeLink();
    int32_t build = 0;
    ASSERT_EQ(link->getFirmwareBuildNumber(&build), 0);
    EXPECT_EQ(build, 5563);
    // One call must put exactly one command on the line. A second frame here would mean that the
    // request was repeated although the controller answered.
    ASSERT_EQ(controller.CommandFrames().size(), 1u);
    EXPECT_EQ(controller.CommandFrames()[0][4], 3);  // the link's node

    int16_t port = 0;
    int32_t speed = 0;
    BOOL32 open = 0;
    EXPECT_EQ(link->getPortNumber(&port), 0);
    EXPECT_EQ(link->getPortSpeed(&speed), 0);
    EXPECT_EQ(link->getDeviceOpen(&open), 0);
    EXPECT_EQ(port, kLinkPort);
    EXPECT_EQ(speed, 9600);
    EXPECT_EQ(open, 1);

    // Closing keeps the link usable: requests fail with kErrSerialNotOpen until doDeviceOpen, and
    // the same object then works again without being rebuilt.
    EXPECT_EQ(link->doDeviceClose(), 0);
    EXPECT_EQ(link->getFirmwareBuildNumber(&build), kErrSerialNotOpen);
    EXPECT_EQ(link->doDeviceOpen(), 0);
    EXPECT_EQ(link->getFirmwareBuildNumber(&build), 0);

    // The port is open here and a controller is answering, so the error comes from the node number
    // alone.
    link->setNodeNumber(-1);
    EXPECT_EQ(link->getFirmwareBuildNumber(&build), kErrNodeNotFound);
}

TEST_F(SerialControllerTest, LinksOfOnePortShareItsStackUntilTheLastLetsGo) {
    CScriptedZbp2Controller controller(pty_.Master());
    auto first = MakeLink(3);
    // The second link's speed is not taken while the port is open; its option word is.
    auto second = std::make_unique<Cv5SerialController>(kPlatformTavrixBX, 4, kLinkPort, 19200, true, 0, 0);
    // Two null pointers would also compare equal, so the first port is checked before the
    // comparison.
    ASSERT_NE(first->GetPort(), nullptr);
    EXPECT_EQ(first->GetPort(), second->GetPort());
    EXPECT_EQ(first->getSync(), second->getSync());
    EXPECT_EQ(SerialPortArray().GetUseCount(kLinkPort), 2);
    int32_t speed = 0;
    int16_t option = -1;
    // Each setting is read through the other link: the second reports the 9600 that the first
    // opened with, and the first reports the 0 that the second brought in place of its own 1.
    second->getPortSpeed(&speed);
    first->getSerialHandshakeMode(&option);
    EXPECT_EQ(speed, 9600);
    EXPECT_EQ(option, 0);

    // Destroying a link gives up one use of the port, from 2 to 1. The survivor must still be able
    // to exchange frames, and its command must carry its own node 4 although both links share one
    // stack.
    first.reset();
    EXPECT_EQ(SerialPortArray().GetUseCount(kLinkPort), 1);
    int32_t build = 0;
    EXPECT_EQ(second->getFirmwareBuildNumber(&build), 0);
    EXPECT_EQ(controller.CommandFrames().back()[4], 4);
    // Has to come before the device is opened below, because the last link still holds it until
    // then.
    second.reset();
    EXPECT_EQ(SerialPortArray().GetUseCount(kLinkPort), 0);
    // The port is free again for any owner.
    EXPECT_TRUE(sys::SerialPort::Open(pty_.Device(), {}));
}

TEST_F(SerialControllerTest, EventFramesWakeTheInstalledHandlersOnly) {
    CScriptedZbp2Controller controller(pty_.Master());
    auto link = MakeLink();
    link->attachServer(nullptr);  // the link now owns the port's events
    ASSERT_EQ(link->installFastInEventHandler(&CallbackLog::Record), 0);
    ASSERT_EQ(link->installCommsEventHandler(&CallbackLog::Record), 0);

    // Kind 257 reaches the fast-in handler with both data words.
    controller.SendEvent(257, 0x11, 0x22);
    ASSERT_TRUE(log_.WaitFor(1));
    // No wait follows this frame. The valid 277 goes out behind it, so if 272 did wake a handler,
    // its {1, 1} would show up in the log and break the comparison below.
    controller.SendEvent(272, 1, 1);  // no kind on a serial link
    controller.SendEvent(277, 4, 5);
    ASSERT_TRUE(log_.WaitFor(2));
    {
        std::lock_guard<std::mutex> hold(log_.lock);
        // The comms handler gets 4 and a 0, although the frame carried 4 and 5. The second word is
        // not lost: getEventData returns the full pair of the latest event.
        EXPECT_EQ(log_.calls, (std::vector<std::vector<int32_t>>{{0x11, 0x22}, {4, 0}}));
    }
    int32_t w0 = 0, w1 = 0;
    link->getEventData(&w0, &w1);
    EXPECT_EQ(w0, 4);
    EXPECT_EQ(w1, 5);
    // A null handler uninstalls and reports success.
    EXPECT_EQ(link->installCommsEventHandler(nullptr), 0);
}

TEST_F(SerialControllerTest, SerialCharactersAndTheirCallback) {
    auto link = MakeLink();
    int16_t c = 0;
    EXPECT_EQ(link->getSerialChar(&c), kErrReceiveEmpty);
    EXPECT_EQ(link->setSerialChar('x'), 0);
    EXPECT_EQ(pty_.Receive(1), "x");

    // The callback takes one character a call: it is called again while characters wait.
    static std::string received;
    // Static storage lets the lambda reach both variables without a capture, so that it can
    // convert to a plain function pointer.
    static Cv5SerialController* target = nullptr;
    // The static string outlives the test body, so a repeated run in the same process would
    // otherwise start with the old text.
    received.clear();
    target = link.get();
    auto takeOne = [](CServerAbstract* from, int32_t w0, int32_t w1) {
        int16_t ch = 0;
        // A call that finds no character returns before it is logged, so the number of logged
        // calls equals the number of characters taken.
        if (target->getSerialChar(&ch) != 0) return;
        received += static_cast<char>(ch);
        // Logged after the append on purpose. Record takes the log's lock and WaitFor takes the
        // same one, so once the fifth call is seen, all five letters are visible to the test
        // thread without a lock of their own.
        CallbackLog::Record(from, w0, w1);
    };
    ASSERT_EQ(link->installSerialReceiveEventHandler(takeOne), 0);
    EXPECT_TRUE(link->SerialReceiveRunning());
    EXPECT_EQ(link->installSerialReceiveEventHandler(takeOne), 0);  // already running
    pty_.Send("hello");
    // Five letters at one letter a call need five calls, however the bytes were grouped on
    // arrival.
    ASSERT_TRUE(log_.WaitFor(5));
    EXPECT_EQ(received, "hello");
    EXPECT_EQ(link->installSerialReceiveEventHandler(nullptr), 0);
    EXPECT_FALSE(link->SerialReceiveRunning());
    // Removing a handler that is already gone succeeds too.
    EXPECT_EQ(link->installSerialReceiveEventHandler(nullptr), 0);
}

// The comms-array requests and the answers to them.
TEST(CommsArrayFrames, RequestsAsTheyGoOnTheLine) {
    struct Case {
        const char* what;
        int type, node, address;
        std::vector<float> values;  // empty: a read
        std::string bytes;
        int16_t code;
    };
    // The literals are split because a hex escape swallows every hex digit after it. An ANSI
    // request doubles its node digit, 3 becoming "33", while ZCP2 writes the node as two hex
    // digits, 200 becoming "C8", which cannot hold 256. The check character is an XOR: ANSI writes
    // cover what follows \x02 up to and including \x03, ZCP2 everything after the leading \x07.
    // For the ZCP2 read, 'C'^'8'^2^'0'^'5'^5 is 0x79. Ten values of "123456.000000" with nine
    // commas make 139 characters, over the limit of 60.
    const Case cases[] = {
        {"ANSI read", kCommsAnsi, 3, 5, {}, "\x04" "33\x02" "05\x05", 0},
        {"ZCP2 read of node 200", kCommsZCP2, 200, 5, {}, "\x07" "C8\x02" "05\x05\x79", 0},
        {"ZCP2 read of node 256", kCommsZCP2, 256, 5, {}, "", kErrAnsiNodeRange},
        {"ANSI read of node 16", kCommsAnsi, 16, 5, {}, "", kErrAnsiNodeRange},
        {"another frame type", 3, 1, 5, {}, "", kErrNotCurrentlyAvailable},
        {"ANSI write", kCommsAnsi, 3, 12, {1.5f, -2}, std::string("\x04" "33\x02" "121.500000,-2.000000\x03") + '\x07', 0},
        {"ZCP2 write", kCommsZCP2, 0x1F, 0x2A, {1}, std::string("\x07" "1F\x02" "2A1.000000\x03") + '\x1A', 0},
        {"ten values longer than 60 characters", kCommsAnsi, 3, 5, std::vector<float>(10, 123456.0f), "",
         kErrStringTooLong},
        {"ZCP2 write of node 300", kCommsZCP2, 300, 5, {1}, "", kErrAnsiNodeRange},
    };
    for (const auto& c : cases) {
        // Starts at -1, so a builder that forgot to set the code cannot pass for success.
        int16_t code = -1;
        const std::string bytes =
            c.values.empty() ? CommsReadRequest(c.type, c.node, c.address, &code)
                             : CommsWriteRequest(c.type, c.node, c.address, c.values.data(),
                                                 static_cast<int>(c.values.size()), &code);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(bytes, c.bytes) << c.what;
    }
    int16_t code = 0;
    // A null array and a count of zero are both array-size errors, and a refused request is an
    // empty string.
    EXPECT_EQ(CommsWriteRequest(kCommsAnsi, 3, 5, nullptr, 1, &code), "");
    EXPECT_EQ(code, kErrArraySize);
    const float one = 1;
    EXPECT_EQ(CommsWriteRequest(kCommsAnsi, 3, 5, &one, 0, &code), "");
    EXPECT_EQ(code, kErrArraySize);
}

TEST_F(SerialControllerTest, CommsArrayReadsCheckTheReplysAddressAndCheckCharacter) {
    auto link = MakeLink(3);
    struct Case {
        const char* what;
        std::string reply;
        int16_t code;
    };
    // The second reply has a correct check character for its text, so only the address 06 is
    // wrong. The third has the right address and a check character one off: '0'^'5'^'1'^'.'^'5'^3
    // is 0x2C, not 0x2D. Each case thus isolates one error.
    const Case cases[] = {
        {"a good reply", std::string("\x02" "051.5\x03") + '\x2C', 0},
        {"a reply naming another address", std::string("\x02" "061.5\x03") + '\x2F', 1027},
        {"a bad check character", std::string("\x02" "051.5\x03") + '\x2D', 1043},
        {"the controller reports corruption", "\x15", 1044},
        {"silence", "", 1010},
        {"no ETX within 20 characters", "\x02" "0512345678901234567890", 1027},
    };
    for (const auto& c : cases) {
        // Queuing the answer first spares the test a second thread. It relies on the read not
        // throwing away input that is already waiting.
        pty_.Send(c.reply);  // waiting before the request goes out
        float value = 0;
        EXPECT_EQ(link->getCommsRead(5, &value), c.code) << c.what;
        if (c.code == 0) {
            EXPECT_FLOAT_EQ(value, 1.5f) << c.what;
        }
        // The request goes out whole in every case, so the errors come from judging the reply.
        EXPECT_EQ(pty_.Receive(7), "\x04" "33\x02" "05\x05") << c.what;
        // A rejected reply may leave bytes unread, such as the tail of the overlong one, and the
        // next case would take them for its own answer.
        link->doSerialClearReceiveBuffer();
    }
    // ZCP2 reads name their node; the link's own node does not limit them.
    pty_.Send(std::string("\x02" "2A7\x03") + char('2' ^ 'A' ^ '7' ^ 3));
    float value = 0;
    // Node 200 is C8 and address 42 is 2A in hex. The reply's check character leaves out its \x02,
    // whereas the request's includes it.
    ASSERT_EQ(link->getCommsReadZCP2(200, 42, &value), 0);
    EXPECT_FLOAT_EQ(value, 7.0f);
    EXPECT_EQ(pty_.Receive(8), std::string("\x07" "C8\x02" "2A\x05") + char('C' ^ '8' ^ 2 ^ '2' ^ 'A' ^ 5));
    // Node 16 is refused for an ANSI read before anything is written, as the empty line shows.
    link->setNodeNumber(16);
    EXPECT_EQ(link->getCommsRead(5, &value), kErrAnsiNodeRange);
    EXPECT_TRUE(pty_.Drain().empty());
}

TEST_F(SerialControllerTest, CommsArrayWritesAwaitTheirAcknowledgement) {
    auto link = MakeLink(3);
    const float values[] = {1.5f, -2};
    const std::string request = std::string("\x04" "33\x02" "121.500000,-2.000000\x03") + '\x07';
    // \x06 acknowledges and \x15 refuses. A stray '?' is not taken for an answer, so it ends in
    // the same 1010 as silence.
    const std::pair<std::string, int16_t> cases[] = {{"\x06", 0}, {"\x15", 1044}, {"", 1010}, {"?", 1010}};
    for (const auto& [answer, code] : cases) {
        pty_.Send(answer);
        EXPECT_EQ(link->setCommsWrite(12, values, 2), code) << code;
        EXPECT_EQ(pty_.Receive(request.size()), request);
        // Keeps an answer left over from this case from being read as the acknowledgement of the
        // next.
        link->doSerialClearReceiveBuffer();
    }
    const std::vector<float> many(10, 123456.0f);
    // The 139 characters of text are refused while the request is being built, before the port is
    // touched.
    EXPECT_EQ(link->setCommsWrite(5, many.data(), 10), kErrStringTooLong);
    EXPECT_EQ(link->setCommsWriteZCP2(7, 5, values, 0), kErrArraySize);
    EXPECT_TRUE(pty_.Drain().empty());  // nothing was sent for either
}

}  // namespace
}  // namespace vm::vxl
