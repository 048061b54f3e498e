// What keeps an idle controller's housekeeper on every tick, axis by axis: from eight local axes
// at rest, each row changes one thing of axis 0 that its cycle would act on, which the axes'
// stillness must see, and puts it back.
#include <functional>

#include "AxisFixture.h"
#include "Simvanta/ModuleHooks.h"

namespace {

using namespace fixture;

class QuietAxesTest : public AxisTest {};

TEST_F(QuietAxesTest, EachThingAnAxisCycleWouldActOnKeepsTheTick) {
    tick->advance(2);  // the constructor's start, then a cycle of the running system
    bool (*const still)() = FirmwareTickHooks().axesStill;
    ASSERT_NE(still, nullptr);
    ASSERT_TRUE(still()) << "eight local axes at rest";
    axes::AxisRecord& a = Record(0);
    axes::DriveStateBlock& drive = Drive(0);
    const struct {
        const char* what;
        std::function<void()> change, restore;
    } rows[] = {
        {"a demand speed", [&] { a.demandSpeed.store(10); }, [&] { a.demandSpeed.store(0); }},
        {"a demand away from the position", [&] { a.demandBase.store(5); }, [&] { a.demandBase.store(0); }},
        {"an interpolation step", [&] { a.posStep = 1; }, [&] { a.posStep = 0; }},
        {"a measured speed", [&] { a.vel.store(3); }, [&] { a.vel.store(0); }},
        {"a control word the drive answers", [&] { drive.controlWord.store(6); }, [&] { drive.controlWord.store(0); }},
        {"a control word's handshake", [&] { drive.handshake.store(1); }, [&] { drive.handshake.store(0); }},
        {"the error bit of the control word", [&] { drive.controlWord.store(0x800); }, [&] { drive.controlWord.store(0); }},
        {"another mode requested", [&] { drive.modeRequested.store(3); }, [&] { drive.modeRequested.store(1); }},
        {"a drive settling", [&] { a.localDrive->idle.phase = 1; }, [&] { a.localDrive->idle.phase = 2; }},
    };
    for (const auto& row : rows) {
        row.change();
        EXPECT_FALSE(still()) << row.what;
        row.restore();
        EXPECT_TRUE(still()) << row.what << ", put back";
    }
    // An enabled drive holds its loop every cycle.
    EnableByHand(0);
    EXPECT_FALSE(still()) << "an enabled drive";
}

}  // namespace
