// What keeps an idle controller's housekeeper on every tick besides the axes: each module's
// stillness sees its own work (a move group, a cam or compare channel, an output pulse, a capture,
// a sentinel), the events see a source entry waiting, the timer tells how long until its tick, and
// an active error keeps it only while its tick acts on it.
#include <functional>

#include "AxisFixture.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Errors.h"
#include "Simvanta/Events.h"
#include "../src/CamBox.h"
#include "../src/CaptureData.h"
#include "../src/MoveData.h"
#include "../src/PositionCompare.h"
#include "../src/SentinelData.h"
#include "platform/testing/Eventually.h"

namespace {

using namespace fixture;

class QuietModulesTest : public AxisTest {};

TEST_F(QuietModulesTest, EachModulesWorkKeepsTheTick) {
    tick->advance(2);
    const TickHooks& hooks = FirmwareTickHooks();
    ASSERT_GT(digital::OutputCount(0), 0) << "an output bank to pulse";
    cambox::CamBoxChannel& cam = cambox::CamBoxes().channels[0];
    const struct {
        const char* what;
        bool (*still)();
        std::function<void()> change, restore;
    } rows[] = {
        {"a move in a group", hooks.movesStill, [] { moves::Moves().groups[3].activeCount = 1; },
         [] { moves::Moves().groups[3].activeCount = 0; }},
        {"a cam channel on", hooks.camBoxStill,
         [&] {
             cam.table = {1.0f};
             cam.mode = 1;
         },
         [&] {
             cam.mode = 0;
             cam.table.clear();
         }},
        {"a compare channel on", hooks.camBoxStill, [] { compare::SetEnabled(1, true); }, [] { compare::SetEnabled(1, false); }},
        {"an output pulse", hooks.pulsesStill, [&] { digital::PulseOutputs(0, 1, c->ControllerTimeMs(), 100); },
         [&] { digital::ExpirePulses(c->ControllerTimeMs() + 101); }},
        {"a capture armed", hooks.captureStill, [] { capture::Capture().captureState.store(capture::kPreTrigger); },
         [] { capture::Capture().captureState.store(capture::kIdle); }},
        {"a sentinel armed", hooks.captureStill, [] { sentinels::Sentinels().active.store(4); },
         [] { sentinels::Sentinels().active.store(0); }},
        {"an event source's entry", [] { return events::NothingPending(); }, [] { events::SourcePush(1, 2, 7); },
         [] { events::SourcePop(1); }},
    };
    for (const auto& row : rows) {
        ASSERT_NE(row.still, nullptr) << row.what;
        ASSERT_TRUE(row.still()) << row.what << ": still before";
        row.change();
        EXPECT_FALSE(row.still()) << row.what;
        row.restore();
        EXPECT_TRUE(row.still()) << row.what << ", put back";
    }
}

TEST_F(QuietModulesTest, TheTimerTellsTheMillisecondsUntilItsTick) {
    EXPECT_EQ(events::TimerDueIn(5000), UINT32_MAX) << "off";
    events::SetTimerPeriod(100, 1000);
    EXPECT_EQ(events::TimerDueIn(1000), 100u);
    EXPECT_EQ(events::TimerDueIn(1099), 1u);
    EXPECT_EQ(events::TimerDueIn(1100), 0u);
    EXPECT_EQ(events::TimerDueIn(1300), 0u) << "overdue";
    events::TimerStep(1104);
    EXPECT_EQ(events::TimerDueIn(1104), 100u) << "from its last raise";
    events::SetTimerPeriod(0, 1200);
    EXPECT_EQ(events::TimerDueIn(1200), UINT32_MAX);
}

class QuietErrorsTest : public FirmwareTest {};

TEST_F(QuietErrorsTest, AnActiveErrorKeepsTheTickOnlyWhileItsTickActsOnIt) {
    StandInAxes::Get().install({5});
    tick->advance(2);
    // Quiet once the controller's own threads (the program machine) have settled after a tick.
    auto settlesQuiet = [&] { return vm::testing::Eventually([&] { return tick->quietTicks() > 0; }); };
    ASSERT_TRUE(settlesQuiet()) << "at rest, no error output";
    ASSERT_EQ(digital::AssignErrorOutput(3), 0);
    const uint32_t bit = 1u << 3;
    EXPECT_EQ(tick->quietTicks(), 0u) << "the error output does not show yet that there is no error";
    tick->advance(1);
    ASSERT_EQ(digital::OutputState(0) & bit, bit);
    EXPECT_TRUE(settlesQuiet()) << "the error output shows no error";

    // An aborted axis, as the axes a machine does not use stand after its start: an error that
    // only stands once the error output shows it.
    errors::RaiseAxisError(5, 10000);
    ASSERT_TRUE(errors::HasActiveError());
    EXPECT_EQ(tick->quietTicks(), 0u) << "the error output does not show the error yet";
    tick->advance(1);
    ASSERT_EQ(digital::OutputState(0) & bit, 0u);
    EXPECT_TRUE(settlesQuiet()) << "an aborted axis that stands";
    tick->advance(3);
    EXPECT_TRUE(settlesQuiet()) << "its ticks changed nothing";

    // A controller error whose actions the tick takes on every tick: the error event, the stop of
    // the axes and of the system.
    errors::RaiseControllerError(30002);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tick->quietTicks(), 0u) << "a controller error, tick " << i;
        tick->advance(1);
    }

    // Cleared: the error output shows no error from the next tick on.
    errors::EmptyActiveList();
    EXPECT_EQ(tick->quietTicks(), 0u) << "the error output still shows the error";
    tick->advance(1);
    ASSERT_EQ(digital::OutputState(0) & bit, bit);
    EXPECT_TRUE(settlesQuiet()) << "cleared";
    digital::AssignErrorOutput(-1);
}

}  // namespace
