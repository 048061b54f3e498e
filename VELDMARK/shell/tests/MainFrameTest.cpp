// The main frame on the offscreen display: its bars and panes, messages, close checks, timer,
// idle pass, layout kept across starts and the operator's accelerator file.
#include "MainFrameFixture.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/shell/FrameLayout.h"
#include "VELDMARK/shell/FrameTick.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/ToolBarImages.h"
#include "platform/testing/HermeticFolders.h"

#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/port/QtUiPort.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QToolBar>

#include <atomic>
#include <thread>

#include "platform/ui/Application.h"
#include "platform/ui/DockBar.h"
#include "platform/ui/testing/UiTest.h"

namespace {

// A dockable bar that records the messages it receives.
class RecordingBar : public vm::ui::DockBar {
 public:
  // Bars that share one log show the order of messages across bars, not just within each. The log
  // belongs to the test and is only pointed at here.
  RecordingBar(int id, std::vector<std::pair<int, vm::ui::MessageId>>* log)
      : vm::ui::DockBar(id, "bar" + std::to_string(id), new QWidget), log_(log) {
    for (vm::ui::MessageId m : {kMsgLoadSaveSettings, kMsgBarIdle, kMsgBarPosition, kMsgSettingsChanged}) {
      OnMessage(m, [this, m](vm::ui::WParam wParam, vm::ui::LParam) {
        log_->push_back({Id(), m});
        lastWParam = wParam;
        return vm::ui::LResult{0};
      });
    }
  }
  vm::ui::WParam lastWParam = 99;

 private:
  std::vector<std::pair<int, vm::ui::MessageId>>* log_;
};

// A message bar that keeps what it was asked to show.
class TextBar : public vm::ui::DockBar, public FrameMessageBar {
 public:
  TextBar() : vm::ui::DockBar(153, "Message", new QWidget) {}
  // The 1 returned here is what the frame's own SetMessageText hands back when a message bar is
  // present; without one it gives 0.
  int SetMessageText(const char* text) override {
    texts.emplace_back(text);
    return 1;
  }
  std::vector<std::string> texts;
};

// Atomic because the routine could run on another thread while the test reads the results.
// RecordRoutine is a plain function so that its address fits into a message parameter.
std::atomic<std::uintptr_t> g_routineData{0};
std::atomic<bool> g_routineOnUiThread{false};
void RecordRoutine(std::uintptr_t data) {
  g_routineData = data;
  g_routineOnUiThread = vm::ui::Application::Instance()->IsUiThread();
}

}  // namespace

class MainFrameTest : public MainFrameFixture {};

TEST_F(MainFrameTest, CreationMakesToolBarsPanesAndTimer) {
  CMainFrame& frame = NewFrame();
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("VELDMARK"));
  ASSERT_NE(frame.Bar(kIdStandardBar), nullptr);
  // Zeros in the expected lists are separators.
  EXPECT_EQ(CommandIds(frame.Bar(kIdStandardBar), frame),
            (std::vector<int>{57600, 57601, 57603, 0, 57635, 57634, 57637, 0, 57607, 57670, 57669, 0, 59403,
                              59404, 0, 32855, 0, 32782, 0, 32771, 32775, 32776}));
  ASSERT_NE(frame.Bar(kIdToolChangerBar), nullptr);
  EXPECT_EQ(CommandIds(frame.Bar(kIdToolChangerBar), frame),
            (std::vector<int>{32943, 32849, 32791, 0, kCmdToolChangerButton}));
  EXPECT_TRUE(frame.Bar(kIdToolChangerBar)->isHidden());
  const int panes[] = {kPaneMessage, kPaneHomed, kPaneCaps, kPaneNum, kPaneLine, kPaneLock, kPaneModified, kPaneClock};
  ASSERT_EQ(frame.PaneCount(), 8);
  // The index follows the order of creation, so the message pane is number 0 and the clock number
  // 7.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(frame.PaneIndex(panes[i]), i);
  // Every indicator pane says what it is: its short name greyed while it is off, and a tip.
  for (int i = 1; i < 8; ++i) {
    auto* label = frame.findChild<QLabel*>(QStringLiteral("pane%1").arg(panes[i]));
    ASSERT_NE(label, nullptr) << panes[i];
    EXPECT_FALSE(label->toolTip().isEmpty()) << panes[i];
    // The line and clock panes are left out, as their text may be empty here.
    if (panes[i] != kPaneLine && panes[i] != kPaneClock) {
      EXPECT_FALSE(label->text().isEmpty()) << panes[i];
    }
  }
  EXPECT_TRUE(frame.TimerRunning());
  EXPECT_EQ(CMainFrame::Instance(), &frame);
}

TEST_F(MainFrameTest, ButtonsWhoseCommandIsNotBuiltAreDisabled) {
  CMainFrame& frame = NewFrame();
  int runs = 0;
  // The handler is set before the states are refreshed, because the buttons are judged only by the
  // refresh that follows.
  frame.OnCommand(32771, [&runs] { ++runs; });
  frame.UpdateCommandStates();
  // Print, Help, Context Help, Jog, Panel, Home and the tool changer's: nothing runs them.
  for (int id : {57607, 57670, 57669, 59403, 59404, 32855, 32943, 32849, 32791}) {
    ASSERT_NE(frame.Command(id), nullptr) << id;
    EXPECT_FALSE(frame.Command(id)->isEnabled()) << id;
    EXPECT_FALSE(frame.ExecuteCommand(id)) << id;
  }
  EXPECT_TRUE(frame.Command(32771)->isEnabled());
  EXPECT_TRUE(frame.ExecuteCommand(32771));
  EXPECT_EQ(runs, 1);
  // A command whose handler comes later is enabled from then on; an update handler decides alone.
  frame.OnCommand(57607, [] {});
  frame.OnUpdateCommand(57670, [](vm::ui::CommandState& state) { state.enabled = true; });
  frame.UpdateCommandStates();
  EXPECT_TRUE(frame.Command(57607)->isEnabled());
  EXPECT_TRUE(frame.Command(57670)->isEnabled());
}

TEST_F(MainFrameTest, EveryToolButtonHasAnImageAlsoWithoutAnIconTheme) {
  // No theme on this desktop: every button shows the program's own image, and no two are alike.
  const QString theme = QIcon::themeName();
  // The theme name is global to the process, so it is put back as soon as the frame has been
  // created with its icons.
  QIcon::setThemeName(QStringLiteral("no-such-theme"));
  CMainFrame& frame = NewFrame();
  QIcon::setThemeName(theme);
  std::vector<QImage> seen;
  for (QToolBar* bar : {frame.Bar(kIdStandardBar), frame.Bar(kIdToolChangerBar)}) {
    for (QAction* action : bar->actions()) {
      if (action->isSeparator()) continue;
      const QImage image = action->icon().pixmap(22, 26).toImage();
      // Counts the pixels that are not fully transparent, so an empty picture fails even though it
      // has the right size.
      int drawn = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
      EXPECT_GT(drawn, 30) << action->text().toStdString();
      // Comparing with every earlier picture, across both bars, catches two commands that share
      // one image.
      for (const QImage& other : seen) EXPECT_NE(image, other) << action->text().toStdString();
      seen.push_back(image);
    }
  }
  // Sixteen buttons on the standard bar and four on the tool changer bar, separators not counted.
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_TRUE(OwnToolBarImage("no-such-image").isNull());
}

TEST_F(MainFrameTest, HomedAndClockPanesFollowTheState) {
  CMainFrame& frame = NewFrame();
  frame.UpdateCommandStates();
  EXPECT_EQ(frame.PaneText(frame.PaneIndex(kPaneHomed)), "");
  const std::string clock = frame.PaneText(frame.PaneIndex(kPaneClock));
  // The shortest clock text has seven characters, such as 1:05 AM, since the hour has no leading
  // zero.
  ASSERT_GE(clock.size(), 7u);
  EXPECT_NE(clock[0], '0');
  EXPECT_TRUE(clock.ends_with(" AM") || clock.ends_with(" PM")) << clock;
  // The pane changes at the next refresh of the command states, not when the status word is
  // stored.
  SetStatus(veld::kStHomed);
  frame.UpdateCommandStates();
  EXPECT_EQ(frame.PaneText(frame.PaneIndex(kPaneHomed)), "Homed");
}

TEST_F(MainFrameTest, PrivateMessages) {
  CMainFrame& frame = NewFrame();
  const char* text = "Reading program...";
  // The text travels as a pointer inside the integer parameter, so it must stay valid while the
  // message is handled.
  EXPECT_EQ(vm::ui::SendMessage(frame.Handle(), kMsgStatusText, 0, reinterpret_cast<vm::ui::LParam>(text)), 0);
  EXPECT_EQ(frame.PaneText(frame.PaneIndex(kPaneMessage)), text);

  // A message that names a code address runs nothing, whatever it carries.
  g_routineData = 0;
  constexpr vm::ui::MessageId kOldRunRoutineMessage = 1272;
  // Had the address been called, g_routineData would now hold 13.
  vm::ui::SendMessage(frame.Handle(), kOldRunRoutineMessage, 13, reinterpret_cast<vm::ui::LParam>(&RecordRoutine));
  EXPECT_EQ(g_routineData.load(), 0u);
  // A worker hands a routine to the UI thread through the port's typed routine.
  veld::QtUiPort port;
  port.SetMainWindow(&frame);
  // The UI thread waits in join and handles no events meanwhile, so Post must return without
  // waiting for its routine. The routine runs only in the pump below, on the UI thread.
  std::thread worker([&port] { EXPECT_TRUE(port.Post([] { RecordRoutine(4711); })); });
  worker.join();
  ASSERT_TRUE(PumpUntil([] { return g_routineData.load() == 4711; }));
  EXPECT_TRUE(g_routineOnUiThread.load());

  vm::ui::SendMessage(frame.Handle(), kMsgNotHomed);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Jogging and Goto functions are disabled until the machine is Homed"});

  // Without a message bar the text goes nowhere.
  EXPECT_EQ(frame.SetMessageText("x"), 0);
}

TEST_F(MainFrameTest, CloseIsRefusedWhileRunningOrWizardOpen) {
  CMainFrame& frame = NewFrame();
  frame.show();
  // A running core and an open wizard are tried one at a time, so each refusal has a single cause
  // and shows a single box. A refused close must leave the timer going.
  SetStatus(veld::kStRunning);
  EXPECT_FALSE(frame.close());
  SetStatus(0);
  app_->SetStateFlag(kAppToolWizardOpen, true);
  EXPECT_FALSE(frame.close());
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"You must stop running or verifying the program first.",
                                                  "You must close the Wizard Dialog before exiting."}));
  EXPECT_TRUE(frame.TimerRunning());
  app_->SetStateFlag(kAppToolWizardOpen, false);
  EXPECT_TRUE(frame.close());
  EXPECT_FALSE(frame.TimerRunning());
  // An accepted close stores the version number, without which the next start would ignore the
  // saved placement.
  EXPECT_EQ(GetAppProfile().GetProfileInt("Defaults", "WindowStateVersion", 0), 1);
}

// Three starts on one profile: the first stores a 700 by 500 window, the second comes up 700 wide
// and is closed maximised, and the third comes up maximised.
TEST_F(MainFrameTest, PlacementIsKeptFromOneStartToTheNext) {
  {
    CMainFrame& frame = NewFrame();
    frame.CreateDockBars(false);
    frame.show();
    // A profile without a version: the default placement.
    EXPECT_EQ(frame.geometry().width(), 640);
    EXPECT_EQ(frame.geometry().height(), 480);
    EXPECT_FALSE(frame.FirstShowPending());
    // The size is changed after the first show, because the first show applies the placement from
    // the profile and would undo it.
    frame.setGeometry(30, 40, 700, 500);
    Pump();
    ASSERT_TRUE(frame.close());
  }
  ::WindowPlacement stored;
  // The width is worked out from the stored edges: right minus left must give the 700 set above.
  ASSERT_EQ(ProfileReadWindowPlacement(stored, "WindowSettings", "MainWindowPos", ""), 1);
  EXPECT_EQ(stored.normalPosition.right - stored.normalPosition.left, 700);
  EXPECT_EQ(GetAppProfile().GetProfileInt("TBMain-Summary", "Bars", 0) > 0, true);
  EXPECT_FALSE(GetAppProfile().GetProfileString("WindowSettingsMain", "MainWindowPos", "").empty());
  {
    CMainFrame& frame = NewFrame();
    frame.CreateDockBars(false);
    frame.show();
    EXPECT_EQ(frame.geometry().width(), 700);
    frame.showMaximized();
    Pump();
    ASSERT_TRUE(frame.close());
  }
  ASSERT_EQ(ProfileReadWindowPlacement(stored, "WindowSettings", "MainWindowPos", ""), 1);
  // The maximised state is kept as a flag beside the normal position, and the third start depends
  // on that flag.
  EXPECT_EQ(stored.flags & kPlacementRestoreToMaximized, kPlacementRestoreToMaximized);
  CMainFrame& frame = NewFrame();
  frame.CreateDockBars(false);
  frame.show();
  // The window state may change only once events have been handled, so the test waits for it.
  EXPECT_TRUE(PumpUntil([&] { return frame.isMaximized(); }));
}

TEST_F(MainFrameTest, ShowAtcSettingShowsTheChangerBarOnce) {
  GetMachineSettings().SetMachineDir(data_.c_str());
  GetMachineSettings().SetMachineProfileName("Mill");
  WriteFile(data_ + "Mill.INI", "[Settings]\nShowATC=1\n");
  {
    CMainFrame& frame = NewFrame();
    frame.CreateDockBars(false);
    frame.show();
    // The second start must find a saved layout, so that the setting is tested against a layout
    // and not only on a bare profile.
    ASSERT_TRUE(frame.close());  // leaves a saved layout
  }
  CMainFrame& frame = NewFrame();
  frame.CreateDockBars(false);
  EXPECT_FALSE(frame.Bar(kIdToolChangerBar)->isHidden());
  // The setting is written back as 0, so it does not force the bar open at each later start. The
  // default of -1 tells a missing key from a stored 0.
  EXPECT_EQ(app_->GetMachineInt("ShowATC", -1), 0);
}

TEST_F(MainFrameTest, StartWithoutLayoutAsksForTheFactoryState) {
  CMainFrame& frame = NewFrame();
  std::vector<unsigned> restores;
  // Loading from inside the callback finds no layout either. If that asked for the factory state
  // again, the calls would nest without end; the single entry in restores proves they do not.
  frame.SetFactoryRestore([&](unsigned flags) {
    restores.push_back(flags);
    // The restore itself loads the layout again without asking once more.
    frame.SerializeLayout("%sMain", false);
  });
  frame.CreateDockBars(false);
  EXPECT_EQ(restores, std::vector<unsigned>{0x4002});
}

TEST_F(MainFrameTest, AcceleratorFileAddsKeysAtFirstShow) {
  WriteFile(data_ + "AccelTbl.dat", "32776=9 32\n;32776=9 32\n0=9 32\n32776=9\n");
  CMainFrame& frame = NewFrame();
  frame.show();
  // Of the four lines only the first is usable; the others are a comment, a command of 0 and a
  // line without a key.
  EXPECT_EQ(frame.FileAcceleratorCount(), 1);
  QAction* stop = frame.Command(32776);
  ASSERT_NE(stop, nullptr);
  // Flags 9 with key 32 come out as Ctrl+Space. The key is looked for among the action's
  // shortcuts, so others may stand beside it.
  EXPECT_TRUE(stop->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Space)));
}

TEST_F(MainFrameTest, TimerTogglesFollowingOutputsAndStartsQuickRun) {
  CMainFrame& frame = NewFrame();
  veld::CtlCore* core = app_->Core();
  core->outputMap.resize(1);
  core->outputMap[0].mapTo = 5;
  core->outputMap[0].controlInput = 30;
  std::vector<int> commands;
  frame.OnCommand(kCmdToggleOutputFirst, [&] { commands.push_back(kCmdToggleOutputFirst); });
  frame.OnCommand(kCmdQuickRun, [&] { commands.push_back(kCmdQuickRun); });
  Bits512_Set(&core->inputStates, 30, true);
  frame.OnTimerTick();  // the first tick only records
  // Pumping before the check gives a command that was wrongly queued the chance to arrive.
  Pump();
  EXPECT_TRUE(commands.empty());
  // Input 30 falls while its output is on, which is the difference that calls for a toggle.
  Bits512_Set(&core->inputStates, 30, false);
  Bits512_Set(&core->outputStates, 5, true);
  // While start-up is in progress the timer does nothing.
  app_->SetStateFlag(kAppStartingUp, true);
  frame.OnTimerTick();
  Pump();
  EXPECT_TRUE(commands.empty());
  app_->SetStateFlag(kAppStartingUp, false);
  // The tick during start-up must not have recorded the fallen input. Otherwise this tick would
  // see no change and send nothing.
  frame.OnTimerTick();
  ASSERT_TRUE(PumpUntil([&] { return !commands.empty(); }));
  EXPECT_EQ(commands, std::vector<int>{kCmdToggleOutputFirst});

  // The quick-run input with another window in front does nothing.
  commands.clear();
  // The frame has not been shown in this test, so it cannot be the window in front.
  Bits512_Set(&core->inputStates, 124, true);
  frame.OnTimerTick();
  Pump();
  EXPECT_TRUE(commands.empty());
}

TEST_F(MainFrameTest, DockBarsIdlePassAndSettingsMessages) {
  CMainFrame& frame = NewFrame();
  std::vector<std::pair<int, vm::ui::MessageId>> log;
  std::vector<int> created;
  auto factory = [&](int id, Qt::DockWidgetArea area) {
    // The id and area are copied because the returned function runs after the factory call has
    // ended; the lists are shared by reference and live until the end of the test.
    return [&, id, area](CMainFrame& f) -> vm::ui::Window* {
      created.push_back(id);
      auto* bar = new RecordingBar(id, &log);
      f.AddDockBar(bar, area);
      return bar;
    };
  };
  // The bars are registered in another order than they are made in, which shows that the frame
  // sets the order itself.
  frame.SetBarFactory(FrameBar::Position, factory(1, Qt::LeftDockWidgetArea));
  frame.SetBarFactory(FrameBar::Jog, factory(2, Qt::RightDockWidgetArea));
  frame.SetBarFactory(FrameBar::Verify, factory(3, Qt::RightDockWidgetArea));
  ASSERT_EQ(frame.CreateDockBars(false), 1);
  // Verify, jog, ..., position: the creation order.
  EXPECT_EQ(created, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(log.size(), 3u);
  for (const auto& [bar, message] : log) EXPECT_EQ(message, kMsgLoadSaveSettings);
  // Creation leaves this flag set, and it makes the next idle pass send the position messages.
  EXPECT_NE(app_->GetStateFlags() & kAppBarsRelayout, 0u);

  log.clear();
  // The bars are left alone at count 5 and served at count 6.
  frame.OnIdleBars(5);
  EXPECT_TRUE(log.empty());
  frame.OnIdleBars(6);
  // Position first, then verify, then jog; after them each bar learns its position once.
  const std::vector<std::pair<int, vm::ui::MessageId>> idle = {{1, kMsgBarIdle}, {3, kMsgBarIdle}, {2, kMsgBarIdle}};
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(std::vector(log.begin(), log.begin() + 3), idle);
  for (std::size_t i = 3; i < log.size(); ++i) EXPECT_EQ(log[i].second, kMsgBarPosition);
  EXPECT_EQ(app_->GetStateFlags() & kAppBarsRelayout, 0u);
  log.clear();
  // With the flag cleared, a second pass sends the idle messages alone, so the log must match
  // exactly.
  frame.OnIdleBars(6);
  EXPECT_EQ(log, idle);

  log.clear();
  frame.BroadcastSettingsMessage(true);
  EXPECT_EQ(log.size(), 3u);
  // Creating again makes no second set of bars.
  ASSERT_EQ(frame.CreateDockBars(true), 1);
  // The second call reports success without running a factory again.
  EXPECT_EQ(created.size(), 3u);
}

TEST_F(MainFrameTest, FailedDockBarStopsCreation) {
  CMainFrame& frame = NewFrame();
  std::vector<int> created;
  frame.SetBarFactory(FrameBar::Verify, [&](CMainFrame&) -> vm::ui::Window* {
    created.push_back(3);
    return nullptr;
  });
  frame.SetBarFactory(FrameBar::Position, [&](CMainFrame&) -> vm::ui::Window* {
    created.push_back(1);
    return nullptr;
  });
  // A factory that returns null ends the creation with -1. Verify is made before position, so the
  // position factory is never reached.
  EXPECT_EQ(frame.CreateDockBars(false), -1);
  EXPECT_EQ(created, std::vector<int>{3});
}

TEST_F(MainFrameTest, IndicatorImagesAreLoadedOnce) {
  CMainFrame& frame = NewFrame();
  const std::string path = data_ + "lamp.png";
  // One image is 22 pixels wide, so this picture holds images 0 and 1.
  QPixmap pixmap(44, 26);
  pixmap.fill(Qt::red);
  ASSERT_TRUE(pixmap.save(QString::fromStdString(path)));
  int index = -1;
  // The result is 0 for newly added images, 1 for a file that was loaded before and -1 for one
  // that cannot be loaded. The index is that of the file's first image, also when it was already
  // there.
  EXPECT_EQ(frame.AddInputImage(path.c_str(), 0, &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(frame.AddInputImage(path.c_str(), 0, &index), 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(frame.ImageCount(false), 2);  // 44 pixels wide: two images
  // A second bitmap follows the first: its image is number 2, and each image is one slice.
  const std::string blue = data_ + "blue.png";
  QPixmap second(22, 26);
  second.fill(Qt::blue);
  ASSERT_TRUE(second.save(QString::fromStdString(blue)));
  EXPECT_EQ(frame.AddInputImage(blue.c_str(), 0, &index), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(frame.Image(false, 1).width(), 22);
  EXPECT_EQ(frame.Image(false, 1).toImage().pixelColor(5, 5), QColor(Qt::red));
  EXPECT_EQ(frame.Image(false, 2).toImage().pixelColor(5, 5), QColor(Qt::blue));
  // Images 0 to 2 exist now; a number outside that range gives a null picture.
  EXPECT_TRUE(frame.Image(false, 3).isNull());
  EXPECT_TRUE(frame.Image(false, -1).isNull());
  // Outputs keep a list of their own, so the file already loaded for inputs counts as new here.
  EXPECT_EQ(frame.AddOutputImage(path.c_str(), 0, &index), 0);
  EXPECT_FALSE(frame.Image(true, 0).isNull());
  EXPECT_EQ(frame.AddInputImage((path + ".missing").c_str(), 0, &index), -1);
  EXPECT_EQ(frame.AddInputImage(nullptr, 99999, &index), -1);
}

TEST_F(MainFrameTest, MessageBarTextsOfOutputAndInputCommands) {
  TextBar* bar = nullptr;
  // Made by hand instead of through NewFrame, because the message bar's factory must be set before
  // Create, which builds that bar itself.
  frame_ = std::make_unique<CMainFrame>();
  frame_->AttachCore(app_->Core());
  frame_->SetBarFactory(FrameBar::Message, [&bar](CMainFrame& f) -> vm::ui::Window* {
    bar = new TextBar;
    f.AddDockBar(bar, Qt::BottomDockWidgetArea);
    return bar;
  });
  ASSERT_EQ(frame_->Create(), 0);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(frame_->SetMessageText("Ready"), 1);
  // Output 3 maps to no controller bit: an empty text, and the id is remembered.
  EXPECT_EQ(vm::ui::SendMessage(frame_->Handle(), kMsgSetMessageString, 39003, 0), 0);
  // Each call returns the id remembered from the call before: 0 at first, then 39003, then 39427,
  // then 39128.
  EXPECT_EQ(vm::ui::SendMessage(frame_->Handle(), kMsgSetMessageString, 39300 + 127, 0), 39003);
  // Other ids, and texts of their own, go to the status bar.
  EXPECT_EQ(vm::ui::SendMessage(frame_->Handle(), kMsgSetMessageString, 39128, 0), 39300 + 127);
  const char* text = "Verifying 50%";
  EXPECT_EQ(vm::ui::SendMessage(frame_->Handle(), kMsgSetMessageString, 0, reinterpret_cast<vm::ui::LParam>(text)),
            39128);
  EXPECT_EQ(frame_->PaneText(0), text);
  // Taking the message away brings back the idle text in the status bar.
  vm::ui::SendMessage(frame_->Handle(), kMsgPopMessageString, kIdIdleMessage);
  EXPECT_EQ(frame_->PaneText(0), "Ready");
  // Only the direct text and the ids for output 3 and input 127 reached the bar; id 39128, the
  // text with id 0 and the return to idle did not.
  EXPECT_EQ(bar->texts, (std::vector<std::string>{"Ready", "", ""}));
}

TEST_F(MainFrameTest, UnhandledCommandsGoToTheFallbackOnce) {
  CMainFrame& frame = NewFrame();
  std::vector<int> routed;
  frame.SetCommandFallback([&](int id) {
    routed.push_back(id);
    return true;
  });
  int handled = 0;
  frame.OnCommand(32771, [&] { ++handled; });
  frame.ExecuteCommand(32771);
  // Without a handler of its own, 32782 goes to the fallback at once. The posted 32783 takes the
  // same way, but only after the queue is pumped.
  frame.ExecuteCommand(32782);
  vm::ui::PostMessage(frame.Handle(), vm::ui::kMsgCommand, 32783);
  ASSERT_TRUE(PumpUntil([&] { return routed.size() == 2; }));
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(routed, (std::vector<int>{32782, 32783}));
}

TEST_F(MainFrameTest, EndOfSessionRefusedWhileRunningAndPositionDisplayStoppedAtClose) {
  CMainFrame& frame = NewFrame();
  EXPECT_TRUE(frame.QueryEndSession());
  SetStatus(veld::kStRunning);
  EXPECT_FALSE(frame.QueryEndSession());
  SetStatus(0);
  std::vector<unsigned> stops;
  frame.SetPositionDisplayStop([&](unsigned timeoutMs) { stops.push_back(timeoutMs); });
  frame.show();
  ASSERT_TRUE(frame.close());
  // The accepted close has already stopped the position display, with a limit of 5000 ms, so a
  // further DestroyWindow must not stop it again.
  frame.DestroyWindow();  // only once
  EXPECT_EQ(stops, std::vector<unsigned>{5000});
}
