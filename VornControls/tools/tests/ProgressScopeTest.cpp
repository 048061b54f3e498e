/*
 * Covers the progress displays that run beside a lengthy operation, and the message pump they
 * depend on. CProgressScope creates its dialog only when first needed and keeps the main window
 * disabled until the scope ends. A Cancel click is merely queued; it counts once messages are
 * dispatched, either by PumpWaitingMessages or inside the calls that report progress. The tests
 * that depend on time replace the clock with a manual one, so every timer step happens exactly
 * when the test advances it.
 */
#include "VornControls/tools/ProgressScope.h"

#include <gtest/gtest.h>

#include <thread>

#include "VornControls/tools/MessagePump.h"
#include "VornControls/tools/ZLVProgressDlg.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "platform/sys/Clock.h"

namespace vm::vorn::testing {
namespace {

constexpr HostWindow kMain = 9;

TEST(ProgressScope, WithoutTheShowFlagNothingIsShownOrDisabled) {
    RecordingToolsHost host(kMain);
    ScopedToolsWindowHost installed(host);
    {
        CProgressScope scope(FALSE, "Uploading Definition Table");
        // Callers can make the same calls with or without a display: when the flag is off they
        // answer false and touch no window.
        EXPECT_FALSE(scope.Update(10));
        EXPECT_FALSE(scope.Update(20, "Erasing flash"));
        EXPECT_FALSE(scope.IsCancelled());
    }
    EXPECT_EQ(0u, host.WindowCount());
    EXPECT_TRUE(host.Enables().empty());
}

TEST(ProgressScope, TheFirstUpdateDisablesTheMainWindowAndShowsTheDialog) {
    RecordingToolsHost host(kMain);
    ScopedToolsWindowHost installed(host);
    {
        CProgressScope scope(TRUE, "Downloading Language Pack");
        EXPECT_EQ(0u, host.WindowCount());  // nothing until needed
        EXPECT_FALSE(scope.Update(0, "Erasing flash"));
        EXPECT_FALSE(scope.Update(42));
        EXPECT_FALSE(host.MainWindowEnabled());
        const auto window = host.Window(0);
        EXPECT_EQ(kMain, window.owner);
        EXPECT_EQ(std::vector<std::string>{"Downloading Language Pack"}, window.titles);
        EXPECT_EQ(1, window.shows);
        // An update with a text shows that text, and one without shows the percent line. The
        // record is a history, so the earlier text is the last but one.
        EXPECT_EQ("Erasing flash", window.texts[window.texts.size() - 2]);
        EXPECT_EQ("Progress : 42%", window.texts.back());
        EXPECT_EQ(42, window.positions.back());
    }
    // Leaving the scope must undo both effects, the disabled main window and the open dialog.
    EXPECT_TRUE(host.MainWindowEnabled());
    EXPECT_TRUE(host.Window(0).destroyed);
}

TEST(ProgressScope, ACancelIsSeenByTheNextUpdateWhichStillDraws) {
    RecordingToolsHost host(kMain);
    ScopedToolsWindowHost installed(host);
    CProgressScope scope(TRUE, "Downloading Program");
    EXPECT_FALSE(scope.Update(10));
    host.ClickCancel(0);
    // Update dispatches the waiting click and so already answers true, but it still moves the bar
    // to 20. The window stays until the scope ends.
    EXPECT_TRUE(scope.Update(20));
    EXPECT_EQ(20, host.Window(0).positions.back());
    EXPECT_FALSE(host.Window(0).destroyed);
    EXPECT_TRUE(scope.IsCancelled());
}

TEST(ProgressScope, IsCancelledMakesTheDialogAndDispatchesTheCancel) {
    RecordingToolsHost host;  // no main window: nothing to disable
    ScopedToolsWindowHost installed(host);
    CProgressScope scope(TRUE, nullptr);
    // Merely asking creates the dialog, as the window count on the next line shows.
    EXPECT_FALSE(scope.IsCancelled());
    ASSERT_EQ(1u, host.WindowCount());
    host.ClickCancel(0);
    // No Update lies between the click and this question, so IsCancelled has to dispatch the queue
    // itself.
    EXPECT_TRUE(scope.IsCancelled());
    EXPECT_TRUE(host.Enables().empty());
}

TEST(ProgressScope, AMainWindowThatWentIsNotEnabledAgain) {
    RecordingToolsHost host(kMain);
    ScopedToolsWindowHost installed(host);
    {
        CProgressScope scope(TRUE, "Uploading");
        scope.Update(1);
        host.CloseMainWindow();
    }
    // Only the disabling is recorded: the scope must notice that the window is gone and leave out
    // the enabling.
    EXPECT_EQ((std::vector<std::pair<HostWindow, bool>>{{kMain, false}}), host.Enables());
}

TEST(ZLVProgressDlg, TheAnimationRunsOnItsTimerUntilCancelled) {
    // The manual clock is installed before the dialog exists, so the animation timer runs on it
    // from the start.
    sys::ManualClock clock;
    sys::ScopedClock scoped(clock);
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    CZLVProgressDlg dialog(0, kNoHostWindow);
    dialog.SetAnimate(true);
    ASSERT_TRUE(dialog.Create(kNoHostWindow));
    for (int tick = 0; tick < 7; ++tick) {
        clock.Advance(CZLVProgressDlg::kAnimationMs);
        EXPECT_TRUE(PumpWaitingMessages());
    }
    // The first 0 comes from creating the dialog. The seven ticks then give 0, 20, 40, 60, 80 and
    // 100, and the last one wraps back to 0.
    EXPECT_EQ((std::vector<int>{0, 0, 20, 40, 60, 80, 100, 0}), host.Window(0).positions);
    EXPECT_EQ("Progress : 0%", host.Window(0).texts.back());
    host.ClickCancel(0);
    EXPECT_TRUE(PumpWaitingMessages());  // the cancel
    EXPECT_FALSE(host.Window(0).destroyed);
    clock.Advance(CZLVProgressDlg::kAnimationMs);
    EXPECT_TRUE(PumpWaitingMessages());  // the next tick ends it
    EXPECT_EQ("Aborted", dialog.GetResultText());
    EXPECT_TRUE(host.Window(0).destroyed);
    clock.Advance(10 * CZLVProgressDlg::kAnimationMs);
    EXPECT_TRUE(PumpWaitingMessages());
    // Ten more periods add no position, so the timer is gone; the tick that ended the dialog did
    // not move the bar either.
    EXPECT_EQ(8u, host.Window(0).positions.size());
}

TEST(ZLVProgressDlg, SetTextIdStartsOverAfterACancel) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    CZLVProgressDlg dialog(0, kNoHostWindow);
    ASSERT_TRUE(dialog.Create(kNoHostWindow));
    dialog.Update(70, "Writing");
    host.ClickCancel(0);
    // The click was only queued until now. Update dispatches it, so the flag is set when this call
    // returns.
    dialog.Update(80, nullptr);
    EXPECT_TRUE(dialog.IsCancelled());
    // Lets one dialog serve another operation: the cancel flag is cleared and the bar returns to
    // 0.
    dialog.SetTextId(0);
    EXPECT_FALSE(dialog.IsCancelled());
    EXPECT_EQ(0, host.Window(0).positions.back());
    EXPECT_EQ("", host.Window(0).texts.back());
}

TEST(MessagePump, AQuitRequestEndsThePumpAndStaysForTheLoop) {
    auto queue = sys::MessageQueue::Current();
    int handled = 0;
    const auto receiver = queue->AddReceiver([&](const sys::ThreadMessage&) { return ++handled; });
    queue->Post({receiver, 1, 0, 0});
    // Posted between the two messages, so a count of 2 proves that the quit also waits for
    // messages posted after it.
    queue->PostQuit(4);
    queue->Post({receiver, 2, 0, 0});
    EXPECT_FALSE(PumpWaitingMessages());
    EXPECT_EQ(2, handled);  // posted messages come before the quit
    EXPECT_FALSE(WaitWithMessages(nullptr, 0));  // the quit again, posted back once more
    sys::ThreadMessage message;
    // Two pumps have met the quit by now. Both put it back with its exit code 4, or an outer
    // message loop would never see it and would keep running.
    ASSERT_TRUE(queue->Peek(message));
    EXPECT_EQ(sys::kThreadMsgQuit, message.id);
    EXPECT_EQ(4u, message.wParam);
    // The handler refers to the local counter, so it must leave the queue before this function
    // returns.
    queue->RemoveReceiver(receiver);
}

TEST(ShowTimedProgress, A120MsProgressUpdatesTheBarThreeTimes) {
    sys::ManualClock clock;
    sys::ScopedClock scoped(clock);
    RecordingToolsHost host(kMain);
    ScopedToolsWindowHost installed(host);
    BOOL result = FALSE;
    // ShowTimedProgress blocks until its time has passed, so it needs its own thread while this
    // one moves the clock.
    std::thread runner([&] { result = ShowTimedProgress(0, 120, kMain); });
    for (uint32_t step : {50u, 50u, 20u}) {
        // Advancing before the runner waits would let time pass unseen and change the percentages,
        // so each step first makes sure that it is waiting.
        clock.WaitForWaiters(1);
        clock.Advance(step);
    }
    runner.join();
    EXPECT_TRUE(result);
    const auto window = host.Window(0);
    // The updates fall at 0, 50 and 100 ms of 120, giving 0, 41.7 and 83.3 percent, rounded to 0,
    // 42 and 83. The last 20 ms end the display without another update.
    EXPECT_EQ((std::vector<int>{0, 0, 42, 83}), window.positions);  // the initial 0, then three updates
    // The window passed in is not made the owner; it is only disabled, enabled again and redrawn
    // once.
    EXPECT_EQ(0u, window.owner);
    EXPECT_TRUE(window.destroyed);
    EXPECT_EQ((std::vector<std::pair<HostWindow, bool>>{{kMain, false}, {kMain, true}}), host.Enables());
    EXPECT_EQ(std::vector<HostWindow>{kMain}, host.Redraws());
}

}  // namespace
}  // namespace vm::vorn::testing
