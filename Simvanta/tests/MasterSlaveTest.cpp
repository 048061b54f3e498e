// Master-slave and homing moves on a hand-driven tick: axes geared, ramped and cammed to an
// encoder fed through updateHardware, offsets on top of other moves, and homing runs against a
// home switch on input 0.
#include <cmath>
#include <vector>

#include "../src/CamBox.h"
#include "../src/EncodersData.h"
#include "MoveFixture.h"
#include "Simvanta/DigitalIo.h"

namespace {

using namespace fixture;

// Values follow the word number in braces: as a rule the axis or channel comes first, then the
// data, with a float passed as its bit pattern. Vector commands put the number of axes first, as
// kVectorR's {2, 0, 2, ...} for axes 0 and 2.
constexpr uint16_t kHome = 227, kHomeBackoff = 228, kHomeInput = 229, kHomePos = 231, kHomeSwitch = 233;
constexpr uint16_t kHomePhase = 581, kHomeStatus = 582;
constexpr uint16_t kMasterSource = 305, kMasterChannel = 303, kMasterDistance = 304, kFollowMode = 212;
constexpr uint16_t kFollow = 210, kFly = 205, kOffset = 360, kOffsetDistance = 361, kOffsetMode = 362, kOffsetSpeed = 999;
constexpr uint16_t kCam = 59, kCamEnd = 61, kCamIndex = 62, kCamTable = 67;
constexpr uint16_t kScaleFactor = 417, kEncoderScale = 159, kErrorPresent = 926;
constexpr uint32_t kAxisError = 10009;

class MasterSlaveTest : public MoveTest {
protected:
    static constexpr uint16_t kKnifeMode = 794, kKnifeMaster = 795, kKnifeStatus = 796, kVectorR = 506, kDoCancel = 71;
    // Axis 1 is the knife of axis 0's group, its knife move loaded; every axis's moves start at once.
    void LoadKnife() {
        // A failed ASSERT in this helper returns from the helper only, so the calling test runs
        // on. The master must be named before word 803 loads the move, because kKnifeMaster is
        // refused with 10 while the group executes a knife move.
        Ready({0, 1, 2});
        for (uint32_t a : {0u, 1u, 2u}) ASSERT_EQ(Write(kTriggerMode, {a, 0}), 0);
        ASSERT_EQ(Write(kKnifeMaster, {1, 0}), 0);
        ASSERT_EQ(Write(kKnifeMode, {1, 1}), 0);
        ASSERT_EQ(Write(803, {0}), 0);
    }
    // A cancel of the knife axis drops its move and lets the master's path move (axis `axis`, to
    // `end`) go on.
    void CancelKnife(int axis, float end) {
        ASSERT_EQ(Write(kDoCancel, {1, 1}), 0);
        tick->advance(60);
        EXPECT_EQ(Group(1).buffer.head->kind, 0u) << "the knife move is gone";
        // The hold on the master is a request bit in the master's group 0, not in the knife's
        // group 1. If it stayed set, the master would still be waiting after the knife move had
        // gone.
        EXPECT_EQ(Group(0).groupRequests.load() & moves::kRequestKnife, 0u);
        EXPECT_FLOAT_EQ(Base(axis), end) << "the master went on";
    }
    // Axis 0 follows encoder 0 (scale `scale`), its moves start at once.
    void GearToEncoder(float scale = 1.0f) {
        // kMasterDistance is refused while the axis has no master channel, so tests call this
        // helper before they write a distance.
        Ready({0});
        ASSERT_EQ(Write(kTriggerMode, {0, 0}), 0);
        ASSERT_EQ(Write(kEncoderScale, {0, FloatBits(scale)}), 0);
        ASSERT_EQ(Write(kMasterSource, {0, 1}), 0);
        ASSERT_EQ(Write(kMasterChannel, {0, 0}), 0);
    }
    // The encoder counts `count` at the next tick, which runs.
    void Feed(int32_t count) {
        // The count is absolute, not an increment. One call is one sample of the master, so the
        // difference between two calls is the master's travel in one tick.
        c->updateHardware(2, 0, count);
        tick->advance(1);
    }
    void Switch(bool on) {
        c->updateHardware(0, 0, on ? 1 : 0);
        tick->advance(1);
    }
    // Prepares axis 0 for homing on input 0 (the drive already shows the homing mode).
    void ReadyToHome() {
        // The home input has to be set before any kHome write, which otherwise fails with 5.
        Ready({0});
        ASSERT_EQ(Write(kHomeInput, {0, 0}), 0);
        Drive(0).modeRequested.store(6);
        tick->advance(1);
    }
    // Looks the head up at each call, so a loop over ticks sees the entry that heads the ring at
    // that moment.
    static moves::MoveEntry& Head(int group) { return *Group(group).buffer.head; }
};

TEST_F(MasterSlaveTest, HomingSettingsAndRefusals) {
    Ready({0});
    ASSERT_EQ(Write(kHomeBackoff, {0, FloatBits(4)}), 0);
    // The setting is kept as its reciprocal, 1 / 4 = 0.25, and inverted again when read. Both
    // numbers are exact in a float, so the test can compare for equality.
    EXPECT_EQ(Record(0).inputs->backoffInv, 0.25f);
    EXPECT_EQ(FloatWord(kHomeBackoff, {0}), 4.0f);
    EXPECT_EQ(Write(kHomeBackoff, {0, FloatBits(0)}), 3) << "no reciprocal";

    EXPECT_EQ(Write(kHome, {0, 0}), 5) << "no home input";
    ASSERT_EQ(Write(kHomeInput, {0, 0}), 0);
    EXPECT_EQ(Write(kHome, {0, 5}), 3);
    // Modes 1 and 4 are known, so they fail on the kind of axis (11), while the unknown mode 5
    // fails as a bad value (3).
    EXPECT_EQ(Write(kHome, {0, 1}), 11) << "an index search needs a servo axis";
    EXPECT_EQ(Write(kHome, {0, 4}), 11);
    EXPECT_EQ(Word(kHome, {0}), -1) << "no homing move";

    c->updateHardware(0, 0, 1);
    tick->advance(1);
    EXPECT_EQ(Word(kHomeSwitch, {0}), 1);
    // Input 0 is still on when the axis gives it up, so the 0 read from kHomeSwitch below comes
    // from the missing assignment and not from the input's level.
    ASSERT_EQ(Write(kHomeInput, {0, static_cast<uint32_t>(-1)}), 0);
    EXPECT_EQ(Word(kHomeInput, {0}), -1);
    EXPECT_EQ(Word(kHomeSwitch, {0}), 0) << "no input, no switch";
}

TEST_F(MasterSlaveTest, HomingOnTheIndexNeedsAServoAxis) {
    ASSERT_EQ(Write(856, {1}), 0);
    ASSERT_EQ(Write(816, {3, 0, 125}), 0);
    ASSERT_EQ(Write(816, {3, 1, 125}), 0);
    ASSERT_EQ(Write(872, {3, 0}), 0);
    ASSERT_EQ(Write(97, {3, 2}), 0) << "a stepper";
    Start();
    EnableByHand(3);
    // With an input assigned, the refusal below can only come from the kind of axis (11) and not
    // from a missing home input (5).
    ASSERT_EQ(Write(kHomeInput, {3, 0}), 0);
    EXPECT_EQ(Write(kHome, {3, 1}), 11);
    EXPECT_EQ(Word(kHomePhase, {3}), 0);
}

// Mode 0: search backwards, stop on the switch, back off forwards until the switch is released.
TEST_F(MasterSlaveTest, AHomingRunFindsTheHomeWhereTheSwitchIsReleased) {
    ReadyToHome();
    ASSERT_EQ(Write(kHome, {0, 0}), 0);
    EXPECT_EQ(Word(kHome, {0}), 0);
    tick->advance(20);
    EXPECT_EQ(Word(kHomePhase, {0}), 1) << "searching";
    EXPECT_LT(Base(0), -100.0f);
    Switch(true);
    // Phases 1 and 4 both come before the turn. The limit of 200 ticks keeps a run that never
    // turns from hanging the test; the check of phase 12 then fails instead.
    int ticks = 0;
    while ((Head(0).slave.homePhase == 1 || Head(0).slave.homePhase == 4) && ticks++ < 200) tick->advance(1);
    EXPECT_EQ(Head(0).slave.homePhase, 12) << "backing off forwards, the switch still made";
    // The host reads a coarser phase than the move keeps: inner phase 12 reads as 2 here, and in
    // the index homing 6 reads as 3 and 7 as 5.
    EXPECT_EQ(Word(kHomePhase, {0}), 2);
    const float turned = Base(0);
    tick->advance(10);
    EXPECT_GT(Base(0), turned) << "moving forwards";
    Switch(false);
    ASSERT_GT(RunUntilIdle(0, 10), 0) << "the home is found";
    // Compared exactly, because the homing sets the position to 0 and does not travel there.
    EXPECT_EQ(Base(0), 0.0f) << "the position is set to 0";
    EXPECT_EQ(Record(0).inputs->homed, 1);
    EXPECT_NE(Drive(0).statusWord.load() & 0x1000, 0);
    EXPECT_EQ(Word(kHome, {0}), -1);
}

// The idle test counts a homing move as motion until the home is found, also while it stops on the
// switch and turns to back off: a host that waits for the axis to read idle takes the homing as
// over when it reads so.
TEST_F(MasterSlaveTest, AnAxisThatHomesReadsIdleOnlyOnceItsHomeIsFound) {
    constexpr uint16_t kIdle = 244;
    ReadyToHome();
    ASSERT_EQ(Write(kHome, {0, 0}), 0);
    tick->advance(20);
    EXPECT_EQ(Word(kIdle, {0}), 0) << "searching";
    Switch(true);
    int ticks = 0;
    // The word is checked before every tick up to the turn, so an idle reading for a single tick
    // between searching, stopping and backing off would be caught.
    while (Head(0).slave.homePhase != 12 && ticks++ < 200) {
        EXPECT_EQ(Word(kIdle, {0}), 0) << "phase " << Head(0).slave.homePhase;
        tick->advance(1);
    }
    EXPECT_EQ(Word(kIdle, {0}), 0) << "backing off";
    Switch(false);
    ASSERT_GT(RunUntilIdle(0, 10), 0) << "the home is found";
    // The end of the motion and the idle word need not come in the same tick, so the word gets up
    // to 200 more ticks, counted from 0 again.
    ticks = 0;
    while (Word(kIdle, {0}) == 0 && ticks++ < 200) tick->advance(1);
    EXPECT_EQ(Word(kIdle, {0}), 1) << "idle once the home is found";
}

// Mode 1 on a servo axis: after the switch it backs off to the switch's edge, then searches the
// encoder's index pulse forwards, stops on it and comes back to it at the creep speed.
TEST_F(MasterSlaveTest, AnIndexHomingEndsOnTheIndexPulse) {
    ConfigureServo(8, 0, 0);
    Start();
    Drive(8).modeRequested.store(6);
    tick->advance(1);
    EnableByHand(8);
    ASSERT_EQ(Write(kHomeInput, {8, 0}), 0);
    // The encoder follows the demand, as a stiff servo would.
    auto step = [&](int n = 1) {
        // The demand is fed before the tick that computes the next one, so the encoder trails it
        // by one tick. The encoder takes whole counts, hence the rounding.
        for (int i = 0; i < n; ++i) {
            c->updateHardware(2, 0, static_cast<int32_t>(std::lround(Record(8).posDemand.load())));
            tick->advance(1);
        }
    };
    // Sets the encoder's index latch by hand, under the lock of the encoder data. Each call stands
    // for one pulse, so the search and the return each need their own.
    auto index = [] {
        encoders::EncoderData& d = encoders::Encoders();
        std::lock_guard<std::mutex> hold(d.lock);
        encoders::EncoderOf(d, 0)->zLatched = 1;
    };
    auto phase = [&] { return Group(8).buffer.head->slave.homePhase; };
    ASSERT_EQ(Write(kHome, {8, 1}), 0);
    step(10);
    c->updateHardware(0, 0, 1);
    // Steps only until the phase is reached; if it never comes, the loop ends after 100 steps and
    // the ASSERT below reports it.
    for (int n = 0; n < 100 && phase() != 10; ++n) step();
    ASSERT_EQ(phase(), 10) << "backing off with the switch made";
    step(5);
    c->updateHardware(0, 0, 0);
    step(2);
    ASSERT_EQ(phase(), 6) << "the switch's edge: now the index";
    EXPECT_EQ(Word(kHomePhase, {8}), 3);
    // Some ticks of index search pass before the pulse, so the axis is moving, has to stop beyond
    // the index and must come back to it.
    step(5);
    index();
    for (int n = 0; n < 100 && phase() != 7; ++n) step();
    ASSERT_EQ(phase(), 7) << "stopped on the index, coming back";
    EXPECT_EQ(Word(kHomePhase, {8}), 5);
    step(5);
    // The second pulse, met on the way back, is what ends the homing; the first one only ended the
    // search.
    index();
    step(3);
    EXPECT_EQ(Group(8).buffer.head->kind, 0u) << "the home is found";
    EXPECT_EQ(Record(8).inputs->homed, 1);
    // The encoder saw the demand rounded to whole counts, so the home is checked to within half a
    // count and not exactly.
    EXPECT_NEAR(Record(8).demandBase.load(), 0.0f, 0.5f);
}

TEST_F(MasterSlaveTest, AHomeWithANegativeTypeOnlyRecordsThePosition) {
    ReadyToHome();
    ASSERT_EQ(Write(kHome, {0, 130}), 0) << "mode 130: search forwards, keep the position";
    tick->advance(10);
    // Ten ticks of forward search came first, so a position that is kept must be above 0, while
    // one that had been reset would read 0.
    Switch(true);
    tick->advance(40);
    Switch(false);
    ASSERT_GT(RunUntilIdle(0, 10), 0);
    const float at = Base(0);
    EXPECT_GT(at, 0.0f) << "kept";
    // The recorded home is the place of the switch's release, and the axis may come to rest a
    // little away from it, so the two are compared with a margin of 20 counts.
    EXPECT_NEAR(FloatWord(kHomePos, {0}), at, 20.0f) << "where the switch was released";
    EXPECT_EQ(Word(kHomeStatus, {0}), 0);
}

TEST_F(MasterSlaveTest, GearingScalesTheRatioIntoCountsAndReadsItBack) {
    GearToEncoder(1000.0f);
    ASSERT_EQ(Write(kScaleFactor, {0, FloatBits(4000)}), 0);
    Feed(0);
    ASSERT_EQ(Write(kFollow, {0, FloatBits(0.5f)}), 0);
    // Gearing sits in the group's superimposed slot and not in the ring, where homing, follow and
    // knife moves are loaded. The reading below undoes the scaling: 2 x 1000 / 4000 = 0.5.
    EXPECT_EQ(Group(0).superimposed.slave.ratio, 2.0f) << "0.5 x 4000 / 1000 counts per master count";
    EXPECT_FLOAT_EQ(FloatWord(kFollow, {0}), 0.5f);
    Feed(0);  // a started move takes the master's value at its first sample
    Feed(100);
    EXPECT_EQ(Base(0), 200.0f);
    Feed(150);
    EXPECT_EQ(Base(0), 300.0f);
}

TEST_F(MasterSlaveTest, AStopSlowsAGearedAxisToRest) {
    GearToEncoder();
    Feed(0);
    ASSERT_EQ(Write(kFollow, {0, FloatBits(1)}), 0);
    int32_t master = 0;
    for (int n = 0; n < 5; ++n) Feed(master += 100);
    ASSERT_EQ(Write(kDoStop, {1, 0}), 0);
    float last = Base(0), step = 100.0f;
    // At ratio 1 the axis covers 100 counts a sample before the stop. Each sample may cover no
    // more than the one before, give or take rounding, and never go backwards; after the loop,
    // step holds the travel of the last sample.
    for (int n = 0; n < 12; ++n) {
        Feed(master += 100);
        const float d = Base(0) - last;
        EXPECT_LE(d, step + 0.01f) << "sample " << n << " slows down";
        EXPECT_GE(d, 0.0f);
        step = d;
        last = Base(0);
    }
    EXPECT_EQ(step, 0.0f) << "at rest although the master goes on";
    EXPECT_EQ(Group(0).superimposed.kind, 0u);
}

TEST_F(MasterSlaveTest, DirectGearingTracksAMasterThatWraps) {
    GearToEncoder();
    Feed(8388000);
    ASSERT_EQ(Write(kFollow, {0, FloatBits(1)}), 0);
    // The same count again gives the gearing its starting value, so the next feed counts 8388600 -
    // 8388000 = 600.
    Feed(8388000);
    Feed(8388600);
    EXPECT_EQ(Base(0), 600.0f);
    // A signed 24-bit count ends at 8388607, so the step from 8388600 to 8388610 crosses the
    // limit. It must still count as 10 and not as a jump of a whole counter range.
    Feed(8388610);  // the 24-bit counter wraps
    EXPECT_EQ(Base(0), 610.0f);
    Feed(8388700);
    EXPECT_EQ(Base(0), 700.0f);
}

TEST_F(MasterSlaveTest, AFollowMoveRampsTheRatioOverTheMasterDistance) {
    GearToEncoder();
    // A slave travel of 100 over 400 master counts is a mean ratio of 0.25, so a ramp from 0 must
    // end at 0.5. The travel after m counts is k1 x m + k2 x m x m, with k2 = 0.5 / (2 x 400) =
    // 0.000625.
    ASSERT_EQ(Write(kMasterDistance, {0, FloatBits(400)}), 0);
    Feed(0);
    ASSERT_EQ(Write(kFly, {0, FloatBits(100)}), 0);
    const moves::SlaveWords& w = Head(0).slave;
    EXPECT_EQ(w.k1, 0.0f) << "start ratio";
    EXPECT_EQ(w.endRatio, 0.5f);
    EXPECT_FLOAT_EQ(w.k2, 0.000625f) << "ratio slope";
    Feed(0);
    Feed(200);
    EXPECT_FLOAT_EQ(Base(0), 25.0f) << "200 * 200 * 0.000625";
    Feed(400);
    EXPECT_FLOAT_EQ(Base(0), 100.0f);
    // The master is 100 counts past the end of the ramp. No gearing is there to take them over, so
    // the axis stays at 100.
    Feed(500);
    EXPECT_EQ(Group(0).buffer.head->kind, 0u) << "retired at its end";
    EXPECT_FLOAT_EQ(Base(0), 100.0f);
}

// Follow mode 3 ramps to the new ratio with a follow move; when it ends, the master travel beyond
// its end goes to the gearing move in the same sample.
TEST_F(MasterSlaveTest, AFollowMoveHandsItsOvershootToTheGearingMove) {
    GearToEncoder();
    ASSERT_EQ(Write(kFollowMode, {0, 3}), 0);
    ASSERT_EQ(Write(kMasterDistance, {0, FloatBits(100)}), 0);
    Feed(0);
    ASSERT_EQ(Write(kFollow, {0, FloatBits(1)}), 0);
    EXPECT_EQ(Head(0).kind, moves::kKindFollow);
    EXPECT_EQ(Head(0).slave.slaveDistance, 50.0f) << "100 x (1 + 0) / 2";
    // The ramp counts from master 0, with k2 = 1 / (2 x 100) = 0.005: 30 x 30 x 0.005 = 4.5, and
    // at 90 it gives 40.5.
    Feed(30);
    EXPECT_FLOAT_EQ(Base(0), 4.5f);
    Feed(90);
    EXPECT_FLOAT_EQ(Base(0), 40.5f);
    Feed(120);
    EXPECT_FLOAT_EQ(Base(0), 70.0f) << "50 at the follow's end, 20 geared";
    Feed(150);
    EXPECT_FLOAT_EQ(Base(0), 100.0f);
    // From 1 to 2 in mode 3: a follow move of 1.5 times the master distance.
    ASSERT_EQ(Write(kFollow, {0, FloatBits(2)}), 0);
    EXPECT_EQ(Head(0).slave.slaveDistance, 150.0f);
}

TEST_F(MasterSlaveTest, GearingAndFollowRefusals) {
    GearToEncoder();
    ASSERT_EQ(Write(kFollow, {0, FloatBits(1)}), 0);
    EXPECT_EQ(Write(kFollowMode, {0, 3}), 10) << "a running gearing changes only between 0 and 1";
    ASSERT_EQ(Write(kFollowMode, {0, 1}), 0);
    EXPECT_EQ(Group(0).superimposed.slave.gearMode, 1);
    EXPECT_EQ(Write(kJog, {0, FloatBits(100)}), 0) << "a jog drops the gearing";
    EXPECT_EQ(Group(0).superimposed.kind, 0u);
    EXPECT_EQ(Write(kFly, {0, FloatBits(10)}), 10) << "not after a jog";
    // A follow move is refused as long as the jog runs, so the jog is brought to 0 and the axis to
    // rest before the next attempts.
    ASSERT_EQ(Write(kJog, {0, FloatBits(0)}), 0);
    ASSERT_GT(RunUntilIdle(0, 100), 0);
    // A distance of 0 is accepted here and refused only when a move that needs it is loaded.
    ASSERT_EQ(Write(kMasterDistance, {0, FloatBits(0)}), 0);
    EXPECT_EQ(Write(kFly, {0, FloatBits(10)}), 3) << "no master travel to ramp over";
    ASSERT_EQ(Write(kMasterDistance, {0, FloatBits(100)}), 0);
    ASSERT_EQ(Write(kFly, {0, FloatBits(10)}), 0);
    // No tick runs between the loads, so neither of the first two can retire and the third finds
    // the ring full.
    ASSERT_EQ(Write(kFly, {0, FloatBits(10)}), 0);
    EXPECT_EQ(Write(kFly, {0, FloatBits(10)}), 59) << "a ring of two";
    EXPECT_EQ(Write(kMasterSource, {0, 4}), 10) << "a follow move heads the ring";
}

TEST_F(MasterSlaveTest, LoadsWithoutAMasterChannelFail) {
    Ready({0});
    ASSERT_EQ(Write(kCamTable, {0, 2, FloatBits(1), FloatBits(2)}), 70) << "the table needs the master too";
    EXPECT_EQ(Write(kFly, {0, FloatBits(100)}), 70);
    EXPECT_EQ(Write(kFollow, {0, FloatBits(1)}), 70);
    EXPECT_EQ(Write(kCam, {0, 0}), 70);
    // Only the master-profiled offset, mode 4, needs a master channel. Mode 0 further down accepts
    // its offset without one.
    ASSERT_EQ(Write(kOffsetMode, {0, 4}), 0);
    EXPECT_EQ(Write(kOffset, {0, FloatBits(100)}), 70);
    EXPECT_EQ(Write(kOffsetMode, {0, 2}), 3);
    ASSERT_EQ(Write(kOffsetMode, {0, 0}), 0);
    EXPECT_EQ(Write(kOffset, {0, FloatBits(0)}), 0);
    EXPECT_EQ(Group(0).offset.kind, 0u) << "an offset of 0 does nothing";
    EXPECT_EQ(Write(kMasterDistance, {0, FloatBits(10)}), 3) << "no master channel";
    EXPECT_EQ(Write(kMasterSource, {0, 2}), 3);
    EXPECT_EQ(Write(kMasterChannel, {0, 70}), 2) << "no axis 70";
}

TEST_F(MasterSlaveTest, AnOffsetFinishedDuringAVectorMoveShiftsItsEnd) {
    Ready({0});
    ASSERT_EQ(Write(kTriggerMode, {0, 0}), 0);
    ASSERT_EQ(Write(kOffsetSpeed, {0, FloatBits(10000)}), 0);
    ASSERT_EQ(Load(kMoveR, {0}, {20000}), 0);
    tick->advance(5);
    // The offset is loaded while the vector move is under way. Both travels must add up, 20000 +
    // 500, and the vector move must not pull the axis back to its own end.
    ASSERT_EQ(Write(kOffset, {0, FloatBits(500)}), 0);
    ASSERT_GT(RunUntilIdle(0, 400), 0);
    EXPECT_FLOAT_EQ(Base(0), 20500.0f);
}

TEST_F(MasterSlaveTest, AnOffsetAtRestMovesTheAxisByItsDistance) {
    Ready({0});
    ASSERT_EQ(Write(kTriggerMode, {0, 0}), 0);
    ASSERT_EQ(Write(kOffset, {0, FloatBits(-3000)}), 0);
    ASSERT_GT(RunUntilIdle(0, 400), 0);
    EXPECT_FLOAT_EQ(Base(0), -3000.0f);
}

TEST_F(MasterSlaveTest, ACamStepsThroughItsTableAndEnds) {
    GearToEncoder();
    ASSERT_EQ(Write(kMasterDistance, {0, FloatBits(100)}), 0);
    // Each value is the slave travel of one segment, and a segment lasts one master distance of
    // 100 counts. With four segments, kCamEnd takes 1 to 4.
    ASSERT_EQ(Write(kCamTable, {0, 4, FloatBits(10), FloatBits(20), FloatBits(30), FloatBits(40)}), 0);
    EXPECT_EQ(Write(kCamEnd, {0, 0}), 3);
    EXPECT_EQ(Write(kCamEnd, {0, 5}), 3);
    Feed(0);
    ASSERT_EQ(Write(kCam, {0, 0}), 0) << "relative segments";
    Feed(0);
    Feed(50);
    EXPECT_FLOAT_EQ(Base(0), 5.0f);
    Feed(150);
    EXPECT_FLOAT_EQ(Base(0), 20.0f) << "10 of the first segment, half of the second";
    // The index counts from 1: master 150 lies in the second segment.
    EXPECT_EQ(Word(kCamIndex, {0}), 2);
    // 399 is still inside the fourth segment, which runs from 300 to 400; 450 then passes the end,
    // and the travel beyond it adds nothing.
    Feed(399);
    Feed(450);
    EXPECT_FLOAT_EQ(Base(0), 100.0f) << "the sum of the table at its end";
    Feed(460);
    Feed(470);
    EXPECT_EQ(Group(0).superimposed.kind, 0u) << "a cam without a restart ends";
    EXPECT_FLOAT_EQ(Base(0), 100.0f);
}

TEST_F(MasterSlaveTest, ACyclicCamTakesItsNewAmplitudeAtTheRestartAndPhasesOnRequest) {
    constexpr uint16_t kCamAmplitude = 60, kDoCamPhase = 63, kCamPhaseStatus = 64;
    GearToEncoder();
    ASSERT_EQ(Write(kMasterDistance, {0, FloatBits(100)}), 0);
    ASSERT_EQ(Write(kCamTable, {0, 2, FloatBits(10), FloatBits(10)}), 0);
    EXPECT_EQ(Write(kDoCamPhase, {0, 1, 1, FloatBits(5)}), 72) << "no cam runs";
    Feed(0);
    ASSERT_EQ(Write(kCam, {0, 4}), 0) << "relative segments, restarting";
    Feed(0);
    Feed(100);
    EXPECT_FLOAT_EQ(Base(0), 10.0f);
    // The new amplitude waits for the restart at master 200. At 250 half of the first segment has
    // run at twice its size: 20 + 10 x 2 x 0.5 = 30.
    ASSERT_EQ(Write(kCamAmplitude, {0, FloatBits(2)}), 0);
    EXPECT_FLOAT_EQ(FloatWord(kCamAmplitude, {0}), 1.0f) << "the running cam keeps its amplitude";
    Feed(200);
    EXPECT_FLOAT_EQ(Base(0), 20.0f);
    Feed(250);
    EXPECT_FLOAT_EQ(Base(0), 30.0f) << "the new cycle at twice the amplitude";
    EXPECT_EQ(Word(kCamIndex, {0}), 1);

    EXPECT_EQ(Write(kDoCamPhase, {0, 3, 1, FloatBits(5)}), 3) << "beyond the table";
    ASSERT_EQ(Write(kDoCamPhase, {0, 2, 1, FloatBits(20)}), 0);
    EXPECT_EQ(Write(kDoCamPhase, {0, 2, 1, FloatBits(20)}), 10) << "one is pending";
    // The cycle began at master 200, so point 2 lies at 300 and the phase shift is still pending
    // at 260.
    Feed(260);
    EXPECT_EQ(Word(kCamPhaseStatus, {0}), 1) << "waiting for its point";
    // 360 is 60 counts past point 2. The shift of 20 leaves 40, which is 0.4 of a segment worth 10
    // x 2, so 8 are added to the 40 reached at the point.
    Feed(360);
    EXPECT_FLOAT_EQ(Base(0), 40.0f + 10 * 2 * 0.4f) << "shifted 20 counts back at point 2";
    EXPECT_EQ(Word(kCamPhaseStatus, {0}), 0) << "done";
}

TEST_F(MasterSlaveTest, ACamThatSkipsTooManySegmentsFails) {
    GearToEncoder();
    ASSERT_EQ(Write(kMasterDistance, {0, FloatBits(10)}), 0);
    std::vector<uint32_t> table{0, 8};
    for (int i = 0; i < 8; ++i) table.push_back(FloatBits(1));
    ASSERT_EQ(Write(kCamTable, table), 0);
    Feed(0);
    ASSERT_EQ(Write(kCam, {0, 4}), 0);
    Feed(0);
    // With segments of 10 counts, one tick from 0 to 65 lands in the seventh segment. The cam
    // takes this as an error and does not try to catch up; it is gone by the next tick.
    Feed(65);
    EXPECT_EQ(Word(kErrorPresent, {kAxisError, 0}), 1) << "Invalid trajectory";
    Feed(70);
    EXPECT_EQ(Group(0).superimposed.kind, 0u);
}

TEST_F(MasterSlaveTest, AMasterProfiledOffsetRisesAndFallsOverTheMasterDistance) {
    GearToEncoder();
    ASSERT_EQ(Write(kOffsetMode, {0, 4}), 0);
    ASSERT_EQ(Write(kOffsetDistance, {0, FloatBits(200)}), 0);
    Feed(0);
    // The ratio peaks at 2 x 100 / 200 = 1 after 100 master counts. At 50 it is 0.5, and the
    // travel is 50 x 0.5 / 2 = 12.5; by symmetry 12.5 are missing at 150.
    ASSERT_EQ(Write(kOffset, {0, FloatBits(100)}), 0);
    Feed(0);
    Feed(50);
    EXPECT_FLOAT_EQ(Base(0), 12.5f) << "the ratio rises over the first half";
    Feed(100);
    EXPECT_FLOAT_EQ(Base(0), 50.0f);
    Feed(150);
    EXPECT_FLOAT_EQ(Base(0), 87.5f) << "and falls over the second";
    Feed(210);
    EXPECT_FLOAT_EQ(Base(0), 100.0f);
    EXPECT_EQ(Group(0).offset.kind, 0u) << "done";
}

// The cam's tables through the move-data table loader: allocate (127), write (476), take the
// length from the table (234).
TEST_F(MasterSlaveTest, TheTableLoaderFillsTheCamTables) {
    GearToEncoder();
    ASSERT_EQ(Write(kMasterDistance, {0, FloatBits(100)}), 0);
    EXPECT_EQ(Write(kCam, {0, 0}), 13) << "no table";
    ASSERT_EQ(Write(127, {0, 0, 3}), 0);
    // Writes three values from index 0. The first, 2, is the number of segments, which word 234
    // takes over as the cam's end; 40 and 60 are the segments.
    ASSERT_EQ(Write(476, {0, 0, 0, 3, FloatBits(2), FloatBits(40), FloatBits(60)}), 0);
    // Two values from index 2 would need four entries, and the table was allocated with three.
    EXPECT_EQ(Write(476, {0, 0, 2, 2, FloatBits(1), FloatBits(1)}), 3) << "beyond the table";
    EXPECT_EQ(Write(127, {0, 7, 3}), 3) << "no kind 7";
    ASSERT_EQ(Write(234, {0}), 0);
    EXPECT_EQ(Word(kCamEnd, {0}), 2);
    Feed(0);
    ASSERT_EQ(Write(kCam, {0, 0}), 0);
    Feed(0);
    Feed(150);
    EXPECT_FLOAT_EQ(Base(0), 70.0f) << "40, then half of 60";
    // System command 2 frees the tables: the running cam goes with them.
    ASSERT_EQ(Write(383, {2}), 0);
    // No tick runs in between, so the cam has to be gone as soon as the command that frees its
    // tables returns.
    EXPECT_EQ(Group(0).superimposed.kind, 0u);
    EXPECT_EQ(Write(kCam, {0, 0}), 13);
}

// The knife axis 1 follows the path of axis 0's group; at the first move the master waits until
// the host has acknowledged (1), the knife has turned, and the host has released it (2).
TEST_F(MasterSlaveTest, TheKnifeTurnsToThePathAndHoldsTheMasterUntilReleased) {
    LoadKnife();
    ASSERT_EQ(Write(kVectorR, {2, 0, 2, FloatBits(0), FloatBits(1000)}), 0) << "along axis 2: 90 degrees";
    tick->advance(3);
    EXPECT_NE(Word(kKnifeStatus, {1}) & 0x100, 0) << "waiting for the host";
    // The knife turns without the host's acknowledgement; only the master is held back. The two
    // answers must come in order, 1 and then 2, and the master still stands after the first.
    tick->advance(20);
    EXPECT_EQ(Base(2), 0.0f) << "the master waits";
    EXPECT_FLOAT_EQ(Base(1), 90.0f) << "the knife has turned";
    ASSERT_EQ(Write(kKnifeStatus, {1, 1}), 0);
    tick->advance(3);
    EXPECT_NE(Word(kKnifeStatus, {1}) & 0x400, 0) << "turned and in place";
    EXPECT_EQ(Base(2), 0.0f);
    ASSERT_EQ(Write(kKnifeStatus, {1, 2}), 0);
    tick->advance(40);
    EXPECT_FLOAT_EQ(Base(2), 1000.0f) << "released";
    EXPECT_FLOAT_EQ(Base(1), 90.0f);
}

TEST_F(MasterSlaveTest, CancellingTheKnifeReleasesItsMaster) {
    LoadKnife();
    EXPECT_EQ(Write(803, {0}), 10) << "one knife move";
    // This path runs along axis 0, at 0 degrees, so the knife has nothing to turn. The master is
    // held for the handshake all the same.
    ASSERT_EQ(Write(kVectorR, {2, 0, 2, FloatBits(1000), FloatBits(0)}), 0);
    tick->advance(10);
    EXPECT_EQ(Base(0), 0.0f) << "waiting for the knife's handshake";
    CancelKnife(0, 1000.0f);
}

// The knife's second kind (16) runs as the knife: it turns to the master's path, holds the master
// for the host, and a cancel releases the master.
TEST_F(MasterSlaveTest, AKnifeMoveOfTheSecondKindTurnsAndIsCancelledAsTheKnife) {
    LoadKnife();
    {
        // The loaded entry is changed under the profiler's mutex, which the end of the block
        // releases before the writes and ticks that follow.
        std::lock_guard<vm::sys::RecursiveMutex> profiler(c->profilerMutex());
        moves::MoveEntry& knife = *Group(1).buffer.head;
        ASSERT_EQ(knife.kind, moves::kKindKnife);
        knife.kind = moves::kKindKnifeTurn;
        // The kind is kept twice, for the entry and for each axis, and both have to change
        // together or the move would be of two kinds at once.
        for (auto& kind : knife.axisKinds)
            if (kind == moves::kKindKnife) kind = moves::kKindKnifeTurn;
    }
    EXPECT_EQ(Write(kKnifeMaster, {1, 0}), 10) << "the group executes a knife move";
    ASSERT_EQ(Write(kVectorR, {2, 0, 2, FloatBits(0), FloatBits(1000)}), 0) << "along axis 2: 90 degrees";
    tick->advance(23);
    EXPECT_NE(Word(kKnifeStatus, {1}) & 0x100, 0) << "waiting for the host";
    EXPECT_FLOAT_EQ(Base(1), 90.0f) << "the knife has turned";
    EXPECT_EQ(Base(2), 0.0f) << "the master waits";
    CancelKnife(2, 1000.0f);
}

class CamBoxTest : public MoveTest {
protected:
    // Channel 0 on encoder 0 toggling output 0 at every 100 counts of a table of three.
    void StartChannel(int16_t mode) {
        Ready({0});
        // In order: channel, output, source kind, source channel, pulse width in ms, number of
        // points, then the distance from each point to the next.
        std::vector<uint32_t> w{0, 0, 1, 0, 0, 3, FloatBits(100), FloatBits(100), FloatBits(100)};
        ASSERT_EQ(Write(799, w), 0);
        // The encoder is sampled at 0 before the channel is enabled, so the first point lies at
        // count 100.
        c->updateHardware(2, 0, 0);
        tick->advance(1);
        ASSERT_EQ(Write(800, {0, static_cast<uint32_t>(mode)}), 0);
    }
    void Feed(int32_t count) {
        c->updateHardware(2, 0, count);
        tick->advance(1);
    }
    static bool Output0() { return (digital::OutputState(0) & 1) != 0; }
};

TEST_F(CamBoxTest, ASourceMovingOneDistanceATickTogglesEveryTick) {
    // Bit 1 enables the channel, 2 toggles the output, 4 gives pulses, and 8 starts the table
    // again after its last point. The feed to 400 is the fourth point of a table of three, so it
    // needs the restart.
    StartChannel(1 | 2 | 8);
    Feed(100);
    // The later states are compared with the one after the first point, since a toggle depends
    // only on the level before it.
    const bool first = Output0();
    Feed(200);
    EXPECT_NE(Output0(), first);
    Feed(300);
    EXPECT_EQ(Output0(), first);
    Feed(400);
    EXPECT_NE(Output0(), first);
}

TEST_F(CamBoxTest, TwoDistancesInOneTickStopTheChannel) {
    StartChannel(1 | 2 | 8);
    // 250 passes the points at 100 and 200 in one tick. The channel raises a warning and clears
    // its own enable bit.
    Feed(250);
    EXPECT_EQ(Word(kErrorPresent, {cambox::kWarnSkipped, 0}), 1);
    EXPECT_EQ(Word(800, {0}) & 1, 0);
}

TEST_F(CamBoxTest, ANonCyclicTableDisablesTheChannelAfterItsLastPoint) {
    StartChannel(1 | 2);
    // Steps of 90 are shorter than the distance of 100, so no tick passes two points. At 270 two
    // points are behind; 360 passes the third, at 300.
    for (int32_t n = 1; n <= 3; ++n) Feed(90 * n);
    EXPECT_EQ(Word(800, {0}) & 1, 1);
    Feed(360);
    EXPECT_EQ(Word(800, {0}) & 1, 0);
}

TEST_F(CamBoxTest, RefusalsAndCompareSettings) {
    Ready({0});
    EXPECT_EQ(Write(800, {1, 3}), 13) << "no table";
    EXPECT_EQ(Write(800, {1, 6}), 3) << "toggle and pulse";
    ASSERT_EQ(Write(799, {0, 0, 1, 0, 0, 1, FloatBits(100)}), 0);
    EXPECT_EQ(Write(799, {1, 0, 1, 0, 0, 1, FloatBits(100)}), 95) << "channel 0 uses output 0";
    // Output 1 is free, so the refusal is for the source and not the 95 of an output already in
    // use.
    EXPECT_EQ(Write(799, {1, 1, 9, 0, 0, 1, FloatBits(100)}), 3) << "unknown source";
    ASSERT_EQ(Write(800, {0, 1}), 0);
    // A channel number followed by -1 empties the channel. That is refused while it is enabled, so
    // it is switched off first.
    EXPECT_EQ(Write(799, {0, static_cast<uint32_t>(-1)}), 3) << "enabled";
    ASSERT_EQ(Write(800, {0, 0}), 0);
    ASSERT_EQ(Write(799, {0, static_cast<uint32_t>(-1)}), 0);
    EXPECT_EQ(Write(800, {0, 1}), 13) << "emptied";
    ASSERT_EQ(Write(757, {0, 1}), 0);
    EXPECT_EQ(Word(757, {0}), 0);
    EXPECT_EQ(Write(757, {4, 1}), 3);
    EXPECT_EQ(Write(96, {0, 0, FloatBits(5)}), 11) << "compare needs a servo or stepper axis";
}

TEST_F(CamBoxTest, APulseEndsAfterItsWidth) {
    Ready({0});
    ASSERT_EQ(Write(799, {2, 3, 1, 0, 24, 0}), 0) << "output 3, encoder 0, 24 ms pulses, no table yet";
    EXPECT_EQ(Write(800, {2, 1}), 13);
    ASSERT_EQ(Write(127, {2, 13, 2}), 0) << "channel 2's table through the table loader";
    ASSERT_EQ(Write(476, {2, 13, 0, 2, FloatBits(50), FloatBits(50)}), 0);
    Feed(0);
    ASSERT_EQ(Write(800, {2, 1 | 4 | 8}), 0);
    // 60 passes the point at 50, and the next lies at 100. The same count is fed from here on, so
    // no further point is met and only time can clear the output; the third tick after this one
    // does it.
    Feed(60);
    EXPECT_NE(digital::OutputState(0) & 8, 0u) << "set at the point";
    Feed(60);
    Feed(60);
    EXPECT_NE(digital::OutputState(0) & 8, 0u);
    Feed(60);
    EXPECT_EQ(digital::OutputState(0) & 8, 0u) << "cleared 24 ms after";
}

// A servo axis's compare output (5) is on while the axis's measured position lies between the two
// compare positions, given in either order, both ways; with the channel off the tick leaves it.
TEST_F(CamBoxTest, ACompareOutputIsOnBetweenItsPositions) {
    constexpr uint16_t kCompareEnable = 757, kCompareOutput = 755, kComparePos = 96;
    ConfigureServo(0, 0, 0);
    Start();
    ASSERT_EQ(Write(kCompareOutput, {0, 5}), 0);
    EXPECT_EQ(Word(kCompareOutput, {0}), 5);
    // The upper position is written first on purpose: the range must be the same whichever way
    // round the two are given.
    ASSERT_EQ(Write(kComparePos, {0, 0, FloatBits(2000)}), 0);
    ASSERT_EQ(Write(kComparePos, {0, 1, FloatBits(1000)}), 0);
    ASSERT_EQ(Write(kCompareEnable, {0, 1}), 0);
    EXPECT_EQ(Word(kCompareEnable, {0}), 0) << "reads 0 while on";
    auto output5 = [] { return (digital::OutputState(0) & 0x20) != 0; };
    // The encoder carries the axis to a position; the next tick's compare switches from it.
    auto at = [&](int32_t counts) {
        c->updateHardware(2, 0, counts);
        // The first tick takes in the new position and the second lets the compare act on it.
        tick->advance(2);
        EXPECT_EQ(Record(0).posCounts.load(), counts);
        return output5();
    };
    // Both limits belong to the range: 1000 and 2000 are on, 999 and 2001 off. The last entry must
    // leave the output on, because the check with the channel off expects that state to be kept at
    // position 0.
    const struct {
        int32_t counts;
        bool on;
    } path[] = {{0, false},    {999, false}, {1000, true}, {1500, true}, {2000, true}, {2001, false},
                {3000, false}, {1999, true}, {999, false}, {-500, false}, {1200, true}};
    for (const auto& p : path) EXPECT_EQ(at(p.counts), p.on) << "at " << p.counts;
    ASSERT_EQ(Write(kCompareEnable, {0, 0}), 0);
    EXPECT_TRUE(at(0)) << "the channel is off: the output keeps its state";
    ASSERT_EQ(Write(kCompareEnable, {0, 1}), 0);
    EXPECT_FALSE(at(0)) << "on again, it follows the axis";
}
}  // namespace
