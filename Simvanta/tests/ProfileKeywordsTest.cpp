// The profile keywords of an axis: limits and the times that set them, a limit changed while a
// move runs, the stop mode, scale factors with their unit texts, suspend, and the feed-rate
// override that holds a move at rest.
#include <cmath>
#include <vector>

#include "MoveFixture.h"

namespace {

using namespace fixture;

// There is no shared set-up of its own: each test calls Ready for axis 0 and then sets the limits
// or modes it relies on.
class ProfileKeywordsTest : public MoveTest {};

// The cases run in order on one axis. The time keywords convert at the speed of that moment, 40000
// / 0.5 s = 80000 and 40000 / 0.25 s = 160000, so the Speed case must come after them.
TEST_F(ProfileKeywordsTest, LimitsAndTheTimesThatSetThem) {
    Ready({0});
    struct Case {
        uint16_t keyword;
        uint32_t value;  // an integer time or a float's bits
        uint16_t reads;
        float expected;
        const char* what;
    } cases[] = {
        {4, 0, 3, 0.001f, "AccelTime 0 stores Accel 0.001"},
        {4, 500, 3, 80000.0f, "AccelTime 500 ms at speed 40000"},
        {123, 250, 122, 160000.0f, "DecelTime"},
        {426, FloatBits(20000.0f), 426, 20000.0f, "Speed"},
        {164, FloatBits(500000.0f), 164, 500000.0f, "ErrorDecel"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Write(c.keyword, {0, c.value}), 0) << c.what;
        EXPECT_NEAR(FloatWord(c.reads, {0}), c.expected, c.expected * 1e-6f) << c.what;
    }
    // Lowering Speed left Accel at 80000, so the time now reads 20000 / 80000 = 0.25 s, half of
    // the 500 ms written.
    EXPECT_EQ(Word(4, {0}), 250) << "AccelTime reads Speed / Accel in ms";
    ASSERT_EQ(Write(676, {0, 100}), 0);
    // The jerk comes from Accel over the time: 80000 / 0.1 s = 800000.
    EXPECT_NEAR(FloatWord(675, {0}), 800000.0f, 1.0f) << "AccelJerkTime 100 ms sets AccelJerk from Accel 80000";
    // A direct write of 0 is refused, unlike AccelTime 0, which is accepted and stored as the
    // smallest Accel.
    EXPECT_EQ(Write(3, {0, FloatBits(0.0f)}), 3) << "Accel below 0.001";
    EXPECT_EQ(Write(426, {0, FloatBits(-1.0f)}), 3);
}

TEST_F(ProfileKeywordsTest, ALowerSpeedTakesEffectOnTheMovingAxis) {
    Ready({0});
    ASSERT_EQ(Write(kTriggerMode, {0, 0}), 0);
    ASSERT_EQ(Load(kMoveR, {0}, {100000}), 0);
    tick->advance(30);
    ASSERT_EQ(Write(426, {0, FloatBits(10000.0f)}), 0);
    // Forty samples let the axis slow down before the speed is measured. At 40000 counts per
    // second a sample covers 320 counts, so the 70 samples use at most 22400 of the 100000 and the
    // move is still running.
    tick->advance(40);
    const float before = Base(0);
    tick->advance(1);
    EXPECT_NEAR(Base(0) - before, 10000.0f * 0.008f, 0.01f) << "the running move took the new speed";
    EXPECT_NEAR(FloatWord(1002, {0}), 10000.0f, 0.5f) << "VelDemandPath: the path's speed";
}

TEST_F(ProfileKeywordsTest, StopModeScaleFactorsAndUnitTexts) {
    Ready({0});
    for (uint32_t mode : {0u, 1u, 2u}) {
        ASSERT_EQ(Write(1079, {0, mode}), 0);
        EXPECT_EQ(Word(1079, {0}), static_cast<int32_t>(mode));
    }
    EXPECT_EQ(Write(1079, {0, 3}), 3);

    // Keyword 417 writes the position, speed and acceleration factors together, but reads back
    // only the position factor, as the 2 below shows.
    ASSERT_EQ(Write(417, {0, FloatBits(4.0f)}), 0);
    EXPECT_EQ(FloatWord(813, {0}), 4.0f);
    EXPECT_EQ(FloatWord(814, {0}), 4.0f);
    EXPECT_EQ(FloatWord(815, {0}), 4.0f);
    ASSERT_EQ(Write(813, {0, FloatBits(2.0f)}), 0);
    EXPECT_EQ(FloatWord(417, {0}), 2.0f);
    EXPECT_EQ(FloatWord(814, {0}), 4.0f) << "PosScaleFactor sets the position factor only";
    EXPECT_EQ(Write(417, {0, FloatBits(0.0f)}), 3);
    // The speed is kept in counts: 20000 counts per second read as 5000 at a speed factor of 4.
    ASSERT_EQ(Write(426, {0, FloatBits(5000.0f)}), 0);
    // The position factor is 2 by now, so 20000 also shows that the speed factor of 4 was used;
    // the other would give 10000.
    EXPECT_EQ(Record(0).localDrive->limits.speed, 20000.0f);

    std::vector<uint32_t> eleven{0, 11};
    for (uint32_t i = 0; i < 11; ++i) eleven.push_back(0x41414141u + i);
    EXPECT_EQ(Write(827, eleven), 3) << "at most 10 words";
    std::vector<uint32_t> ten(eleven.begin(), eleven.end() - 1);
    // The word after the axis is the text's length and must match the words that follow, so it
    // drops to 10 with the removed word.
    ten[1] = 10;
    ASSERT_EQ(Write(827, ten), 0);
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(827, {0}, &reply), 0);
    ASSERT_EQ(reply.size(), 12u);
    // The count includes the terminating 0, so ten words read as 11, and the count word itself
    // makes the reply 12 long.
    EXPECT_EQ(reply[0], 11u);
    EXPECT_EQ(reply[1], 0x41414141u);
    EXPECT_EQ(reply[11], 0u) << "a terminating 0 word";
    ASSERT_EQ(Read(828, {0}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{1, 0})) << "an empty text";
}

TEST_F(ProfileKeywordsTest, SuspendAndAZeroOverrideBringTheMoveToRestAndHoldIt) {
    Ready({0});
    ASSERT_EQ(Write(kTriggerMode, {0, 0}), 0);
    ASSERT_EQ(Write(202, {0, 2}), 0) << "FeedrateMode bit 1: the override applies";
    ASSERT_EQ(Load(kMoveR, {0}, {100000}), 0);
    tick->advance(30);
    ASSERT_EQ(Write(203, {0, FloatBits(0.0f)}), 0);
    // The axis needs these samples to slow down; a position taken at once would still change.
    tick->advance(40);
    const float held = Base(0);
    tick->advance(10);
    EXPECT_EQ(Base(0), held) << "an override of 0 holds the move at rest";
    // Because the move stays active, restoring the override is enough to go on, with no new Load.
    ASSERT_NE(Record(0).activeGroup.load(), nullptr) << "the move stays";
    ASSERT_EQ(Write(203, {0, FloatBits(100.0f)}), 0);
    tick->advance(5);
    EXPECT_GT(Base(0), held);

    ASSERT_EQ(Write(454, {0, 1}), 0);
    tick->advance(40);
    EXPECT_EQ(Word(454, {0}), 1);
    EXPECT_EQ(Word(kBufferStatus, {0}) & 0x20, 0x20) << "suspended at rest";
    const float suspended = Base(0);
    tick->advance(5);
    EXPECT_EQ(Base(0), suspended);
    ASSERT_EQ(Write(454, {0, 0}), 0);
    ASSERT_GT(RunUntilIdle(0, 2000), 0);
    // The end position is exact, so neither the override stop nor the suspend lost any counts.
    EXPECT_EQ(Base(0), 100000.0f) << "resumed to the end";
}

}  // namespace
