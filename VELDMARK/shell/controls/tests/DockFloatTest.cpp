// Docking bars on the main frame: free frames that keep themselves on the screen, the
// placement record across a save and a load, the frame's bar factory and layout, messages to
// the content, tool tips and the Ctrl-drag.
#include "ControlsFixture.h"

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/widgets/CDockFloat.h"

#include <QCursor>
#include <QHelpEvent>
#include <QPushButton>
#include <QTest>

#include "platform/ui/ControlId.h"

namespace {

// A bar whose free frame cannot be made.
class NoFrameBar : public CDockFloat {
 public:
  using CDockFloat::CDockFloat;

 protected:
  CFloatFrame* NewFloatFrame(bool) override { return nullptr; }
};

}  // namespace

class DockFloatTest : public ControlsTest {
 protected:
  // A bar with a 200 x 100 content window, created on the frame.
  CDockFloat* NewBar(int id, RecordingWindow** content = nullptr, std::uint16_t options = 0) {
    auto* window = new RecordingWindow(QSize(200, 100));
    auto* bar = new CDockFloat(*frame_);
    bar->setWindowTitle(QStringLiteral("Bar %1").arg(id));
    EXPECT_EQ(bar->CreateBar(window, id, options), 1);
    if (content != nullptr) *content = window;
    return bar;
  }
  static QRect FrameRect(CDockFloat* bar) { return bar->FreeFrame()->frameGeometry(); }
};

TEST_F(DockFloatTest, CreatedBarDocksAtTheTopAroundItsContent) {
  NewFrame();
  frame_->show();
  RecordingWindow* content = nullptr;
  CDockFloat* bar = NewBar(59403, &content);
  EXPECT_EQ(bar->Id(), 59403);
  EXPECT_EQ(bar->DockBarId(), kDockBarTop);
  EXPECT_TRUE(bar->IsDockable());
  EXPECT_EQ(bar->IsBarVisible(), 1);
  EXPECT_EQ(bar->Holder(), frame_.get());
  EXPECT_EQ(bar->FixedLayoutSize(), QSize(202, 102));
  EXPECT_EQ(content->pos(), QPoint(1, 1));
  EXPECT_EQ(bar->Content(), content);
  EXPECT_EQ(content->Bar(), bar);
  // Hiding and showing through ShowBar; the same state twice changes nothing.
  EXPECT_EQ(bar->ShowBar(false), 1);
  EXPECT_EQ(bar->IsBarVisible(), 0);
  EXPECT_EQ(bar->ShowBar(false), 1);
  EXPECT_EQ(bar->ShowBar(true), 1);
  EXPECT_EQ(bar->IsBarVisible(), 1);
  CDockFloat empty(*frame_);
  EXPECT_EQ(empty.IsBarVisible(), 0);
  EXPECT_EQ(empty.CreateBar(nullptr, 1, 0), 0);
}

TEST_F(DockFloatTest, FreeFrameStaysOnTheScreen) {
  NewFrame();
  frame_->show();
  CDockFloat* bar = NewBar(59404);
  ASSERT_EQ(bar->MakeFree(false), 1);
  ASSERT_NE(bar->FreeFrame(), nullptr);
  EXPECT_FALSE(bar->IsDockable());
  EXPECT_EQ(bar->Holder(), bar->FreeFrame());
  EXPECT_EQ(bar->FreeFrame()->size(), QSize(202, 102));  // the content and its margins
  EXPECT_EQ(bar->FreeFrame()->windowTitle(), QStringLiteral("Bar 59404"));
  // The screen is 1024 x 768 and FloatbarOverlap is 20 (its default); the frame's outer size
  // counts.
  const int w = FrameRect(bar).width();
  const int h = FrameRect(bar).height();
  struct Case {
    const char* name;
    QPoint to;
    QPoint expected;
  };
  const Case cases[] = {
      {"top edge within 20 of the bottom", {300, 748}, {300, 768 - h}},
      {"only the lower part below the bottom", {300, 700}, {300, 700}},
      {"above the top", {300, -30}, {300, 0}},
      {"20 pixels or less left on the right", {1004, 200}, {1024 - w, 200}},
      {"more than 20 pixels left on the right", {1000, 200}, {1000, 200}},
      {"20 pixels or less left on the left", {20 - w, 200}, {0, 200}},
  };
  for (const Case& c : cases) {
    bar->FreeFrame()->move(c.to);
    Pump();
    EXPECT_EQ(FrameRect(bar).topLeft(), c.expected) << c.name;
  }
}

TEST_F(DockFloatTest, FreeHiddenBarComesBackHiddenAtTheSamePlace) {
  NewFrame();
  frame_->show();
  CDockFloat* bar = NewBar(59405);
  ASSERT_EQ(bar->MakeFree(false), 1);
  bar->FreeFrame()->move(320, 240);
  // "&Hide" closes the frame without destroying it.
  bar->FreeFrame()->close();
  Pump();
  EXPECT_NE(bar->FreeFrame(), nullptr);
  EXPECT_EQ(bar->IsBarVisible(), 0);
  EXPECT_FALSE(bar->State().FrameShown());
  ASSERT_EQ(bar->SerializePlacement(true, "PositionMain"), 1);
  const std::string line = GetAppProfile().GetProfileString("FloatWindow", "PositionMain", "");
  const auto record = ParseFloatPlacement(line);
  ASSERT_TRUE(record) << line;
  EXPECT_EQ(record->dockable, 0);
  EXPECT_EQ(record->visible, 0);
  EXPECT_EQ(record->dockBarId, 0);
  EXPECT_EQ(record->freeRect.left, 320);
  EXPECT_EQ(record->freeRect.top, 240);

  // A new bar loads it: a hidden free frame at the same place.
  CDockFloat* again = NewBar(59406);
  ASSERT_EQ(again->SerializePlacement(false, "PositionMain"), 1);
  Pump();
  ASSERT_NE(again->FreeFrame(), nullptr);
  EXPECT_FALSE(again->IsDockable());
  EXPECT_EQ(again->IsBarVisible(), 0);
  EXPECT_FALSE(again->FreeFrame()->isVisible());
  EXPECT_EQ(FrameRect(again).topLeft(), QPoint(320, 240));
  EXPECT_FALSE(again->isVisible());  // the bar itself stays hidden while free

  // "&Dockable" puts the content back into the bar, shown.
  ASSERT_EQ(again->MakeDockable(false), 1);
  Pump();
  EXPECT_TRUE(again->IsDockable());
  EXPECT_EQ(again->FreeFrame(), nullptr);
  EXPECT_EQ(again->IsBarVisible(), 1);
  EXPECT_EQ(again->Content()->parentWidget()->parentWidget(), again);
  EXPECT_EQ(again->MakeDockable(false), 0);  // dockable already
  // The frame's last place is kept for the next time.
  ASSERT_EQ(again->MakeFree(false), 1);
  Pump();
  EXPECT_EQ(FrameRect(again).topLeft(), QPoint(320, 240));
  EXPECT_EQ(again->MakeFree(false), 0);  // free already
}

TEST_F(DockFloatTest, MissingOrStrangeRecordsDock) {
  NewFrame();
  frame_->show();
  CDockFloat* bar = NewBar(59407);
  bar->DockIn(kDockBarRight);
  EXPECT_EQ(bar->DockBarId(), kDockBarRight);
  // No key (a first start) and a malformed one: docked at the top, and 0.
  EXPECT_EQ(bar->SerializePlacement(false, "NoSuchMain"), 0);
  EXPECT_EQ(bar->DockBarId(), kDockBarTop);
  GetAppProfile().WriteProfileString("FloatWindow", "JogMain", "1,2,3");
  bar->DockIn(kDockBarBottom);
  EXPECT_EQ(bar->SerializePlacement(false, "JogMain"), 0);
  EXPECT_EQ(bar->DockBarId(), kDockBarTop);
  // A dock bar the frame lacks: the left one. The content takes the saved size.
  GetAppProfile().WriteProfileString("FloatWindow", "JogMain", "0,0,150,80,59999,0,0,0,0,1,1");
  EXPECT_EQ(bar->SerializePlacement(false, "JogMain"), 1);
  EXPECT_EQ(bar->DockBarId(), kDockBarLeft);
  EXPECT_EQ(bar->Content()->size(), QSize(150, 80));
  EXPECT_EQ(bar->FixedLayoutSize(), QSize(152, 82));
  EXPECT_TRUE(bar->IsDockable());
}

TEST_F(DockFloatTest, FailedFreeFrameLeavesTheBarDockable) {
  NewFrame();
  auto* bar = new NoFrameBar(*frame_);
  ASSERT_EQ(bar->CreateBar(new RecordingWindow, 59408, 0), 1);
  EXPECT_EQ(bar->MakeFree(false), 0);
  EXPECT_TRUE(bar->IsDockable());
  EXPECT_EQ(bar->FreeFrame(), nullptr);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error creating frame in which to float the window"});
}

TEST_F(DockFloatTest, BarsComeFromTheFactoryAndKeepTheirStateWithTheLayout) {
  NewFrame();
  CDockFloat* position = nullptr;
  CDockFloat* jog = nullptr;
  frame_->SetBarFactory(FrameBar::Position, [&](CMainFrame& f) -> vm::ui::Window* {
    position = new CDockFloat(f);
    return position->CreateBar(new RecordingWindow, 59401, 0) != 0 ? position : nullptr;
  });
  frame_->SetBarFactory(FrameBar::Jog, [&](CMainFrame& f) -> vm::ui::Window* {
    jog = new CDockFloat(f);
    return jog->CreateBar(new RecordingWindow, 59403, 0) != 0 ? jog : nullptr;
  });
  frame_->show();
  ASSERT_EQ(frame_->CreateDockBars(false), 1);
  ASSERT_NE(position, nullptr);
  ASSERT_NE(jog, nullptr);
  // A first start: every bar docked at the top.
  EXPECT_EQ(position->DockBarId(), kDockBarTop);
  EXPECT_EQ(jog->DockBarId(), kDockBarTop);
  ASSERT_EQ(jog->MakeFree(false), 1);
  jog->FreeFrame()->move(500, 300);
  ASSERT_EQ(frame_->CreateDockBars(true), 1);
  const auto saved = ParseFloatPlacement(GetAppProfile().GetProfileString("FloatWindow", "JogMain", ""));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->dockable, 0);
  EXPECT_EQ(saved->visible, 1);
  EXPECT_EQ(saved->freeRect.left, 500);
  const auto docked = ParseFloatPlacement(GetAppProfile().GetProfileString("FloatWindow", "PositionMain", ""));
  ASSERT_TRUE(docked);
  EXPECT_EQ(docked->dockBarId, kDockBarTop);
  EXPECT_EQ(docked->dockable, 1);
  // The idle pass reaches each bar's content.
  auto* content = static_cast<RecordingWindow*>(position->Content());
  content->OnMessage(kMsgBarIdle, [content](vm::ui::WParam, vm::ui::LParam lParam) {
    content->log.push_back({kMsgBarIdle, 0, lParam});
    return vm::ui::LResult{0};
  });
  frame_->OnIdleBars(6);
  EXPECT_EQ(content->Of(kMsgBarIdle).size(), 1u);
}

TEST_F(DockFloatTest, ContentHearsWhenItsHolderIsShownOrHidden) {
  NewFrame();
  frame_->show();
  RecordingWindow* content = nullptr;
  CDockFloat* bar = NewBar(59409, &content);
  Pump();
  content->log.clear();
  ASSERT_EQ(bar->MakeFree(false), 1);
  Pump();
  // The bar is hidden (0), then the free frame is shown (1).
  std::vector<vm::ui::WParam> shown;
  for (const auto& e : content->Of(1271)) shown.push_back(e.wParam);
  EXPECT_EQ(shown, (std::vector<vm::ui::WParam>{0, 1}));
  content->log.clear();
  bar->ShowBar(false);
  Pump();
  ASSERT_EQ(content->Of(1271).size(), 1u);
  EXPECT_EQ(content->Of(1271)[0].wParam, 0u);
}

TEST_F(DockFloatTest, ToolTipsAndStatusPromptsOfTheContentsControls) {
  static const ResString texts[] = {
      {31501, "Starts the spindle\nSpindle On"},
      {31502, "No line break here"},
      {31503, "Prompt\n0123456789012345678901234567890123456789012345678901234567890123456789012345678901234"},
  };
  RegisterResStrings(texts);
  EXPECT_EQ(CDockFloatWnd::ToolTipOf(31501), "Spindle On");
  EXPECT_EQ(CDockFloatWnd::ToolTipOf(31502), "No line break here");
  EXPECT_EQ(CDockFloatWnd::ToolTipOf(31503).size(), 80u);
  EXPECT_EQ(CDockFloatWnd::ToolTipOf(31599), "");

  NewFrame();
  frame_->show();
  RecordingWindow* content = nullptr;
  NewBar(59410, &content);
  auto* button = new QPushButton(content);
  button->setGeometry(10, 10, 50, 20);
  vm::ui::SetControlId(button, 31501);
  button->show();
  Pump();
  QHelpEvent help(QEvent::ToolTip, QPoint(20, 15), content->mapToGlobal(QPoint(20, 15)));
  QCoreApplication::sendEvent(content, &help);
  EXPECT_TRUE(content->TipShown());
  EXPECT_EQ(MessagePane(), "Starts the spindle");  // the prompt, in the status bar
  // Once the pointer is over no control, the idle pass shows the idle text again.
  QCursor::setPos(content->mapToGlobal(QPoint(150, 80)));
  content->OnBarIdle();
  EXPECT_FALSE(content->TipShown());
  EXPECT_EQ(MessagePane(), "Ready");
}

TEST_F(DockFloatTest, CtrlDragMovesAFreeFrame) {
  NewFrame();
  frame_->show();
  RecordingWindow* content = nullptr;
  CDockFloat* bar = NewBar(59411, &content);
  ASSERT_EQ(bar->MakeFree(false), 1);
  bar->FreeFrame()->move(100, 100);
  Pump();
  // Without Ctrl nothing moves.
  QTest::mousePress(content, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  QTest::mouseMove(content, QPoint(80, 70));
  QTest::mouseRelease(content, Qt::LeftButton, Qt::NoModifier, QPoint(80, 70));
  EXPECT_EQ(FrameRect(bar).topLeft(), QPoint(100, 100));
  EXPECT_FALSE(bar->Dragging());
  // With Ctrl the frame follows the pointer; the status bar says how to dock meanwhile.
  QTest::mousePress(content, Qt::LeftButton, Qt::ControlModifier, QPoint(50, 50));
  EXPECT_TRUE(bar->Dragging());
  EXPECT_EQ(MessagePane(), "Release the Ctrl key to dock the window or press it to prevent docking");
  QTest::mouseRelease(content, Qt::LeftButton, Qt::ControlModifier, QPoint(90, 70));
  EXPECT_FALSE(bar->Dragging());
  EXPECT_EQ(FrameRect(bar).topLeft(), QPoint(140, 120));
  EXPECT_EQ(MessagePane(), "Ready");
}
