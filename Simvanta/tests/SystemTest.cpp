// The tick and the system keywords: the clock with and without simulation, starting and stopping
// the system, the emergency actions of the controller error word, counts, lists, identification,
// time and the data arrays.
#include <atomic>
#include <bit>
#include <string>
#include <thread>

#include "FirmwareFixture.h"
#include "Simvanta/Events.h"
#include "Simvanta/PackedText.h"
#include "Simvanta/SystemState.h"

namespace {

using namespace fixture;

// The command hook is stored as a plain function pointer, so its lambda cannot capture the
// fixture. The record is a static reached through Get() instead, and so outlives each test.
struct Calls {
    std::vector<int32_t> vmCodes;
    int inputs = 0;
    static Calls& Get() {
        static Calls calls;
        return calls;
    }
};

class SystemTest : public FirmwareTest {
protected:
    // The base SetUp runs before the hooks are touched, so that they are set on the controller it
    // leaves in `c`. The record is emptied because counts and codes of an earlier test in the same
    // process would otherwise add to this one's.
    void SetUp() override {
        FirmwareTest::SetUp();
        Calls::Get() = Calls{};
        FirmwareTickHooks().simulatedInputs = [] { ++Calls::Get().inputs; };
        // Recorded, then passed on to the machine (which must still end when the controller does).
        static VmCommandHook* machine = nullptr;
        // The old hook has to be loaded before the recorder is stored: loaded afterwards,
        // `machine` would be the recorder and call itself without end. It is assigned anew for
        // each test, since each has its own controller.
        machine = c->programHooks().command.load();
        c->programHooks().command.store([](int32_t code, int32_t count, const int32_t* values) -> uint16_t {
            Calls::Get().vmCodes.push_back(code);
            return machine ? machine(code, count, values) : 66;
        });
    }
};

TEST_F(SystemTest, WithModeFlags0OnlyTheClockRunsAndWithBit0ClearNothingRuns) {
    tick->advance(1);  // the constructor's start
    c->SetTickModeFlags(0);
    Calls::Get().inputs = 0;
    const uint32_t before = c->ControllerTimeMs();
    // 125 ticks of 8 ms make exactly 1000 ms.
    tick->advance(125);
    EXPECT_EQ(c->ControllerTimeMs(), before + 1000);
    EXPECT_EQ(c->ControllerSeconds(), 1u);
    EXPECT_EQ(Calls::Get().inputs, 0) << "no input changes";
    c->SetTickModeFlags(kTickRunning);
    tick->advance(3);
    EXPECT_EQ(c->ControllerTimeMs(), before + 1000) << "bit 0 clear with others set: nothing at all";
    // The input count has stayed at 0 through both phases above, so a count of 1 belongs to this
    // single tick.
    c->SetTickModeFlags(kTickSimulates | kTickRunning);
    tick->advance(1);
    EXPECT_EQ(Calls::Get().inputs, 1);
}

TEST_F(SystemTest, AStartSetsTheRunningBitAtTheNextTickAndStartsTheVirtualMachine) {
    // The constructor asked for the start; the tick has not run yet.
    EXPECT_EQ(Word(856), kTickSimulates | kTickStartRequested);
    tick->advance(1);
    EXPECT_EQ(Word(856), kTickSimulates | kTickRunning);
    EXPECT_EQ(Calls::Get().vmCodes, std::vector<int32_t>{kVmStart});

    struct Case {
        uint32_t value;
        uint16_t status;
        int32_t stateAfter;
    };
    // The rows run in order and each starts from the state the row before it left, so they cannot
    // be reordered. Value 1 stops, 3 and 7 ask for a start, and 0 and 5 are refused with status 3
    // and change nothing. The second 1 shows that stopping a stopped system is accepted.
    const Case cases[] = {
        {3, 0, kTickSimulates | kTickRunning},  // already running: no effect
        {5, 3, kTickSimulates | kTickRunning},
        {1, 0, kTickSimulates},
        {1, 0, kTickSimulates},
        {0, 3, kTickSimulates},
        {7, 0, kTickSimulates | kTickStartRequested | kTickStartWith7},
        {3, 0, kTickSimulates | kTickStartRequested | kTickStartWith7},  // not stopped: ignored
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Write(856, {k.value}), k.status) << k.value;
        EXPECT_EQ(Word(856), k.stateAfter) << k.value;
    }
    // The tick turns the pending request into the running bit, while the mark of a start with 7
    // stays set as long as the system runs.
    tick->advance(1);
    EXPECT_EQ(Word(856), kTickSimulates | kTickRunning | kTickStartWith7);
    // A stop while running tells the machine to stop its motion, and the next tick starts nothing.
    Calls::Get().vmCodes.clear();
    // The recorded codes were emptied just before, so the start codes of the earlier ticks do not
    // count. The stop clears the mark of the start with 7 as well: only the simulation bit is left
    // after it.
    EXPECT_EQ(Write(856, {1}), 0);
    EXPECT_EQ(Calls::Get().vmCodes, std::vector<int32_t>{kVmReload});
    tick->advance(3);
    EXPECT_EQ(Word(856), kTickSimulates);
    EXPECT_EQ(StandInAxes::Get().stops, 0) << "no axis hooks installed";
}

TEST_F(SystemTest, ControllerErrorBitsStopTheAxesAndTheSystemAndRaiseEvent1) {
    // With an axis installed the axis hooks exist, so the stops can be counted. Without them the
    // count stays 0, as the test before this one expects.
    StandInAxes::Get().install({0});
    tick->advance(1);
    ASSERT_EQ(Word(856), kTickSimulates | kTickRunning);
    auto handle = std::make_shared<vm::sys::Event>(false, false);
    c->SetEventHandle(1, handle);
    EXPECT_EQ(Write(174, {1}), 0);
    // Static, so that the lambda can reach it without a capture. It is emptied by hand because a
    // repeated run in the same process would find the old entries.
    static std::vector<bool> outputs;
    outputs.clear();
    FirmwareTickHooks().errorOutput = [](bool active) { outputs.push_back(active); };
    // This tick runs before the error is raised and gives the `false` in the expected outputs; the
    // tick after the error gives the `true`.
    tick->advance(1);
    // 21 is 16 + 4 + 1, one bit for each of the three actions.
    errors::RaiseControllerError(30002);  // actions 21: active, stop the axes, stop the system
    tick->advance(1);
    EXPECT_EQ(Word(856), kTickSimulates);
    EXPECT_EQ(StandInAxes::Get().emergencyStops, 1);
    EXPECT_EQ(StandInAxes::Get().stops, 1);
    EXPECT_TRUE(handle->Wait(20000)) << "event 1";
    EXPECT_EQ(outputs, (std::vector<bool>{false, true}));
    tick->advance(2);
    EXPECT_EQ(Word(856), kTickSimulates) << "the stop cleared the start flag";
}

TEST_F(SystemTest, AStartWithoutACommonBasePeriodFailsWith30015) {
    // The start asked for by the constructor has to be withdrawn first. While a start is pending
    // or the system runs, writing 3 is accepted with status 0 and ignored, so the base period
    // would not be tested.
    EXPECT_EQ(Write(856, {1}), 0);
    c->SetFirmwareClock(0, 100);
    EXPECT_EQ(Write(856, {3}), 1);
    // The failed start leaves no request behind that a later tick could carry out.
    EXPECT_EQ(Word(856), kTickSimulates);
    EXPECT_EQ(Word(926, {30015, 0}), 1);
    c->SetFirmwareClock(0, 0);
}

TEST_F(SystemTest, CountsByKind) {
    struct Case {
        uint16_t keyword;
        std::vector<uint32_t> args;
        uint16_t status;
        int32_t value;
    };
    // Keyword 357 takes a kind alone, 338 a kind and an index within it. An index can be accepted
    // and still count nothing, as {2, 5} does with 0, while {2, 24} is out of range and fails with
    // 213. The -99 only fills rows that fail, whose value is not compared.
    const Case cases[] = {
        {357, {30}, 0, 471},  {357, {35}, 0, 125}, {357, {7}, 0, 16},   {357, {33}, 0, 6000},
        {357, {0}, 0, 3},     {357, {21}, 0, 0},   {357, {2}, 3, -99},  {357, {40}, 3, -99},
        {338, {2, 0}, 0, 20}, {338, {3, 0}, 0, 13}, {338, {2, 5}, 0, 0}, {338, {2, 24}, 213, -99},
        {338, {32, 4}, 0, 4}, {338, {32, 19}, 0, 3}, {338, {32, 6}, 0, 0}, {338, {32, 7}, 3, -99},
        {338, {30, 0}, 0, 471},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> reply;
        EXPECT_EQ(Read(k.keyword, k.args, &reply), k.status) << k.keyword << " " << k.args[0];
        if (k.status == 0) {
            EXPECT_EQ(static_cast<int32_t>(reply.at(0)), k.value) << k.keyword << " " << k.args[0];
        }
    }
    EXPECT_EQ(Write(357, {30, 5}), 0) << "a write is accepted and does nothing";
    EXPECT_EQ(Word(357, {30}), 471);
}

TEST_F(SystemTest, IdentificationAndObjectLists) {
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(921, {}, &reply), 0);
    // The build number shows up in three places that have to agree: in this text, as keyword 0 and
    // as word 6 of the reply to 204.
    EXPECT_EQ(text_unpack(reply.data(), 48), "Virtual Controller Build 5600");
    EXPECT_EQ(Word(0), 5600);
    EXPECT_EQ(Word(369), 12);
    ASSERT_EQ(Read(204, {}, &reply), 0);
    ASSERT_EQ(reply.size(), 15u);
    EXPECT_EQ(reply[3], 5u);
    EXPECT_EQ(reply[6], 5600u);
    ASSERT_EQ(Read(809, {}, &reply), 0);
    EXPECT_EQ(text_unpack(reply.data(), 12), "VC001       ");

    struct Case {
        std::vector<uint32_t> args;
        uint16_t keyword;
        uint16_t status;
        std::vector<uint32_t> reply;
    };
    // A list reply starts with its count, followed by that many numbers: {2, 1, 0} is two entries,
    // 1 and then 0, and their order is compared too. A known kind without entries answers {0} with
    // status 0, whereas an unknown one fails with 3.
    const Case cases[] = {
        {{0}, 915, 0, {2, 0, 1}},
        {{13}, 915, 0, {2, 1, 0}},
        {{15}, 915, 0, {3, 0, 1, 2}},
        {{36}, 915, 0, {1, 0}},
        {{6}, 915, 0, {8, 0, 1, 2, 3, 4, 5, 6, 7}},  // the constructor's eight axes
        {{66}, 915, 0, {0}},
        {{99}, 915, 3, {}},
        {{5, 0}, 1027, 0, {4, 0, 1, 2, 3}},
        {{10, 0}, 1027, 0, {1, 1}},  // clock 0 is 0 (not defined) after construction, clock 1 8000
        {{7, 0}, 1027, 66, {}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Read(k.keyword, k.args, &reply), k.status) << k.keyword << " " << k.args[0];
        if (k.status == 0) {
            EXPECT_EQ(reply, k.reply) << k.keyword << " " << k.args[0];
        }
    }
    ASSERT_EQ(Read(915, {17}, &reply), 0);
    // One count word and 20 input numbers make 21 words.
    EXPECT_EQ(reply.size(), 21u) << "20 inputs of bank 0";
}

TEST_F(SystemTest, TimeSecondsAndDataArrays) {
    tick->advance(10);
    EXPECT_EQ(Write(463, {1000}), 0);
    // Five ticks of 8 ms add 40 ms to the 1000 just written.
    tick->advance(5);
    EXPECT_EQ(Word(463), 1040);
    EXPECT_EQ(Write(463, {static_cast<uint32_t>(-1)}), 3);
    // The seconds travel as the bits of a float in one word. 12.5 has an exact binary form and no
    // tick runs before the reads, so 12 s, 500 ms and the float itself can be compared for
    // equality.
    EXPECT_EQ(Write(457, {std::bit_cast<uint32_t>(12.5f)}), 0);
    EXPECT_EQ(c->ControllerSeconds(), 12u);
    EXPECT_EQ(c->ControllerMsInSecond(), 500);
    EXPECT_EQ(std::bit_cast<float>(static_cast<uint32_t>(Word(457))), 12.5f);
    EXPECT_EQ(Word(292), 12);

    // 999 is the last valid index, as the refusal of 1000 shows.
    EXPECT_EQ(Write(1143, {999, 42}), 0);
    EXPECT_EQ(Word(1142, {999}), 42);
    EXPECT_EQ(Write(1143, {1000, 1}), 4);
    // The words are first index, count and then the values, so elements 10, 11 and 12 become 7, 8
    // and 9. The read from 9 takes in one untouched element on either side, which shows that the
    // write kept to its bounds.
    EXPECT_EQ(Write(1145, {10, 3, 7, 8, 9}), 0);
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(1144, {9, 5}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{0, 7, 8, 9, 0}));
    // 995 + 5 is 1000 and is refused, although the last element asked for would be 999.
    EXPECT_EQ(Read(1144, {995, 5}, &reply), 3) << "first + count must stay below 1000";
    EXPECT_EQ(Write(1145, {10, 3, 7}), 3) << "fewer values than the count";
    // 0 + 300 passes the range rule, so the size of the reply is what refuses it.
    EXPECT_EQ(Read(1144, {0, 300}, &reply), 223) << "more than a reply holds";
}

TEST_F(SystemTest, ResetsRefuseWhileAnAxisIsEnabledAndFactoryDefaultsStayUnavailable) {
    StandInAxes::Get().install({0});
    StandInAxes::Get().enabled[0] = true;
    EXPECT_EQ(Write(645, {}), 90);
    EXPECT_EQ(Write(489, {}), 90);
    StandInAxes::Get().enabled[0] = false;
    // Puts an entry in the active list, without which the check that 645 empties it would pass
    // whatever 645 did.
    errors::RaiseControllerWarning(40007);
    EXPECT_EQ(Write(645, {}), 0);
    EXPECT_FALSE(errors::HasActiveError()) << "system defaults empty the active list";
    // Status 66 in place of 90 shows that the request now gets past the check for enabled axes.
    EXPECT_EQ(Write(489, {}), 66);
    EXPECT_EQ(Write(641, {}), 66);
    EXPECT_EQ(Word(358, {0}), -99);
    EXPECT_EQ(Read(358, {4064}, nullptr), 3);
    EXPECT_EQ(Read(359, {4063}, nullptr), 66);
    EXPECT_EQ(Write(383, {5}), 3);
    EXPECT_EQ(Write(383, {0}), 0);
    EXPECT_EQ(Write(127, {0, 5, 10}), 3);
    EXPECT_EQ(Write(127, {70, 0, 10}), 2);
    EXPECT_EQ(Write(217, {13}), 4) << "bank 0 has outputs 0 to 12";
    EXPECT_EQ(Write(217, {7680}), 8);
    EXPECT_EQ(Word(217), -1);
}

// A host's timed wait (system command 1000 or more) lasts its controller time when nothing else
// comes, and gives way to the next host request, which is answered at once: the command server
// serves no host while it waits, and the wait may be weeks long.
TEST_F(SystemTest, AHostsTimedWaitLastsItsTimeUnlessAnotherRequestComes) {
    std::atomic<bool> done{false};
    // The write returns only when the wait is over, so it needs a thread of its own while this one
    // advances the controller's clock.
    std::thread lone([&] {
        EXPECT_EQ(Write(383, {1000}), 0);
        done = true;
    });
    while (c->commandServer().busyCount.load() == 0) std::this_thread::yield();
    // The limit keeps the loop from running forever if the wait does not end. Ticks are counted
    // from the moment the server is busy, and this thread alone advances them, so none is missed.
    int ticks = 0;
    while (!done.load() && ticks < 2000) {
        tick->advance(1);
        ++ticks;
    }
    lone.join();
    EXPECT_GE(ticks, 1000 / 8) << "the wait ends after its 1000 ms of controller time, 8 ms a tick";

    // The waiting request's own transaction ends by its time-out (the host takes no reply to it),
    // and the host's next request is queued only then: a short one here.
    c.reset();
    // The old controller was destroyed first, since assigning a new one directly would construct
    // it while the old one still existed.
    options.hostWaitMs = 100;
    c = std::make_unique<CSimvanta>(options);
    done = false;
    // The status is not checked here, because this request may end by its 100 ms time-out.
    std::thread held([&] {
        Write(383, {20000});
        done = true;
    });
    while (c->commandServer().busyCount.load() == 0) std::this_thread::yield();
    // No tick is advanced between the start of the wait and this read, so the 20000 ms cannot have
    // run out: the new request is what ends the wait.
    EXPECT_EQ(Word(0), static_cast<int32_t>(vm::simvanta::kBuild)) << "answered after the wait, not in its place";
    // The wait is over by now; ticks end it where it is not.
    for (int i = 0; !done.load() && i < 20000 / 8 + 100; ++i) tick->advance(1);
    held.join();
}

}  // namespace

namespace {

using namespace fixture;

// The checks the index types run after their range (channels and banks that exist: by default
// 2 analog inputs, 4 analog outputs, 3 encoders, 4 pulse/direction channels and one bank of each
// direction; axes through the axis module).
TEST_F(SystemTest, IndexChecksOfChannelsBanksAndAxes) {
    // Axis 3 alone is installed, so 3 exists and 4 is a valid number without an axis.
    StandInAxes::Get().install({3});
    const KeywordTable& t = FirmwareKeywordTable();
    struct Case {
        const char* check;
        int32_t arg;
        uint16_t error;
    };
    // Axis 64 gives 2 and not 11 from CheckAxisExists too: the number's range is checked before
    // the axis is looked for.
    const Case cases[] = {
        {"CheckAnalogInput", 1, 0},      {"CheckAnalogInput", 2, 4},    {"CheckAnalogInput", -1, 4},
        {"CheckAnalogOutput", 3, 0},     {"CheckAnalogOutput", 4, 4},   {"CheckAnalogOutput", 24, 4},
        {"CheckEncoder", 2, 0},          {"CheckEncoder", 3, 4},        {"CheckEncoder", 16, 4},
        {"CheckPulseDirection", 3, 0},   {"CheckPulseDirection", 4, 4}, {"CheckInputBank", 0, 0},
        {"CheckInputBank", 1, 213},      {"CheckInputBank", 24, 213},   {"CheckOutputBank", 0, 0},
        {"CheckOutputBank", 1, 213},     {"CheckOutputBank", -1, 213},
        {"CheckAxisNumber", 63, 0},      {"CheckAxisNumber", 64, 2},    {"CheckAxisExists", 3, 0},
        {"CheckAxisExists", 4, 11},      {"CheckAxisExists", 64, 2},    {"CheckRange99", 99, 0},
        {"CheckRange99", 100, 4},        {"CheckRange31", 32, 4},       {"CheckRange999", 999, 0},
        {"CheckRange999", 1000, 4},
    };
    const std::pair<const char*, IndexCheckFn*> checks[] = {
        {"CheckAnalogInput", &handlers::CheckAnalogInput}, {"CheckAnalogOutput", &handlers::CheckAnalogOutput},
        {"CheckEncoder", &handlers::CheckEncoder},         {"CheckPulseDirection", &handlers::CheckPulseDirection},
        {"CheckInputBank", &handlers::CheckInputBank},     {"CheckOutputBank", &handlers::CheckOutputBank},
        {"CheckAxisNumber", &handlers::CheckAxisNumber},   {"CheckAxisExists", &handlers::CheckAxisExists},
        {"CheckRange99", &handlers::CheckRange99},         {"CheckRange31", &handlers::CheckRange31},
        {"CheckRange999", &handlers::CheckRange999},
    };
    // The functions are called directly below, so this first shows that the keyword table really
    // uses each of them.
    for (const auto& [name, fn] : checks) {
        bool inTable = false;
        for (const IndexType& type : t.indexTypes) inTable = inTable || type.check == fn;
        EXPECT_TRUE(inTable) << name << " is the check of an index type";
    }
    for (const Case& k : cases) {
        // A name missing from `checks` leaves this null, and the assertion then stops the test
        // before the call.
        IndexCheckFn* fn = nullptr;
        for (const auto& [name, f] : checks)
            if (std::string(name) == k.check) fn = f;
        ASSERT_NE(fn, nullptr) << k.check;
        // The checks read request words, which are unsigned, so -1 reaches them as 0xFFFFFFFF and
        // has to be refused as well.
        const uint32_t arg = static_cast<uint32_t>(k.arg);
        EXPECT_EQ(fn(&arg), k.error) << k.check << " " << k.arg;
    }
    // Through a keyword: the torque limits need an axis that exists.
    EXPECT_EQ(Read(468, {4}, nullptr), 11);
    EXPECT_EQ(Read(468, {70}, nullptr), 2);
}

}  // namespace
