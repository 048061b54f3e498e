// The "Verify Setup" sheet without widgets: the preview's mouse and scroll bars, the view page's
// buttons, the stock fields' limits, and what OK changes in the verify view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "VELDMARK/shell/verify/VerifyRecorder.h"
#include "VELDMARK/shell/verify/VerifySetup.h"
#include "VELDMARK/shell/verify/VerifyViewModel.h"
#include "common/machines/SmartEditSite.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::test {
namespace {

// Drives the "Verify Setup" sheet and its pages by direct calls in place of mouse, scroll bar and
// button messages. Each sheet works on its own settings, which the tests read after every step;
// the preview window supplies only a size and a canvas that draws nothing. The later fixture adds
// a verify view and runs the sheet through ShowVerifySettings, so that OK or Cancel decides what
// reaches the view, its player, the profile and the HoldPlayback flag shared by the process. Pages
// need their preview host before the sheet is opened.
class QuietCanvas : public VerifyCanvas {
 public:
  void Fill(uint32_t) override {}
  void Line(int, int, int, int, const VerifyPen&, bool) override {}
};

// The preview button and the verify view's window.
class Window : public VerifyViewWindow {
 public:
  // The zoom test counts on this width of 200.
  VerifyRect ClientRect() override { return {0, 0, 200, 160}; }
  std::unique_ptr<VerifyCanvas> CreateCanvas(int, int) override { return std::make_unique<QuietCanvas>(); }
  void Invalidate(const VerifyRect&) override {}
  void PostRestart() override { ++restarts; }
  bool IsWindowVisible() override { return true; }
  int restarts = 0;
};

// Packs the notification code into the high 16 bits and the control's id into the low 16, as the
// wParam of a Windows WM_COMMAND message does.
std::uintptr_t Notify(std::uint32_t code, int id) {
  return (static_cast<std::uintptr_t>(code) << 16) | static_cast<std::uintptr_t>(id);
}

class VerifySetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh profile for each test makes the settings start from their defaults, such as a tilt
    // of 60 and a relative scale of 0.8, which the expected numbers below rest on.
    GetAppProfile().SetProfileName((vm::testing::MakeTempFolder("setup") / "VELDMARK.ini").string());
    SetUiPort(&ui);
    HoldPlayback.store(0);
  }
  // The port is a global pointer to a member of this fixture, so it is cleared before that member
  // is destroyed.
  void TearDown() override { SetUiPort(nullptr); }

  // The sheet open on `page`, every page's preview on `preview`.
  CPropVerifyBase& Open(CDlgVerSetup& sheet, int page) {
    // The callback stands in for the modal loop: it opens the sheet and returns, so the test goes
    // on with a sheet that is open and has not ended.
    EXPECT_TRUE(sheet.DoModal(
        [&](CDlgVerSetup& s) {
          for (int i = 0; i < s.PageCount(); ++i) static_cast<CPropVerifyBase*>(s.Page(i))->SetPreviewHost(&preview);
          return s.Open(s.m_nStartPage);
        },
        page));
    return *static_cast<CPropVerifyBase*>(sheet.Page(page));
  }

  // The machine-folder model runs with VELDMARK's host, as in the programs.
  veld::ScopedVeldMachinesHost machinesHost_;
  ScriptedUiPort ui;
  Window preview;
};

TEST_F(VerifySetupTest, DraggingThePreviewTurnsAndTiltsByHalfTheDistance) {
  CDlgVerSetup sheet;
  CPropVerifyBase& page = Open(sheet, 0);
  // The tilt bar runs against the angle: its position is 180 minus ViewPhi, here 180 - 60. The
  // rotate bar's position is ViewTheta itself.
  EXPECT_EQ(page.TiltPosition(), 120);
  EXPECT_EQ(page.RotatePosition(), 60);
  page.OnPreviewLeftDown(50, 50);
  page.OnPreviewMouseMove(51, 51);
  EXPECT_EQ(sheet.m_Settings.ViewPhi, 60) << "one pixel changes nothing";
  EXPECT_EQ(sheet.m_Settings.ViewTheta, 60);
  EXPECT_EQ(page.m_bChanged, 0);
  page.OnPreviewMouseMove(51, 71);
  EXPECT_EQ(sheet.m_Settings.ViewPhi, 50) << "20 pixels down lower the tilt by 10";
  EXPECT_EQ(page.TiltPosition(), 130);
  EXPECT_EQ(page.m_bChanged, 1);
  // 700 pixels to the left turn by -350, and 60 - 350 = -290, which plus 360 is 70. The tilt does
  // not wrap like this but stops at its limit, as the next move shows.
  page.OnPreviewMouseMove(-649, 71);
  EXPECT_EQ(sheet.m_Settings.ViewTheta, 70) << "60 turned by -350, back into 0 to 360";
  page.OnPreviewMouseMove(-649, 371);
  EXPECT_EQ(sheet.m_Settings.ViewPhi, 0) << "clamped to the top view";
  page.OnPreviewLeftUp();
  page.OnPreviewMouseMove(0, 0);
  EXPECT_EQ(sheet.m_Settings.ViewTheta, 70) << "no drag without the button";
  page.OnPreviewRightDown(false);
  EXPECT_DOUBLE_EQ(sheet.m_Settings.ViewScaleRelative, 0.8 * 1.1);
  page.OnPreviewRightDown(true);
  EXPECT_DOUBLE_EQ(sheet.m_Settings.ViewScaleRelative, 0.8 * 1.1 / 1.1);
}

// The rows build on each other, so their order matters: the first line up takes the bar from 120
// to 119, and the page down after it adds 10 to give 129, a tilt of 51. A new row has to start
// from the state the row above it leaves.
TEST_F(VerifySetupTest, TheScrollBarsMoveWithinTheirRanges) {
  struct Case {
    int bar;
    VerifyScroll code;
    int thumb;
    int position;
    double phi;
    double theta;
  } const cases[] = {
      {kIdVerifyTiltBar, VerifyScroll::LineUp, 0, 119, 61, 60},
      {kIdVerifyTiltBar, VerifyScroll::PageDown, 0, 129, 51, 60},
      {kIdVerifyTiltBar, VerifyScroll::Top, 0, 0, 180, 60},  // looking from below
      {kIdVerifyTiltBar, VerifyScroll::LineUp, 0, 0, 180, 60},
      {kIdVerifyTiltBar, VerifyScroll::Bottom, 0, 180, 0, 60},  // the top view
      {kIdVerifyRotateBar, VerifyScroll::Thumb, 300, 300, 0, 300},
      {kIdVerifyRotateBar, VerifyScroll::PageDown, 0, 310, 0, 310},
      {kIdVerifyRotateBar, VerifyScroll::Bottom, 0, 359, 0, 359},
      {kIdVerifyRotateBar, VerifyScroll::Thumb, 400, 359, 0, 359},
      {kIdVerifyRotateBar, VerifyScroll::PageUp, 0, 349, 0, 349},
  };
  CDlgVerSetup sheet;
  CPropVerifyBase& page = Open(sheet, 1);
  for (const Case& c : cases) {
    page.OnScroll(c.bar, c.code, c.thumb);
    EXPECT_EQ(c.bar == kIdVerifyTiltBar ? page.TiltPosition() : page.RotatePosition(), c.position);
    // Both angles are checked after every step, so a bar that also moved the other angle would
    // fail.
    EXPECT_EQ(sheet.m_Settings.ViewPhi, c.phi);
    EXPECT_EQ(sheet.m_Settings.ViewTheta, c.theta);
  }
}

TEST_F(VerifySetupTest, TheViewPagesButtonsAndAllMakeTheStockSpanNineTenths) {
  CDlgVerSetup sheet;
  Open(sheet, 0);
  CPropVerView& view = *sheet.m_pView;
  EXPECT_EQ(view.Controls().GetCheck(kIdVerifySolid), 1);
  view.OnCommand(kIdVerifyFront);
  EXPECT_EQ(sheet.m_Settings.ViewPhi, 90);
  EXPECT_EQ(sheet.m_Settings.ViewTheta, 0);
  EXPECT_EQ(view.TiltPosition(), 90);
  view.OnCommand(kIdVerifyIsometric);
  EXPECT_EQ(sheet.m_Settings.ViewTheta, 60);
  // Starting below, at and above the default shows that the button sets the scale afresh and does
  // not multiply what was there.
  for (double relative : {0.05, 0.8, 7.0}) {
    sheet.m_Settings.ViewScaleRelative = relative;
    view.OnCommand(kIdVerifyZoomAll);
    const VerifyViewMatrix matrix = BuildVerifyViewMatrix(sheet.m_Settings);
    double lowest = 1e9, highest = -1e9;
    for (int corner = 0; corner < 8; ++corner) {
      // The three low bits of the corner number choose the far side in X, Y and Z, which gives all
      // eight corners of the 3 by 2 by 1.5 stock; its top is at Z 0, so the bottom is at -1.5.
      const double p[3] = {(corner & 1) != 0 ? 3.0 : 0.0, (corner & 2) != 0 ? 2.0 : 0.0, (corner & 4) != 0 ? -1.5 : 0.0};
      double s[3];
      matrix.Apply(p, s);
      lowest = std::min(lowest, s[0]);
      highest = std::max(highest, s[0]);
    }
    // Only the horizontal extent is measured: nine tenths of the preview's 200 pixels, or 180.
    EXPECT_NEAR(highest - lowest, 0.9 * 200, 1e-6) << "from " << relative;
  }
  int beeps = 0;
  view.SetBeeper([&] { ++beeps; });
  // A scale already beyond the limit in the button's own direction makes it beep, and the value
  // stays as it was.
  sheet.m_Settings.ViewScaleRelative = 10001;
  view.OnCommand(kIdVerifyZoomIn);
  sheet.m_Settings.ViewScaleRelative = 0.00009;
  view.OnCommand(kIdVerifyZoomOut);
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(sheet.m_Settings.ViewScaleRelative, 0.00009);
  view.OnCommand(kIdVerifyCenterline);
  EXPECT_EQ(sheet.m_Settings.PlayerType, kPlayerCenterLine);
}

TEST_F(VerifySetupTest, StockSizesAreClampedToATenthAndBadEntriesKeepTheSheetOpen) {
  CDlgVerSetup sheet;
  Open(sheet, 1);
  CPropVerStock& stock = *sheet.m_pStock;
  // Plays a whole edit in the order a user causes it: text, change, then loss of focus. The tests
  // read the setting only after the field has been left.
  auto type = [&](int id, const char* text) {
    stock.Controls().SetText(id, text);
    stock.OnEditNotify(Notify(EN_CHANGE, id), 0);
    stock.OnFieldEdited();
    stock.OnEditNotify(Notify(EN_KILLFOCUS, id), 0);
    stock.OnFieldLeft(id);
  };
  type(kIdStockLength, "0.05");
  EXPECT_DOUBLE_EQ(sheet.m_Settings.StockDim.x, 0.1);
  type(kIdStockLength, "0.1");
  EXPECT_DOUBLE_EQ(sheet.m_Settings.StockDim.x, 0.1);
  // Fields take expressions, so this entry is 4.
  type(kIdStockWidth, "2*2");
  EXPECT_DOUBLE_EQ(sheet.m_Settings.StockDim.y, 4);
  type(kIdStockOriginZ, "-0.05");
  EXPECT_DOUBLE_EQ(sheet.m_Settings.StockOrigin.z, -0.05) << "only the sizes have the tenth";
  EXPECT_EQ(stock.m_bChanged, 1);
  // An entry that cannot be evaluated fails OK and keeps the sheet open on that field.
  stock.Controls().SetText(kIdStockHeight, "1/0");
  // The field is changed but not left, so it falls to OnOK to evaluate the entry. The height then
  // keeps its last good value of 1.5.
  stock.OnEditNotify(Notify(EN_CHANGE, kIdStockHeight), 0);
  EXPECT_FALSE(sheet.OnOK());
  EXPECT_FALSE(sheet.Ended());
  EXPECT_DOUBLE_EQ(sheet.m_Settings.StockDim.z, 1.5);
}

class ShowVerifySettingsTest : public VerifySetupTest {
 protected:
  void SetUp() override {
    VerifySetupTest::SetUp();
    // Written after the base has switched to the test's own profile and before the view is made,
    // so that the view starts with the centre line player.
    GetAppProfile().WriteProfileInt("Verify", "PlayerType", kPlayerCenterLine);
    view = std::make_unique<VerifyViewModel>(nullptr, window, vm::testing::MakeTempFolder("rec") / "VERIFY.NCP");
    ASSERT_TRUE(view->Create());
    // Restarts posted while the view was being created must not count as the sheet's.
    window.restarts = 0;
  }
  void TearDown() override {
    // The view holds a reference to the window and goes first, while the window and the UI port
    // are still there.
    view.reset();
    VerifySetupTest::TearDown();
  }
  // Shows the sheet: `change` runs on its pages, then OK (or Cancel).
  bool Show(const std::function<void(CDlgVerSetup&)>& change, bool ok = true) {
    // The result is the callback's answer passed through: true after an accepted OK, false after
    // Cancel.
    return ShowVerifySettings(view.get(), [&](CDlgVerSetup& sheet) {
      for (int i = 0; i < sheet.PageCount(); ++i)
        static_cast<CPropVerifyBase*>(sheet.Page(i))->SetPreviewHost(&preview);
      EXPECT_TRUE(sheet.Open(sheet.m_nStartPage));
      change(sheet);
      if (!ok) {
        sheet.OnCancel();
        return false;
      }
      return sheet.OnOK();
    });
  }
  Window window;
  std::unique_ptr<VerifyViewModel> view;
};

TEST_F(ShowVerifySettingsTest, OnlyShowRapidNeedsNoRestartAndAppliesToWhatIsDrawnNext) {
  ASSERT_TRUE(Show([](CDlgVerSetup& sheet) {
    ASSERT_TRUE(sheet.SetActivePage(2));
    sheet.m_pOptions->Controls().SetCheck(kIdShowRapid, 0);
  }));
  EXPECT_EQ(window.restarts, 0);
  EXPECT_EQ(HoldPlayback.load(), 0) << "playback goes on";
  EXPECT_EQ(view->m_SetupCLine.ShowRapid, 0);
  // The player already running has its own copy of the setup, which must change too, as no restart
  // will build a new one.
  auto* player = dynamic_cast<CCenterLinePlayer*>(view->m_pPlayer.get());
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->m_Setup.ShowRapid, 0);
  // The default passed is 1, so a 0 can come only from a stored value.
  EXPECT_EQ(GetAppProfile().GetProfileInt("VerifyCLine", "ShowRapid", 1), 0);
}

TEST_F(ShowVerifySettingsTest, AChangedViewRestartsWithTheSheetsPlayerAndTheViewKeepsItsOrigin) {
  // An origin that differs from what the 200 by 160 preview would give, so a copy of the sheet's
  // origin into the view would show.
  view->m_Settings.ViewOrigin = {300, 200, 1};
  ASSERT_TRUE(Show([](CDlgVerSetup& sheet) {
    sheet.m_pView->OnCommand(kIdVerifyTop);
    sheet.m_pView->OnCommand(kIdVerifySolid);
    // Leaves the sheet on page 1, which the second showing below expects to find active.
    ASSERT_TRUE(sheet.SetActivePage(1));
  }));
  EXPECT_GE(window.restarts, 1);
  EXPECT_EQ(view->m_Settings.ViewPhi, 0);
  EXPECT_EQ(view->m_Settings.PlayerType, kPlayerSolid);
  EXPECT_EQ(view->m_Settings.ViewOrigin.x, 300) << "the view's own, not the preview's";
  // The scale is worked out again from the view's own origin: twice 300 is 600, over the stock
  // length of 3 gives 200, and 0.8 of that is 160.
  EXPECT_DOUBLE_EQ(view->m_Settings.ViewScale, 0.8 * 2 * 300 / 3);
  // The sheet opens again on the page it ended on; Cancel changes nothing and resumes playback.
  EXPECT_FALSE(Show([](CDlgVerSetup& sheet) {
                 EXPECT_EQ(sheet.ActiveIndex(), 1);
                 sheet.m_pView->OnCommand(kIdVerifyFront);
               },
               false));
  // The front button had set 90 in the sheet's settings, and Cancel drops it.
  EXPECT_EQ(view->m_Settings.ViewPhi, 0);
  EXPECT_EQ(HoldPlayback.load(), 0);
}

}  // namespace
}  // namespace veld::test
