/*
 * Drives a real message bar window against a core and a recording host, and checks button texts,
 * pause state, status codes and host calls. Requests arrive by direct Dispatch on the UI thread,
 * by posts that need message pumping before their effect shows, or by sends from a worker thread
 * that wait for an answer. The pauses end through Stop, F5, cycle start or the closing of the bar,
 * and the core's status code tells a stop from a resume. The later tests also find the bar
 * process-wide and shut the application down under a waiting sender.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "PauseFixture.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/rundialogs/BarMessages.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/UiTest.h"
#include "platform/ui/testing/Pictures.h"

namespace veld::test {
namespace {

class DlgMsgTest : public vm::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    bar = std::make_unique<CDlgMsg>(rig.host, MsgColourSets{}, nullptr);
    bar->resize(600, 40);
    bar->show();
    Pump();
  }
  // The bar goes before the base class takes the UI down. Tests that already closed the bar leave
  // an empty pointer, on which reset does nothing.
  void TearDown() override {
    bar.reset();
    UiTest::TearDown();
  }

  // Runs fn on a worker thread while the UI thread keeps handling messages.
  void OnWorker(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      fn();
      done = true;
    });
    // Joining at once would deadlock when fn sends to the bar, because the send needs this thread
    // to handle it. EXPECT is used instead of ASSERT so that a timeout still reaches the join;
    // destroying a joinable std::thread ends the process. After the join, results that fn wrote to
    // captured locals can be read without a lock.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
  }

  // Declared before the bar so that it is destroyed after it: the bar is built on rig.host.
  PauseRig rig;
  std::unique_ptr<CDlgMsg> bar;
};

TEST_F(DlgMsgTest, AnswersItsIdentityAndRegistersAsTheBar) {
  EXPECT_EQ(CDlgMsg::BarWindow(), bar->Handle());
  EXPECT_TRUE(IsMessageBar(bar->Handle()));
  // A window of another kind shows that the check does not accept just any live handle.
  vm::ui::Window other;
  EXPECT_FALSE(IsMessageBar(other.Handle()));
  bool fromWorker = false;
  OnWorker([&] { fromWorker = IsMessageBar(bar->Handle()); });
  EXPECT_TRUE(fromWorker);
}

TEST_F(DlgMsgTest, FirstLayoutSetsTheDefaultTextOnce) {
  bar->Dispatch({kMsgFirstLayout, 0, 0});
  const std::string expected = std::string("Demo Mill") + kMessageButtonTemplate;
  EXPECT_EQ(bar->Pause().Button().Text(), expected);
  EXPECT_EQ(bar->MessageButton()->WindowText(), expected);
  // The description is changed before a second first-layout message, so a default text built again
  // would differ from expected.
  rig.core.description = "Changed";
  bar->Dispatch({kMsgFirstLayout, 0, 0});
  EXPECT_EQ(bar->Pause().Button().DefaultText(), expected);
}

TEST_F(DlgMsgTest, TheWholeMessageFitsANarrowBar) {
  // The bar of a 640 pixels wide window: the control's long description is made smaller to fit
  // instead of running off both ends; a short text keeps the size the bar's height gives it.
  struct Case {
    const char* text;
    bool smaller;
  };
  const Case cases[] = {
      {"Demo 3-Axis Mill (simulated) - Dravik Machine Control, version 5", true},
      {"Program Paused - Press F5 to Continue\nSpindle stopped, coolant off, the doors open and unlocked, the tool "
       "changer waiting for its air pressure to come back",
       true},
      {"Ready", false},
  };
  bar->resize(620, 40);
  Pump();
  CBtnMessage* button = bar->MessageButton();
  for (const Case& c : cases) {
    bar->SetMessage(c.text, 0);
    const QFont font = button->PaintFont();
    const QFontMetrics metrics(font);
    // Each line is measured by itself, since a newline starts a new row on the button and the
    // widest row decides whether the text fits.
    for (const QString& line : QString::fromUtf8(c.text).split(QLatin1Char('\n')))
      EXPECT_LE(metrics.horizontalAdvance(line), button->TextRect().width()) << c.text;
    // PaintFont is what the text is drawn with and CurrentFont the size before fitting, so a
    // smaller point size means the text was shrunk.
    EXPECT_EQ(font.pointSizeF() < button->CurrentFont().pointSizeF(), c.smaller) << c.text;
  }
}

TEST_F(DlgMsgTest, WorkerTextsAreShownAndCleared) {
  bar->Dispatch({kMsgFirstLayout, 0, 0});
  std::string text = "Spindle warming up";
  ASSERT_TRUE(PostBarText(bar->Handle(), 1, text.c_str()));
  text = "overwritten after posting";  // the bar shows its own copy
  EXPECT_TRUE(PumpUntil([&] { return bar->Pause().Button().Text() == "Spindle warming up"; }));
  // Colours are stored as 0x00BBGGRR, so 0x00FFFF has red and green full and is yellow, the
  // background of colour index 1.
  EXPECT_EQ(bar->Pause().Button().Background(), 0x00FFFFu);
  // A null text takes the temporary message down. The post returns before the bar has handled it,
  // hence the wait.
  ASSERT_TRUE(PostBarText(bar->Handle(), 0, nullptr));
  EXPECT_TRUE(PumpUntil([&] { return !bar->Pause().Button().TemporaryShown(); }));
  EXPECT_TRUE(bar->Pause().SavedMessage().empty());
}

TEST_F(DlgMsgTest, PauseFromTheRunThreadShowsStopAndStopEndsTheRun) {
  bool sent = false;
  // The send returns after the UI thread has handled the pause, so the checks below need no
  // further pumping.
  OnWorker([&] { sent = SendBarPause(bar->Handle(), "Program Paused"); });
  ASSERT_TRUE(sent);
  EXPECT_TRUE(rig.CorePaused());
  EXPECT_TRUE(bar->StopButton()->isVisible());
  EXPECT_EQ(bar->Pause().Button().Text(), "Program Paused - Press F5 to Continue");
  ASSERT_EQ(rig.host.sounds.size(), 1u);

  QTest::mouseClick(bar->StopButton(), Qt::LeftButton);
  EXPECT_FALSE(bar->Pause().Paused());
  EXPECT_EQ(ctl_status_code(&rig.core), kCtlOperatorStop);
  EXPECT_FALSE(bar->StopButton()->isVisible());
  EXPECT_FALSE(bar->ContinueButton()->isVisible());
}

TEST_F(DlgMsgTest, ThePauseMessageOfTheCorePausesTheRunAndItsStartPauseIsLeftAtOnce) {
  // The core reaches the bar with message 1239 through the program's UI port: 0 with the pause
  // prompt's text, 1 at the start of every run. A start pause that no interlock holds is left at
  // once, which applies the outputs again (the amplifiers of a real controller come on there).
  struct Case {
    const char* name;
    vm::ui::WParam startOfRun;
    std::uint32_t interlocks;
    bool paused;
    size_t sounds;
  };
  const Case cases[] = {
      {"pause prompt", 0, 0, true, 1},
      {"start of a run", 1, 0, false, 0},
      {"start of a run with the E-stop pressed", 1, 0x1, true, 0},
  };
  const char* text = "Program Paused";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the message goes out, because the bar reads the interlocks while handling it to
    // decide whether a start pause stays.
    rig.core.interlocks.store(c.interlocks);
    rig.host.sounds.clear();
    const std::optional<vm::ui::LResult> answer =
        vm::ui::SendMessage(bar->Handle(), kMsgBarPause, c.startOfRun, reinterpret_cast<vm::ui::LParam>(text));
    // The answer is 1 in all three cases, so it does not tell whether the pause lasted; the core
    // and the bar are asked for that.
    EXPECT_EQ(answer, std::optional<vm::ui::LResult>(1));
    EXPECT_EQ(rig.CorePaused(), c.paused);
    EXPECT_EQ(bar->Pause().Paused(), c.paused);
    EXPECT_EQ(rig.host.sounds.size(), c.sounds);
    EXPECT_EQ(ctl_status_code(&rig.core), kCtlNone);
    if (c.paused) EXPECT_TRUE(bar->StopButton()->isVisible());
    // Puts the shared rig back for the next case. OnStop ends a pause that is still up and leaves
    // the operator stop code, which would fail the next kCtlNone check if it were not cleared.
    rig.core.interlocks.store(0);
    bar->OnStop();
    ctl_set_status_code(&rig.core, kCtlNone);
  }
}

TEST_F(DlgMsgTest, F5OnABarButtonContinuesAndOtherKeysAreSwallowed) {
  bar->ShowPauseMessage("Feedhold", false, false);
  bar->Dispatch({vm::ui::kMsgTimer, kPauseTimerId, 0});  // first check: Continue appears
  ASSERT_TRUE(bar->ContinueButton()->isVisible());
  QTest::keyClick(bar->ContinueButton(), Qt::Key_A);
  EXPECT_TRUE(bar->Pause().Paused());
  QTest::keyClick(bar->ContinueButton(), Qt::Key_F5);
  EXPECT_FALSE(bar->Pause().Paused());
  EXPECT_FALSE(rig.CorePaused());
  EXPECT_EQ(ctl_status_code(&rig.core), kCtlNone);
}

TEST_F(DlgMsgTest, PauseTimerTickContinuesOnCycleStart) {
  bar->ShowPauseMessage("Feedhold", false, false);
  EXPECT_TRUE(bar->HasTimer(kPauseTimerId));
  // Input 0 is the cycle start. Setting it does nothing by itself; the pause ends when the timer
  // tick, dispatched by hand here, reads it.
  Bits512_Set(&rig.core.inputStates, 0, true);
  bar->Dispatch({vm::ui::kMsgTimer, kPauseTimerId, 0});
  EXPECT_FALSE(bar->Pause().Paused());
  EXPECT_FALSE(bar->HasTimer(kPauseTimerId));
}

TEST_F(DlgMsgTest, RunEndReachesTheHostFromTheRunThread) {
  bool sent = false;
  OnWorker([&] { sent = SendBarRunEnd(bar->Handle()); });
  EXPECT_TRUE(sent);
  EXPECT_EQ(rig.host.runEnds, 1);
}

TEST_F(DlgMsgTest, ChainSwitchesWhileRunningAndIsCancelledOtherwise) {
  struct Case {
    bool running;
    bool switchAnswer;
    int result;
    std::size_t messages;
  };
  // Result 1 means switched and 2 refused. While running, the host is asked and its answer
  // decides, without a message. When not running, the host is not asked even though it would
  // agree: the result is 2 and the cancel text is shown.
  const Case cases[] = {{true, true, 1, 0}, {true, false, 2, 0}, {false, true, 2, 1}};
  for (const Case& c : cases) {
    rig.host.messages.clear();
    rig.host.switched.clear();
    rig.host.switchAnswer = c.switchAnswer;
    ctl_set_status_flag(&rig.core, kStRunning, c.running);
    std::shared_ptr<BarChainRequest> request;
    // The post returns at once with a request shared between sender and bar. Its result stays 0
    // until the UI thread has dealt with it, so the test pumps until it changes.
    OnWorker([&] { request = PostBarChain(bar->Handle(), "NEXT.NC"); });
    ASSERT_TRUE(PumpUntil([&] { return request->result.load() != 0; }));
    EXPECT_EQ(request->result.load(), c.result);
    EXPECT_EQ(rig.host.messages.size(), c.messages);
    if (c.messages != 0) {
      EXPECT_EQ(rig.host.messages[0], kTextChainCancelled);
    }
    EXPECT_EQ(rig.host.switched.size(), c.running ? 1u : 0u);
  }
}

TEST_F(DlgMsgTest, MessagesToAClosedBarFailWithoutEffect) {
  // The handle is copied first because the bar cannot be asked for it once it is gone.
  const vm::ui::WindowHandle gone = bar->Handle();
  bar.reset();
  EXPECT_EQ(CDlgMsg::BarWindow(), vm::ui::kNoWindow);
  EXPECT_FALSE(SendBarRunEnd(gone));
  EXPECT_FALSE(SendBarPause(gone, "Program Paused"));
  // Even without a bar the request ends as 2, so a run thread polling for the result does not wait
  // for ever.
  auto request = PostBarChain(gone, "NEXT.NC");
  EXPECT_TRUE(PumpUntil([&] { return request->result.load() == 2; }));
}

TEST_F(DlgMsgTest, ClosingTheBarDuringAPauseStopsTheRun) {
  bar->ShowPauseMessage("Feedhold", false, false);
  bar.reset();
  EXPECT_FALSE(rig.CorePaused());
  EXPECT_EQ(ctl_status_code(&rig.core), kCtlOperatorStop);
}

TEST_F(DlgMsgTest, HoverPutsTheTipIntoTheStatusBarUntilIdle) {
  struct StatusHost : RecordingHost {
    std::vector<std::string> status;
    int idle = 0;
    void ShowStatusText(const std::string& t) override { status.push_back(t); }
    void ShowIdleStatusText() override { ++idle; }
  } host;
  host.core = &rig.core;
  // A second bar is needed because the fixture's bar reports to rig.host. The local host is
  // declared first and so outlives this bar, and it shares the rig's core.
  CDlgMsg own(host, MsgColourSets{}, nullptr);
  own.ShowPauseMessage("Feedhold", false, false);
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(own.StopButton(), &enter);
  ASSERT_EQ(host.status.size(), 1u);
  EXPECT_EQ(host.status[0], "Stops running or verifying the current program");
  EXPECT_EQ(own.StopButton()->toolTip().toStdString(), "Stop Program");
  own.Dispatch({kMsgIdleBroadcast, 0, 0});  // still over the button: the tip stays
  EXPECT_EQ(host.idle, 0);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(own.StopButton(), &leave);
  // Cleared by hand so that the idle check sees the pointer as gone, wherever the real one is.
  own.StopButton()->setAttribute(Qt::WA_UnderMouse, false);
  own.Dispatch({kMsgIdleBroadcast, 0, 0});
  // The second broadcast must not restore the idle text again: the count stays at 1.
  own.Dispatch({kMsgIdleBroadcast, 0, 0});
  EXPECT_EQ(host.idle, 1);
  own.OnStop();
}

TEST_F(DlgMsgTest, InterlockPauseIsDrawn) {
  // Both the E-stop and the shield bit, so two interlock texts are joined by a newline, which the
  // TwoLines check relies on.
  rig.core.interlocks.store(0x3);
  bar->ShowPauseMessage("Program Paused", true, true);
  Pump();
  const QImage image = bar->grab().toImage();
  ASSERT_FALSE(image.isNull());
  // The message button is red, the background of interlock texts, with the text in yellow.
  const QColor middle = image.pixelColor(image.width() / 4, 3);
  EXPECT_EQ(middle, QColor(255, 0, 0));
  bool yellowText = false;
  for (int y = 0; y < image.height() && !yellowText; ++y) {
    for (int x = 0; x < image.width() / 2 && !yellowText; ++x) {
      // The comparison is exact, so blended pixels at the edges of letters do not count; one fully
      // yellow pixel is enough.
      yellowText = image.pixelColor(x, y) == QColor(255, 255, 0);
    }
  }
  EXPECT_TRUE(yellowText);
  EXPECT_TRUE(bar->Pause().Button().TwoLines());
  const auto png = vm::testing::MakeTempFolder("bar") / "MessageBarInterlock.png";
  ASSERT_TRUE(vm::ui::SaveWindowPicture(bar.get(), png.string()));
  // Kept for a reviewer when asked.
  vm::ui::testing::CopyForReview(png, png.filename().string());
  bar->OnStop();
}

}  // namespace
}  // namespace veld::test

namespace veld::test {
namespace {

TEST_F(DlgMsgTest, RunStartPauseAndF5ThroughTheProcessBar) {
  rig.core.interlocks.store(0x1);  // E-stop pressed: the start pause stays
  bool sent = false;
  OnWorker([&] { sent = SendBarStartPause(CDlgMsg::BarWindow(), "Program Paused"); });
  ASSERT_TRUE(sent);
  EXPECT_EQ(FindMessageBar(), bar.get());
  EXPECT_TRUE(rig.host.sounds.empty());
  // Asking to continue fails while the E-stop bit is set and leaves the pause up; the same call
  // succeeds once the bit is cleared.
  EXPECT_FALSE(BarContinueIfPaused());
  rig.core.interlocks.store(0);
  EXPECT_TRUE(BarContinueIfPaused());
  EXPECT_FALSE(rig.CorePaused());

  // The core's shell reaches the same bar.
  ASSERT_TRUE(BarShowStatusMessage("Check coolant", 2));
  EXPECT_TRUE(PumpUntil([&] { return bar->Pause().Button().Text() == "Check coolant"; }));
  // The pause text is built from the status message already up, so "Check coolant" is shown with
  // the hint in place of "Optional Stop".
  OnWorker([&] { sent = BarEnterPause("Optional Stop"); });
  EXPECT_TRUE(sent);
  EXPECT_EQ(bar->Pause().Button().Text(), "Check coolant - Press F5 to Continue");
  bar->OnStop();
}

TEST_F(DlgMsgTest, RunThreadWaitingOnTheBarIsReleasedWhenTheProgramShutsDown) {
  // The UI thread stops handling messages to wait for its workers at exit: a run thread that
  // sends to the bar then must not wait for ever.
  std::atomic<bool> done{false};
  // Both start as true, so the false values checked at the end can come only from the calls
  // themselves.
  bool pauseSent = true;
  bool runEndSent = true;
  // OnWorker would not do here: it pumps messages, and the bar would then handle the send before
  // the shutdown.
  std::thread worker([&] {
    pauseSent = SendBarPause(bar->Handle(), "Program Paused");
    runEndSent = SendBarRunEnd(bar->Handle());
    done = true;
  });
  // The UI thread does not handle the send; it begins the shutdown while the sender waits.
  while (App().WaitingSenders() == 0) std::this_thread::yield();
  // Begun only once the worker is blocked in its first send, so that send is released in mid-wait,
  // while the run end is sent with the shutdown already under way. Both must fail and leave the
  // bar and host unchanged.
  App().BeginShutdown();
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(pauseSent);
  EXPECT_FALSE(runEndSent);
  EXPECT_FALSE(bar->Pause().Paused());
  EXPECT_EQ(rig.host.runEnds, 0);
}

}  // namespace
}  // namespace veld::test
