// Encoders and pulse/direction channels: the host's counts on the tick, counter width and wrap,
// scale, position writes, what the owning axis takes, and the keywords that need hardware
// routines this controller does not have.
#include <bit>
#include <vector>

#include "FirmwareFixture.h"
#include "Simvanta/Encoders.h"

namespace {

using namespace fixture;

// Drives the encoders as the host does, through counts that a tick picks up.
class EncodersTest : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        tick->advance(1);  // the constructor's start
    }
    // Reads a float sent as the bits of a reply word. A refused read fails the test but goes on,
    // and -999 stands in for an empty reply so that nothing is read past its end.
    float Value(uint16_t keyword, uint32_t channel) {
        std::vector<uint32_t> reply;
        EXPECT_EQ(Read(keyword, {channel}, &reply), 0) << keyword;
        return reply.empty() ? -999.0f : std::bit_cast<float>(reply[0]);
    }
    // The counter is the absolute reading, not a movement: the firmware works out the difference
    // from the last reading on the tick.
    void Count(int16_t encoder, int32_t counter) {
        c->updateHardware(2, encoder, counter);
        tick->advance(1);
    }
};

TEST_F(EncodersTest, TheHostsCountsBecomePositionsInTheEncodersScale) {
    Count(0, 5000);
    EXPECT_EQ(Value(156, 0), 5000.0f);
    // The scale is in counts per unit: 5000 counts at 1000 read as 5.0, without a new count.
    ASSERT_EQ(Write(159, {0, FloatBits(1000)}), 0);
    EXPECT_EQ(Value(156, 0), 5.0f);
    EXPECT_EQ(Value(159, 0), 1000.0f);
    // The total gathers movement since it was last taken, in counts whatever the scale, while the
    // last raw reading stays.
    EXPECT_EQ(encoders::TakeEncoderTotal(0), 5000);
    EXPECT_EQ(encoders::TakeEncoderTotal(0), 0) << "taken once";
    EXPECT_EQ(encoders::EncoderLastRaw(0), 5000);
    Count(1, -300);
    EXPECT_EQ(Value(156, 1), -300.0f);
    EXPECT_EQ(Value(156, 2), 0.0f);
    EXPECT_EQ(Read(156, {3}, nullptr), 4) << "encoders 0 to 2 exist";
    EXPECT_EQ(Value(160, 0), 0.0f) << "no velocity counter in this controller";
    EXPECT_EQ(Write(159, {0, FloatBits(0.0005f)}), 3);
}

// A counter that runs over its width moves by the small difference, not by the whole range.
TEST_F(EncodersTest, CountersWrapAtTheirWidthAndPositionsAtTheirWrap) {
    Count(0, 8388607);
    // Drops the counts so far, so that the next total is only the step over the counter's end.
    encoders::TakeEncoderTotal(0);
    ASSERT_EQ(Write(161, {0, FloatBits(1000)}), 0);
    // The wrap has folded the position: 8388607 counts leave 607. The steps of 1, 1 and 4 that
    // follow bring it to 613.
    const int32_t before = encoders::EncoderPosition(0);
    // In 24 bits this reading comes directly after 8388607, so the movement is +1.
    Count(0, -8388608);
    EXPECT_EQ(encoders::TakeEncoderTotal(0), 1);
    EXPECT_EQ(encoders::EncoderPosition(0), (before + 1) % 1000);
    Count(0, 0x00800001);  // the 24-bit counter reads only its low bits
    EXPECT_EQ(encoders::TakeEncoderTotal(0), 1);
    Count(0, -8388608 + 5);
    EXPECT_EQ(encoders::TakeEncoderTotal(0), 4);
    // Backwards through 0 of the wrap: 613 less 620.
    EXPECT_EQ(encoders::EncoderPosition(0), 613);
    // This lies below the 24-bit range and reads as 8387993, but the shortest difference is still
    // -620. The position 613 - 620 = -7 is lifted into the wrap as 993.
    Count(0, -8388603 - 620);
    EXPECT_EQ(encoders::TakeEncoderTotal(0), -620);
    EXPECT_EQ(encoders::EncoderPosition(0), 993);
    EXPECT_EQ(Value(161, 0), 1000.0f);

    // A 16-bit encoder of its own.
    ASSERT_EQ(Write(909, {5, 16}), 0);
    EXPECT_EQ(Word(909, {5}), 16);
    EXPECT_EQ(Word(909, {0}), 24);
    EXPECT_EQ(Word(909, {6}), 0);
    // Called directly, because this encoder was created by the test and is not fed by Count.
    encoders::UpdateEncoder(5, 32767);
    encoders::UpdateEncoder(5, 0x18000);  // low 16 bits: -32768
    // The total runs on to 32768 while the position ends at the counter's signed 16-bit reading.
    EXPECT_EQ(encoders::TakeEncoderTotal(5), 32767 + 1);
    EXPECT_EQ(encoders::EncoderPosition(5), -32768);
}

TEST_F(EncodersTest, PositionWritesStayWithinTheWrapAndTellTheOwningAxis) {
    ASSERT_EQ(Write(161, {0, FloatBits(100)}), 0);
    struct Case {
        float value;
        uint16_t status;
    };
    // With a wrap of 100 the positions from 0 up to but not including 100 are accepted. The last
    // row leaves 50, which the refused ones did not disturb.
    const Case cases[] = {{150, 3}, {-1, 3}, {100, 3}, {99, 0}, {0, 0}, {50, 0}};
    for (const Case& k : cases) EXPECT_EQ(Write(156, {0, FloatBits(k.value)}), k.status) << k.value;
    EXPECT_EQ(Value(156, 0), 50.0f);
    // A wrap of 0 turns wrapping off: negative positions are then allowed and only the 32-bit
    // count range limits them.
    ASSERT_EQ(Write(161, {1, FloatBits(0)}), 0);
    EXPECT_EQ(Write(156, {1, FloatBits(3e9f)}), 3) << "beyond 32 bits of counts";
    EXPECT_EQ(Write(156, {1, FloatBits(-2e9f)}), 0);
    // At this scale a wrap of 8388607 units would be about 7e13 counts.
    ASSERT_EQ(Write(159, {1, FloatBits(8388607)}), 0);
    EXPECT_EQ(Write(161, {1, FloatBits(8388607)}), 3) << "a wrap beyond 32 bits of counts";

    StandInAxes::Get().install({4});
    ASSERT_EQ(encoders::ClaimEncoder(2, 4), 0);
    // A second axis cannot claim an encoder that is in use.
    EXPECT_EQ(encoders::ClaimEncoder(2, 5), 89);
    ASSERT_EQ(Write(159, {2, FloatBits(10)}), 0);
    ASSERT_EQ(Write(156, {2, FloatBits(7.5f)}), 0);
    // The owner is told in counts: 7.5 at 10 counts per unit is 75. The entry holds the axis, 0
    // for an encoder or 1 for a pulse/direction channel, the channel and the counts.
    const std::vector<std::array<int32_t, 4>> told{{4, 0, 2, 75}};
    EXPECT_EQ(StandInAxes::Get().feedbackSets, told);
    // The write also moves the last raw reading, so the next tick measures from the written
    // position.
    EXPECT_EQ(encoders::EncoderLastRaw(2), 75);
    ASSERT_EQ(encoders::ClaimPulseDirection(1, 4), 0);
    ASSERT_EQ(Write(916, {1, FloatBits(-20)}), 0);
    EXPECT_EQ(StandInAxes::Get().feedbackSets.back(), (std::array<int32_t, 4>{4, 1, 1, -20}));
    EXPECT_EQ(Value(916, 1), -20.0f);
    EXPECT_EQ(encoders::PulseDirectionLastRaw(1), -20);
}

TEST_F(EncodersTest, SettingsThatNeedHardwareRoutinesAreRefused) {
    struct Case {
        const char* text;
        uint16_t keyword;
        std::vector<uint32_t> args;
        uint16_t status;
    };
    // Values that keep the current behaviour, or that are only stored, are accepted; those that
    // would need a hardware routine get 3, the same as values out of range.
    const Case cases[] = {
        {"prescale 2 needs the routine", 158, {0, 2}, 3},
        {"prescale 1 is the current one", 158, {0, 1}, 0},
        {"prescale 3 is no power of two", 158, {0, 3}, 3},
        {"prescale 256 is out of range", 158, {0, 256}, 3},
        {"mode bit 0 needs the routine", 157, {0, 1}, 3},
        {"mode 256 is stored", 157, {0, 256}, 0},
        {"mode bit 1 does not exist", 157, {0, 2}, 3},
        {"frequency", 213, {0, FloatBits(100)}, 3},
        {"stepper outputs", 449, {0, 1}, 3},
        {"stepper delay", 724, {0, FloatBits(1)}, 3},
        {"stepper mode", 956, {0, 1}, 3},
        {"stepper delay out of range", 724, {0, FloatBits(5)}, 3},
        {"no pulse/direction channel 4", 213, {4, FloatBits(1)}, 4},
    };
    for (const Case& k : cases) EXPECT_EQ(Write(k.keyword, k.args), k.status) << k.text;
    // Only the accepted mode write left a trace; everything refused still reads its initial value.
    EXPECT_EQ(Word(157, {0}), 256);
    EXPECT_EQ(Word(158, {0}), 1);
    EXPECT_NEAR(Value(724, 0), 0.08333f, 1e-6f);
    EXPECT_EQ(Value(213, 0), 0.0f);
    EXPECT_EQ(Word(449, {0}), 0);

    // An owning axis comes first: 89 for the channel in use, 90 while it is enabled.
    StandInAxes::Get().install({1});
    ASSERT_EQ(encoders::ClaimPulseDirection(0, 1), 0);
    ASSERT_EQ(encoders::ClaimEncoder(0, 1), 0);
    // The same write got 3 above while the channel had no owner, so ownership is checked before
    // the value.
    EXPECT_EQ(Write(213, {0, FloatBits(100)}), 89);
    EXPECT_EQ(Write(449, {0, 1}), 89);
    StandInAxes::Get().enabled[1] = true;
    // Enabling the owner changes 89 to 90, even for the mode and prescale values accepted above.
    EXPECT_EQ(Write(956, {0, 1}), 90);
    EXPECT_EQ(Write(157, {0, 256}), 90);
    EXPECT_EQ(Write(158, {0, 1}), 90);
}

// A written position holds while the counter reads the written count; the pulse/direction
// counters read 0 here, so a position other than 0 moves back at the next tick.
TEST_F(EncodersTest, AWrittenPositionHoldsOnlyWhileTheCounterReadsIt) {
    ASSERT_EQ(Write(960, {2, FloatBits(4)}), 0);
    ASSERT_EQ(Write(959, {2, FloatBits(10)}), 0);
    EXPECT_EQ(Value(959, 2), 10.0f);
    // The wrap of 10 units is 40 counts at 4 per unit, and a position must stay below it.
    EXPECT_EQ(Write(916, {2, FloatBits(10)}), 3) << "40 counts is the wrap itself";
    ASSERT_EQ(Write(916, {2, FloatBits(2.5f)}), 0);
    EXPECT_EQ(Value(916, 2), 2.5f);
    tick->advance(1);
    EXPECT_EQ(Value(916, 2), 0.0f);
    // The position fell by 10 counts in one tick; 125 ticks a second and 4 counts per unit make
    // that -312.5. The next tick sees no movement, so the velocity returns to 0.
    EXPECT_EQ(Value(961, 2), -10.0f * 125 / 4);
    tick->advance(1);
    EXPECT_EQ(Value(961, 2), 0.0f);
    EXPECT_EQ(encoders::TakePulseDirectionSteps(2), 0);

    Count(0, 5000);
    // The counter already reads 5000, so this write changes nothing and the next tick finds no
    // movement.
    ASSERT_EQ(Write(156, {0, FloatBits(5000)}), 0);
    encoders::TakeEncoderTotal(0);
    Count(0, 5000);
    EXPECT_EQ(Value(156, 0), 5000.0f);
    EXPECT_EQ(encoders::TakeEncoderTotal(0), 0);
    ASSERT_EQ(Write(156, {0, FloatBits(200)}), 0);
    EXPECT_EQ(Value(156, 0), 200.0f);
    // The counter never moved, but the write set the last reading to 200, so 5000 - 200 = 4800
    // counts are seen and the position jumps back.
    Count(0, 5000);
    EXPECT_EQ(Value(156, 0), 5000.0f);
    EXPECT_EQ(encoders::TakeEncoderTotal(0), 4800) << "the owning axis sees the difference";
}

TEST_F(EncodersTest, EncoderSetUpAndZLatch) {
    struct Case {
        uint32_t channel, bits;
        uint16_t status;
    };
    // Channels end at 15 and widths run from 1 to 32 bits. The 257 row makes sure the whole value
    // is checked, since its low 8 bits alone would pass as 1. Encoder 0 exists already and gets
    // 89.
    const Case cases[] = {{16, 24, 3}, {0, 24, 89}, {7, 0, 3}, {7, 33, 3}, {7, 257, 3}, {7, 32, 0}, {15, 1, 0}};
    for (const Case& k : cases) EXPECT_EQ(Write(909, {k.channel, k.bits}), k.status) << k.channel << " " << k.bits;
    EXPECT_EQ(Word(909, {7}), 32);
    EXPECT_EQ(Word(163, {7}), 0);
    std::vector<uint32_t> list;
    ASSERT_EQ(Read(915, {15}, &list), 0);
    // The list starts with its length, then gives the existing channels in ascending order; the
    // refused set-ups added none.
    EXPECT_EQ(list, (std::vector<uint32_t>{5, 0, 1, 2, 7, 15}));
}

}  // namespace
