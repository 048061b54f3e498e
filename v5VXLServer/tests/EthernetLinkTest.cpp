// The Ethernet link against controllers on the loopback range: the fake controller of the test
// tree answers on an ephemeral port, and the event listener of this process takes a free port
// of its own (the fixed ports have their own test program).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/ByteOrder.h"
#include "common/host/TransportLayerPacket.h"
#include "platform/sys/Clock.h"
#include "platform/sys/NamedMutex.h"
#include "platform/sys/Process.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Socket.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/LoopbackSockets.h"
#include "v5VXLServer/links/EventKinds.h"
#include "v5VXLServer/links/WinsockController.h"
#include "v5VXLServer/testing/FakeEthernetController.h"

namespace vm::vxl {
namespace {

using testing::Bytes;
using testing::FakeEthernetController;
using Step = FakeEthernetController::Step;
using vm::testing::LoopbackAddress;

// The events the links' callbacks received: (link, word 0, word 1).
struct Received {
    CServerAbstract* link;
    int32_t word0;
    int32_t word1;
};

class EventRecorder {
public:
    static EventRecorder& Instance() {
        static EventRecorder recorder;
        return recorder;
    }
    static void Callback(CServerAbstract* link, int32_t w0, int32_t w1) {
        EventRecorder& r = Instance();
        std::lock_guard<std::mutex> hold(r.m_lock);
        r.m_events.push_back({link, w0, w1});
        r.m_changed.notify_all();
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.clear();
    }
    // Waits (bounded, real time) until `count` events have come.
    std::vector<Received> WaitFor(size_t count) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return m_events.size() >= count; });
        return m_events;
    }
    std::vector<Received> Now() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Received> m_events;
};

using vm::testing::Eventually;

bool Done(const std::future<int16_t>& call) {
    return call.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
}

// Moves the process clock on by `stepMs` whenever something waits on it, until `call` returns.
template <class Result>
Result PumpUntilDone(sys::ManualClock& clock, uint64_t stepMs, std::future<Result>& call) {
    while (call.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        if (clock.Waiters() > 0) clock.Advance(stepMs);
    }
    return call.get();
}

// Runs `call` on a thread and moves the process clock on by `stepMs` whenever the call waits on
// it, until the call returns: time-outs pass without real waiting.
template <class Call>
auto RunOnPumpedClock(sys::ManualClock& clock, uint64_t stepMs, Call call) {
    auto result = std::async(std::launch::async, call);
    return PumpUntilDone(clock, stepMs, result);
}

// Waits (real time, bounded) until the call waits on the process clock; false when it returned
// first.
bool WaitsOnTheClock(sys::ManualClock& clock, const std::future<int16_t>& call) {
    for (int i = 0; i < 20000; ++i) {
        if (clock.Waiters() > 0) return true;
        if (Done(call)) return false;
    }
    return false;
}

// Reads one request frame from the controller's end of a connection and answers it with status 0
// and one data word.
bool AnswerOneRequest(int fd, uint32_t word) {
    uint8_t head[host::TransportLayerPacket::kHeaderBytes];
    if (!vm::testing::ReadAllBytes(fd, head, sizeof head)) return false;
    host::TransportLayerPacket header = host::DecodeTransportLayerPacket(head);
    Bytes icm(header.payloadBytes());
    if (!icm.empty() && !vm::testing::ReadAllBytes(fd, icm.data(), icm.size())) return false;
    Bytes reply(host::TransportLayerPacket::kHeaderBytes + 8, 0);
    reply[8] = icm.size() > 2 ? icm[2] : 0;
    reply[9] = icm.size() > 3 ? icm[3] : 0;
    host::PutWordLE(reply.data() + 12, word);
    header.packetType = host::TransportLayerPacket::kRequestType + 1;
    header.totalLength = static_cast<uint16_t>(reply.size());
    host::EncodeTransportLayerPacket(header, reply.data());
    return vm::testing::WriteAllBytes(fd, reply.data(), reply.size());
}

// An ICM request of `keyword` with `requestBytes` zero bytes; the reply words go to `reply`.
int16_t Transact(CWinsockController& link, uint16_t keyword, uint16_t requestBytes = 0,
                 std::vector<uint8_t>* reply = nullptr, uint8_t noReply = 0) {
    std::vector<uint8_t> request(requestBytes, 0);
    std::vector<uint8_t> replyBytes(64, 0);
    ICMFrontStruct header;
    header.nKeywordId = keyword;
    header.bNoResponse = noReply;
    header.nRequestBytes = requestBytes;
    header.pRequest = request.data();
    header.nReplyBytes = static_cast<uint16_t>(replyBytes.size());
    header.pReply = replyBytes.data();
    const int16_t rc = link.transmitICMCommand(&header, 0);
    if (reply) *reply = replyBytes;
    return rc;
}

class EthernetLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_eventPort = vm::testing::FreeUdpPort();
        ASSERT_NE(m_eventPort, 0);
        ::setenv(kEthernetEventPortVariable, std::to_string(m_eventPort).c_str(), 1);
        EventRecorder::Instance().Clear();
    }
    void TearDown() override { ::unsetenv(kEthernetEventPortVariable); }

    uint16_t m_eventPort = 0;
};

TEST_F(EthernetLinkTest, AddressTextsGiveHostPortAndTheWholeTextAsLockKey) {
    struct Case {
        const char* address;
        std::string host;
        uint32_t port;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", 5000},
        {"127.0.0.1:5123", "127.0.0.1", 5123},
        {"localhost:1", "localhost", 1},
        {"127.0.0.1:", "127.0.0.1", 0},       // no port: connects nowhere
        {"127.0.0.1:70000", "127.0.0.1", 0},  // no such port
        {"127.0.0.1:12ab", "127.0.0.1", 0},
        {"127.0.0.1:1:2", "127.0.0.1", 0},
        {"", "", 5000},
    };
    for (const Case& c : cases) {
        CWinsockController link(c.address);
        EXPECT_EQ(link.GetHost(), c.host) << c.address;
        EXPECT_EQ(link.GetPort(), c.port) << c.address;
        auto* sync = dynamic_cast<CTVXSync*>(link.getSync());
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(sync->GetKey(), c.address);
        EXPECT_TRUE(sys::NamedMutex::Exists(std::string("ZELVANE") + c.address + "ICM")) << c.address;
    }
    CWinsockController none(nullptr);
    EXPECT_EQ(none.GetHost(), "");
    EXPECT_EQ(none.doDeviceOpen(), 1170);
}

// The lock name carries the colon and the port; as a lock file it is encoded, and another process
// using the same text is kept out while a transaction holds it.
TEST_F(EthernetLinkTest, TheLockOfAnAddressWithItsPortExcludesOtherProcesses) {
    FakeEthernetController controller;
    ASSERT_TRUE(controller.Listening());
    CWinsockController link(controller.AddressText().c_str());
    const std::string name = "ZELVANE" + controller.AddressText() + "ICM";
    EXPECT_EQ(sys::EncodeObjectName(name).find(':'), std::string::npos);
    auto tryLockElsewhere = [&] {
        return sys::RunProcess(sys::ProgramFolder() / "vm_sys_test_helper", {"try-lock", name}).value_or(-1);
    };
    {
        CTakeICM hold(&link);
        EXPECT_EQ(tryLockElsewhere(), 1);  // busy
    }
    EXPECT_EQ(tryLockElsewhere(), 0);
}

// A keyword-369 read through getControllerType: the whole frame as it goes on the wire.
TEST_F(EthernetLinkTest, RequestsGoOutBehindTheTransportHeader) {
    FakeEthernetController controller;
    controller.SetAnswer(369, {12});
    CWinsockController link(controller.AddressText().c_str());
    int16_t type = 0;
    ASSERT_EQ(link.getControllerType(&type), 0);
    EXPECT_EQ(type, 12);
    ASSERT_TRUE(controller.WaitForFrames(1));
    const Bytes frame = controller.Frames().at(0);
    const uint32_t id = FakeEthernetController::IdOf(frame);
    const Bytes idBytes{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                        static_cast<uint8_t>(id >> 24)};
    Bytes expected = idBytes;
    for (uint8_t b : {0x06, 0xAA, 0x00, 0x0C, 0x71, 0x01, 0x00, 0xFF}) expected.push_back(b);
    EXPECT_EQ(frame, expected);
    EXPECT_GT(id, 10000u);  // the process's first id is 10001

    // Each transaction (and each try) takes the next id of the process.
    controller.Script({Step::WrongIdsOnly, Step::Answer});
    int32_t build = 0;
    ASSERT_EQ(link.getFirmwareBuildNumber(&build), 0);
    const auto frames = controller.Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(FakeEthernetController::IdOf(frames[1]), id + 1);
    EXPECT_EQ(FakeEthernetController::IdOf(frames[2]), id + 2);
}

TEST_F(EthernetLinkTest, RepliesWithOtherIdsArePassedOver) {
    FakeEthernetController controller;
    controller.SetAnswer(5, {0x11223344});
    CWinsockController link(controller.AddressText().c_str());

    // One stale reply, then the right one: the right one's data arrive, in one try.
    controller.Script({Step::WrongIdFirst});
    std::vector<uint8_t> reply;
    ASSERT_EQ(Transact(link, 5, 0, &reply), 0);
    EXPECT_EQ(reply[0], 0x44);
    EXPECT_EQ(reply[3], 0x11);
    EXPECT_EQ(controller.Frames().size(), 1u);

    // Two replies with other ids end a try with 1092; three such tries end the transaction.
    controller.Script({Step::WrongIdsOnly, Step::WrongIdsOnly, Step::WrongIdsOnly});
    EXPECT_EQ(Transact(link, 5), 1092);
    EXPECT_EQ(controller.Frames().size(), 4u);
    EXPECT_EQ(controller.Connections(), 1);  // the connection itself never failed
}

TEST_F(EthernetLinkTest, ANoReplyRequestEndsWhenItIsSent) {
    FakeEthernetController controller;
    CWinsockController link(controller.AddressText().c_str());
    controller.Script({Step::Silent});
    EXPECT_EQ(link.doProcessorReset(1), 0);
    ASSERT_TRUE(controller.WaitForFrames(1));
    EXPECT_EQ(FakeEthernetController::KeywordOf(controller.Frames()[0]), 383);
    EXPECT_EQ(controller.Frames()[0][10] & 0x02, 0x02);  // the no-reply flag
}

// Every try that fails to get its reply: what the transaction ends with and how many connections
// the controller saw.
TEST_F(EthernetLinkTest, FailedTriesEndAsTheirLastTryDid) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int16_t result;
        int connections;
        size_t frames;
    };
    const Case cases[] = {
        {"short reply, then answered", {Step::ShortReply}, 0, 1, 2},
        {"closed mid-transaction, then answered", {Step::CloseConnection}, 0, 2, 2},
        {"length field below the header", {Step::BadLength}, 0, 2, 2},
        {"length field beyond the frame", {Step::HugeLength}, 0, 2, 2},
        {"three bad lengths", {Step::BadLength, Step::HugeLength, Step::BadLength}, 1093, 3, 3},
        {"three short replies", {Step::ShortReply, Step::ShortReply, Step::ShortReply}, 1092, 1, 3},
        {"a controller that never stops sending", {Step::Flood}, 0, 2, 2},
    };
    for (const Case& c : cases) {
        FakeEthernetController controller;
        controller.SetAnswer(5, {7});
        CWinsockController link(controller.AddressText().c_str());
        controller.Script(c.steps);
        std::vector<uint8_t> reply;
        EXPECT_EQ(Transact(link, 5, 4, &reply), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(reply[0], 7) << c.what;
        }
        EXPECT_EQ(controller.Connections(), c.connections) << c.what;
        EXPECT_EQ(controller.Frames().size(), c.frames) << c.what;
    }
}

TEST_F(EthernetLinkTest, AControllerSwitchedOffMidTransactionEndsIt) {
    FakeEthernetController controller;
    CWinsockController link(controller.AddressText().c_str());
    controller.Script({Step::SwitchOff});
    EXPECT_EQ(Transact(link, 5), 1170);
    EXPECT_EQ(controller.Frames().size(), 1u);
    BOOL32 open = 1;
    EXPECT_EQ(link.getDeviceOpen(&open), 0);
    EXPECT_EQ(open, 0);
    // And every later one, while it stays off, once its time-out has passed.
    sys::ManualClock clock;
    sys::ScopedClock installed(clock);
    EXPECT_EQ(RunOnPumpedClock(clock, 100, [&] { return Transact(link, 5); }), 1170);
}

// A controller that stays silent: each try waits out its time-out on the process clock and counts
// the connection as failed, so it is made again before the next try.
TEST_F(EthernetLinkTest, ASilentControllerTimesOutThreeTimes) {
    FakeEthernetController controller;
    CWinsockController link(controller.AddressText().c_str());
    controller.Script({Step::Silent, Step::Silent, Step::Silent});
    sys::ManualClock clock;
    sys::ScopedClock installed(clock);
    EXPECT_EQ(RunOnPumpedClock(clock, 1000, [&] { return Transact(link, 5); }), 1092);
    // The controller takes the last request whenever it comes to it: nothing waits for it.
    EXPECT_TRUE(controller.WaitForFrames(3));
    EXPECT_EQ(controller.Connections(), 3);
}

TEST_F(EthernetLinkTest, ARequestTooLongForAFrameIsNotSent) {
    FakeEthernetController controller;
    CWinsockController link(controller.AddressText().c_str());
    EXPECT_EQ(Transact(link, 5, 1020), 0);  // 4 + 1020 bytes: the largest packet
    EXPECT_EQ(Transact(link, 5, 1021), 1034);
    EXPECT_EQ(controller.Frames().size(), 1u);
}

TEST_F(EthernetLinkTest, OpenAndCloseFollowTheConnection) {
    std::string address;
    {
        FakeEthernetController controller;
        address = controller.AddressText();
        CWinsockController link(address.c_str());
        BOOL32 open = 0;
        EXPECT_EQ(link.getDeviceOpen(&open), 0);
        EXPECT_EQ(open, 1);
        EXPECT_EQ(link.doDeviceClose(), 0);
        EXPECT_EQ(link.getDeviceOpen(&open), 0);
        EXPECT_EQ(open, 0);
        EXPECT_EQ(link.doDeviceOpen(), 0);
        EXPECT_EQ(link.GetSocket().state(), CZelvaneSocket::kConnected);
        EXPECT_EQ(link.GetSocket().localAddress(), sys::kLoopbackIpv4Address);
        EXPECT_TRUE(Eventually([&] { return controller.Connections() == 2; }));
    }
    // Nobody listens there any more: a refused connection is not a connection.
    CWinsockController link(address.c_str());
    EXPECT_EQ(link.doDeviceOpen(), 1170);
    sys::ManualClock clock;
    sys::ScopedClock installed(clock);
    EXPECT_EQ(RunOnPumpedClock(clock, 100, [&] { return Transact(link, 0); }), 1170);
}

// A controller that starts listening only after the link was made (its port refused the link's
// own connect): the first transaction keeps connecting for its time-out and reaches it. With nobody
// listening at all, the transaction answers 1170 once its time-out has passed.
TEST_F(EthernetLinkTest, TheFirstTransactionConnectsAControllerThatListensOnlyAfterTheLinkWasMade) {
    // The port is bound but nobody listens on it yet: connects to it are refused.
    uint16_t port = 0;
    vm::testing::TestFd reserved = vm::testing::BoundTcpSocket(LoopbackAddress(1), &port);
    ASSERT_TRUE(reserved.Valid());

    sys::ManualClock clock;
    sys::ScopedClock installed(clock);
    CWinsockController link(("127.0.0.1:" + std::to_string(port)).c_str());
    EXPECT_EQ(link.GetSocket().state(), CZelvaneSocket::kNoSocket);

    EXPECT_EQ(RunOnPumpedClock(clock, 20, [&] { return Transact(link, 5); }), 1170);
    EXPECT_GE(clock.NowMs(), 1000u);

    std::vector<uint8_t> reply;
    auto transaction = std::async(std::launch::async, [&] { return Transact(link, 5, 4, &reply); });
    const uint64_t start = clock.NowMs();
    ASSERT_TRUE(WaitsOnTheClock(clock, transaction)) << "answered " << transaction.get() << " at once";
    reserved.Reset();
    FakeEthernetController controller(LoopbackAddress(1), port);
    ASSERT_TRUE(controller.Listening());
    controller.SetAnswer(5, {7});
    // In small steps: the clock also moves while the answer comes over the real connection, which
    // takes a loaded machine's real milliseconds.
    EXPECT_EQ(PumpUntilDone(clock, 1, transaction), 0);
    EXPECT_EQ(reply[0], 7);
    EXPECT_LT(clock.NowMs() - start, 1000u);
    EXPECT_EQ(controller.Connections(), 1);
}

// A controller whose queue of new connections is full drops the link's connect request; the
// system sends it again a second later. The first transaction waits for the connect through its
// time-out.
TEST_F(EthernetLinkTest, AConnectHeldUpByTheControllersFullQueueEndsWithinTheTransactionsTimeOut) {
    vm::testing::LoopbackListener listener(LoopbackAddress(1), 0, 0);
    ASSERT_TRUE(listener.Listening());
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(listener.Port());
    at.sin_addr.s_addr = htonl(listener.Address());
    vm::testing::TestFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(filler.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

    sys::ManualClock clock;
    sys::ScopedClock installed(clock);
    const std::string address = listener.Text();
    auto link = RunOnPumpedClock(clock, 100, [&] { return std::make_unique<CWinsockController>(address.c_str()); });
    ASSERT_EQ(link->GetSocket().state(), CZelvaneSocket::kConnecting);

    std::vector<uint8_t> reply;
    auto transaction = std::async(std::launch::async, [&] { return Transact(*link, 5, 4, &reply); });
    const uint64_t start = clock.NowMs();
    while (clock.NowMs() - start < 900 && !Done(transaction)) {
        if (clock.Waiters() > 0) clock.Advance(100);
    }
    ASSERT_FALSE(Done(transaction)) << "answered " << transaction.get() << " after " << clock.NowMs() - start
                                    << " ms";

    // The controller takes the waiting connection: the next one fits when the system sends it
    // again.
    EXPECT_TRUE(listener.Accept().Valid());
    vm::testing::TestFd second = listener.Accept();
    const bool answered = second.Valid() && AnswerOneRequest(second.Get(), 7);
    EXPECT_TRUE(answered);
    EXPECT_EQ(answered ? transaction.get() : PumpUntilDone(clock, 100, transaction), 0);
    EXPECT_EQ(reply[0], 7);
    EXPECT_EQ(clock.NowMs() - start, 900u);
}

// Links on several threads of the process never share a transaction id, and each gets its own
// reply.
TEST_F(EthernetLinkTest, TransactionsOfSeveralLinksKeepTheirOwnIdsAndReplies) {
    FakeEthernetController first;
    FakeEthernetController second(LoopbackAddress(2));
    first.SetAnswer(5, {1});
    second.SetAnswer(5, {2});
    CWinsockController a(first.AddressText().c_str());
    CWinsockController b(second.AddressText().c_str());
    CWinsockController c(first.AddressText().c_str());  // a second link to the same controller
    auto run = [](CWinsockController* link, uint8_t expected) {
        for (int i = 0; i < 50; ++i) {
            std::vector<uint8_t> reply;
            if (Transact(*link, 5, 0, &reply) != 0 || reply[0] != expected) return false;
        }
        return true;
    };
    auto ra = std::async(std::launch::async, run, &a, 1);
    auto rb = std::async(std::launch::async, run, &b, 2);
    auto rc = std::async(std::launch::async, run, &c, 1);
    EXPECT_TRUE(ra.get());
    EXPECT_TRUE(rb.get());
    EXPECT_TRUE(rc.get());
    std::set<uint32_t> ids;
    for (const Bytes& f : first.Frames()) ids.insert(FakeEthernetController::IdOf(f));
    for (const Bytes& f : second.Frames()) ids.insert(FakeEthernetController::IdOf(f));
    EXPECT_EQ(ids.size(), 150u);
}

TEST_F(EthernetLinkTest, OperationsOfOtherLinksAnswerNotAvailable) {
    CWinsockController link("127.0.0.1:1");
    int16_t s = 0;
    int32_t l = 0;
    uint8_t b = 0;
    float f = 0;
    BOOL32 on = 0;
    std::string text;
    const std::vector<std::function<int16_t()>> calls = {
        [&] { return link.getCardNumber(&s); },
        [&] { return link.getControllerPresent(); },
        [&] { return link.doControllerReset(); },
        [&] { return link.getLogFilename(text); },
        [&] { return link.getLogRXEnabled(&on); },
        [&] { return link.getLogTXEnabled(&on); },
        [&] { return link.setLogFilename("x"); },
        [&] { return link.setLogRXEnabled(1); },
        [&] { return link.setLogTXEnabled(1); },
        [&] { return link.getLinkOption(&b); },
        [&] { return link.setLinkOption(1); },
        [&] { return link.getVornLineExecuting(&l); },
        [&] { return link.getPortNumber(&s); },
        [&] { return link.getPortSpeed(&l); },
        [&] { return link.getSerialBufferUsage(&s); },
        [&] { return link.getSerialChar(&s); },
        [&] { return link.setSerialChar(65); },
        [&] { return link.doSerialClearError(&l); },
        [&] { return link.getSerialHandshakeMode(&s); },
        [&] { return link.setSerialHandshakeMode(1); },
        [&] { return link.doSerialClearReceiveBuffer(); },
        [&] { return link.doSerialClearTransmitBuffer(); },
        [&] { return link.updateBootloaderMemory("x", 0, 0, nullptr, nullptr); },
        [&] { return link.updateCommsFirmwareMemory("x", 0, 0, nullptr, nullptr); },
        [&] { return link.updateAndProgramFirmware("x", 0, 0, nullptr, nullptr); },
        [&] { return link.updateFPGAMemory("x", 0, 0, nullptr, nullptr); },
        [&] { return link.getCommsRead(1, &f); },
        [&] { return link.setCommsWrite(1, &f, 1); },
        [&] { return link.getUSBDriverVersion(text); },
        [&] { return link.getUSBLinkName(text); },
        [&] { return link.setSerialString("x", 0, 0); },
        [&] { return link.spareSerialOperation(0, 0, 0, 0, 0); },
        [&] { return link.getDPRLong(0, &l); },
    };
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), 1062) << i;
    int32_t notification = 5;
    link.installUSBDeviceChangedHandler(1, &notification);
    EXPECT_EQ(notification, 5);
}

// The connection itself ------------------------------------------------------------------------

TEST(CZelvaneSocketTest, TheWatcherLetsTheSocketGoWhenTheControllerCloses) {
    vm::testing::LoopbackListener listener;
    CZelvaneSocket socket;
    EXPECT_EQ(socket.state(), CZelvaneSocket::kNoSocket);
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.Port()));
    EXPECT_EQ(socket.state(), CZelvaneSocket::kConnected);
    vm::testing::TestFd peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    peer.Reset();
    EXPECT_TRUE(Eventually([&] { return socket.state() == CZelvaneSocket::kNoSocket; }));
    EXPECT_FALSE(socket.isConnected());
    uint8_t b[4];
    EXPECT_EQ(socket.send(b, 4), 0);
    // The next connect starts afresh.
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.Port()));
    EXPECT_TRUE(listener.Accept().Valid());
}

// A graceful close gives the controller 200 ms of the process clock to close its end; one that
// does not is cut off, and the close still returns.
TEST(CZelvaneSocketTest, AGracefulCloseWaitsForTheControllerOnlySoLong) {
    vm::testing::LoopbackListener listener;
    CZelvaneSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.Port()));
    vm::testing::TestFd stubborn = listener.Accept();
    sys::ManualClock clock;
    sys::ScopedClock installed(clock);
    auto closing = std::async(std::launch::async, [&] { socket.close(true); });
    clock.WaitForWaiters(1);
    clock.Advance(199);
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock.Advance(1);
    closing.get();
    EXPECT_EQ(socket.state(), CZelvaneSocket::kNoSocket);
    uint8_t b;
    EXPECT_EQ(::recv(stubborn.Get(), &b, 1, 0), 0);  // it saw the end of the stream

    // A controller that closes when it sees the end: no time passes.
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.Port()));
    vm::testing::TestFd polite = listener.Accept();
    auto closer = std::async(std::launch::async, [&] {
        uint8_t c;
        while (::recv(polite.Get(), &c, 1, 0) > 0) {
        }
        polite.Reset();
    });
    socket.close(true);
    closer.get();
    EXPECT_EQ(socket.state(), CZelvaneSocket::kNoSocket);
    EXPECT_EQ(clock.NowMs(), 200u);
}

// A receive returns what has come when a round's time-out passes, and at once when it has all.
TEST(CZelvaneSocketTest, AReceiveEndsShortAtItsTimeOut) {
    vm::testing::LoopbackListener listener;
    CZelvaneSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.Port()));
    vm::testing::TestFd peer = listener.Accept();
    sys::ManualClock clock;
    sys::ScopedClock installed(clock);
    const uint8_t three[3] = {1, 2, 3};
    ASSERT_TRUE(vm::testing::WriteAllBytes(peer.Get(), three, 3));
    uint8_t buffer[8] = {};
    auto receiving = std::async(std::launch::async, [&] { return socket.receive(buffer, 8, 100); });
    clock.WaitForWaiters(1);
    clock.Advance(100);
    EXPECT_EQ(receiving.get(), 3);
    EXPECT_EQ(buffer[2], 3);

    ASSERT_TRUE(vm::testing::WriteAllBytes(peer.Get(), three, 3));
    EXPECT_EQ(socket.receive(buffer, 3, 100), 3);
    EXPECT_EQ(clock.NowMs(), 100u);
}

// Events ---------------------------------------------------------------------------------------

// The enable request names this host's address on the connection; the disable request is short.
TEST_F(EthernetLinkTest, InstallingAHandlerAsksTheControllerToSendItsEventsHere) {
    FakeEthernetController controller;
    {
        CWinsockController link(controller.AddressText().c_str());
        ASSERT_EQ(link.installInputEventHandler(&EventRecorder::Callback), 0);
        EXPECT_TRUE(EthernetEventListenerRunning());
        EXPECT_EQ(EthernetEventListenerPort(), m_eventPort);
        ASSERT_EQ(link.installInputEventHandler(nullptr), 0);
    }
    std::vector<std::vector<uint32_t>> enables;
    for (const Bytes& f : controller.Frames()) {
        if (FakeEthernetController::KeywordOf(f) == 1158) {
            EXPECT_EQ(f[10], 0x03) << "a write without reply";
            enables.push_back(FakeEthernetController::WordsOf(f));
        }
    }
    ASSERT_EQ(enables.size(), 2u);
    EXPECT_EQ(enables[0], (std::vector<uint32_t>{kEventInput, 1, 3, 1, 9, sys::kLoopbackIpv4Address}));
    EXPECT_EQ(enables[1], (std::vector<uint32_t>{kEventInput, 0, 0}));
}

// The end of a link removes its handlers, each with a disable request; with the controller gone
// these fail at once instead of each waiting a transaction's time-out for a connection.
TEST_F(EthernetLinkTest, TheEndOfALinkWhoseControllerIsGoneDoesNotWaitToRemoveItsHandlers) {
    auto controller = std::make_unique<FakeEthernetController>();
    auto link = std::make_unique<CWinsockController>(controller->AddressText().c_str());
    ASSERT_EQ(link->installInputEventHandler(&EventRecorder::Callback), 0);
    ASSERT_EQ(link->installErrorEventHandler(&EventRecorder::Callback), 0);
    controller.reset();
    ASSERT_TRUE(Eventually([&] { return link->GetSocket().state() == CZelvaneSocket::kNoSocket; }));
    sys::ManualClock clock;
    sys::ScopedClock installed(clock);
    RunOnPumpedClock(clock, 100, [&] {
        link.reset();
        return 0;
    });
    EXPECT_LT(clock.NowMs(), 500u);
    EXPECT_FALSE(EthernetEventListenerRunning());
}

TEST_F(EthernetLinkTest, EachControllersDatagramsReachOnlyItsOwnLinks) {
    FakeEthernetController one;
    FakeEthernetController two(LoopbackAddress(2));
    CWinsockController a(one.AddressText().c_str());
    CWinsockController b(two.AddressText().c_str());
    CWinsockController a2(one.AddressText().c_str());  // another client of the first controller
    ASSERT_EQ(a.installInputEventHandler(&EventRecorder::Callback), 0);
    ASSERT_EQ(b.installInputEventHandler(&EventRecorder::Callback), 0);
    ASSERT_EQ(a2.installInputEventHandler(&EventRecorder::Callback), 0);
    ASSERT_EQ(b.installStopEventHandler(&EventRecorder::Callback), 0);

    // Input events (code 265) carry both words.
    ASSERT_TRUE(one.SendEvent(m_eventPort, 265, 1, 0x80));
    auto events = EventRecorder::Instance().WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    std::set<CServerAbstract*> reached{events[0].link, events[1].link};
    EXPECT_EQ(reached, (std::set<CServerAbstract*>{&a, &a2}));
    EXPECT_EQ(events[0].word0, 1);
    EXPECT_EQ(events[0].word1, 0x80);
    int32_t w0 = 0;
    int32_t w1 = 0;
    b.getEventData(&w0, &w1);
    EXPECT_EQ(w1, 0);  // the other controller's words are its own

    ASSERT_TRUE(two.SendEvent(m_eventPort, 281, 4, 0));  // a stop of axis 4
    events = EventRecorder::Instance().WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].link, &b);
    EXPECT_EQ(events[2].word0, 4);
    b.getEventData(&w0, &w1);
    EXPECT_EQ(w0, 4);

    // Removing one client's handler leaves the other's, and the controller's enable with it.
    ASSERT_EQ(a2.installInputEventHandler(nullptr), 0);
    for (const Bytes& f : one.Frames()) {
        if (FakeEthernetController::KeywordOf(f) == 1158) {
            EXPECT_EQ(FakeEthernetController::WordsOf(f)[1], 1u) << "the controller was told to stop sending";
        }
    }
    ASSERT_TRUE(one.SendEvent(m_eventPort, 265, 2, 0x40));
    events = EventRecorder::Instance().WaitFor(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].link, &a);
    EXPECT_EQ(events[3].word1, 0x40);
}

TEST_F(EthernetLinkTest, DatagramsOfTheWrongSizeOrFromUnknownSendersAreDropped) {
    FakeEthernetController controller;
    CWinsockController link(controller.AddressText().c_str());
    ASSERT_EQ(link.installInputEventHandler(&EventRecorder::Callback), 0);
    const uint64_t droppedBefore = EthernetEventDatagramsDropped();
    const Bytes event{0, 0, 0, 0, 0, 0, 0x09, 0x01, 1, 0, 0, 0, 2, 0, 0, 0};
    Bytes shorter(event.begin(), event.end() - 1);
    Bytes longer = event;
    longer.push_back(0);
    const uint32_t host = LoopbackAddress(1);
    ASSERT_TRUE(vm::testing::SendDatagram(host, host, m_eventPort, shorter));
    ASSERT_TRUE(vm::testing::SendDatagram(host, host, m_eventPort, longer));
    ASSERT_TRUE(vm::testing::SendDatagram(LoopbackAddress(3), host, m_eventPort, event));  // no link to it
    ASSERT_TRUE(Eventually([&] { return EthernetEventDatagramsDropped() == droppedBefore + 3; }));
    // The datagrams are taken in order: one that counts now arrives after the dropped ones.
    ASSERT_TRUE(vm::testing::SendDatagram(host, host, m_eventPort, event));
    const auto events = EventRecorder::Instance().WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].word0, 1);
    EXPECT_EQ(events[0].word1, 2);
    EXPECT_EQ(EthernetEventDatagramsDropped(), droppedBefore + 3);
}

// The listener matches the sender's dotted address with the link's host text: a link made with
// a host name hears nothing, although it reaches the same controller.
TEST_F(EthernetLinkTest, ALinkAddressedByHostNameReceivesNoEvents) {
    FakeEthernetController controller;
    const std::string byName = "localhost:" + std::to_string(controller.Port());
    CWinsockController link(byName.c_str());
    ASSERT_EQ(link.installInputEventHandler(&EventRecorder::Callback), 0);
    ASSERT_TRUE(controller.WaitForFrames(1));  // the enable request: the name reaches the controller
    EXPECT_EQ(controller.Connections(), 1);
    const uint64_t droppedBefore = EthernetEventDatagramsDropped();
    ASSERT_TRUE(controller.SendEvent(m_eventPort, 265, 1, 1));
    ASSERT_TRUE(Eventually([&] { return EthernetEventDatagramsDropped() == droppedBefore + 1; }));
    EXPECT_TRUE(EventRecorder::Instance().Now().empty());
}

TEST_F(EthernetLinkTest, TheLastHandlerStopsTheListenerAndTheNextStartsIt) {
    FakeEthernetController controller;
    CWinsockController link(controller.AddressText().c_str());
    ASSERT_EQ(link.installInputEventHandler(&EventRecorder::Callback), 0);
    ASSERT_EQ(link.installErrorEventHandler(&EventRecorder::Callback), 0);
    ASSERT_EQ(link.installInputEventHandler(nullptr), 0);
    EXPECT_TRUE(EthernetEventListenerRunning());
    ASSERT_EQ(link.installErrorEventHandler(nullptr), 0);
    EXPECT_FALSE(EthernetEventListenerRunning());

    ASSERT_EQ(link.installErrorEventHandler(&EventRecorder::Callback), 0);
    EXPECT_TRUE(EthernetEventListenerRunning());
    ASSERT_TRUE(controller.SendEvent(m_eventPort, 260, 0, 0));
    EXPECT_EQ(EventRecorder::Instance().WaitFor(1).size(), 1u);
}

TEST_F(EthernetLinkTest, AnEventPortInUseEndsTheListenerWithoutHangingItsRemoval) {
    auto squatter = sys::UdpReceiver::Bind(m_eventPort);
    ASSERT_TRUE(squatter);
    FakeEthernetController controller;
    CWinsockController link(controller.AddressText().c_str());
    ASSERT_EQ(link.installInputEventHandler(&EventRecorder::Callback), 0);
    EXPECT_TRUE(Eventually([] { return !EthernetEventListenerRunning(); }));
    EXPECT_EQ(link.installInputEventHandler(nullptr), 0);

    // Once the port is free, the next installation listens again.
    squatter.reset();
    ASSERT_EQ(link.installInputEventHandler(&EventRecorder::Callback), 0);
    ASSERT_TRUE(controller.SendEvent(m_eventPort, 265, 3, 3));
    EXPECT_EQ(EventRecorder::Instance().WaitFor(1).size(), 1u);
}

}  // namespace
}  // namespace vm::vxl
