/*
 * Drives CdlgProgress on the test thread, with a recording host in place of real windows. Progress
 * messages go straight to the dialog as a stage code and the bits of a float, whereas a click on
 * Cancel travels through the thread's queue and takes effect only when that is pumped. The host
 * keeps a growing history of texts, bar positions and button states, so the tests compare what was
 * added after a known point.
 */
#include "VornControls/tools/ProgressDialog.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "VornControls/tools/MessagePump.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"

namespace vm::vorn::testing {
namespace {

// Carries the float's bit pattern, not its value: 1.0f becomes 0x3F800000. The step through
// uint32_t is needed because bit_cast demands types of equal size.
std::intptr_t Bits(float value) { return static_cast<std::intptr_t>(std::bit_cast<uint32_t>(value)); }
// Widening through the signed type extends the sign, so -2 arrives with all higher bits set and
// reads as -2 again when cut to 16 bits.
std::uintptr_t Stage(int16_t stage) { return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(stage)); }

// A dialog on the test thread with a recording window; messages are handed to it directly.
struct DialogFixture {
    // The order of these members matters: the host is installed before the dialog is built, and
    // the reverse order of destruction removes the dialog while the host is still in place.
    RecordingToolsHost host{77};
    ScopedToolsWindowHost installed{host};
    CdlgProgress dialog{"Updating Firmware", 77};

    DialogFixture() {
        EXPECT_TRUE(dialog.Create(77));
        dialog.ShowWindow();
    }
    void Send(int16_t stage, float value) { dialog.OnProgress(Stage(stage), Bits(value)); }
    // Stage 4 remembers its last percent across dialogs: bring it to a known 0.
    void ResetStage4() {
        // These messages can add entries to the window's history themselves, so take a starting
        // point for comparisons after this call, not before it.
        Send(4, 98.0f);
        Send(4, 99.0f);
        Send(4, 0.0f);
    }
    ProgressWindowRecord Window() const { return host.Window(0); }
};

// One message sequence with its expected effects. Texts and positions leave out whatever the
// window had recorded before the first message.
struct StageCase {
    const char* name;
    std::vector<std::pair<int16_t, float>> messages;
    std::vector<std::string> texts;  // the texts set by the messages, in order
    std::vector<int> positions;      // the bar positions set by the messages, in order
    int lastStage;
};

TEST(ProgressDialog, StagesSetTheTableTextsAndTheBar) {
    const std::string erasing = "The controller is erasing flash";
    const std::string contact = "Establishing contact with controller. This may take some time.";
    const std::string powerCycle =
        "Please power-cycle the controller; wait for the LEDs to turn off before restoring power.";
    // Fractions are cut, not rounded: 5.7 shows 5 and 7.9 shows 7. Stage 0 pads to two digits and
    // stage 18 does not. Stage 19 depends on the stage before it: after 2 the erasing text stays,
    // after 3 the contact text appears. A code outside the table changes nothing on screen but is
    // still remembered, hence the final -2.
    const StageCase cases[] = {
        {"a percent", {{0, 5.7f}}, {"Progress : 05%"}, {5}, -1},
        {"stage 2 then stage 19 keeps the erasing text", {{2, 0}, {19, 0}}, {erasing}, {}, 19},
        {"stage 19 after another stage", {{3, 0}, {19, 0}}, {"Reading file information", contact}, {}, 19},
        {"stage 1 twice is set once", {{1, 0}, {1, 0}}, {powerCycle}, {}, 1},
        {"stage 3 twice is set once", {{3, 0}, {3, 0}}, {"Reading file information"}, {}, 3},
        {"stage 17 twice is set twice", {{17, 0}, {17, 0}}, {"Erasing flash", "Erasing flash"}, {}, 17},
        {"stage 16 every time", {{16, 0}, {16, 0}}, {"Stopping Vorn program", "Stopping Vorn program"}, {}, 16},
        {"stage 18 every time", {{18, 7.9f}, {18, 7.1f}}, {"Progress : 7%", "Progress : 7%"}, {7, 7}, 18},
        {"stage 4 with 10.0 then 10.9 changes once", {{4, 10.0f}, {4, 10.9f}}, {"Progress : 10%"}, {10}, 4},
        {"stages 5 to 15 and codes outside the table change nothing", {{5, 50}, {15, 50}, {20, 50}, {-2, 50}}, {},
         {}, -2},
        {"a percent after a stage clears the last stage", {{2, 0}, {0, 42.0f}, {2, 0}},
         {erasing, "Progress : 42%", erasing}, {42}, 2},
        {"a float that is not a number is 0 percent", {{0, std::bit_cast<float>(0x7FC00000u)}}, {"Progress : 00%"},
         {0}, -1},
    };
    for (const StageCase& c : cases) {
        // The last stage belongs to the dialog, so each case needs a new one. Stage 4's percent
        // outlives the dialog, so it must be reset as well, or one case would influence the next.
        DialogFixture f;
        f.ResetStage4();
        const auto before = f.Window();
        for (const auto& [stage, value] : c.messages) f.Send(stage, value);
        const auto after = f.Window();
        EXPECT_EQ(c.texts, std::vector<std::string>(after.texts.begin() + before.texts.size(), after.texts.end()))
            << c.name;
        EXPECT_EQ(c.positions, std::vector<int>(after.positions.begin() + before.positions.size(), after.positions.end()))
            << c.name;
        EXPECT_EQ(c.lastStage, f.dialog.GetLastStage()) << c.name;
    }
}

TEST(ProgressDialog, StartsWithTheCaptionAsTitleAndText) {
    DialogFixture f;
    const auto window = f.Window();
    EXPECT_EQ(77u, window.owner);
    EXPECT_EQ(std::vector<std::string>{"Updating Firmware"}, window.titles);
    EXPECT_EQ(std::vector<std::string>{"Updating Firmware"}, window.texts);
    EXPECT_EQ(1, window.shows);
}

TEST(ProgressDialog, CancelSetsTheFlagAndTheNextMessageEndsTheDialog) {
    DialogFixture f;
    f.ResetStage4();
    // Button changes made while the dialog was set up or reset are skipped by counting from here.
    const std::size_t enables = f.Window().cancelEnabled.size();
    auto cancelEnables = [&] {
        const auto all = f.Window().cancelEnabled;
        return std::vector<bool>(all.begin() + static_cast<std::ptrdiff_t>(enables), all.end());
    };
    f.host.ClickCancel(0);
    // The click arrives as the dialog's cancel command on its thread's queue.
    EXPECT_FALSE(f.dialog.IsCancelled());
    EXPECT_TRUE(PumpWaitingMessages());
    EXPECT_TRUE(f.dialog.IsCancelled());
    // Handling the cancel disables the button, which is the single change recorded so far.
    EXPECT_EQ(std::vector<bool>{false}, cancelEnables());
    EXPECT_FALSE(f.Window().destroyed);  // a cancel never closes the dialog at once

    // Stage 4 while its shared percent is 0 enables the Cancel button again.
    f.Send(4, 5.0f);
    EXPECT_EQ((std::vector<bool>{false, true}), cancelEnables());
    EXPECT_TRUE(f.Window().destroyed);  // that message found the dialog cancelled
    EXPECT_TRUE(f.dialog.IsEnded());
    // The flag outlives the end of the dialog, so a caller that asks late still learns of the
    // cancel.
    EXPECT_TRUE(f.dialog.IsCancelled());
    f.Send(0, 50.0f);  // later messages reach no window
    // The text is kept by the dialog itself and follows the message although the window is gone.
    EXPECT_EQ("Progress : 50%", f.dialog.GetText());
}

}  // namespace
}  // namespace vm::vorn::testing
