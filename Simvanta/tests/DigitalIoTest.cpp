// The digital inputs and outputs: point numbering, bank set-up, the input pipeline fed by the
// host's word on the tick, input events, outputs with pulses, reservations and active level, and
// the global error output.
#include <string>
#include <vector>

#include "FirmwareFixture.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Events.h"

namespace {

using namespace fixture;

// One call of the program event handler. The defaulted comparison lets a test compare the whole
// recorded list, so a missing, extra or reordered event fails as well as a wrong value.
struct RaisedEvent {
    int type;
    int32_t data0;
    int32_t data1;
    bool operator==(const RaisedEvent&) const = default;
};

// The list lives as long as the test program and is shared by all tests here, which is why SetUp
// empties it.
std::vector<RaisedEvent>& Raised() {
    static std::vector<RaisedEvent> raised;
    return raised;
}

class DigitalIoTest : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        tick->advance(1);  // the constructor's start
        Raised().clear();
    }
    void TearDown() override {
        // Detached before the base class tears down, so nothing raised later reaches the recorder
        // or is carried into the next test.
        events::RegisterProgram(nullptr);
        FirmwareTest::TearDown();
    }

    // Input events go to a recording program handler.
    void RecordInputEvents() {
        // Static because its address is handed to RegisterProgram and used after this function has
        // returned. The assignment below resets what an earlier test installed.
        static ProgramEventTable table;
        table = ProgramEventTable{};
        table.installed[kEventInputs] = true;
        table.raise = [](int type, int32_t d0, int32_t d1) { Raised().push_back({type, d0, d1}); };
        events::RegisterProgram(&table);
    }

    // The host's word for input bank 0, taken by one tick.
    void Feed(uint32_t word) {
        c->updateHardware(0, 0, static_cast<int32_t>(word));
        tick->advance(1);
    }
    // Reads a bit mask as unsigned, so a word with bit 31 set compares with an unsigned literal
    // instead of turning negative.
    uint32_t U(uint16_t keyword, std::vector<uint32_t> args) { return static_cast<uint32_t>(Word(keyword, args)); }
};

// A point number is 32 times the bank plus the bit. Input 41 is bank 1, bit 9, the last of that
// bank's 10 points; 42 is bit 10 and gets 4. A number below 7680 that names no existing point gets
// 4, while a negative number or one from 7680 up gets 7 for inputs and 8 for outputs.
TEST_F(DigitalIoTest, PointNumbersDecodeIntoExistingBanksOnly) {
    ASSERT_EQ(Write(906, {1, 10}), 0);  // input bank 1: inputs 32 to 41
    ASSERT_EQ(Write(907, {2, 32}), 0);  // output bank 2: outputs 64 to 95
    struct Case {
        uint16_t keyword;
        int32_t number;
        uint16_t status;
    };
    const Case cases[] = {
        {257, 0, 0},   {257, 19, 0},   {257, 20, 4},   {257, 31, 4},   {257, 32, 0},   {257, 41, 0},
        {257, 42, 4},  {257, 64, 4},   {257, 767, 4},  {257, 768, 4},  {257, 7679, 4}, {257, 7680, 7},
        {257, -1, 7},  {260, 41, 0},   {260, 768, 4},  {366, 12, 0},   {366, 13, 4},   {366, 64, 0},
        {366, 95, 0},  {366, 96, 4},   {366, 768, 4},  {366, 7680, 8}, {366, -5, 8},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> reply;
        EXPECT_EQ(Read(k.keyword, {static_cast<uint32_t>(k.number)}, &reply), k.status) << k.keyword << " " << k.number;
    }
    // Writing an output and starting a pulse decode the number as the read does: 96 is bank 3,
    // which was not set up, and 768 is bank 24.
    EXPECT_EQ(Write(366, {96, 1}), 4);
    EXPECT_EQ(Write(736, {768, 10}), 4);
    EXPECT_EQ(Write(736, {7680, 10}), 8);
}

TEST_F(DigitalIoTest, BankSetUpAndItsRefusals) {
    struct Case {
        uint16_t keyword;
        std::vector<uint32_t> args;
        uint16_t status;
    };
    // The rows run in order and build on each other: the last one gets 89 because an earlier row
    // already created input bank 23. Bank 0 exists from the start, so even asking for 20 inputs
    // again is refused.
    const Case cases[] = {
        {906, {24, 5}, 213},   {907, {24, 5}, 213},  {906, {0, 20}, 89}, {907, {0, 13}, 89},
        {906, {1, 33}, 3},     {906, {32768, 1}, 3}, {906, {23, 32}, 0}, {907, {5, 0}, 0},
        {906, {23, 1}, 89},
    };
    for (const Case& k : cases) EXPECT_EQ(Write(k.keyword, k.args), k.status) << k.keyword << " " << k.args[0];
    // The refused writes left bank 0 at its 20 inputs and 13 outputs.
    EXPECT_EQ(Word(906, {0}), 20);
    EXPECT_EQ(Word(907, {0}), 13);
    EXPECT_EQ(Word(906, {23}), 32);
    EXPECT_EQ(Word(907, {5}), 0) << "a bank of no outputs exists";
    EXPECT_EQ(Write(364, {5, 0}), 0);
    EXPECT_EQ(Word(906, {7}), 0) << "a missing bank reads 0";
    // Reading the state of a missing bank is an error, while reading its size above is not.
    EXPECT_EQ(Read(256, {7}, nullptr), 213);
    EXPECT_EQ(U(248, {23}), 0u);
    // Bank-wide bit settings must stay within the bank's points.
    EXPECT_EQ(Write(247, {0, 0x100000}), 3);
    // Bank 0 has inputs 0 to 19, so 0xFFFFF names every one, and 0x100000, bit 20, is the first
    // mask beyond them.
    EXPECT_EQ(Write(247, {0, 0xFFFFF}), 0);
    EXPECT_EQ(Write(247, {23, 0xFFFFFFFF}), 0) << "a bank of 32 points takes every bit";
    // Bit 13 is the first beyond outputs 0 to 12; both the output word and the active level refuse
    // it.
    EXPECT_EQ(Write(364, {0, 0x2000}), 3);
    EXPECT_EQ(Write(365, {0, 0x2000}), 3);
    // Both ends of the debounce range: 11 is too many samples and 0 is too few.
    EXPECT_EQ(Write(632, {0, 11}), 3);
    EXPECT_EQ(Write(632, {0, 0}), 3);
}

// One scenario per row: bank 0's settings, then the raw words fed one tick each with what InState
// and In read after each (In clears the edges it returns).
TEST_F(DigitalIoTest, TheInputPipelineDebouncesInvertsAndLatchesEdges) {
    struct Step {
        uint32_t raw;
        uint32_t state;
        uint32_t in;
    };
    struct Case {
        const char* text;
        // Each is a mask over bank 0 except debounce, a number of samples. A set mode bit makes
        // the input edge triggered, pos and neg choose its edges, and a cleared activeLevel bit
        // makes it active low.
        uint32_t mode, pos, neg, activeLevel, debounce;
        std::vector<Step> steps;
    };
    // In the debounce 3 row, the 1 at step 4 comes after a single 0 and restarts the count, so
    // steps 5 to 7 must all be 0 before the state drops. In the last row bit 0 is 1 in two samples
    // running and switches on, while bit 1 was 1 only once and stays 0.
    const Case cases[] = {
        {"level inputs read as they are", 0, 0, 0, 0xFFFFF, 1, {{0x5, 0x5, 0x5}, {0x4, 0x4, 0x4}, {0x0, 0x0, 0x0}}},
        {"a rising edge reads once", 0x1, 0x1, 0, 0xFFFFF, 1, {{0x1, 0x1, 0x1}, {0x1, 0x1, 0x0}, {0x0, 0x0, 0x0}, {0x1, 0x1, 0x1}}},
        {"a falling edge reads once", 0x2, 0, 0x2, 0xFFFFF, 1, {{0x2, 0x2, 0x0}, {0x0, 0x0, 0x2}, {0x0, 0x0, 0x0}}},
        {"an edge input without a trigger never reads", 0x1, 0, 0, 0xFFFFF, 1, {{0x1, 0x1, 0x0}, {0x0, 0x0, 0x0}}},
        {"active low inverts the state", 0, 0, 0, 0xFFFFE, 1, {{0x0, 0x1, 0x1}, {0x1, 0x0, 0x0}}},
        {"debounce 3 needs three agreeing samples", 0, 0, 0, 0xFFFFF, 3,
         {{0x1, 0x0, 0x0}, {0x1, 0x0, 0x0}, {0x1, 0x1, 0x1}, {0x0, 0x1, 0x1}, {0x1, 0x1, 0x1}, {0x0, 0x1, 0x1},
          {0x0, 0x1, 0x1}, {0x0, 0x0, 0x0}}},
        {"debounce works per bit", 0, 0, 0, 0xFFFFF, 2, {{0x3, 0x0, 0x0}, {0x1, 0x1, 0x1}, {0x1, 0x1, 0x1}}},
    };
    for (const Case& k : cases) {
        // Two quiet samples remove the level the previous row ended on before its settings are
        // replaced.
        Feed(0);
        Feed(0);
        // The mode goes first because trigger bits are kept only for inputs that are already edge
        // triggered, as the end of this test shows.
        ASSERT_EQ(Write(253, {0, k.mode}), 0) << k.text;
        ASSERT_EQ(Write(255, {0, k.pos}), 0) << k.text;
        ASSERT_EQ(Write(254, {0, k.neg}), 0) << k.text;
        ASSERT_EQ(Write(252, {0, k.activeLevel}), 0) << k.text;
        ASSERT_EQ(Write(632, {0, k.debounce}), 0) << k.text;
        Feed(0);  // the new settings see a quiet bank first
        // Reading In throws away edges latched by the change of settings, which would otherwise
        // appear in the first step.
        U(248, {0});
        int at = 0;
        for (const Step& s : k.steps) {
            Feed(s.raw);
            // InState is read without consuming anything; In comes second because reading it
            // clears the edges.
            EXPECT_EQ(U(256, {0}), s.state) << k.text << ", step " << at;
            EXPECT_EQ(U(248, {0}), s.in) << k.text << ", step " << at;
            ++at;
        }
    }
    EXPECT_EQ(Word(632, {0}), 2);
    // The last row left every input level triggered, so the write is accepted but both trigger
    // bits are dropped.
    EXPECT_EQ(Write(255, {0, 0x3}), 0);
    EXPECT_EQ(U(255, {0}), 0u) << "triggers only on edge inputs";
}

TEST_F(DigitalIoTest, InXAndInStateXReadOneInputAndInXClearsOnlyItsEdge) {
    ASSERT_EQ(Write(253, {0, 0x6}), 0);
    ASSERT_EQ(Write(255, {0, 0x6}), 0);
    // A low sample first, so that the next word gives inputs 1 and 2 a rising edge.
    Feed(0);
    Feed(0x7);
    EXPECT_EQ(Word(260, {1}), 1);
    EXPECT_EQ(Word(260, {1}), 0) << "the edge of input 1 was taken";
    EXPECT_EQ(Word(260, {2}), 1) << "input 2 keeps its own";
    EXPECT_EQ(Word(260, {0}), 1) << "a level input reads while active";
    EXPECT_EQ(Word(260, {0}), 1);
    EXPECT_EQ(Word(257, {1}), 1);
    EXPECT_EQ(Word(257, {3}), 0);
    // The edges of inputs 1 and 2 were already taken one by one, which leaves only level input 0.
    EXPECT_EQ(U(248, {0}), 0x1u);
}

TEST_F(DigitalIoTest, InputEventsGoToTheAxesAndRaiseEvent7) {
    RecordInputEvents();
    StandInAxes::Get().install({0});
    ASSERT_EQ(Write(253, {0, 0x2}), 0);   // input 1 edge triggered
    ASSERT_EQ(Write(255, {0, 0x2}), 0);
    ASSERT_EQ(Write(247, {0, 0x7}), 0);   // inputs 0 to 2 raise events
    Feed(0x2 | 0x8);
    EXPECT_EQ(Raised(), (std::vector<RaisedEvent>{{kEventInputs, 0, 0x2}})) << "input 3 is masked";
    // Input 1 is still high from the step before and makes no new edge, so only input 0 is
    // reported. In the step after, input 1 falls, but it has no falling trigger.
    Feed(0x1 | 0x2);
    Feed(0x1);
    EXPECT_EQ(Raised(), (std::vector<RaisedEvent>{{kEventInputs, 0, 0x2}, {kEventInputs, 0, 0x1}, {kEventInputs, 0, 0x1}}))
        << "an active level input raises at every update; a held edge input raises once";
    // The axis gathers the bits of all three events, 0x2 | 0x1 | 0x1, until it takes them.
    EXPECT_EQ(StandInAxes::Get().pendingInputs[0], 0x3u);
    Feed(0);
    EXPECT_EQ(Raised().size(), 3u);
}

TEST_F(DigitalIoTest, PulsesEndOnTheTickAfterTheirLength) {
    // 100 ms on output 3: on while at most 100 ms have passed.
    ASSERT_EQ(Write(736, {3, 100}), 0);
    // The output is on at once, before any tick.
    EXPECT_EQ(Word(366, {3}), 1);
    int ticksOn = 0;
    // The bound of 100 ends the loop if the pulse never does.
    while (Word(366, {3}) == 1 && ticksOn < 100) {
        tick->advance(1);
        ++ticksOn;
    }
    EXPECT_EQ(ticksOn, 13) << "12 ticks are 96 ms, the 13th passes 100 ms";
    EXPECT_EQ(c->SimulatedOutput(0, 0) & 0x8, 0);
    // Output 40 is bank 1, bit 8: its own slots.
    ASSERT_EQ(Write(907, {1, 16}), 0);
    // Output 40 needs the bank of 16 set up just above; without it the number would name no point.
    ASSERT_EQ(Write(736, {40, 8}), 0);
    EXPECT_EQ(U(364, {1}), 0x100u);
    EXPECT_EQ(U(364, {0}), 0u);
    tick->advance(1);
    EXPECT_EQ(U(364, {1}), 0x100u) << "8 ms have not passed 8 ms";
    // Now 16 ms have passed, which is more than 8, so the pulse ends.
    tick->advance(1);
    EXPECT_EQ(U(364, {1}), 0u);
    EXPECT_EQ(Write(736, {5, 0}), 0);
    EXPECT_EQ(Word(366, {5}), 0) << "a pulse of 0 does nothing";
}

TEST_F(DigitalIoTest, ReservedOutputsKeepTheirStateAndTheHardwareWordFollowsTheActiveLevel) {
    digital::Point p;
    ASSERT_EQ(digital::DecodeOutput(4, &p), 0);
    digital::AddOutputUse(p);
    EXPECT_EQ(Write(366, {4, 1}), 95);
    EXPECT_EQ(Write(736, {4, 50}), 95);
    // The bank-wide write succeeds although it includes reserved output 4: bits 0 to 3 are set and
    // bit 4 keeps its 0. Writing that output alone is refused instead.
    EXPECT_EQ(Write(364, {0, 0x1F}), 0);
    EXPECT_EQ(U(364, {0}), 0xFu) << "Out leaves a drive enable output alone";
    digital::ReleaseOutputUse(p);
    // One release more than there were uses.
    digital::ReleaseOutputUse(p);
    EXPECT_EQ(digital::OutputUseCount(p), 0) << "never below 0";
    EXPECT_EQ(Write(366, {4, 1}), 0);
    EXPECT_EQ(Write(366, {0, 0}), 0);
    tick->advance(1);
    // The word was 0xF; setting output 4 gives 0x1F and clearing output 0 gives 0x1E. It reaches
    // the hardware on the tick.
    EXPECT_EQ(c->SimulatedOutput(0, 0), 0x1E);
    ASSERT_EQ(Write(365, {0, 0x1FFD}), 0);  // output 1 active low
    EXPECT_EQ(U(365, {0}), 0x1FFDu);
    tick->advance(1);
    // 0x1FFD has bit 1 clear, so that line is inverted: 0x1E becomes 0x1C. The logical word read
    // below does not change.
    EXPECT_EQ(c->SimulatedOutput(0, 0), 0x1C) << "output 1 on drives its line low";
    EXPECT_EQ(U(364, {0}), 0x1Eu);
}

TEST_F(DigitalIoTest, TheGlobalErrorOutputIsReservedAndFollowsTheActiveErrors) {
    // Assigning the output reserves it, so direct writes get 95 from here on. Its level is set on
    // the tick, hence a tick before each check.
    ASSERT_EQ(Write(217, {5}), 0);
    EXPECT_EQ(Word(217), 5);
    EXPECT_EQ(Write(366, {5, 0}), 95);
    tick->advance(1);
    EXPECT_EQ(Word(366, {5}), 1) << "no active error: set";
    errors::RaiseControllerError(30011);  // logged and active
    tick->advance(1);
    EXPECT_EQ(Word(366, {5}), 0) << "an active error: cleared";
    // Moving it gives the old output back.
    ASSERT_EQ(Write(217, {6}), 0);
    // Output 5 can be written again and 6 is now the reserved one.
    EXPECT_EQ(Write(366, {5, 1}), 0);
    EXPECT_EQ(Write(366, {6, 1}), 95);
    // -1 assigns no output, which frees 6 as well.
    ASSERT_EQ(Write(217, {static_cast<uint32_t>(-1)}), 0);
    EXPECT_EQ(Write(366, {6, 1}), 0);
    EXPECT_EQ(Word(217), -1);
}

}  // namespace
