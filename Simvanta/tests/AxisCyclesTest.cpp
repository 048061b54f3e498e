// The axis cycles on a hand-driven tick: dividers, the drive supervision through the tick, the
// servo loop on encoder feedback with its following-error limit, the target-reached test, and
// the keywords' refusals and unit conversions.
#include <vector>

#include "AxisFixture.h"
#include "Simvanta/AnalogIo.h"
#include "Simvanta/Events.h"

namespace {

using namespace fixture;

constexpr uint32_t kMinus1 = static_cast<uint32_t>(-1);

// Ticks until the axis's drive reaches `state`, at most 16.
int TicksUntil(AxisTest& t, ManualTick& tick, int axis, uint16_t state) {
    // Each pass ticks before it looks, so 1 means the state came on the very next tick. After 16
    // ticks without it the result is -1, which matches no expected count and fails the caller's
    // check.
    for (int n = 1; n <= 16; ++n) {
        tick.advance(1);
        // Mask 0x6F keeps the status bits that tell the CiA 402 states apart: 0x21 is ready to
        // switch on, 0x23 switched on, 0x27 operation enabled. Other bits, such as voltage enabled
        // (0x10), do not disturb the comparison.
        if ((axes::Axes().table[static_cast<size_t>(axis)]->localDrive->state.statusWord.load() & 0x6F) == state) return n;
    }
    (void)t;
    return -1;
}

TEST_F(AxisTest, AnAxisWhoseServoDividerIs4RunsEveryFourthTick) {
    // The system has to be stopped before keyword 97 sets up an axis: once a start has listed the
    // axes, that write answers 196.
    ASSERT_EQ(Write(856, {1}), 0);
    ASSERT_EQ(Write(816, {8, 0, 31}), 0);
    ASSERT_EQ(Write(816, {8, 1, 31}), 0);
    ASSERT_EQ(Write(97, {8, 5}), 0);
    Start();
    // Rate 31 has a period of 32000 µs rather than 1000000 / 31 = 32258, so it divides evenly:
    // 32000 / 8000 = 4.
    EXPECT_EQ(Record(8).servoDivider, 4) << "32000 us over the base period of the 125 Hz axes";
    EXPECT_EQ(Record(0).servoDivider, 1);
    Drive(8).controlWord.store(6);
    // Axis 0 gets its shutdown command here too, so that it is already ready to switch on when the
    // last step sends it 7.
    Drive(0).controlWord.store(6);
    EXPECT_EQ(TicksUntil(*this, *tick, 8, 0x21), 1) << "the first cycle runs on the first running tick";
    for (uint16_t cw : {7, 15}) {
        Drive(8).controlWord.store(cw);
        const uint32_t before = c->ControllerTimeMs();
        // Axis 8 last ran on the tick that ended the previous wait, so a new control word sits
        // unread for three ticks and acts on the fourth: 4 ticks of 8 ms are the 32 ms checked
        // next.
        EXPECT_EQ(TicksUntil(*this, *tick, 8, cw == 7 ? 0x23 : 0x27), 4) << cw;
        EXPECT_EQ(c->ControllerTimeMs() - before, 32u) << cw;
    }
    Drive(0).controlWord.store(7);
    EXPECT_EQ(TicksUntil(*this, *tick, 0, 0x23), 1) << "a 125 Hz axis runs every tick";
}

TEST_F(AxisTest, AFaultResetHeldForOneCycleClearsAFaultedDrive) {
    tick->advance(1);  // the constructor's start
    EnableByHand(0);
    Drive(0).controlWord.store(0x80F);  // abort: error 10000 with a fault action
    tick->advance(1);
    // Mask 0x4F leaves out the quick stop bit (0x20), which does not matter in these two states:
    // 0x08 is fault and 0x40 is switch on disabled.
    EXPECT_EQ(Drive(0).statusWord.load() & 0x4F, 0x08) << "faulted in the same cycle";
    EXPECT_EQ(Word(140, {0}), 0);
    ASSERT_EQ(Write(71, {1, 0}), 0) << "DoCancel: errors cleared, fault reset given";
    // The mask covers both the abort bit (0x800) and the fault reset bit (0x80). A result of 0x80
    // therefore shows that the cancel gave the reset and also took the abort away, without which
    // the drive would be told to abort again.
    EXPECT_EQ(Drive(0).controlWord.load() & 0x880, 0x80);
    tick->advance(1);
    EXPECT_EQ(Drive(0).statusWord.load() & 0x4F, 0x40);
    EXPECT_EQ(Drive(0).controlWord.load() & 0x80, 0) << "the fault reset lasts one cycle";
    EXPECT_EQ(Drive(0).handshake.load(), 0);
    // Two more cycles show that the drive stays in switch on disabled: the error does not return,
    // and nothing moves the drive on without a new control word.
    tick->advance(2);
    EXPECT_EQ(Drive(0).statusWord.load() & 0x4F, 0x40);
}

TEST_F(AxisTest, AFollowingErrorOfExactlyTheLimitRaisesNothingOneCountMoreRaises10005) {
    ConfigureServo(8, 0, 0);
    ASSERT_EQ(Write(207, {8, FloatBits(100)}), 0);
    // A demand step of 100 counts in one 8 ms tick amounts to 12500 counts per second. The value
    // of 1e7 for keyword 481 stays far above that, leaving the following error as the limit under
    // test.
    ASSERT_EQ(Write(481, {8, FloatBits(1e7f)}), 0);
    Start();
    EnableByHand(8);
    // The encoder stands at 0, so the demand itself is the following error: 100 equals the limit
    // and passes, 101 exceeds it.
    Record(8).demandBase.store(100);
    tick->advance(1);
    EXPECT_EQ(FloatWord(206, {8}), 100.0f) << "FolError";
    EXPECT_EQ(Word(926, {10005, 8}), 0);
    EXPECT_EQ(Word(140, {8}), 1);
    Record(8).demandBase.store(101);
    tick->advance(2);
    EXPECT_EQ(Word(140, {8}), 0) << "the default action faults the drive";
    EXPECT_EQ(Word(926, {10005, 8}), 1);
}

TEST_F(AxisTest, AServoAxisTakesItsEncoderAndDrivesItsAnalogOutput) {
    ConfigureServo(8, 0, 0);
    ASSERT_EQ(Write(281, {8, FloatBits(2)}), 0);  // KProp
    Start();
    // The encoder count has to be set before the tick, because the servo cycle inside the tick
    // turns it into position and velocity: 1000 counts / 0.008 s = 125000 counts per second.
    c->updateHardware(2, 0, 1000);
    tick->advance(1);
    EXPECT_EQ(FloatWord(373, {8}), 1000.0f) << "Pos";
    EXPECT_EQ(FloatWord(478, {8}), 125000.0f) << "Vel: 1000 counts in one 125 Hz cycle";
    tick->advance(1);
    EXPECT_EQ(FloatWord(478, {8}), 0.0f);
    // A position set keeps the axis where the encoder is, by its 24-bit offset.
    ASSERT_EQ(Write(373, {8, FloatBits(5000)}), 0);
    // The offset is the wanted position less the encoder count, 5000 - 1000 = 4000. The encoder's
    // own count is untouched, so its next reading of 1010 gives 5010.
    EXPECT_EQ(Record(8).feedbackOffset.load(), 4000);
    // The demand moves together with the position. If it stayed behind, the axis would see a
    // following error as large as the position change.
    EXPECT_EQ(FloatWord(374, {8}), 5000.0f) << "PosDemand";
    c->updateHardware(2, 0, 1010);
    tick->advance(1);
    EXPECT_EQ(FloatWord(373, {8}), 5010.0f);
    ASSERT_EQ(Write(373, {8, FloatBits(-8388608)}), 0);
    // The offset is kept modulo 2^24 and never negative: -8388608 - 1010 = -8389618, and adding
    // 16777216 gives 8387598.
    EXPECT_EQ(Record(8).feedbackOffset.load(), 16777216 - 8388608 - 1010);
    ASSERT_EQ(Write(373, {8, FloatBits(5010)}), 0);
    // 8388609 is 2^23 + 1, which a float still holds exactly, so status 3 refuses the position
    // itself and not a rounded neighbour. The position stays at 5010, on which the following error
    // below relies: 5020 - 5010 = 10.
    EXPECT_EQ(Write(373, {8, FloatBits(8388609)}), 3);

    EnableByHand(8);
    Record(8).demandBase.store(5020);
    tick->advance(1);
    EXPECT_EQ(FloatWord(206, {8}), 10.0f);
    EXPECT_FLOAT_EQ(vm::simvanta::analog::OutputDemand(0), 20.0f * vm::simvanta::analog::OutputModeScale(0))
        << "KProp 2 times a following error of 10";
}

TEST_F(AxisTest, TheTargetIsReachedOnceMotionEndsAndTheBandsHold) {
    tick->advance(1);
    EnableByHand(0);
    ASSERT_EQ(Write(802, {0, 1}), 0);  // IdleMode: motion by the demand speed
    ASSERT_EQ(Write(774, {0, 24}), 0); // IdleTime
    // A demand that changes on every tick has a speed other than zero, which is what counts as
    // motion in the idle mode chosen above.
    for (int i = 1; i <= 4; ++i) {
        Record(0).demandBase.store(static_cast<float>(10 * i));
        tick->advance(1);
    }
    EXPECT_EQ(Word(244, {0}), 0) << "Idle while moving";
    EXPECT_EQ(Write(373, {0, FloatBits(0)}), 10) << "Pos on a moving axis";
    std::vector<int> reached;
    for (int i = 0; i < 6; ++i) {
        // The demand is no longer changed, so its speed is zero from the first of these ticks. The
        // idle time of 24 ms spans three 8 ms ticks: three cycles answer 0 and the fourth answers
        // 1.
        tick->advance(1);
        reached.push_back(Word(244, {0}));
    }
    // Standing from the first of these cycles; in band for 24 ms before the target counts.
    EXPECT_EQ(reached, (std::vector<int>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(Word(801, {0}), 16) << "IdleSettlingTime: from the first standing cycle";
    EXPECT_EQ(Write(373, {0, FloatBits(0)}), 0);
}

TEST_F(AxisTest, GainsConvertWithTheServoPeriodAndTheOutputsFullScale) {
    ConfigureServo(8, 0, 0, 1000);
    // Output 5 gets 16 bits before axis 9 is attached to it, which gives that axis a full scale of
    // 32767 where 12 bits give 2047.
    ASSERT_EQ(vm::simvanta::analog::SetupOutput(5, 16), 0);
    ASSERT_EQ(Write(871, {9, 5}), 0);
    ASSERT_EQ(Write(844, {9, 1}), 0);
    ASSERT_EQ(Write(694, {9, 1}), 0);
    ASSERT_EQ(Write(97, {9, 1}), 0);
    struct Case {
        const char* text;
        uint16_t keyword;
        uint32_t axis;
        float value;
        // What the gain record must hold after conversion, while `value` is what is written and
        // read back. At 1000 Hz the servo period is 0.001 s, so velocity gains are multiplied by
        // 0.001 and the acceleration gain by its square. The integral limit is a percentage of the
        // output's full scale: 50 percent of 32767 is 16383.5.
        float ServoGainsStored;
    };
    const Case cases[] = {
        {"KVel per servo sample", 284, 8, 1.0f, 0.001f},
        {"KVelFF per servo sample", 285, 8, 2.0f, 0.002f},
        {"KAccel per sample squared", 270, 8, 1.0f, 0.000001f},
        {"KProp as written", 281, 8, 3.0f, 3.0f},
        {"KIntLimit of a 12-bit output", 278, 8, 100.0f, 2047.0f},
        {"KIntLimit of a 16-bit output", 278, 9, 50.0f, 16383.5f},
        {"KIntLimit of a local axis", 278, 0, 100.0f, 2047.0f},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(Write(k.keyword, {k.axis, FloatBits(k.value)}), 0) << k.text;
        const axes::ServoGains& g = *Record(static_cast<int>(k.axis)).servo;
        // A keyword not named in this chain falls through to kIntLimit, so a new case for another
        // gain needs its own branch here.
        const float stored = k.keyword == 284 ? g.kVel : k.keyword == 285 ? g.kVelFF : k.keyword == 270 ? g.kAccel
                             : k.keyword == 281 ? g.kProp : g.kIntLimit;
        EXPECT_FLOAT_EQ(stored, k.ServoGainsStored) << k.text;
        EXPECT_NEAR(FloatWord(k.keyword, {k.axis}), k.value, 1e-4f) << k.text;
    }
    EXPECT_EQ(Write(281, {8, FloatBits(10001)}), 3);
    EXPECT_EQ(Write(279, {8, 4}), 3) << "KIntMode";
    // The refused mode 4 was not stored; the mode that was in force still reads back.
    EXPECT_EQ(Word(279, {8}), 1);
}

TEST_F(AxisTest, ScaledValuesAreStoredInCountsAndReadBackInUserUnits) {
    // A write multiplies by the factor and a read by its inverse, so the two must be set as a
    // matching pair: 100 is stored as 200 and read as 200 * 0.5 = 100.
    Record(0).speedScale = 2.0f;
    Record(0).speedScaleInv = 0.5f;
    ASSERT_EQ(Write(481, {0, FloatBits(100)}), 0);  // VelFatal
    EXPECT_EQ(Record(0).servo->velFatal, 200.0f);
    EXPECT_EQ(FloatWord(481, {0}), 100.0f);
    Record(0).posScale = 10.0f;
    Record(0).posScaleInv = 0.1f;
    ASSERT_EQ(Write(373, {0, FloatBits(3)}), 0);
    EXPECT_EQ(Record(0).pos.load(), 30.0f);
    EXPECT_FLOAT_EQ(FloatWord(373, {0}), 3.0f);
}

TEST_F(AxisTest, KeywordsRefuseAxesWithoutTheRecordsTheyNeed) {
    ASSERT_EQ(Write(856, {1}), 0);
    ASSERT_EQ(Write(97, {10, 17}), 0);  // remote drive only
    ASSERT_EQ(Write(97, {11, 18}), 0);  // process data only
    ASSERT_EQ(Write(872, {12, 0}), 0);
    ASSERT_EQ(Write(97, {12, 2}), 0);   // stepper
    struct Case {
        const char* text;
        uint16_t keyword;
        bool write;
        std::vector<uint32_t> args;
        uint16_t status;
    };
    // The status tells the causes apart: 2 is an axis number outside the range, 11 an axis that
    // does not exist or lacks the record the keyword needs, 3 a bad value and 4 a bad index. The
    // move group case with status 0 is the accepted counterpart to the refusal after it.
    const Case cases[] = {
        {"enable while the drive is not ready", 140, true, {0, 1}, 229},
        {"a remote drive that refuses remote commands", 140, true, {10, 1}, 195},
        {"a drive value that is not exchanged", 103, false, {10}, 214},
        {"current limit without remote feedback", 103, true, {0, FloatBits(10)}, 11},
        {"Hall of a local axis", 225, false, {0}, 11},
        {"velocity error of a drive that does not report it", 480, false, {11}, 214},
        {"following error of a drive that does not report it", 206, false, {11}, 214},
        {"gains of a stepper", 281, true, {12, FloatBits(1)}, 11},
        {"idle bands without a local drive", 245, false, {11}, 11},
        {"a current phase other than 0", 108, false, {10, 1}, 4},
        {"an axis in its own move group", 996, true, {0, 1}, 0},
        {"a remote-controlled axis", 996, true, {10, 1}, 216},
        {"error mode 4", 208, true, {0, 4}, 3},
        {"an axis that does not exist", 373, false, {20}, 11},
        {"an axis out of range", 373, false, {64}, 2},
        {"a cancel list naming a missing axis", 71, true, {2, 0, 20}, 11},
        {"an enable output that does not exist", 142, true, {0, 7000}, 4},
        {"no bus has an event ring", 73, false, {0}, 31},
        {"a bus out of range", 74, false, {11}, 31},
    };
    for (const Case& k : cases) EXPECT_EQ(Host(k.keyword, k.write, k.args), k.status) << k.text;
    EXPECT_EQ(Word(140, {0}), 0);
    // Mode 5 is accepted although 4 is refused, so the valid error modes are not one unbroken
    // range.
    ASSERT_EQ(Write(208, {0, 5}), 0);
    EXPECT_EQ(Word(208, {0}), 5);
    EXPECT_EQ(Word(208, {8}), -99) << "no axis 8";
    EXPECT_EQ(Word(1082, {0}), 0) << "AxisStatusWord after the stop";
    EXPECT_EQ(Word(874, {10}), 1) << "drive kind";
}

TEST_F(AxisTest, ARemoteAxisRunsOnTheBasePeriodWhileNoBusCycleIsSet) {
    ASSERT_EQ(Write(856, {1}), 0);
    ASSERT_EQ(Write(97, {10, 17}), 0);
    // A start needs each axis period to be a whole number of base periods: 100 Hz is 10000 µs, and
    // 10000 / 8000 = 1.25.
    EXPECT_EQ(Write(856, {3}), 1) << "its 100 Hz are no whole number of the 8000 µs base period";
    EXPECT_EQ(Word(926, {30016, kMinus1}), 1);
    ASSERT_EQ(Write(97, {10, 0}), 0);
    // At 250 Hz the axis has a 4000 µs period, which becomes the base period. The axis then runs
    // on every tick, with divider 1.
    ASSERT_EQ(Write(816, {10, 0, 250}), 0);
    ASSERT_EQ(Write(816, {10, 1, 250}), 0);
    ASSERT_EQ(Write(97, {10, 17}), 0);
    ASSERT_EQ(Write(856, {3}), 0) << "firmware clock 0 is 0: the bus takes the base period";
    EXPECT_EQ(c->FirmwareClock(0), 4000u);
    EXPECT_EQ(Record(10).servoDivider, 1);
    ASSERT_EQ(Write(856, {1}), 0);
    EXPECT_EQ(c->FirmwareClock(0), 0u);
    ASSERT_EQ(Write(97, {10, 0}), 0);
    // The rate is accepted when written and found to have no period only by the start, which is
    // why the axis has to be taken out again before a start succeeds.
    ASSERT_EQ(Write(816, {9, 1, 1500}), 0);
    ASSERT_EQ(Write(97, {9, 5}), 0);
    EXPECT_EQ(Write(856, {3}), 1) << "a rate outside the table has no period";
    ASSERT_EQ(Write(97, {9, 0}), 0);
    EXPECT_EQ(Write(856, {3}), 0);
    EXPECT_EQ(Write(97, {9, 5}), 196) << "the start has listed the axes";
}

TEST_F(AxisTest, DefaultsRestoreAnAxisAndRefuseAnEnabledOne) {
    tick->advance(1);
    // These three values differ from the defaults, so the reads at the end can tell a restored
    // axis from an untouched one.
    ASSERT_EQ(Write(245, {1, FloatBits(7)}), 0);
    ASSERT_EQ(Write(214, {1, FloatBits(50)}), 0);
    ASSERT_EQ(Write(728, {1, 12}), 0);
    EnableByHand(0);
    // The first argument counts the axes that follow. One enabled axis in the list, here axis 0,
    // refuses the whole request, while the list holding only the disabled axis 1 goes through.
    EXPECT_EQ(Write(125, {2, 1, 0}), 90);
    EXPECT_EQ(Write(126, {}), 90);
    EXPECT_EQ(Write(125, {1, 1}), 0);
    EXPECT_EQ(FloatWord(245, {1}), 1000.0f);
    EXPECT_EQ(FloatWord(214, {1}), 100.0f);
    EXPECT_EQ(Word(728, {1}), 0);
}

}  // namespace
