// The verify view's window-free part: playback, speed, view changes, reset and the playback
// thread's ends.
#include <gtest/gtest.h>

#include <filesystem>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/verify/VerifyViewModel.h"
#include "platform/sys/Clock.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::test {
namespace {

namespace fs = std::filesystem;

// Drives VerifyViewModel against a fake window and a scripted message port, with its profile and
// recording in a temporary folder. Moves go into the recorder, OnRestartPlayback prepares the
// player and sets the shared play event, and PlaybackStep then plays one record per call until it
// reports the end and clears the event. Some tests step by hand after Make(false), while another
// leaves the stepping to the playback thread. The play event, HoldPlayback, the profile name and
// the UI port outlive a single test, so the fixture sets them anew.
class NullCanvas : public VerifyCanvas {
 public:
  void Fill(uint32_t) override {}
  void Line(int, int, int, int, const VerifyPen&, bool) override { ++lines; }
  int lines = 0;
};

class TestWindow : public VerifyViewWindow {
 public:
  // A width of 202 leaves 200 pixels between the two end pixels of the progress strip, so the
  // expected fill positions come out as whole numbers.
  VerifyRect ClientRect() override { return {0, 0, 202, 100}; }
  std::unique_ptr<VerifyCanvas> CreateCanvas(int, int) override {
    if (!canvasWorks) return nullptr;
    return std::make_unique<NullCanvas>();
  }
  void Invalidate(const VerifyRect&) override {}
  // Only counts the request. A test that wants the restart carried out calls OnRestartPlayback
  // itself.
  void PostRestart() override { ++restarts; }
  bool IsWindowVisible() override { return visible; }
  int restarts = 0;
  bool visible = true;
  bool canvasWorks = true;
};

class VerifyViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetAppProfile().SetProfileName((folder / "VELDMARK.ini").string());
    SetUiPort(&ui);
    HoldPlayback.store(0);
    VerifyPlayEvent().Reset();
  }
  void TearDown() override {
    // The model goes first: it saves its settings when destroyed, and they must reach the
    // temporary profile while its name is still set.
    model.reset();
    SetUiPort(nullptr);
    GetAppProfile().SetProfileName("");
    VerifyPlayEvent().Reset();
  }
  // With create false the model has its settings but Create has not run, so a test that plays
  // anything must supply the recorder and the player type itself.
  VerifyViewModel& Make(bool create = true) {
    model = std::make_unique<VerifyViewModel>(nullptr, window, folder / "VERIFY.NCP");
    if (create) {
      EXPECT_TRUE(model->Create());
    }
    return *model;
  }
  // The moves a run records, without the run.
  void Record(int moves) {
    // Move i goes to x = i * 0.1, so Record(4) ends at 0.4 and a later call starts again from 0.1.
    for (int i = 1; i <= moves; ++i) {
      const double p[4] = {i * 0.1, 0, 0, 0};
      ASSERT_EQ(model->m_pRecorder->RecordFeed(p, 1), 1);
    }
  }

  fs::path folder = vm::testing::MakeTempFolder("verifyview");
  ScriptedUiPort ui;
  TestWindow window;
  std::unique_ptr<VerifyViewModel> model;
};

// Speeds 1 to 11 in the table pause 2^(11 - speed) ms, so 5 gives 2^6 = 64. The ends are special,
// 0 giving 2000 and 12 giving none, and indexes outside 0 to 12 act as the nearer end.
TEST_F(VerifyViewModelTest, TheSpeedIndexSetsThePauseAfterEachMove) {
  const struct {
    int speed;
    unsigned pause;
  } cases[] = {{0, 2000}, {1, 1024}, {5, 64}, {11, 1}, {12, 0}, {-3, 2000}, {40, 0}};
  for (const auto& c : cases) EXPECT_EQ(VerifySpeedPauseMs(c.speed), c.pause) << c.speed;

  // The pause moves this clock instead of taking real time, so the 2000 ms of speed 0 show as 1000
  // becoming 3000.
  vm::sys::ManualClock clock(1000, true);
  vm::sys::ScopedClock useClock(clock);
  VerifyViewModel& view = Make(false);
  view.m_Settings.SpeedIndex = 12;
  view.VerifyPace();
  EXPECT_EQ(vm::sys::NowMs(), 1000u);
  view.ChangeSpeed(+1);
  EXPECT_EQ(view.m_Settings.SpeedIndex, 12);
  view.m_Settings.SpeedIndex = 0;
  view.VerifyPace();
  EXPECT_EQ(vm::sys::NowMs(), 3000u);
  view.ChangeSpeed(-1);
  EXPECT_EQ(view.m_Settings.SpeedIndex, 0);
  view.ChangeSpeed(+1);
  EXPECT_EQ(view.m_Settings.SpeedIndex, 1);
  // A change made with the toolbar is kept in the profile at once.
  EXPECT_EQ(GetAppProfile().GetProfileInt("Verify", "SpeedIndex", -1), 1);
}

// Both steps are subtracted from the angles. Phi is held within 0 to 180, so 180 - (-5) = 185
// becomes 180, while theta wraps, so 0 - 5 becomes 355. When clamping leaves the view as it was,
// no restart is requested.
TEST_F(VerifyViewModelTest, TiltStaysWithinItsRangeAndRotationWrapsAround) {
  VerifyViewModel& view = Make(false);
  const struct {
    double phi, theta;
    double tilt, rotate;
    double phiAfter, thetaAfter;
    bool restarted;
  } cases[] = {
      {180, 0, -5, 0, 180, 0, false},  // Tilt Up at 180 stays there
      {0, 0, 5, 0, 0, 0, false},       // Tilt Down at 0 likewise
      {60, 0, 0, -5, 60, 5, true},     // Rotate Counter-Clockwise from 0
      {60, 0, 0, 5, 60, 355, true},    // Rotate Clockwise from 0
      {60, 60, 5, 0, 55, 60, true},
  };
  for (const auto& c : cases) {
    view.m_Settings.ViewPhi = c.phi;
    view.m_Settings.ViewTheta = c.theta;
    const int restarts = window.restarts;
    view.Tilt(c.tilt, c.rotate);
    EXPECT_DOUBLE_EQ(view.m_Settings.ViewPhi, c.phiAfter) << c.phi << " " << c.tilt;
    EXPECT_DOUBLE_EQ(view.m_Settings.ViewTheta, c.thetaAfter) << c.theta << " " << c.rotate;
    EXPECT_EQ(window.restarts > restarts, c.restarted);
  }
}

TEST_F(VerifyViewModelTest, SizeAndZoomSetTheScaleFromTheStockLength) {
  VerifyViewModel& view = Make(false);
  view.m_Settings.StockDim = {4, 2, 1};
  view.m_Settings.ViewScaleRelative = 0.8;
  view.OnSize(400, 300);
  EXPECT_EQ(view.m_Settings.ViewOrigin.x, 200);
  EXPECT_EQ(view.m_Settings.ViewOrigin.y, 150);
  // The scale is the relative scale times the client width over the stock length: 0.8 * 400 / 4 =
  // 80. Zoom multiplies both scales, giving 88 and 0.88.
  EXPECT_DOUBLE_EQ(view.m_Settings.ViewScale, 80);
  view.Zoom(1.1);
  EXPECT_DOUBLE_EQ(view.m_Settings.ViewScale, 88);
  EXPECT_DOUBLE_EQ(view.m_Settings.ViewScaleRelative, 0.88);
}

TEST_F(VerifyViewModelTest, PlaybackDrawsTheRecordingAndShowsHowFarItCame) {
  VerifyViewModel& view = Make(false);
  view.m_pRecorder = std::make_unique<CFileRecorderTS>(folder / "VERIFY.NCP");
  view.m_pRecorder->SetView(&window);
  ASSERT_EQ(view.SetPlayerType(kPlayerCenterLine), 1);
  // The recorder is reset before the moves are recorded, and the restart comes after them, so
  // playback begins at the first of the four.
  ASSERT_EQ(view.m_pRecorder->Reset(), 1);
  Record(4);
  view.OnRestartPlayback();
  ASSERT_TRUE(VerifyPlayEvent().IsSet());
  std::vector<int> progress;
  while (view.PlaybackStep()) progress.push_back(view.Progress().filled);
  // Each record is 6 bytes of 24; the strip is 200 pixels wide inside its ends.
  EXPECT_EQ(progress, (std::vector<int>{51, 101, 151, 201}));
  // At the end of the recording the failing step has removed the strip (-1) and cleared the play
  // event, but the last position stays.
  EXPECT_EQ(view.Progress().filled, -1);
  EXPECT_FALSE(VerifyPlayEvent().IsSet());
  EXPECT_DOUBLE_EQ(view.m_ptPlay[0], 0.4);
  // A record made after the end is played from where playback stopped.
  Record(1);
  // The end cleared the event, so it is set again before the new record is played.
  VerifyPlayEvent().Set();
  EXPECT_TRUE(view.PlaybackStep());
  EXPECT_DOUBLE_EQ(view.m_ptPlay[0], 0.1);
}

TEST_F(VerifyViewModelTest, APlayerThatCannotBeginLeavesPlaybackIdleWithAMessage) {
  VerifyViewModel& view = Make();
  // Set after Make, so that only the restart fails to get a canvas and exactly one message is
  // expected.
  window.canvasWorks = false;
  view.OnRestartPlayback();
  EXPECT_FALSE(VerifyPlayEvent().IsSet());
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "Error resetting the state of the verify player");
  // A wake-up without a ready player stops at once instead of spinning.
  VerifyPlayEvent().Set();
  EXPECT_FALSE(view.PlaybackStep());
  EXPECT_FALSE(VerifyPlayEvent().IsSet());
}

TEST_F(VerifyViewModelTest, AResetWhileHiddenEmptiesTheRecordingWhenShownAgain) {
  VerifyViewModel& view = Make();
  view.m_pRecorder->Reset();
  Record(3);
  window.visible = false;
  view.ResetSession();
  EXPECT_TRUE(view.ResetPending());
  // Three records of 6 bytes are still there: a hidden window only marks the reset as pending, and
  // OnShowWindow(true) carries it out.
  EXPECT_EQ(view.m_pRecorder->Size(), 18u);
  window.visible = true;
  view.OnShowWindow(true);
  EXPECT_FALSE(view.ResetPending());
  EXPECT_EQ(view.m_pRecorder->Size(), 0u);
}

TEST_F(VerifyViewModelTest, ThePlaybackThreadCatchesUpAndARunNeverWaitsForAnEndedOne) {
  vm::sys::ManualClock clock(0, true);
  vm::sys::ScopedClock useClock(clock);
  // Written before Make, because the model takes its player type from the profile.
  GetAppProfile().WriteProfileInt("Verify", "PlayerType", kPlayerCenterLine);
  VerifyViewModel& view = Make();
  view.m_pRecorder->Reset();
  view.OnRestartPlayback();
  Record(500);
  VerifyPlayEvent().Set();
  view.WaitPlaybackIdle();
  EXPECT_DOUBLE_EQ(view.m_ptPlay[0], 50);
  // The program closes: the thread ends on the exit event; a run that still records goes on.
  auto exitEvent = vm::sys::OpenNamedEvent(kAppExitEventName, true, false);
  exitEvent->Set();
  while (view.PlaybackRunning()) std::this_thread::yield();
  // No thread is left to play these moves or clear the event, yet WaitPlaybackIdle must still
  // return; otherwise this test would hang here.
  Record(10);
  VerifyPlayEvent().Set();
  view.WaitPlaybackIdle();
  // The event is opened by name and can be seen outside this test, so it is not left set for a
  // later playback thread to end on.
  exitEvent->Reset();
}

TEST_F(VerifyViewModelTest, SettingsComeFromTheProfileWithTheirDefaults) {
  ProfileWriteVector("Verify", "StockDim", std::array<double, 3>{5, 4, 0.75}.data());
  GetAppProfile().WriteProfileString("Verify", "StockOrigin", "1,2");  // not three numbers
  GetAppProfile().WriteProfileInt("VerifyCLine", "ShowRapid", 0);
  VerifyViewModel& view = Make(false);
  EXPECT_EQ(view.m_Settings.StockDim.x, 5);
  EXPECT_EQ(view.m_Settings.StockDim.z, 0.75);
  EXPECT_EQ(view.m_Settings.StockOrigin.x, 0);
  EXPECT_EQ(view.m_Settings.ViewTheta, 60);
  EXPECT_EQ(view.m_Settings.PlayerType, kPlayerSolid);
  EXPECT_EQ(view.m_SetupCLine.ShowRapid, 0);
  EXPECT_EQ(view.m_SetupCLine.ShowTool, 1);
  view.m_Settings.ViewPhi = 12.5;
  model.reset();  // the view saves its settings when it goes
  EXPECT_EQ(GetAppProfile().GetProfileString("Verify", "ViewPhi"), "12.5");
}

}  // namespace
}  // namespace veld::test
