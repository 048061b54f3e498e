// The verify bar on the offscreen display: its toolbar, the commands its buttons send to the view,
// and the view's first drawing.
#include "ControlsFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTabWidget>
#include <QToolBar>
#include <fstream>
#include <functional>

#include "VELDMARK/core/Folders.h"
#include "VELDMARK/shell/verify/SolidPlayer.h"
#include "VELDMARK/shell/verify/VerifyView.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/testing/Pictures.h"


// Runs act once on the first property sheet shown modally (polled from the event loop, so that it
// also runs inside the sheet's own loop).
void OnSheet(std::function<void(vm::ui::PropertySheet*)> act) {
  // The timer has no parent and deletes itself after the first sheet. Until one appears, each tick
  // finds no modal sheet and simply returns.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* sheet = dynamic_cast<vm::ui::PropertySheet*>(QApplication::activeModalWidget());
    if (sheet == nullptr) return;
    // Stopped before act runs, because act may process events while the sheet is still open and a
    // further tick would run it a second time. Deletion is deferred since this code runs inside
    // the timer's own signal.
    timer->stop();
    timer->deleteLater();
    act(sheet);
  });
  timer->start();
}

class VerifyWindowTest : public ControlsTest {
 protected:
  // The view of `player` (the centre line unless asked).
  CVerifyFrame& NewBar(int player = veld::kPlayerCenterLine) {
    // The settings are written before the bar is built, because the view model reads them at
    // construction. The fixed angles of 60 and 0 give the later tilt and rotation checks known
    // starting values.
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
  // The toolbar actions carry their command number as text, so a button is found by comparing that
  // text with the id. An id without a button triggers nothing.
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
  // Separators are listed as 0, so the comparison covers the grouping as well as the order of the
  // buttons.
  for (QAction* action : bar.Parent()->ButtonBar()->actions()) buttons.push_back(action->isSeparator() ? 0 : action->text().toInt());
  EXPECT_EQ(buttons, (std::vector<int>{32801, 32802, 0, 33591, 33589, 0, 33603, 33601, 0, 33503, 33501,
                                       33500, 33502, 0, 32816, 0, 32821, 32822, 32798}));
  veld::VerifyViewModel& model = bar.View()->Model();
  // One step up and two down end one below the start. This needs a starting index from 1 to 11,
  // since the speed stops at 0 and 12.
  const int speed = model.m_Settings.SpeedIndex;
  Press(kCmdVerifyFaster);
  EXPECT_EQ(model.m_Settings.SpeedIndex, speed + 1);
  Press(kCmdVerifySlower);
  Press(kCmdVerifySlower);
  EXPECT_EQ(model.m_Settings.SpeedIndex, speed - 1);
  Press(kCmdVerifyTiltDown);
  // One press tilts by 5 degrees, 60 - 5 = 55; the rotation below goes from 0 to -5, which wraps
  // to 355.
  EXPECT_EQ(model.m_Settings.ViewPhi, 55);
  Press(kCmdVerifyRotateCw);
  EXPECT_EQ(model.m_Settings.ViewTheta, 355);
  const double scale = model.m_Settings.ViewScale;
  Press(kCmdVerifyZoomIn);
  EXPECT_DOUBLE_EQ(model.m_Settings.ViewScale, scale * 1.1);
  // Set&up opens the verify settings; Cancel leaves the view as it was.
  OnSheet([](vm::ui::PropertySheet* sheet) { sheet->reject(); });
  // Does not return until the sheet closes, which is why the rejecting callback is queued
  // beforehand.
  EXPECT_TRUE(bar.View()->OnCommand(kCmdVerifySetup));
  EXPECT_EQ(model.m_Settings.ViewPhi, 55);
  // A command the view does not handle is reported as false.
  EXPECT_FALSE(bar.View()->OnCommand(32800));
  // Every change restarted playback: message 1035 began a fresh drawing with the stock outline.
  EXPECT_TRUE(PumpUntil([&] { return model.m_pPlayer != nullptr && model.m_pPlayer->Ready(); }));
  Pump();
  const QImage picture = bar.View()->Picture();
  int stock = 0;
  // Counts the pixels of the exact outline red; a blank picture would give 0.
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
  // One record with x and y takes 10 bytes, the size that must survive the reset while the bar is
  // hidden.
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
  // The template is written before the solid view is created. The stream is a temporary, so the
  // file is closed and complete at the end of this statement.
  std::ofstream(GetDataFolder() + veld::kPreviewProjectTemplate) << "SETUP=<PATH>PREVIEW.RVP\n";
  CVerifyFrame& bar = NewBar(veld::kPlayerSolid);
  veld::VerifyViewModel& model = bar.View()->Model();
  // Checks the actual player type, so a missing player or one of another kind fails here and not
  // later in the pixel count.
  ASSERT_NE(dynamic_cast<veld::CSolidPlayer*>(model.m_pPlayer.get()), nullptr);
  ASSERT_EQ(model.m_pRecorder->Reset(), 1);
  // A slot 0.5 deep along X through the middle of the 3 x 2 stock.
  const double plunge[4] = {0.5, 1, -0.5, 0};
  const double across[4] = {2.5, 1, -0.5, 0};
  ASSERT_EQ(model.m_pRecorder->RecordTool(1, 1, 0, 0.5, 2, 0, 90), 1);
  ASSERT_EQ(model.m_pRecorder->RecordFeed(plunge, 7), 1);
  ASSERT_EQ(model.m_pRecorder->RecordFeed(across, 7), 1);
  model.Restart();
  // Playback is finished when x reaches the end of the second move. The exact comparison works
  // because 2.5 has an exact binary value.
  EXPECT_TRUE(PumpUntil([&] { return model.m_pPlayer->Ready() && model.m_ptPlay[0] == 2.5; }));
  // Asks for a repaint after the last move, so that the picture taken below includes the finished
  // cut.
  bar.View()->update();
  Pump();
  const QImage picture = bar.View()->Picture();
  int cut = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      // Grey, white and black have equal red and blue and do not count; a pixel needs red more
      // than 40 above blue.
      const QColor c = picture.pixelColor(x, y);
      cut += c.red() > c.blue() + 40 ? 1 : 0;  // the engine draws cut faces in brass
    }
  EXPECT_GT(cut, 20);
  EXPECT_TRUE(picture.save(QString::fromStdString(vm::ui::testing::PictureFolder() + "/verify-solid.png")));
}

TEST_F(VerifyWindowTest, SetupShowsThePagesWithTheirPreviewAndOkAppliesTheView) {
  CVerifyFrame& bar = NewBar();
  veld::VerifyViewModel& model = bar.View()->Model();
  Pump();
  // Shows that the callback ran. Without it, a sheet that never appeared would skip the checks
  // inside unnoticed.
  bool shown = false;
  // Capturing locals by reference works because OnCommand keeps this test's frame alive until the
  // sheet has closed.
  OnSheet([&](vm::ui::PropertySheet* sheet) {
    shown = true;
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Verify Setup"));
    EXPECT_FALSE(sheet->ApplyButton()->isVisible());
    ASSERT_EQ(sheet->Tabs()->count(), 3);
    EXPECT_EQ(sheet->Tabs()->tabText(2), QStringLiteral("Options"));
    QPushButton* top = nullptr;
    for (QPushButton* b : sheet->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("&Top")) top = b;
    ASSERT_NE(top, nullptr);
    top->click();
    // Lets the preview handle the click before the sheet is grabbed.
    QCoreApplication::processEvents();
    const QImage picture = sheet->grab().toImage();
    int stock = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) stock += picture.pixelColor(x, y) == QColor(0xFF, 0, 0);
    EXPECT_GT(stock, 50) << "the preview shows the stock outline";
    picture.save(QString::fromStdString(vm::ui::testing::PictureFolder() + "/verify-setup.png"));
    sheet->accept();
  });
  EXPECT_TRUE(bar.View()->OnCommand(kCmdVerifySetup));
  EXPECT_TRUE(shown);
  // The bar started at 60, so 0 can only come from the Top button taking effect through OK.
  EXPECT_EQ(model.m_Settings.ViewPhi, 0) << "the top view";
  // The profile already holds the new angle while the view still exists, so OK saves it without
  // waiting for the view to be destroyed.
  EXPECT_EQ(GetAppProfile().GetProfileString("Verify", "ViewPhi"), "0");
}
