#include "platform/ui/testing/UiTest.h"

#include "platform/ui/KeyCodes.h"
#include "platform/ui/LoopApartment.h"
#include "platform/ui/Window.h"

#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vm::ui {
namespace {

using testing::UiTest;

constexpr MessageId kMsgRunEnded = 1240;

// A window that records the messages it receives.
class RecordingWindow : public Window {
 public:
  std::vector<Message> received;
  std::vector<bool> onUiThread;

 protected:
  LResult WindowProc(const Message& m) override {
    received.push_back(m);
    onUiThread.push_back(Application::Instance()->IsUiThread());
    return static_cast<LResult>(m.wParam) * 2;
  }
};

class MessageLoop : public UiTest {};

TEST_F(MessageLoop, PostedMessagesArriveInOrderFromEveryThread) {
  RecordingWindow w;
  // The UI thread posts 0..49, a worker posts 50..149 while the UI thread posts more.
  for (WParam i = 0; i < 50; ++i) ASSERT_TRUE(PostMessage(w.Handle(), kMsgRunEnded, i, 0));
  std::thread worker([&] {
    for (WParam i = 50; i < 150; ++i) EXPECT_TRUE(PostMessage(w.Handle(), kMsgRunEnded, i, 7));
  });
  worker.join();
  for (WParam i = 150; i < 160; ++i) ASSERT_TRUE(PostMessage(w.Handle(), kMsgRunEnded, i, 0));
  EXPECT_TRUE(w.received.empty()) << "posting never delivers at once";
  ASSERT_TRUE(PumpUntil([&] { return w.received.size() == 160; }));
  for (std::size_t i = 0; i < w.received.size(); ++i) {
    EXPECT_EQ(w.received[i].wParam, i);
    EXPECT_EQ(w.received[i].id, kMsgRunEnded);
    EXPECT_TRUE(w.onUiThread[i]);
  }
}

TEST_F(MessageLoop, AMessageToAClosedWindowIsDroppedNotMisdelivered) {
  auto first = std::make_unique<RecordingWindow>();
  WindowHandle gone = first->Handle();
  ASSERT_TRUE(PostMessage(gone, kMsgRunEnded, 1, 0));
  first.reset();  // closes before the message is delivered
  RecordingWindow second;
  EXPECT_NE(second.Handle(), gone) << "handles are never reused";
  EXPECT_FALSE(PostMessage(gone, kMsgRunEnded, 2, 0));
  Pump();
  EXPECT_TRUE(second.received.empty());
  EXPECT_EQ(FindWindow(gone), nullptr);
  EXPECT_FALSE(SendMessage(gone, kMsgRunEnded, 3, 0).has_value());
}

TEST_F(MessageLoop, SendFromAWorkerWaitsForTheUiThreadsAnswer) {
  RecordingWindow w;
  w.OnMessage(1241, [](WParam, LParam) -> LResult { return 53731; });
  std::atomic<bool> done{false};
  std::optional<LResult> mapped, unmapped;
  std::thread worker([&] {
    mapped = SendMessage(w.Handle(), 1241, 0, 0);
    unmapped = SendMessage(w.Handle(), 1239, 21, 0);
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  ASSERT_TRUE(mapped.has_value());
  EXPECT_EQ(*mapped, 53731);
  ASSERT_TRUE(unmapped.has_value());
  EXPECT_EQ(*unmapped, 42);
  ASSERT_EQ(w.received.size(), 1u);
  EXPECT_TRUE(w.onUiThread[0]);
  // On the UI thread the send is handled at once.
  EXPECT_EQ(SendMessage(w.Handle(), 1239, 5, 0).value_or(-1), 10);
}

TEST_F(MessageLoop, ShutdownReleasesABlockedSenderInsteadOfDeadlocking) {
  RecordingWindow w;
  std::atomic<bool> sending{false};
  std::atomic<bool> returned{false};
  std::optional<LResult> answer{123};
  std::thread worker([&] {
    sending = true;
    answer = SendMessage(w.Handle(), 1239, 1, 0);
    returned = true;
  });
  while (App().WaitingSenders() == 0) std::this_thread::yield();
  // The UI thread does not pump: it is shutting down and waits for its worker.
  App().BeginShutdown();
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(answer.has_value());
  Pump();
  EXPECT_TRUE(w.received.empty()) << "an abandoned send never runs later";
  EXPECT_FALSE(PostMessage(w.Handle(), 1238, 0, 0));
  EXPECT_FALSE(App().Post([] {}));
  bool sentFromWorker = true;
  std::thread late([&] { sentFromWorker = App().Send([] {}); });
  late.join();
  EXPECT_FALSE(sentFromWorker);
  bool ran = false;
  EXPECT_TRUE(App().Send([&] { ran = true; })) << "the UI thread's own request still runs";
  EXPECT_TRUE(ran);
}

TEST_F(MessageLoop, ASendAlreadyBeingHandledCompletesEvenIfShutdownBeginsMeanwhile) {
  RecordingWindow w;
  w.OnMessage(1239, [&](WParam, LParam) -> LResult {
    App().BeginShutdown();  // the exit command arrives while the message is handled
    return 77;
  });
  std::optional<LResult> answer;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer = SendMessage(w.Handle(), 1239, 0, 0);
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, 77);
}

TEST_F(MessageLoop, DestroyingTheApplicationReleasesAWaitingSender) {
  auto w = std::make_unique<RecordingWindow>();
  std::atomic<bool> sending{false};
  std::optional<LResult> answer{1};
  std::thread worker([&, h = w->Handle()] {
    sending = true;
    answer = SendMessage(h, 1239, 1, 0);
  });
  while (App().WaitingSenders() == 0) std::this_thread::yield();
  app_.reset();  // the program ends while the worker still waits
  worker.join();
  EXPECT_FALSE(answer.has_value());
  EXPECT_TRUE(w->received.empty());
  int argc = 0;
  app_ = std::make_unique<Application>(argc, nullptr);
}

TEST_F(MessageLoop, WaitingWhilePumpingEndsWhenDoneOrWhenTheProgramQuits) {
  std::atomic<bool> finished{false};
  RecordingWindow w;
  std::thread worker([&] {
    PostMessage(w.Handle(), 1238, 5, 0);  // handled during the wait
    finished = true;
  });
  EXPECT_EQ(App().WaitPumping([&] { return finished.load() && !w.received.empty(); }), Application::WaitResult::Done);
  worker.join();
  EXPECT_EQ(w.received.size(), 1u);

  EXPECT_EQ(App().WaitPumping([] { return false; }, 0), Application::WaitResult::TimedOut);

  // A quit request during the wait ends it and still ends the main loop.
  int mainLoopCode = -1;
  QTimer::singleShot(0, [&] {
    App().Post([&] { App().Quit(3); });
    EXPECT_EQ(App().WaitPumping([] { return false; }), Application::WaitResult::Quit);
  });
  mainLoopCode = App().Run();
  EXPECT_EQ(mainLoopCode, 3);
}

TEST_F(MessageLoop, WindowTimersTickUntilKilled) {
  RecordingWindow w;
  int ticks = 0;
  w.OnMessage(kMsgTimer, [&](WParam id, LParam) -> LResult {
    EXPECT_EQ(id, 7u);
    if (++ticks == 3) w.KillTimer(7);
    return 0;
  });
  w.SetTimer(7, 5);
  EXPECT_TRUE(w.HasTimer(7));
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  EXPECT_FALSE(w.HasTimer(7));
  QTest::qWait(30);
  EXPECT_EQ(ticks, 3);
}

TEST_F(MessageLoop, IdleHandlersRunWithRisingCountsUntilSatisfied) {
  std::vector<long> counts;
  int id = App().AddIdleHandler([&](long count) {
    counts.push_back(count);
    return count < 3;  // wants more idle time until count 3
  });
  ASSERT_TRUE(PumpUntil([&] { return counts.size() >= 4; }));
  Pump();
  EXPECT_EQ(counts, (std::vector<long>{0, 1, 2, 3}));
  // A message starts a new idle cycle at 0.
  RecordingWindow w;
  counts.clear();
  ASSERT_TRUE(PostMessage(w.Handle(), 1238, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return counts.size() >= 4; }));
  EXPECT_EQ(counts.front(), 0);
  EXPECT_EQ(w.received.size(), 1u);
  App().RemoveIdleHandler(id);
  counts.clear();
  App().KickIdle();
  Pump();
  EXPECT_TRUE(counts.empty());
}

// Idle passes follow each other only while nothing waits: work posted during a pass runs before
// the next one, and restarts the count at 0, as a loop peeking for messages between passes does.
TEST_F(MessageLoop, WorkPostedDuringAnIdlePassRunsBeforeTheNextAndRestartsTheCount) {
  std::vector<std::string> seen;
  bool posted = false;
  int id = App().AddIdleHandler([&](long count) {
    seen.push_back(std::to_string(count));
    if (count == 1 && !posted) {
      posted = true;
      App().Post([&] { seen.push_back("posted"); });
    }
    return count < 3;
  });
  ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 7; }));
  Pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "posted", "0", "1", "2", "3"}));
  App().RemoveIdleHandler(id);
}

// Whoever waits for the program to do something counts inputs, posted messages and sent calls;
// a window timer or KickIdle starts an idle cycle without being one.
TEST_F(MessageLoop, InputsPostsAndSendsCountAsActivityTimersDoNot) {
  RecordingWindow w;
  Pump();
  const std::uint64_t before = App().ActivityCount();
  w.SetTimer(5, 1);
  ASSERT_TRUE(PumpUntil([&] { return w.received.size() >= 3; }));
  w.KillTimer(5);
  App().KickIdle();
  Pump();
  EXPECT_EQ(App().ActivityCount(), before);

  ASSERT_TRUE(PostMessage(w.Handle(), 1238, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return App().ActivityCount() == before + 1; }));
  std::thread sender([] { EXPECT_TRUE(Application::Instance()->Send([] {})); });
  ASSERT_TRUE(PumpUntil([&] { return App().ActivityCount() == before + 2; }));
  sender.join();
  QLineEdit edit;
  edit.show();
  QTest::keyClick(&edit, Qt::Key_A);
  EXPECT_EQ(App().ActivityCount(), before + 4) << "a press and a release";
}

TEST_F(MessageLoop, TheKeyboardHookSeesKeysFirstAndCanEatThem) {
  QLineEdit edit;
  edit.show();
  edit.setFocus();
  QApplication::setActiveWindow(&edit);
  std::vector<KeyEvent> seen;
  bool downDuringPress = false;
  int hook = App().AddKeyboardHook([&](const KeyEvent& k) {
    seen.push_back(k);
    if (k.virtualKey == kVkSpace && k.transition == KeyTransition::Press) {
      // Polled from another thread, as a run thread checks its stop keys.
      std::thread poll([&] { downDuringPress = App().IsKeyDown(kVkSpace); });
      poll.join();
    }
    return k.virtualKey == kVkSpace && k.ctrl;  // Ctrl+Space is the program's, not the edit's
  });
  QTest::keyClick(&edit, Qt::Key_A);
  QTest::keyClick(&edit, Qt::Key_Space, Qt::ControlModifier);
  QTest::keyClick(&edit, Qt::Key_Space);
  EXPECT_EQ(edit.text(), "a ");
  std::vector<std::tuple<int, KeyTransition, bool>> got;
  for (const KeyEvent& k : seen)
    if (k.virtualKey != kVkControl) got.emplace_back(k.virtualKey, k.transition, k.ctrl);
  std::vector<std::tuple<int, KeyTransition, bool>> want = {
      {'A', KeyTransition::Press, false},         {'A', KeyTransition::Release, false},
      {kVkSpace, KeyTransition::Press, true},     {kVkSpace, KeyTransition::Release, true},
      {kVkSpace, KeyTransition::Press, false},    {kVkSpace, KeyTransition::Release, false}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(downDuringPress);
  EXPECT_FALSE(App().IsKeyDown(kVkSpace));
  // A newer hook (a modal window's) sees keys first and may keep them from the older one.
  int seenBefore = static_cast<int>(seen.size());
  int modalKeys = 0;
  int modal = App().AddKeyboardHook([&](const KeyEvent& k) {
    ++modalKeys;
    return k.virtualKey == 'B';
  });
  QTest::keyClick(&edit, Qt::Key_B);
  EXPECT_EQ(static_cast<int>(seen.size()), seenBefore) << "the older hook never saw the eaten key";
  EXPECT_EQ(edit.text(), "a ");
  QTest::keyClick(&edit, Qt::Key_C);
  EXPECT_EQ(static_cast<int>(seen.size()), seenBefore + 2);
  EXPECT_EQ(modalKeys, 4);
  App().RemoveKeyboardHook(modal);
  App().RemoveKeyboardHook(hook);
  std::size_t before = seen.size();
  QTest::keyClick(&edit, Qt::Key_D);
  EXPECT_EQ(seen.size(), before) << "a removed hook sees nothing";
  EXPECT_EQ(edit.text(), "a cd");
}

}  // namespace
}  // namespace vm::ui

namespace vm::ui {
namespace {

class BoxWindow : public QWidget, public Window {
 public:
  explicit BoxWindow(QWidget* parent = nullptr) : QWidget(parent) {}
  QWidget* Widget() override { return this; }
  std::vector<MessageId> got;

 protected:
  LResult WindowProc(const Message& m) override {
    got.push_back(m.id);
    return 0;
  }
};

class Broadcast : public testing::UiTest {};

TEST_F(Broadcast, ReachesEveryWindowBelowTheRootButNotTheRootOrOthers) {
  BoxWindow root;
  auto* plain = new QWidget(&root);          // not a window of ours: passed through
  auto* child = new BoxWindow(plain);
  auto* grandchild = new BoxWindow(child);
  BoxWindow outsider;
  SendMessageToDescendants(root, 13556, 1, 2);
  EXPECT_TRUE(root.got.empty());
  EXPECT_EQ(child->got, std::vector<MessageId>{13556});
  EXPECT_EQ(grandchild->got, std::vector<MessageId>{13556});
  EXPECT_TRUE(outsider.got.empty());
}

}  // namespace
}  // namespace vm::ui

namespace vm::ui {
namespace {

TEST(RegisteredMessages, OneNumberPerNameWhateverItsCase) {
  MessageId a = RegisterWindowMessage("VXLCOM_PROGRESS");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage("vxlcom_progress"), a);
  MessageId b = RegisterWindowMessage("SomethingElse");
  EXPECT_NE(a, b);
  EXPECT_GE(b, 0xC000u);
}

TEST_F(MessageLoop, CallsCarriedToTheUiThreadRunInItsLoopUntilTheApartmentCloses) {
  auto apartment = std::make_unique<LoopApartment>(App());
  const auto uiThread = std::this_thread::get_id();
  std::atomic<bool> done{false};
  std::thread::id ranOn;
  HRESULT result = E_FAIL;
  std::thread worker([&] {
    result = apartment->Get()->Run([&] {
      ranOn = std::this_thread::get_id();
      return S_FALSE;
    });
    done = true;
  });
  // Nothing but the message loop serves the apartment here.
  const bool served = PumpUntil([&] { return done.load(); });
  if (!served) apartment->Get()->Close();  // release the worker rather than hang
  worker.join();
  ASSERT_TRUE(served);
  EXPECT_EQ(result, S_FALSE);
  EXPECT_EQ(ranOn, uiThread);

  // A modal loop serves it as well.
  done = false;
  std::thread second([&] {
    result = apartment->Get()->Run([] { return S_OK; });
    done = true;
  });
  EXPECT_EQ(App().WaitPumping([&] { return done.load(); }, 5000), Application::WaitResult::Done);
  second.join();
  EXPECT_EQ(result, S_OK);

  // Once it is gone, a caller fails instead of waiting.
  auto owner = apartment->Get();
  apartment.reset();
  std::thread late([&] { result = owner->Run([] { return S_OK; }); });
  late.join();
  EXPECT_EQ(result, RPC_E_DISCONNECTED);
}

}  // namespace
}  // namespace vm::ui
