// The verify bar on the offscreen display: its toolbar, the commands its buttons send to the view,
// and the view's first drawing.
#include "ControlsFixture.h"

#include <QToolBar>
#include <fstream>

#include "VELDMARK/core/Folders.h"
#include "VELDMARK/shell/verify/SolidPlayer.h"
#include "VELDMARK/shell/verify/VerifyView.h"
#include "platform/ui/testing/Pictures.h"

class VerifyWindowTest : public ControlsTest {
 protected:
  // The view of `player` (the centre line unless asked).
  CVerifyFrame& NewBar(int player = veld::kPlayerCenterLine) {
    NewFrame();
    GetAppProfile().WriteProfileInt("Verify", "PlayerType", player);
    GetAppProfile().WriteProfileString("Verify", "ViewPhi", "60");
    GetAppProfile().WriteProfileString("Verify", "ViewTheta", "0");
    bar_ = new CVerifyFrame(*frame_);
    EXPECT_EQ(bar_->Create(), 1);
    frame_->show();
    Pump();
    return *bar_;
  }
  void Press(int id) {
    for (QAction* action : bar_->Parent()->ButtonBar()->actions()) {
      if (action->text() == QString::number(id)) action->trigger();
    }
  }
  CVerifyFrame* bar_ = nullptr;
};

TEST_F(VerifyWindowTest, TheToolbarsButtonsDriveTheView) {
  CVerifyFrame& bar = NewBar();
  EXPECT_EQ(bar.Id(), 59402);
  EXPECT_EQ(bar.windowTitle(), QStringLiteral("Verify"));
  ASSERT_NE(bar.View(), nullptr);
  std::vector<int> buttons;
  for (QAction* action : bar.Parent()->ButtonBar()->actions()) buttons.push_back(action->isSeparator() ? 0 : action->text().toInt());
  EXPECT_EQ(buttons, (std::vector<int>{32801, 32802, 0, 33591, 33589, 0, 33603, 33601, 0, 33503, 33501,
                                       33500, 33502, 0, 32816, 0, 32821, 32822, 32798}));
  veld::VerifyViewModel& model = bar.View()->Model();
  const int speed = model.m_Settings.SpeedIndex;
  Press(kCmdVerifyFaster);
  EXPECT_EQ(model.m_Settings.SpeedIndex, speed + 1);
  Press(kCmdVerifySlower);
  Press(kCmdVerifySlower);
  EXPECT_EQ(model.m_Settings.SpeedIndex, speed - 1);
  Press(kCmdVerifyTiltDown);
  EXPECT_EQ(model.m_Settings.ViewPhi, 55);
  Press(kCmdVerifyRotateCw);
  EXPECT_EQ(model.m_Settings.ViewTheta, 355);
  const double scale = model.m_Settings.ViewScale;
  Press(kCmdVerifyZoomIn);
  EXPECT_DOUBLE_EQ(model.m_Settings.ViewScale, scale * 1.1);
  // Set&up opens nothing yet; the view still takes the command.
  EXPECT_TRUE(bar.View()->OnCommand(kCmdVerifySetup));
  EXPECT_FALSE(bar.View()->OnCommand(32800));
  // Every change restarted playback: message 1035 began a fresh drawing with the stock outline.
  EXPECT_TRUE(PumpUntil([&] { return model.m_pPlayer != nullptr && model.m_pPlayer->Ready(); }));
  Pump();
  const QImage picture = bar.View()->Picture();
  int stock = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) stock += picture.pixelColor(x, y) == QColor(0xFF, 0, 0);
  }
  EXPECT_GT(stock, 50);
}

TEST_F(VerifyWindowTest, AResetWhileTheBarIsHiddenWaitsUntilItIsShown) {
  CVerifyFrame& bar = NewBar();
  veld::VerifyViewModel& model = bar.View()->Model();
  Pump();
  // The recording of a run (its start resets the recorder).
  ASSERT_EQ(model.m_pRecorder->Reset(), 1);
  const double p[4] = {1, 1, 0, 0};
  ASSERT_EQ(model.m_pRecorder->RecordFeed(p, 3), 1);
  bar.ShowBar(true);
  bar.ShowBar(false);
  Pump();
  ASSERT_FALSE(bar.View()->isVisible());
  EXPECT_TRUE(bar.View()->OnCommand(kCmdVerifyReset));
  EXPECT_EQ(model.m_pRecorder->Size(), 10u);
  bar.ShowBar(true);
  Pump();
  EXPECT_EQ(model.m_pRecorder->Size(), 0u);
}

TEST_F(VerifyWindowTest, TheSolidViewShowsTheCutStockFromTheEngine) {
  std::ofstream(GetDataFolder() + veld::kPreviewProjectTemplate) << "SETUP=<PATH>PREVIEW.RVP\n";
  CVerifyFrame& bar = NewBar(veld::kPlayerSolid);
  veld::VerifyViewModel& model = bar.View()->Model();
  ASSERT_NE(dynamic_cast<veld::CSolidPlayer*>(model.m_pPlayer.get()), nullptr);
  ASSERT_EQ(model.m_pRecorder->Reset(), 1);
  // A slot 0.5 deep along X through the middle of the 3 x 2 stock.
  const double plunge[4] = {0.5, 1, -0.5, 0};
  const double across[4] = {2.5, 1, -0.5, 0};
  ASSERT_EQ(model.m_pRecorder->RecordTool(1, 1, 0, 0.5, 2, 0, 90), 1);
  ASSERT_EQ(model.m_pRecorder->RecordFeed(plunge, 7), 1);
  ASSERT_EQ(model.m_pRecorder->RecordFeed(across, 7), 1);
  model.Restart();
  EXPECT_TRUE(PumpUntil([&] { return model.m_pPlayer->Ready() && model.m_ptPlay[0] == 2.5; }));
  bar.View()->update();
  Pump();
  const QImage picture = bar.View()->Picture();
  int cut = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      cut += c.red() > c.blue() + 40 ? 1 : 0;  // the engine draws cut faces in brass
    }
  EXPECT_GT(cut, 20);
  EXPECT_TRUE(picture.save(QString::fromStdString(vm::ui::testing::PictureFolder() + "/verify-solid.png")));
}
