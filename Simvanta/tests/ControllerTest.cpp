// The controller as its host and its firmware see it: construction and destruction in turn, the
// host transaction, the internal API client, the simulated inputs, the terminal and host events,
// and the registry's I/O configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "FixtureTable.h"
#include "Simvanta/Events.h"
#include "Simvanta/Simvanta.h"
#include "common/host/ByteOrder.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"
#include "platform/testing/Eventually.h"

namespace {

using namespace vm::simvanta;
using fixture::Cmd;
using fixture::Rec;
using vm::host::GetWordLE;
using vm::host::PutWordLE;

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out(4 * words.size());
    size_t at = 0;
    for (uint32_t w : words) PutWordLE(&out[4 * at++], w);
    return out;
}

struct HostAnswer {
    uint16_t status;
    uint16_t length;
    std::vector<uint8_t> reply;
};

HostAnswer Host(CSimvanta& c, const std::vector<uint8_t>& request, uint16_t initialLength = 0xBEEF) {
    uint8_t reply[1024];
    uint16_t length = initialLength;
    const uint16_t status =
        c.transportLayerTransaction(request.data(), static_cast<uint16_t>(request.size()), reply, &length, false, false);
    HostAnswer a{status, length, {}};
    if (length != initialLength) a.reply.assign(reply, reply + length);
    return a;
}

// Starts the fixture's blocking write and lets its host wait run out on `clock` (which must be the
// clock in use): the transaction has given up, the keyword still runs until `Rec().release()`.
HostAnswer OutwaitBlockingWrite(CSimvanta& c, vm::sys::ManualClock& clock) {
    auto slow = std::async(std::launch::async, [&] { return Host(c, Bytes({Cmd(fixture::kBlocking, 1)})); });
    Rec().waitBlocked();
    clock.WaitForWaiters(1);
    clock.Advance(1000);
    return slow.get();
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override { Rec().reset(); }
    void TearDown() override { Rec().release(); }

    // A test that installs a manual clock declares it before the controller: the controller's
    // threads may still be waiting on it until the controller is gone.
    std::unique_ptr<CSimvanta> Make(const KeywordTable* table = nullptr, uint32_t hostWaitMs = 1000) {
        SimvantaOptions options;
        options.tick = tick;
        options.table = table;
        options.hostWaitMs = hostWaitMs;
        return std::make_unique<CSimvanta>(options);
    }

    std::shared_ptr<ManualTick> tick = std::make_shared<ManualTick>();
};

TEST_F(ControllerTest, ConstructsAndDestroysInTurnWithEveryThreadStartedAndStopped) {
    for (int round = 0; round < 2; ++round) {
        auto c = Make();
        EXPECT_TRUE(HasController());
        for (int t = 0; t < 8; ++t) EXPECT_TRUE(c->ThreadRunning(t)) << "round " << round << " thread " << t;
        EXPECT_EQ(c->FirmwareClock(1), 8000u);
        EXPECT_EQ(c->TickModeFlags() & 1, 1);
        int32_t word = -1;
        EXPECT_EQ(c->programHooks().callStatus(kVmStatusSchedulerActive, &word), 0);
        EXPECT_EQ(word, 0);
        // State of the last controller does not leak into the next one.
        EXPECT_EQ(c->ControllerTimeMs(), 0u);
        EXPECT_EQ(tick->advance(3), 3);
        EXPECT_EQ(c->ControllerTimeMs(), 24u);
        CSimvanta* raw = c.get();
        c.reset();
        EXPECT_FALSE(HasController());
        EXPECT_EQ(tick->advance(1), 0) << "the housekeeper let its tick driver go";
        (void)raw;
    }
}

TEST_F(ControllerTest, HostReadsBuildAndPlatformAndAnUnknownKeywordAnswers66WithTheCommandWordOnly) {
    auto c = Make();
    // Keyword 369 read: 71 01 00 FF.
    HostAnswer platform = Host(*c, {0x71, 0x01, 0x00, 0xFF});
    EXPECT_EQ(platform.status, 0);
    EXPECT_EQ(platform.reply, Bytes({0xFF00, 12}));
    HostAnswer build = Host(*c, Bytes({Cmd(0)}));
    EXPECT_EQ(build.reply, Bytes({0xFF00, 5600}));
    HostAnswer missing = Host(*c, Bytes({Cmd(5), 0x11223344}));
    EXPECT_EQ(missing.status, 66);
    EXPECT_EQ(missing.length, 4);
    EXPECT_EQ(missing.reply, (std::vector<uint8_t>{0x00, 0xFF, 0x42, 0x00}));
    // The event-handler start is accepted, and a batch reads through the same road.
    EXPECT_EQ(Host(*c, Bytes({Cmd(258, 1), 4})).status, 0);
    EXPECT_EQ(Host(*c, Bytes({Cmd(258, 1), 300})).status, 3);
    EXPECT_EQ(Host(*c, Bytes({Cmd(1003), 2, 0, Cmd(0), Cmd(369)})).reply,
              Bytes({0xFF00, 2, 0xFF00, 5600, 0xFF00, 12}));
}

TEST_F(ControllerTest, RequestLongerThanAPacketAnswers223AndQueuesNothing) {
    auto c = Make();
    std::vector<uint8_t> big = Bytes({Cmd(0)});
    big.resize(1017);
    HostAnswer a = Host(*c, big);
    EXPECT_EQ(a.status, 223);
    EXPECT_EQ(a.length, 0xBEEF);
    big.resize(1016);
    EXPECT_EQ(Host(*c, big).status, 0) << "the longest request a packet holds";
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Host(*c, Bytes({Cmd(0)})).reply, Bytes({0xFF00, 5600}));
}

// A request whose flags ask for no reply (bit 1) is run and answered by nothing: its transaction
// returns 0 once the request is queued, the reply length untouched, without waiting for a reply
// that never comes (it waited the whole 1000 ms). The next request gets its own answer.
TEST_F(ControllerTest, ARequestAnsweredByNoReplyReturnsOnceQueued) {
    vm::sys::ManualClock clock(5000);
    auto c = Make();
    vm::sys::ScopedClock use(clock);
    auto pending = std::async(std::launch::async, [&] { return Host(*c, Bytes({Cmd(258, 0x03), 1})); });
    const bool returned = vm::testing::Eventually(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
    clock.Advance(1000);  // ends a transaction that still waits
    HostAnswer a = pending.get();
    EXPECT_TRUE(returned) << "the transaction waited for a reply";
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.length, 0xBEEF);
    EXPECT_EQ(Host(*c, Bytes({Cmd(0)})).reply, Bytes({0xFF00, 5600}));
}

// A request that wants a reply and gets none within the wait: 0, the reply length untouched.
TEST_F(ControllerTest, NoReplyWithinTheWaitAnswers0AndLeavesTheReplyLengthAlone) {
    vm::sys::ManualClock clock(5000);
    auto c = Make(&fixture::Table());
    vm::sys::ScopedClock use(clock);
    auto pending = std::async(std::launch::async, [&] { return Host(*c, Bytes({Cmd(fixture::kBlocking, 1)})); });
    Rec().waitBlocked();
    clock.WaitForWaiters(1);
    clock.Advance(999);
    clock.WaitForWaiters(1);
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    clock.Advance(1);
    HostAnswer a = pending.get();
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.length, 0xBEEF);
    Rec().release();
}

TEST_F(ControllerTest, AnIdleControllerSleepsThroughItsTicksYetRequestsAndTheTimerSeeEachOnItsTime) {
    // The controller starts on the real clock (its start waits for ticks, and the program machine
    // starts on one); once it has nothing left to do, its housekeeper sleeps past the next deadline,
    // and the test's clock takes over from the same time.
    vm::sys::ManualClock clock(0);
    SimvantaOptions options;
    auto real = std::make_shared<RealTick>();
    options.tick = real;
    auto c = std::make_unique<CSimvanta>(options);
    for (int i = 0; i < 1000 && real->WaitingUntil() <= vm::sys::NowMs() + TickDriver::kPeriodMs; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(real->WaitingUntil(), vm::sys::NowMs() + TickDriver::kPeriodMs) << "the started controller goes quiet";
    clock.Set(vm::sys::NowMs());
    vm::sys::ScopedClock use(clock);
    // Until the housekeeper has served every deadline up to now and waits for a later one.
    auto served = [&] {
        while (real->WaitingUntil() <= clock.NowMs()) clock.WaitForWaiters(1);
    };
    auto pass = [&](int deadlines) {
        for (int i = 0; i < deadlines; ++i) {
            clock.Advance(TickDriver::kPeriodMs);
            served();
        }
    };
    // SystemSeconds (a float) in milliseconds.
    auto controllerMs = [&] {
        const HostAnswer a = Host(*c, Bytes({Cmd(457)}));
        EXPECT_EQ(a.reply.size(), 8u);
        return a.reply.size() == 8 ? std::lround(1000.0 * std::bit_cast<float>(GetWordLE(&a.reply[4]))) : -1L;
    };
    // A request wakes the housekeeper, which then waits on the test's clock.
    controllerMs();
    served();
    pass(20);
    // A read finds the ticks made up, and leaves the sleep past deadlines as it was.
    const uint64_t sleepsUntil = real->WaitingUntil();
    ASSERT_GT(sleepsUntil, clock.NowMs() + TickDriver::kPeriodMs);
    const long start = controllerMs();
    EXPECT_EQ(real->WaitingUntil(), sleepsUntil) << "a read leaves the housekeeper asleep";
    const uint32_t read = c->ControllerTimeMs();
    pass(250);
    EXPECT_LT(c->ControllerTimeMs() - read, 250u * 8) << "the housekeeper slept through ticks";
    EXPECT_EQ(controllerMs(), start + 250 * 8) << "every tick of the stretch ran before the request";

    // A timer event of 100 ms: raised by the 13th tick from now (104 ms on), on that tick's time.
    events::HostInstall(kEventTimer, 1);
    ASSERT_EQ(Host(*c, Bytes({Cmd(464, 1), 100})).status, 0);
    pass(12);
    const HostEventState waiting = events::HostState(kEventTimer);
    EXPECT_FALSE(waiting.pending || waiting.inProgress);
    pass(1);
    const HostEventState raised = events::HostState(kEventTimer);
    EXPECT_TRUE(raised.pending || raised.inProgress) << "the timer's tick ran on its deadline";
    EXPECT_EQ(controllerMs(), start + 263 * 8);
}

TEST_F(ControllerTest, LateReplyIsNeverTheNextTransactionsAnswer) {
    vm::sys::ManualClock clock(0);
    auto c = Make(&fixture::Table());
    {
        vm::sys::ScopedClock use(clock);
        EXPECT_EQ(OutwaitBlockingWrite(*c, clock).status, 0);
    }
    Rec().release();  // its reply now reaches the external queue, after its transaction gave up
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Host(*c, Bytes({Cmd(fixture::kBuild)})).reply, Bytes({0xFF00, 5600}));
}

// A host's read that finds the command server with nothing queued or running runs on the host's
// own thread (no hand-over to a channel and back); a write runs on a channel, where the host's
// wait bounds it. A read behind a keyword that still runs waits its turn in the queue, and the
// transaction that starts only at once sends nothing then.
TEST_F(ControllerTest, AHostsReadRunsOnItsOwnThreadWhileTheServerIsFreeAndWaitsItsTurnOtherwise) {
    vm::sys::ManualClock clock(0);
    auto c = Make(&fixture::Table());
    const std::thread::id here = std::this_thread::get_id();
    const std::vector<uint8_t> read = Bytes({Cmd(fixture::kReadOnly)});
    // The controller's own start may still keep its command server busy for a while.
    ASSERT_TRUE(vm::testing::Eventually([&] {
        EXPECT_EQ(Host(*c, read).reply, Bytes({0xFF00, 77}));
        return Rec().lastThread.load() == here;
    }));
    ASSERT_EQ(Host(*c, Bytes({Cmd(fixture::kWriteOnly, 1), 5})).status, 0);
    EXPECT_EQ(Rec().stored.load(), 5u);
    EXPECT_NE(Rec().lastThread.load(), here) << "a write runs on a channel";

    uint8_t reply[1024];
    uint16_t length = 0;
    uint16_t status = 1;
    // (A channel just back from its pass may take the read first, once in a long while.)
    ASSERT_TRUE(vm::testing::Eventually([&] {
        Rec().lastThread = std::thread::id();
        return c->HostTransactionNow(read.data(), static_cast<uint16_t>(read.size()), reply, &length, &status) &&
               Rec().lastThread.load() == here;
    }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + length), Bytes({0xFF00, 77}));

    std::future<HostAnswer> queued;
    {
        vm::sys::ScopedClock use(clock);
        // The blocking write's transaction gives up after its wait; the keyword runs on.
        ASSERT_EQ(OutwaitBlockingWrite(*c, clock).status, 0);
        const int calls = Rec().handlerCalls.load();
        EXPECT_FALSE(c->HostTransactionNow(read.data(), static_cast<uint16_t>(read.size()), reply, &length, &status));
        EXPECT_EQ(Rec().handlerCalls.load(), calls) << "nothing was sent";
        queued = std::async(std::launch::async, [&] { return Host(*c, read); });
        clock.WaitForWaiters(1);
        EXPECT_EQ(Rec().handlerCalls.load(), calls) << "the read waits behind the running keyword";
        Rec().release();
        EXPECT_EQ(queued.get().reply, Bytes({0xFF00, 77}));
    }
    EXPECT_NE(Rec().lastThread.load(), here);
}

// A batch goes to a channel even when its own word says read: a keyword it carries may write and
// wait (the system command's wait, weeks long), and the host's own thread would then hold it with
// no host wait to end it.
TEST_F(ControllerTest, ABatchRunsOnAChannelWhateverItsOwnWordSays) {
    vm::sys::ManualClock clock(0);
    auto c = Make(&fixture::Table());
    // The controller's own start may still keep its command server busy for a while.
    const std::vector<uint8_t> read = Bytes({Cmd(fixture::kReadOnly)});
    ASSERT_TRUE(vm::testing::Eventually([&] {
        EXPECT_EQ(Host(*c, read).reply, Bytes({0xFF00, 77}));
        return Rec().lastThread.load() == std::this_thread::get_id();
    }));
    vm::sys::ScopedClock use(clock);
    std::atomic<std::thread::id> host{};
    auto batch = std::async(std::launch::async, [&] {
        host = std::this_thread::get_id();
        return Host(*c, Bytes({Cmd(kKeywordBatch), 1, 0, Cmd(fixture::kBlocking, 1)}));
    });
    Rec().waitBlocked();
    const bool onTheHostsThread = Rec().lastThread.load() == host.load();
    EXPECT_FALSE(onTheHostsThread) << "the batch's blocking write runs on the host's own thread";
    if (!onTheHostsThread) {
        clock.WaitForWaiters(1);
        clock.Advance(1000);
        EXPECT_EQ(batch.get().status, 0) << "the host's wait ends the transaction";
    }
    Rec().release();
}

TEST_F(ControllerTest, InternalCallsRunKeywordsAndTimeOutOnControllerTimeOnly) {
    auto c = Make(&fixture::Table());
    std::vector<uint32_t> reply;
    EXPECT_EQ(c->InternalCall(fixture::kBuild, 0x80, {}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{5600}));
    EXPECT_EQ(c->InternalCall(5, 0x80, {}), 66);
    EXPECT_EQ(c->LastInternalStatus(), 66);

    auto stuck = std::async(std::launch::async, [&] { return c->InternalCall(fixture::kBlocking, 0x81, {}); });
    Rec().waitBlocked();
    tick->advance(250);  // 2000 ms of controller time: not more than the wait
    EXPECT_EQ(stuck.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    tick->advance(1);
    EXPECT_EQ(stuck.get(), 132);
    Rec().release();
    EXPECT_EQ(c->InternalCall(fixture::kBuild, 0x80, {}, &reply), 0) << "the late reply is not taken";
    EXPECT_EQ(reply, (std::vector<uint32_t>{5600}));
}

// A controller that stops while its own client waits for a reply ends that wait at once with
// "Host busy": its tick and command server are ending, so neither the reply nor the time-out would
// ever come, and the process that hosts the controller would never end.
TEST_F(ControllerTest, AStoppingControllerEndsTheWaitOfAnInternalCallAtOnce) {
    auto c = Make(&fixture::Table());
    auto stuck = std::async(std::launch::async, [raw = c.get()] { return raw->InternalCall(fixture::kBlocking, 0x81, {}); });
    Rec().waitBlocked();
    // The handler is let go once the call has ended (or, on failure, after a wide bound), so
    // that its channel can end with the controller.
    auto ended = std::async(std::launch::async, [&] {
        const bool ready = stuck.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        Rec().release();
        return ready;
    });
    c.reset();
    EXPECT_TRUE(ended.get()) << "the call ended when the controller stopped";
    EXPECT_EQ(stuck.get(), 132);
}

TEST_F(ControllerTest, SendsWithoutWaitAndTheTickGoOnWhileACallWaits) {
    auto c = Make(&fixture::Table());
    auto waiting = std::async(std::launch::async, [&] { return c->InternalCall(fixture::kBlocking, 0x81, {}); });
    Rec().waitBlocked();
    // Another thread's 0x83 sends and the tick are not held up by the waiting call.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->InternalSend(fixture::kCounted, 0x83, {}), 0);
    EXPECT_EQ(tick->advance(5), 5);
    auto event = std::make_shared<vm::sys::Event>(false, false);
    c->SetEventHandle(9, event);
    c->CreateExternalEvent(9, 1, 2);
    EXPECT_TRUE(event->Wait(0));
    // The sends run on the channels that are free.
    EXPECT_TRUE(Rec().waitCounted(3));
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    Rec().release();
    EXPECT_EQ(waiting.get(), 0);
}

TEST_F(ControllerTest, ACallQueuedTogetherWithABlockingRequestIsServedOnAnotherChannel) {
    auto c = Make(&fixture::Table());
    // Sent back to back, the two requests often raise the queue event once; the call must not
    // wait for the blocked handler (the controller time never moves here: it would wait forever).
    for (int round = 0; round < 200; ++round) {
        Rec().reset();
        auto call = std::async(std::launch::async, [&] {
            if (c->InternalSend(fixture::kBlocking, 0x83, {}) != 0) return uint16_t{0xFFFF};
            std::vector<uint32_t> reply;
            return c->InternalCall(fixture::kBuild, 0x80, {}, &reply);
        });
        const bool served = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        Rec().waitBlocked();
        Rec().release();
        Rec().waitUnblocked();
        ASSERT_TRUE(served) << "round " << round;
        ASSERT_EQ(call.get(), 0);
    }
}

TEST_F(ControllerTest, SimulatedInputsAcceptOnlyTheirIndexes) {
    auto c = Make();
    struct Case {
        int16_t kind, index;
        bool taken;
    };
    const Case cases[] = {{0, 0, true},  {0, 1, false}, {1, 0, true},  {1, 1, true},  {1, 2, false},
                          {2, 2, true},  {2, 3, false}, {2, -1, false}, {3, 0, false}, {-1, 0, false}};
    for (const Case& k : cases) {
        c->updateHardware(k.kind, k.index, 1234);
        EXPECT_EQ(c->SimulatedInput(k.kind, k.index) == 1234, k.taken) << k.kind << "/" << k.index;
    }
}

TEST_F(ControllerTest, TerminalCharactersAndHostEvents) {
    auto c = Make();
    int16_t ch = 0x5A00;
    EXPECT_EQ(c->GetSerialChar(&ch), 38);
    EXPECT_EQ(ch, 0x5A00) << "an empty ring leaves the variable alone";
    auto terminal = std::make_shared<vm::sys::Event>(false, false);
    c->SetEventHandle(0, terminal);
    tick->advance(1);
    EXPECT_FALSE(terminal->IsSet());
    const uint8_t text[] = {'o', 'k'};
    c->TerminalWrite(text, 2);
    tick->advance(1);
    EXPECT_TRUE(terminal->Wait(0)) << "the housekeeper signals characters waiting";
    EXPECT_EQ(c->GetSerialChar(&ch), 0);
    EXPECT_EQ(ch, 0x5A00 | 'o');
    EXPECT_EQ(c->SetSerialChar(0x141), 0);
    uint8_t in[4];
    int got = 0;
    EXPECT_EQ(c->TerminalRead(in, 4, &got), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(in[0], 0x41);

    // Kinds outside 0 to 21 do nothing; a handle the link let go of stays alive while held here.
    auto event = std::make_shared<vm::sys::Event>(false, false);
    std::weak_ptr<vm::sys::Event> watch = event;
    c->SetEventHandle(21, event);
    event.reset();
    c->CreateExternalEvent(22, 5, 6);
    c->CreateExternalEvent(-1, 5, 6);
    int32_t d0 = 0, d1 = 0;
    c->GetEventData(&d0, &d1);
    EXPECT_EQ(d0, 0);
    c->CreateExternalEvent(21, 7, 8);
    c->GetEventData(&d0, &d1);
    EXPECT_EQ(d0, 7);
    EXPECT_EQ(d1, 8);
    ASSERT_FALSE(watch.expired());
    EXPECT_TRUE(watch.lock()->IsSet());
    c->SetEventHandle(21, nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST_F(ControllerTest, RegistryConfiguresTheSimulatedIo) {
    {
        auto c = Make();
        const SimulatedIoConfig& io = c->ioConfig();
        EXPECT_EQ(io.inputsPerBank, std::vector<int>{20});
        EXPECT_EQ(io.outputsPerBank, std::vector<int>{13});
        EXPECT_EQ(io.analogInputBits, (std::vector<int>{12, 12}));
        EXPECT_EQ(io.analogOutputBits, (std::vector<int>{12, 12, 12, 12}));
        EXPECT_EQ(io.encoders, 3);
        EXPECT_EQ(io.pulseDirectionOutputs, 4);
    }
    auto key = vm::profile::RegKey::Create(vm::profile::Hive::CurrentUser, kSimvantaRegistryKey);
    ASSERT_TRUE(key);
    key->SetString("CountEncoders", "0");
    key->SetString("InputsBank1", "7");
    key->SetString("AnalogInput0Resolution", "16");
    {
        auto c = Make();
        EXPECT_EQ(c->ioConfig().encoders, 0);
        EXPECT_EQ(c->ioConfig().inputsPerBank, std::vector<int>{20}) << "bank 1 is read only with two banks";
        EXPECT_EQ(c->ioConfig().analogInputBits, (std::vector<int>{16, 12}));
    }
    key->SetString("CountDigitalInputBanks", "2");
    key->SetString("CountAnalogOutputs", "-1");
    {
        auto c = Make();
        EXPECT_EQ(c->ioConfig().inputsPerBank, (std::vector<int>{20, 7}));
        EXPECT_TRUE(c->ioConfig().analogOutputBits.empty());
    }
    vm::profile::RegKey::DeleteTree(vm::profile::Hive::CurrentUser, kSimvantaRegistryKey);
}

}  // namespace
