// The position latches on a hand-driven tick: software latches of a type-5 axis fired by input
// and output edges of bank 0, their inhibit by time and distance, the capture hardware that two
// channels cannot share, the source refusals, and the remote latch fed by process values.
#include <vector>

#include "AxisFixture.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Events.h"
#include "Simvanta/Latches.h"

namespace {

using namespace fixture;

class LatchesTest : public AxisTest {
protected:
    void SetUp() override {
        AxisTest::SetUp();
        tick->advance(1);  // the constructor's start
    }
    // Channel n as a software latch of axis `axis` on input (or output) bit `bit`, rising edge.
    void SoftwareLatch(uint32_t n, uint32_t axis, uint32_t bit, uint32_t mode, uint32_t triggerMode = 0) {
        ASSERT_EQ(Write(965, {n, 0}), 0);
        ASSERT_EQ(Write(966, {n, axis}), 0);
        ASSERT_EQ(Write(967, {n, bit}), 0);
        ASSERT_EQ(Write(968, {n, 0}), 0);
        ASSERT_EQ(Write(969, {n, triggerMode}), 0);
        ASSERT_EQ(Write(964, {n, mode}), 0);
    }
    void Position(uint32_t axis, float counts) { ASSERT_EQ(Write(373, {axis, FloatBits(counts)}), 0); }
    // A rising edge on input bit `bit` of bank 0, then the input back to 0 a tick later.
    void Pulse(uint32_t bit) {
        c->updateHardware(0, 0, static_cast<int32_t>(1u << bit));
        tick->advance(1);
        c->updateHardware(0, 0, 0);
        tick->advance(1);
    }
};

TEST_F(LatchesTest, AOneShotLatchCapturesTheAxisPositionOnceAndMarksEveryAxis) {
    // The program handles event 17: each raise is recorded.
    static std::vector<int32_t> raised;
    raised.clear();
    ProgramEventTable table;
    table.installed[kEventLatch] = true;
    table.raise = [](int type, int32_t channel, int32_t) {
        if (type == kEventLatch) raised.push_back(channel);
    };
    events::RegisterProgram(&table);
    SoftwareLatch(3, 2, 1, 0);
    EXPECT_EQ(Word(965, {3}), 0) << "an axis source";
    ASSERT_EQ(Write(958, {3, 1}), 0);
    Position(2, 1234);
    Pulse(0);
    EXPECT_EQ(Word(957, {3}), 0) << "another input bit";
    Pulse(1);
    EXPECT_EQ(Word(958, {3}), 0) << "a one-shot latch disables itself";
    EXPECT_EQ(Word(957, {3}), 1);
    EXPECT_EQ(Word(957, {3}), 0) << "the flag is cleared by its read";
    EXPECT_FLOAT_EQ(FloatWord(970, {3}), 1234.0f);
    for (int axis = 0; axis < 8; ++axis) EXPECT_EQ(Record(axis).localDrive->latchEvents.load(), 1u << 3) << axis;
    EXPECT_EQ(raised, std::vector<int32_t>{3});
    Position(2, 50);
    Pulse(1);
    EXPECT_EQ(Word(957, {3}), 0);
    EXPECT_FLOAT_EQ(FloatWord(970, {3}), 1234.0f);
    EXPECT_EQ(raised, std::vector<int32_t>{3});
    events::RegisterProgram(nullptr);

    std::vector<uint32_t> inUse;
    ASSERT_EQ(Read(915, {66}, &inUse), 0);
    EXPECT_EQ(inUse, (std::vector<uint32_t>{1, 3}));
}

TEST_F(LatchesTest, InhibitByTimeAndByDistance) {
    struct Case {
        uint32_t mode;
        int captures;  // of edges at 0 ms, 40 ms and 160 ms, the axis 10 counts further each time
    };
    // 4: time inhibit but one-shot; 5: time inhibit, stays enabled; 1: no inhibit; 3: 25 counts
    // from the last capture (none yet: position 0), so only the edge at 30 counts fires.
    const Case cases[] = {{3, 1}, {4, 1}, {5, 2}, {1, 3}};
    for (const Case& k : cases) {
        SoftwareLatch(0, 2, 0, k.mode);
        ASSERT_EQ(Write(962, {0, 100}), 0);
        ASSERT_EQ(Write(963, {0, FloatBits(25)}), 0);
        Position(2, 0);
        ASSERT_EQ(Write(958, {0, 1}), 0);
        int captures = 0;
        uint32_t edgeAt = c->ControllerTimeMs();
        float position = 0;
        for (uint32_t at : {0u, 40u, 160u}) {
            while (c->ControllerTimeMs() < edgeAt + at) tick->advance(1);
            position += 10;
            Position(2, position);
            Pulse(0);
            captures += Word(957, {0});
        }
        EXPECT_EQ(captures, k.captures) << "mode " << k.mode;
        ASSERT_EQ(Write(958, {0, 0}), 0);
    }
    // Distance: the position must leave the band of 25 counts around the last capture.
    SoftwareLatch(0, 2, 0, 3);
    ASSERT_EQ(Write(963, {0, FloatBits(25)}), 0);
    ASSERT_EQ(Write(958, {0, 1}), 0);
    int captures = 0;
    for (float p : {100.0f, 110.0f, 130.0f, 150.0f, 80.0f}) {
        Position(2, p);
        Pulse(0);
        captures += Word(957, {0});
    }
    EXPECT_EQ(captures, 3) << "100, 130 and 80";
    EXPECT_FLOAT_EQ(FloatWord(970, {0}), 80.0f);
}

TEST_F(LatchesTest, OutputEdgesFireLatchesOfTriggerModeOne) {
    SoftwareLatch(1, 4, 2, 1, 1);
    SoftwareLatch(2, 5, 2, 1, 0);  // the same bit of the inputs: not fired by an output
    ASSERT_EQ(Write(958, {1, 1}), 0);
    ASSERT_EQ(Write(958, {2, 1}), 0);
    Position(4, 77);
    Position(5, 78);
    digital::SetOutputs(0, 1u << 2, true);
    tick->advance(1);
    EXPECT_EQ(Word(957, {1}), 1);
    EXPECT_EQ(Word(957, {2}), 0);
    EXPECT_FLOAT_EQ(FloatWord(970, {1}), 77.0f);
}

TEST_F(LatchesTest, TwoChannelsCannotShareTheCaptureHardware) {
    auto encoderLatch = [&](uint32_t n, uint32_t encoder, uint32_t trigger) {
        ASSERT_EQ(Write(965, {n, 1}), 0);
        ASSERT_EQ(Write(966, {n, encoder}), 0);
        ASSERT_EQ(Write(967, {n, trigger}), 0);
        ASSERT_EQ(Write(964, {n, 1}), 0);
    };
    encoderLatch(0, 0, 0);
    ASSERT_EQ(Write(958, {0, 1}), 0);
    encoderLatch(1, 0, 0);
    EXPECT_EQ(Write(958, {1, 1}), 89) << "the same encoder and trigger input";
    EXPECT_EQ(Write(958, {0, 0}), 0) << "switching off is never refused";
    EXPECT_EQ(Word(958, {0}), 0);
    ASSERT_EQ(Write(967, {1, 1}), 0);
    EXPECT_EQ(Write(958, {1, 1}), 0) << "encoder 0 with another trigger input";
    encoderLatch(2, 1, 0);
    EXPECT_EQ(Write(958, {2, 1}), 0);
    encoderLatch(3, 1, 2);
    EXPECT_EQ(Write(958, {3, 1}), 89) << "encoder 1 has one capture unit whatever the input";
    ASSERT_EQ(Write(964, {2, 8}), 0);
    EXPECT_EQ(Word(958, {2}), 0) << "taken out of use: disabled";
    EXPECT_EQ(Write(958, {3, 1}), 0);
    EXPECT_EQ(Write(958, {2, 1}), 0) << "a channel not in use answers 0 and stays off";
    EXPECT_EQ(Word(958, {2}), 0);
}

TEST_F(LatchesTest, SourceSettingsAndTheirRefusals) {
    struct Row {
        uint32_t source;
        uint32_t channel;
        uint16_t status;
    };
    const Row rows[] = {
        {1, 0, 0}, {1, 5, 4}, {2, 0, 0}, {2, 7, 4}, {0, 3, 0}, {0, 9, 11}, {0, 64, 2},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(Write(965, {0, r.source}), 0) << r.source;
        EXPECT_EQ(Write(966, {0, r.channel}), r.status) << "source " << r.source << " channel " << r.channel;
        if (r.status == 0) {
            EXPECT_EQ(Word(966, {0}), static_cast<int32_t>(r.channel));
        }
    }
    EXPECT_EQ(Write(965, {0, 3}), 217) << "a remote source is set up by LatchSetup";
    EXPECT_EQ(Write(965, {0, 4}), 3);
    ASSERT_EQ(Write(966, {0, 3}), 0);
    // A servo axis latches its position encoder: the axis source becomes 5 on its encoder.
    ConfigureServo(9, 1, 0);
    ASSERT_EQ(Write(965, {0, 0}), 0);
    ASSERT_EQ(Write(966, {0, 9}), 0);
    EXPECT_EQ(Word(965, {0}), 0);
    EXPECT_EQ(Write(958, {32, 1}), 4) << "channel out of range";
    // A settings write disables the channel.
    ASSERT_EQ(Write(964, {0, 1}), 0);
    ASSERT_EQ(Write(958, {0, 1}), 0);
    ASSERT_EQ(Write(968, {0, 2}), 0);
    EXPECT_EQ(Word(958, {0}), 0);
}

TEST_F(LatchesTest, ARemoteLatchArmsCapturesAndAcknowledges) {
    ASSERT_EQ(Write(161, {1, FloatBits(1000)}), 0);  // encoder 1 wraps at 1000
    ASSERT_EQ(Write(972, {6, 1, 5}), 0);
    EXPECT_EQ(Write(972, {6, 1, 32}), 3);
    EXPECT_EQ(Write(972, {5, 1, 5}), 3);
    EXPECT_EQ(Word(965, {5}), 3);
    EXPECT_EQ(Write(964, {5, 1}), 216);
    EXPECT_EQ(Write(962, {5, 10}), 216);
    EXPECT_EQ(Write(966, {5, 0}), 217);
    std::vector<uint32_t> reply;
    EXPECT_EQ(Read(957, {5}, &reply), 214) << "no latch state yet";
    EXPECT_EQ(Read(970, {5}, &reply), 214);
    EXPECT_EQ(Write(958, {5, 1}), 214) << "no control word yet";

    EXPECT_EQ(latches::RemoteControl(5), 1);
    ASSERT_EQ(Write(958, {5, 1}), 0);
    EXPECT_EQ(latches::RemoteControl(5), 0) << "armed by the enable";
    EXPECT_EQ(Word(958, {5}), 0) << "not yet armed by the drive";
    latches::RemoteState(5, 0);
    EXPECT_EQ(Word(958, {5}), 1);
    latches::RemotePosition(5, 0xFFFFFB);  // -5 counts from the encoder's last count
    latches::RemoteState(5, 1);
    EXPECT_EQ(latches::RemoteControl(5), 1) << "acknowledged";
    EXPECT_EQ(Word(958, {5}), 0);
    EXPECT_EQ(Word(957, {5}), 1);
    EXPECT_FLOAT_EQ(FloatWord(970, {5}), 995.0f) << "brought into the encoder's wrap";
    latches::RemoteState(5, 1);
    EXPECT_EQ(Word(957, {5}), 0) << "no capture until armed again";
    EXPECT_EQ(Record(0).localDrive->latchEvents.load(), 1u << 5);
}

}  // namespace
