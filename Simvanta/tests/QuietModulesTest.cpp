// What keeps an idle controller's housekeeper on every tick besides the axes: each module's
// stillness sees its own work (a move group, a cam or compare channel, an output pulse, a capture,
// a sentinel), the events see a source entry waiting, and the timer tells how long until its tick.
#include <functional>

#include "AxisFixture.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Events.h"
#include "../src/CamBox.h"
#include "../src/CaptureData.h"
#include "../src/MoveData.h"
#include "../src/PositionCompare.h"
#include "../src/SentinelData.h"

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

}  // namespace
