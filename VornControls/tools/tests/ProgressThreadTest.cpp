/*
 * Tests the two classes that run a progress dialog on a thread of its own, so that a busy caller
 * only posts updates. The recording host is filled from that other thread, which is why the tests
 * wait for a condition before they read a window. CProgressThread reports a cancel through the
 * return value of its posts, CZLVProgressThread through a separate flag. Ending either one queues
 * a quit, and the object's end must not leave a live window behind.
 */
#include "VornControls/tools/ProgressThread.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "VornControls/tools/ZLVProgressThread.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"

namespace vm::vorn::testing {
namespace {

// The posts take the percent as raw float bits, so passing a plain integer such as 10 would not
// mean 10 percent.
uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

// Looks at the newest text only. The empty check has to come first, because back() on an empty
// vector is undefined.
bool HasText(const ProgressWindowRecord& window, const std::string& text) {
    return !window.texts.empty() && window.texts.back() == text;
}

TEST(ProgressThread, PostsAnswerFalseAndPostNothingWithoutADialog) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    CProgressThread thread;
    // The answer tells whether the user has cancelled, not whether the post succeeded: an accepted
    // post further down answers false too.
    EXPECT_FALSE(thread.PostPercent(FloatBits(10)));
    EXPECT_FALSE(thread.PostStage(2, FloatBits(0)));
    EXPECT_EQ(0u, thread.GetDialogWindow());
    EXPECT_EQ(0u, host.WindowCount());
}

TEST(ProgressThread, ItsDialogShowsWhatIsPostedUntilStopped) {
    RecordingToolsHost host(5);
    ScopedToolsWindowHost installed(host);
    CProgressThread thread;
    ASSERT_TRUE(thread.Start("Downloading Parameter Table..."));
    // The dialog is there before its window shows.
    ASSERT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return h.Window(0).shows == 1; }));
    EXPECT_NE(0u, thread.GetDialogWindow());

    EXPECT_FALSE(thread.PostPercent(FloatBits(25.5f)));
    EXPECT_FALSE(thread.PostStage(2, FloatBits(0)));
    // Stage 19 directly after stage 2 keeps the erasing text, so the window ends with three texts
    // and not four.
    EXPECT_FALSE(thread.PostStage(19, FloatBits(0)));
    EXPECT_TRUE(thread.Stop());  // the quit comes after the messages posted before it

    const auto window = host.Window(0);
    EXPECT_EQ(5u, window.owner);  // the starting thread's main window
    EXPECT_EQ(std::vector<std::string>{"Downloading Parameter Table..."}, window.titles);
    EXPECT_EQ((std::vector<std::string>{"Downloading Parameter Table...", "Progress : 25%",
                                        "The controller is erasing flash"}),
              window.texts);
    EXPECT_TRUE(window.destroyed);
    EXPECT_EQ(0u, thread.GetDialogWindow());
    // With the dialog gone, a post goes back to answering false, as it did before the start.
    EXPECT_FALSE(thread.PostPercent(FloatBits(30)));
}

TEST(ProgressThread, ACancelIsAnsweredByTheNextPostAndEndsTheDialog) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    CProgressThread thread;
    ASSERT_TRUE(thread.Start("Updating Firmware"));
    ASSERT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return h.Window(0).shows == 1; }));
    host.ClickCancel(0);
    // The click is handled on the dialog's thread, and the changed button is the sign that this
    // has happened. Without the wait, the next post could still answer false.
    ASSERT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return !h.Window(0).cancelEnabled.empty(); }));
    EXPECT_FALSE(host.Window(0).destroyed);  // a cancel never closes the dialog at once
    // This post both reports the cancel and serves as the message on which the cancelled dialog
    // ends.
    EXPECT_TRUE(thread.PostPercent(FloatBits(40)));
    ASSERT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return h.Window(0).destroyed; }));
    EXPECT_TRUE(thread.PostStage(-2, FloatBits(40)));  // still cancelled
    EXPECT_TRUE(thread.Stop());
}

TEST(ProgressThread, StopRightAfterStartEndsTheThreadWithoutALiveWindow) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    // Stop may arrive before or after the other thread has made its window. Repeating the round
    // gives both orders a chance to occur.
    for (int round = 0; round < 20; ++round) {
        CProgressThread thread;
        ASSERT_TRUE(thread.Start("Quick"));
        EXPECT_TRUE(thread.Stop());
        EXPECT_EQ(0u, thread.GetDialogWindow());
    }
    // How many windows came into being depends on timing, so only their state is checked, not
    // their number.
    for (std::size_t i = 0; i < host.WindowCount(); ++i) EXPECT_TRUE(host.Window(i).destroyed) << i;
}

TEST(ProgressThread, ADestroyedThreadObjectStopsItsThread) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    {
        CProgressThread thread;
        ASSERT_TRUE(thread.Start("Dropped"));
        // Waits until there is a window at all; otherwise the check after the block would have
        // nothing to look at.
        ASSERT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return h.WindowCount() == 1; }));
    }
    // Read without waiting, so the destructor must have ended the dialog before it returned.
    EXPECT_TRUE(host.Window(0).destroyed);
}

TEST(ZLVProgressThread, UpdatesFromAnotherThreadAndItsCancelFlag) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    auto thread = CZLVProgressThread::Start(0);
    ASSERT_TRUE(thread);
    ASSERT_EQ(1u, host.WindowCount());  // Start waited for the dialog
    EXPECT_EQ(1, host.Window(0).shows);
    EXPECT_FALSE(thread->IsCancelled());

    std::string text = "Reading the table";
    ASSERT_TRUE(thread->Post(30, text.c_str()));
    text = "changed at once";  // the update carries its own copy
    ASSERT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return HasText(h.Window(0), "Reading the table"); }));
    EXPECT_EQ(30, host.Window(0).positions.back());

    host.ClickCancel(0);
    ASSERT_TRUE(thread->Post(50, nullptr));  // handled after the cancel
    ASSERT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return HasText(h.Window(0), "Progress : 50%"); }));
    // The wait for the 50 percent text makes this check reliable: the click was queued before that
    // update, so it has been handled as well.
    EXPECT_TRUE(thread->IsCancelled());

    // Updates posted up to the quit are handled or dropped, never leaked.
    for (int i = 0; i < 50; ++i) thread->Post(i, "pending");
    thread->Quit();
    // Destroying the object has to wait for its thread, because the next line reads the window at
    // once.
    thread.reset();
    EXPECT_TRUE(host.Window(0).destroyed);
}

}  // namespace
}  // namespace vm::vorn::testing
