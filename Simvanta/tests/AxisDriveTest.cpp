// Drive enable and disable through their handshakes with the tick's drive simulation, on a
// controller ticked beside the waiting keywords: the sequence through the CiA 402 states, axes that share an
// enable output, and a drive that never answers.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "AxisFixture.h"
#include "Simvanta/DigitalIo.h"

namespace {

using namespace fixture;

class AxisDriveTest : public AxisTest {
protected:
    void SetUp() override {
        AxisTest::SetUp();
        tick->advance(1);  // the constructor's start
    }
    // A keyword write with ticks running beside it.
    uint16_t TickedWrite(uint16_t keyword, const std::vector<uint32_t>& args) {
        Ticking ticking(*tick);
        return Write(keyword, args);
    }
};

TEST_F(AxisDriveTest, DriveEnableTakesTheDriveToOperationEnabledAndBack) {
    ASSERT_EQ(TickedWrite(140, {0, 1}), 0);
    EXPECT_EQ(Word(140, {0}), 1);
    EXPECT_EQ(Drive(0).statusWord.load() & 0x6F, 0x27);
    EXPECT_EQ(Word(140, {1}), 0) << "only axis 0";
    EXPECT_EQ(Write(97, {0, 0}), 196);
    ASSERT_EQ(TickedWrite(140, {0, 0}), 0);
    EXPECT_EQ(Word(140, {0}), 0);
    EXPECT_EQ(Drive(0).statusWord.load() & 0x6F, 0x23) << "switched on";
    ASSERT_EQ(TickedWrite(140, {0, 1}), 0) << "enabled again from switched on";
    EXPECT_EQ(Word(140, {0}), 1);
}

TEST_F(AxisDriveTest, AxesThatShareAnEnableOutputAreEnabledAndDisabledTogether) {
    ASSERT_EQ(TickedWrite(142, {0, 3}), 0);
    ASSERT_EQ(TickedWrite(142, {1, 3}), 0);
    EXPECT_EQ(Word(142, {1}), 3);
    EXPECT_EQ(digital::OutputUseCount({0, 3, 8}), 2);
    ASSERT_EQ(TickedWrite(140, {1, 1}), 0);
    EXPECT_EQ(Word(140, {0}), 1);
    EXPECT_EQ(Word(140, {1}), 1);
    EXPECT_EQ(Word(140, {2}), 0);
    EXPECT_EQ(digital::OutputState(0) & 8, 8u) << "the output follows operation enabled";
    EXPECT_EQ(TickedWrite(142, {0, static_cast<uint32_t>(-1)}), 90) << "an enabled axis keeps its enable output";
    ASSERT_EQ(TickedWrite(140, {0, 0}), 0);
    EXPECT_EQ(Word(140, {1}), 0);
    EXPECT_EQ(digital::OutputState(0) & 8, 0u);
    ASSERT_EQ(TickedWrite(142, {0, static_cast<uint32_t>(-1)}), 0);
    EXPECT_EQ(digital::OutputUseCount({0, 3, 8}), 1);
}

TEST_F(AxisDriveTest, ADriveThatNeverClearsItsHandshakeFailsWith194After320Ms) {
    ASSERT_EQ(Write(856, {1}), 0);  // nothing answers the drives while stopped
    Drive(0).handshake.store(10);
    uint32_t before = c->ControllerTimeMs();
    EXPECT_EQ(TickedWrite(140, {0, 1}), 194);
    EXPECT_GT(c->ControllerTimeMs() - before, 320u);
    Drive(0).statusWord.store(0x37);  // as if enabled
    before = c->ControllerTimeMs();
    EXPECT_EQ(TickedWrite(140, {0, 0}), 194);
    EXPECT_GT(c->ControllerTimeMs() - before, 320u);
    EXPECT_EQ(Drive(0).controlWord.load(), 7) << "the disable command went out";
}

}  // namespace
