// The operator panel on the offscreen display: its knobs against the core's overrides (typing,
// steps, Ctrl + click, drags, the disabled state) and its buttons against the core's status.
#include "ControlsFixture.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/panel/CDlgPanel.h"

#include <QLineEdit>
#include <QTest>

#include "platform/ui/ControlId.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/Pictures.h"

class PanelTest : public ControlsTest {
 protected:
  CDlgPanel& NewPanel() {
    NewFrame();
    core_ = app_->Core();
    core_->feedOverride = 1.0;
    core_->spindleOverride = 1.0;
    for (int id : {32771, 32782, 32775, 32792}) frame_->OnCommand(id, [this, id] { commands_.push_back(id); });
    bar_ = new CPanelBar(*frame_);
    EXPECT_EQ(bar_->CreatePanel(*frame_), 1);
    frame_->show();
    Pump();
    return *bar_->Panel();
  }
  void Type(QWidget* w, const char* keys) {
    for (const char* k = keys; *k != '\0'; ++k) QTest::keyClick(w, *k);
  }
  veld::CtlCore* core_ = nullptr;
  CPanelBar* bar_ = nullptr;
  std::vector<int> commands_;
};

TEST_F(PanelTest, KnobsFollowAndSetTheOverrides) {
  CDlgPanel& panel = NewPanel();
  EXPECT_EQ(bar_->Id(), 59404);
  EXPECT_EQ(bar_->windowTitle(), QStringLiteral("Operator Panel"));
  CFeedrateRotary* feed = panel.FeedKnob();
  CSpindleRotary* spindle = panel.SpindleKnob();
  ASSERT_NE(feed, nullptr);
  ASSERT_NE(spindle, nullptr);
  EXPECT_EQ(feed->Value(), 100);
  EXPECT_EQ(feed->Knob().Maximum(), 200);
  EXPECT_EQ(spindle->Knob().Minimum(), 50);
  EXPECT_EQ(feed->size(), QSize(40, 40));  // the knob picture's size
  EXPECT_EQ(feed->Edit()->text(), QStringLiteral("100"));
  EXPECT_EQ(feed->PlusButton()->Step(), 5);
  EXPECT_EQ(feed->MinusButton()->Step(), -5);
  // The step buttons' bottoms lie 11 pixels above the knob.
  EXPECT_EQ(feed->PlusButton()->geometry().bottom() + 1, feed->y() - 11);

  // Typing 250 and Return sets 200; a plus sign steps by 1.
  feed->Edit()->setFocus();
  feed->Edit()->selectAll();
  Type(feed->Edit(), "250");
  QTest::keyClick(feed->Edit(), Qt::Key_Return);
  EXPECT_EQ(feed->Value(), 200);
  EXPECT_DOUBLE_EQ(core_->feedOverride, 2.0);
  EXPECT_EQ(feed->Edit()->text(), QStringLiteral("200"));
  vm::ui::SendMessage(feed->Handle(), RKM_SETVALUE, 100, 0);
  QTest::keyClick(feed->Edit(), '+');
  EXPECT_EQ(feed->Value(), 101);
  QTest::keyClick(feed->Edit(), 'x');  // letters are ignored
  EXPECT_EQ(feed->Edit()->text(), QStringLiteral("101"));
  // Text that is no number: 0, which the spindle knob clamps to 50.
  spindle->Edit()->setText(QStringLiteral("abc"));
  QTest::keyClick(spindle->Edit(), Qt::Key_Return);
  EXPECT_EQ(spindle->Value(), 50);
  EXPECT_DOUBLE_EQ(core_->spindleOverride, 0.5);

  // The -5 button at 3 sets 0.
  vm::ui::SendMessage(feed->Handle(), RKM_SETVALUE, 3, 0);
  QTest::mousePress(feed->MinusButton(), Qt::LeftButton);
  EXPECT_EQ(feed->Value(), 0);
  EXPECT_TRUE(feed->MinusButton()->Repeating());
  QTest::mouseRelease(feed->MinusButton(), Qt::LeftButton);
  EXPECT_FALSE(feed->MinusButton()->Repeating());
  // Held down, each repeat tick steps again.
  QTest::mousePress(feed->PlusButton(), Qt::LeftButton);
  feed->PlusButton()->OnRepeatTick();
  feed->PlusButton()->OnRepeatTick();
  QTest::mouseRelease(feed->PlusButton(), Qt::LeftButton);
  EXPECT_EQ(feed->Value(), 15);

  // Ctrl + click: 100 on both knobs.
  QTest::mouseClick(spindle, Qt::LeftButton, Qt::ControlModifier);
  QTest::mouseClick(feed, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(spindle->Value(), 100);
  EXPECT_EQ(feed->Value(), 100);
  EXPECT_DOUBLE_EQ(core_->spindleOverride, 1.0);

  // The idle pass mirrors the core's factors (halves up).
  core_->feedOverride = 0.625;
  vm::ui::SendMessage(bar_->Handle(), kMsgBarIdle, 0, 6);
  EXPECT_EQ(feed->Value(), 63);
}

TEST_F(PanelTest, DragsTurnAtMostFiveAStep) {
  CDlgPanel& panel = NewPanel();
  CFeedrateRotary* feed = panel.FeedKnob();
  std::vector<std::pair<vm::ui::WParam, vm::ui::LParam>> changing;
  int released = 0;
  panel.OnMessage(RKN_CHANGING, [&](vm::ui::WParam w, vm::ui::LParam l) {
    changing.emplace_back(w, l);
    return vm::ui::LResult{0};
  });
  panel.OnMessage(RKN_RELEASED, [&](vm::ui::WParam, vm::ui::LParam) {
    ++released;
    return vm::ui::LResult{0};
  });
  // Pressed at the lower right end (the maximum): 100, then 105 on the press.
  const QPoint farEnd(feed->width() - 2, feed->height() - 4);
  QTest::mousePress(feed, Qt::LeftButton, Qt::NoModifier, farEnd);
  EXPECT_TRUE(feed->Dragging());
  EXPECT_EQ(feed->Value(), 105);
  // Held still: each 100 ms tick turns 5 more.
  feed->DragToward(farEnd);
  EXPECT_EQ(feed->Value(), 110);
  QTest::mouseRelease(feed, Qt::LeftButton, Qt::NoModifier, farEnd);
  EXPECT_FALSE(feed->Dragging());
  ASSERT_EQ(changing.size(), 2u);
  EXPECT_EQ(changing[0].first, static_cast<vm::ui::WParam>(kIdFeedKnob));
  EXPECT_EQ(changing[0].second >> 16, 105);
  EXPECT_EQ(released, 1);
  EXPECT_DOUBLE_EQ(core_->feedOverride, 1.1);
}

TEST_F(PanelTest, SoftwareOverridesOffDisableTheKnobs) {
  CDlgPanel& panel = NewPanel();
  CFeedrateRotary* feed = panel.FeedKnob();
  core_->pendingWork.fetch_or(veld::kPwOverridesOff);
  panel.UpdatePanel();
  EXPECT_FALSE(feed->Enabled());
  EXPECT_FALSE(panel.SpindleKnob()->Enabled());
  QTest::mouseClick(feed, Qt::LeftButton, Qt::ControlModifier);
  QTest::mousePress(feed, Qt::LeftButton, Qt::NoModifier, QPoint(38, 36));
  QTest::mouseRelease(feed, Qt::LeftButton, Qt::NoModifier, QPoint(38, 36));
  EXPECT_EQ(feed->Value(), 100);  // the mouse is ignored
  EXPECT_FALSE(feed->Dragging());
  feed->Edit()->setFocus();
  Pump();
  EXPECT_FALSE(feed->Edit()->hasFocus());
  core_->pendingWork.fetch_and(~veld::kPwOverridesOff);
  panel.UpdatePanel();
  EXPECT_TRUE(feed->Enabled());
}

TEST_F(PanelTest, ButtonsFollowAndDriveTheCore) {
  CDlgPanel& panel = NewPanel();
  // Cycle Start runs, with Shift it verifies; Feed Hold does nothing while no program runs.
  bool shift = false;
  panel.SetShiftSource([&] { return shift; });
  QTest::mouseClick(panel.Button(kIdCycleStart), Qt::LeftButton);
  shift = true;
  QTest::mouseClick(panel.Button(kIdCycleStart), Qt::LeftButton);
  QTest::mouseClick(panel.Button(kIdFeedHold), Qt::LeftButton);
  EXPECT_EQ(commands_, (std::vector<int>{32771, 32782}));
  // The program options toggle their status bits and light their buttons.
  const std::uint32_t before = veld::ctl_status(core_);
  QTest::mouseClick(panel.Button(kIdOptSkip), Qt::LeftButton);
  EXPECT_EQ(veld::ctl_status(core_) & 0x8, (before & 0x8) ^ 0x8);
  EXPECT_EQ(panel.Button(kIdOptSkip)->Checked(), (veld::ctl_status(core_) & 0x8) != 0);
  QTest::mouseClick(panel.Button(kIdSingleStep), Qt::LeftButton);
  EXPECT_EQ(panel.Button(kIdSingleStep)->Checked(), (veld::ctl_status(core_) & 0x2) != 0);
  // Running and paused: Cycle Start lit; Feed Hold pauses a verify run with Pause.
  core_->statusWord.fetch_or(veld::kStRunning | veld::kStPaused | veld::kStVerify);
  panel.UpdatePanel();
  EXPECT_TRUE(panel.Button(kIdCycleStart)->Checked());
  EXPECT_FALSE(panel.Button(kIdFeedHold)->Checked());
  commands_.clear();
  QTest::mouseClick(panel.Button(kIdFeedHold), Qt::LeftButton);
  EXPECT_EQ(commands_, std::vector<int>{32775});
  core_->statusWord.fetch_and(~(veld::kStRunning | veld::kStPaused | veld::kStVerify));
  // Stop: status code 2.
  QTest::mouseClick(panel.Button(kIdStop), Qt::LeftButton);
  EXPECT_EQ(veld::ctl_status_code(core_), 2);
  // Escape leaves the panel open.
  panel.OnCommand(vm::ui::kIdCancel);
  EXPECT_FALSE(panel.Ended());
  EXPECT_TRUE(vm::ui::FindControl(&panel, kIdDryRun)->isHidden());
}

TEST_F(PanelTest, ToolTipsNameTheControls) {
  CDlgPanel& panel = NewPanel();
  EXPECT_EQ(panel.ToolTipFor(&panel), "Operator Panel");
  EXPECT_EQ(MessagePane(), "Operator Panel.  Hold Ctrl key to reposition window.");
  EXPECT_EQ(panel.ToolTipFor(panel.Button(kIdCycleStart)), "Cycle Start");
  EXPECT_EQ(panel.ToolTipFor(panel.FeedKnob()), "Feed Rate");
  QWidget plain(&panel);
  std::string text;
  panel.GetToolTipText(&plain, text);
  EXPECT_EQ(text, "???");
  // A picture of the panel in its bar.
  const std::filesystem::path png = vm::testing::MakeTempFolder("pictures") / "veldmark-panel.png";
  ASSERT_TRUE(vm::ui::SaveWindowPicture(&panel, png.string()));
  vm::ui::testing::CopyForReview(png, png.filename().string());
}
