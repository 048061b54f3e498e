// The analog inputs and outputs: conversion, filter and freezing of the inputs, the host's values
// with their noise on the tick, and the outputs' demand, offset, limits, ranges and inversion as
// the tick hands them to their sinks.
#include <bit>
#include <cmath>
#include <set>
#include <vector>

#include "FirmwareFixture.h"
#include "Simvanta/AnalogIo.h"

namespace {

using namespace fixture;

class AnalogIoTest : public FirmwareTest {
protected:
    // The seed has to be in the options before the base SetUp starts the controller, or the noise
    // would not be repeatable.
    void SetUp() override {
        options.noiseSeed = 12345;
        FirmwareTest::SetUp();
        tick->advance(1);  // the constructor's start
    }
    // The reply word carries the float's bits. An empty reply gives -999, outside the percent
    // range, so the caller's comparison fails too instead of reading past the vector.
    float Percent(uint16_t keyword, uint32_t channel) {
        std::vector<uint32_t> reply;
        EXPECT_EQ(Read(keyword, {channel}, &reply), 0) << keyword;
        return reply.empty() ? -999.0f : std::bit_cast<float>(reply[0]);
    }
    // The ADC reading of input n in counts.
    int32_t Counts(uint32_t channel) { return static_cast<int32_t>(std::lround(Percent(7, channel) * 32767.0f / 100.0f)); }
};

// All steps use input 0 and build on the settings and the value the step before left, so their
// order matters.
TEST_F(AnalogIoTest, InputsConvertFilterAndFreeze) {
    struct Case {
        const char* text;
        float gain, offset, timeConstant;
        int16_t raw;
        float percent;
    };
    // The raw count is scaled by the gain, the offset is added, and the sum is held to 100 percent
    // either way: the last row gives -300 - 100 = -400, read as -100.
    const Case cases[] = {
        {"full scale", 100, 0, 0, 32767, 100.0f},
        {"gain 200 percent clamps", 200, 0, 0, 32767, 100.0f},
        {"negative gain", -100, 0, 0, 16384, -50.0f},
        {"offset in percent", 100, 10, 0, 0, 10.0f},
        {"below full scale clamps", 300, -100, 0, -32768, -100.0f},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(Write(13, {0, FloatBits(k.gain)}), 0) << k.text;
        ASSERT_EQ(Write(18, {0, FloatBits(k.offset)}), 0) << k.text;
        ASSERT_EQ(Write(19, {0, FloatBits(k.timeConstant)}), 0) << k.text;
        // Feeds the conversion directly, without a tick, so no noise is added to the raw count.
        analog::UpdateInput(0, k.raw);
        EXPECT_NEAR(Percent(7, 0), k.percent, 0.01f) << k.text;
    }
    // The settings of the table's last row read back as written, although the reading they
    // produced was clamped.
    EXPECT_NEAR(Percent(13, 0), 300.0f, 0.01f);
    EXPECT_NEAR(Percent(18, 0), -100.0f, 0.01f);

    // Time constant 4: a quarter of the remaining distance per update; 0 switches it off.
    ASSERT_EQ(Write(13, {0, FloatBits(100)}), 0);
    ASSERT_EQ(Write(18, {0, FloatBits(0)}), 0);
    // Brings the value to 0 while the filter is still off. From the -100 left by the table, the
    // first filtered update would give -50 and not 25.
    analog::UpdateInput(0, 0);
    ASSERT_EQ(Write(19, {0, FloatBits(4)}), 0);
    EXPECT_NEAR(Percent(19, 0), 4.0f, 1e-5f);
    analog::UpdateInput(0, 32767);
    EXPECT_NEAR(Percent(7, 0), 25.0f, 0.01f);
    analog::UpdateInput(0, 32767);
    // 25 + (100 - 25) / 4 = 43.75.
    EXPECT_NEAR(Percent(7, 0), 43.75f, 0.01f);
    ASSERT_EQ(Write(19, {0, FloatBits(0)}), 0);
    EXPECT_EQ(Percent(19, 0), 0.0f);
    // With the filter off the value jumps straight to 3277 / 32767, about 10 percent, with nothing
    // left of the 43.75.
    analog::UpdateInput(0, 3277);
    EXPECT_NEAR(Percent(7, 0), 10.0f, 0.01f);

    // Mode 4 freezes the value; 1 to 3 are refused.
    for (uint32_t mode : {1u, 2u, 3u}) EXPECT_EQ(Write(16, {0, mode}), 3) << mode;
    EXPECT_EQ(Write(16, {0, 5}), 3);
    ASSERT_EQ(Write(16, {0, 4}), 0);
    analog::UpdateInput(0, -3277);
    EXPECT_NEAR(Percent(7, 0), 10.0f, 0.01f);
    ASSERT_EQ(Write(16, {0, 0}), 0);
    analog::UpdateInput(0, -3277);
    EXPECT_NEAR(Percent(7, 0), -10.0f, 0.01f);

    // The table's gain of 300 was accepted, so 301 is just past the limit. A bad value answers 3,
    // a channel that is not there 4.
    EXPECT_EQ(Write(13, {0, FloatBits(301)}), 3);
    EXPECT_EQ(Read(7, {2}, nullptr), 4) << "no input 2";
    EXPECT_EQ(Read(7, {24}, nullptr), 4);
}

// The tick gives inputs 0 and 1 the host's value plus (r AND 15) - 7, from a seeded generator.
TEST_F(AnalogIoTest, TheHostsValueArrivesWithNoiseOfMinus7ToPlus8) {
    c->updateHardware(1, 1, 1000);
    std::set<int32_t> seen;
    std::vector<int32_t> sequence;
    // 400 draws make it very unlikely that one of the 16 values is missing, and the fixed seed
    // makes the outcome the same on each run.
    for (int i = 0; i < 400; ++i) {
        tick->advance(1);
        const int32_t n = Counts(1) - 1000;
        sequence.push_back(n);
        seen.insert(n);
        ASSERT_GE(n, -7);
        ASSERT_LE(n, 8);
    }
    EXPECT_EQ(seen.size(), 16u) << "every value of -7 to +8 appears";
    EXPECT_LE(std::abs(Counts(0)), 8) << "input 0 has its own host value, 0";

    // The same seed gives the same noise.
    c.reset();
    // A new controller needs a new tick, and the base SetUp keeps the seed already in the options.
    tick = std::make_shared<ManualTick>();
    FirmwareTest::SetUp();
    // One tick before the host's value is set, as in this class's SetUp: one more or less would
    // shift the second sequence against the first.
    tick->advance(1);
    c->updateHardware(1, 1, 1000);
    std::vector<int32_t> again;
    for (int i = 0; i < 400; ++i) {
        tick->advance(1);
        again.push_back(Counts(1) - 1000);
    }
    // Input 0's draws come first in each tick, so both runs take the same numbers.
    EXPECT_EQ(again, sequence);
}

// The noise can take the sum past 16 bits: 32767 + 8 would wrap to -32761. Noise the other way
// leaves at least 32760 counts, 99.98 percent, so the 99.9 bound holds on each tick.
TEST_F(AnalogIoTest, AFullScaleHostValueSaturatesInsteadOfWrapping) {
    c->updateHardware(1, 0, 32767);
    c->updateHardware(1, 1, -32768);
    for (int i = 0; i < 50; ++i) {
        tick->advance(1);
        ASSERT_GT(Percent(7, 0), 99.9f) << "tick " << i;
        ASSERT_LT(Percent(7, 1), -99.9f) << "tick " << i;
    }
}

TEST_F(AnalogIoTest, OutputsTakeOffsetLimitsAndInversionOnTheTick) {
    struct Case {
        const char* text;
        float demand, offset, limit;
        uint32_t mode;
        int32_t counts;
        float reads;
    };
    // Full scale of 12 bits is 2047 counts and fractions are cut toward zero: 50 percent is
    // 1023.5, so 1023, and -10 percent is -204.7, so -204. The limit applies to demand plus
    // offset. Inversion changes the sign of the counts but not of the percentage read back.
    const Case cases[] = {
        {"50 percent of 12 bits", 50, 0, 100, 0, 1023, 50.0f},
        {"inverted", 50, 0, 100, 16, -1023, 50.0f},
        {"limit 10 percent", 100, 0, 10, 0, 204, 10.0f},
        {"limit on the negative side", -80, 0, 10, 0, -204, -10.0f},
        {"offset adds to the demand", 10, 5, 100, 0, 307, 15.0f},
        {"full scale holds above 100", 100, 50, 100, 0, 2047, 100.0f},
    };
    // Each row writes all four settings, because the output keeps those of the row before.
    for (const Case& k : cases) {
        ASSERT_EQ(Write(109, {1, FloatBits(k.demand)}), 0) << k.text;
        ASSERT_EQ(Write(117, {1, FloatBits(k.offset)}), 0) << k.text;
        ASSERT_EQ(Write(110, {1, FloatBits(k.limit)}), 0) << k.text;
        ASSERT_EQ(Write(111, {1, k.mode}), 0) << k.text;
        tick->advance(1);
        // The count handed to the sink and the one the module keeps must agree.
        EXPECT_EQ(c->SimulatedOutput(1, 1), k.counts) << k.text;
        EXPECT_EQ(analog::OutputCounts(1), k.counts) << k.text;
        EXPECT_NEAR(Percent(109, 1), k.reads, 0.01f) << k.text;
    }
    EXPECT_NEAR(analog::OutputDemand(1), 2047.0f, 0.01f);
    ASSERT_EQ(Write(109, {2, FloatBits(50)}), 0);
    // The demand is kept in counts with its fraction; only the output count is cut to 1023.
    EXPECT_NEAR(analog::OutputDemand(2), 1023.5f, 0.001f);
    EXPECT_NEAR(Percent(110, 1), 100.0f, 0.01f);
    EXPECT_NEAR(Percent(117, 1), 50.0f, 0.01f);
    // The demand alone may not pass 100, though the offset may take the sum beyond it.
    EXPECT_EQ(Write(109, {1, FloatBits(100.5f)}), 3);
}

TEST_F(AnalogIoTest, OutputModesAndOwnership) {
    struct Case {
        uint32_t channel, mode;
        uint16_t status;
    };
    ASSERT_EQ(Write(905, {4, 16}), 0);  // a 16-bit output
    // 16 is the inversion bit, added to a range: 18 is range 2 inverted, and 17 and 19 fail on
    // output 0 just as 1 and 3 do. The 16-bit output 4 takes ranges 1 and 2, which the 12-bit
    // output 0 refuses.
    const Case cases[] = {
        {0, 0, 0}, {0, 16, 0}, {0, 1, 3}, {0, 8, 3}, {0, 3, 3}, {0, 17, 3}, {0, 19, 3},
        {4, 1, 0}, {4, 2, 0}, {4, 18, 0}, {4, 4, 3}, {5, 0, 4},
    };
    for (const Case& k : cases) EXPECT_EQ(Write(111, {k.channel, k.mode}), k.status) << k.channel << " " << k.mode;
    // The refused mode 4 came after 18 and must not have replaced it.
    EXPECT_EQ(Word(111, {4}), 18);
    EXPECT_NEAR(analog::OutputModeScale(4), 32767.0f / 32767.0f, 1e-6f);
    ASSERT_EQ(Write(111, {4, 1}), 0);
    EXPECT_NEAR(analog::OutputModeScale(4), 32767.0f / 8191.0f, 1e-4f);

    // An axis's output: DAC refuses, and the mode while the axis is enabled.
    StandInAxes::Get().install({2});
    // Axis 2 becomes the owner; a claim by axis 1 and a demand from the host are then both refused
    // with 89.
    ASSERT_EQ(analog::ClaimOutput(3, 2), 0);
    EXPECT_EQ(analog::ClaimOutput(3, 1), 89);
    EXPECT_EQ(Write(109, {3, FloatBits(10)}), 89);
    EXPECT_EQ(Write(111, {3, 16}), 0);
    StandInAxes::Get().enabled[2] = true;
    EXPECT_EQ(Write(111, {3, 0}), 90);
    // The demand here is in counts, not percent: 100 percent would come out as -2047.
    analog::SetOutputDemand(3, 100.0f);
    tick->advance(1);
    EXPECT_EQ(c->SimulatedOutput(1, 3), -100) << "the axis's demand, inverted";
    // Once its owner releases it, the output takes the host's demand again.
    analog::ReleaseOutput(3, 2);
    EXPECT_EQ(Write(109, {3, FloatBits(10)}), 0);
}

TEST_F(AnalogIoTest, ChannelSetUp) {
    struct Case {
        uint16_t keyword;
        uint32_t channel, bits;
        uint16_t status;
    };
    // Input 0 and output 3 cannot be set up anew (89), and channel 24 is the first past the end.
    // An output needs at least 2 bits, while 0 bits is accepted for an input.
    const Case cases[] = {
        {904, 0, 12, 89}, {905, 3, 12, 89}, {904, 24, 12, 3}, {905, 24, 12, 3}, {904, 2, 257, 3},
        {904, 2, 16, 0},  {905, 6, 1, 3},   {905, 6, 33, 3},  {905, 6, 2, 0},   {904, 23, 0, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(Write(k.keyword, {k.channel, k.bits}), k.status) << k.keyword << " " << k.channel;
    // Input 2 shows the accepted 16, and input 5, which no row touches, shows 0.
    EXPECT_EQ(Word(904, {2}), 16);
    EXPECT_EQ(Word(904, {5}), 0);
    EXPECT_EQ(Word(905, {6}), 2);
    analog::UpdateInput(2, 16384);
    EXPECT_NEAR(Percent(7, 2), 50.0f, 0.01f) << "the conversion does not use the resolution";
    ASSERT_EQ(Write(109, {6, FloatBits(100)}), 0);
    tick->advance(1);
    EXPECT_EQ(analog::OutputCounts(6), 0) << "outputs above 3 are not computed by the tick";
    // Called directly, the computation the tick leaves out does run: 2 bits signed give 2^1 - 1 =
    // 1.
    EXPECT_EQ(analog::ComputeOutput(6), 1) << "a 2-bit output's full scale is 1 count";
}

}  // namespace
