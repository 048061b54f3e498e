/*
 * Exercises the run-settings and run-start dialogs, first as plain models with their controls held
 * in memory and then as real Qt windows. The model tests call OnInitDialog, change controls and
 * press OnOK or OnCancel by hand, then compare the outcome with the core's status word or the
 * chosen document. The window tests register an OnModal handler before they open a dialog, because
 * the opening call blocks until something inside it closes the window. The core sits on a fake
 * driver, so machine inputs are simulated by setting bits in its input state.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "PauseFixture.h"
#include "VELDMARK/rundialogs/DlgRunSet.h"
#include "VELDMARK/rundialogs/DlgRunStart.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"
#include "platform/ui/testing/UiTest.h"

namespace veld::test {
namespace {

// Pairs a check box with the status bit it edits. With inverted set, a ticked box means the bit is
// clear.
struct BoxCase {
  int control;
  uint32_t bit;
  bool inverted;
};
// The tests below loop over this table, so a box added to the dialog is covered only once it has a
// row here. The arc-centre row is the inverted one: its box says incremental while the bit says
// absolute.
constexpr BoxCase kBoxes[] = {
    {kIdcEnableSubprograms, kStSubPrograms, false},
    {kIdcSingleStep, kStSingleStep, false},
    {kIdcVerifyWhileRunning, kStVerifyWhileRunning, false},
    {kIdcArcCentersIncremental, kStArcCentresAbsolute, true},
    {kIdcOptionalStop, kStOptionalStop, false},
    {kIdcOptionalSkip, kStOptionalSkip, false},
    {kIdcRestoreUnitMode, kStRestoreUnits, false},
    {kIdcWarningsAsErrors, kStWarningsAsErrors, false},
};

TEST(RunSettings, EachBoxMirrorsItsStatusBit) {
  for (const BoxCase& box : kBoxes) {
    for (bool set : {false, true}) {
      CDlgRunSet dlg;
      dlg.LoadFrom(set ? box.bit : 0);
      dlg.OnInitDialog();
      // The comparison acts as an exclusive or. For the arc-centre box with its bit set, set and
      // inverted are both true, so the expected check is 0; with the bit clear it is 1.
      EXPECT_EQ(dlg.Controls().GetCheck(box.control), set != box.inverted ? 1 : 0) << box.control;
    }
  }
}

TEST(RunSettings, OkAppliesEveryBoxAndLeavesOtherBits) {
  for (const BoxCase& box : kBoxes) {
    FakeDriver driver;
    CtlCore core;
    core.driver = &driver.table;
    // Every box off except this one, starting from the opposite state of every bit.
    core.statusWord.store(kStRunning | kStArcCentresAbsolute);
    // The callback takes the place of the modal loop: it drives the dialog and returns its result,
    // and the command writes the status word only after that.
    const bool ok = RunSettingsCommand(&core, [&](CDlgRunSet& dlg) {
      dlg.OnInitDialog();
      for (const BoxCase& other : kBoxes) dlg.Controls().SetCheck(other.control, 0);
      dlg.Controls().SetCheck(box.control, 1);
      dlg.OnOK();
      return dlg.Result();
    });
    ASSERT_TRUE(ok);
    // kStRunning belongs to no box and has to survive. Ticking single step gives running, single
    // step and absolute centres; ticking the arc-centre box gives running alone, because that tick
    // clears its bit.
    uint32_t expected = kStRunning | (box.inverted ? 0 : box.bit);
    if (!box.inverted) expected |= kStArcCentresAbsolute;  // its box is off: absolute centres
    EXPECT_EQ(ctl_status(&core), expected) << box.control;
  }
}

// The box is cleared before the cancel, so a dialog that wrote to the core while being edited,
// rather than on OK, would fail here.
TEST(RunSettings, CancelChangesNothing) {
  FakeDriver driver;
  CtlCore core;
  core.driver = &driver.table;
  core.statusWord.store(kStSingleStep);
  EXPECT_FALSE(RunSettingsCommand(&core, [](CDlgRunSet& dlg) {
    dlg.OnInitDialog();
    dlg.Controls().SetCheck(kIdcSingleStep, 0);
    dlg.OnCancel();
    return dlg.Result();
  }));
  EXPECT_EQ(ctl_status(&core), kStSingleStep);
}

class RunStartTest : public ::testing::Test {
 protected:
  // These integers only lend their addresses: the dialog hands a document back as an opaque
  // pointer, and the tests compare identity without reading the values.
  int a = 0, b = 0, c = 0;
  std::vector<RunDocumentEntry> docs{{"PART1.NC", &a}, {"PART2.NC", &b}, {"PART3.NC", &c}};
  PauseRig rig;
};

TEST_F(RunStartTest, TextsFollowRunOrVerify) {
  CDlgRunStart run(docs, nullptr, 1, false, &rig.core, rig.host);
  CDlgRunStart verify(docs, nullptr, 1, true, &rig.core, rig.host);
  EXPECT_EQ(run.Caption(), "Run Program");
  EXPECT_EQ(run.OkText(), "&Run Program");
  EXPECT_EQ(verify.Caption(), "Verify Program");
  EXPECT_EQ(verify.OkText(), "&Verify Program");
}

TEST_F(RunStartTest, PreselectedDocumentAndStartLineComeBackOnOk) {
  struct Case {
    void* preselected;
    int selected;
  };
  // The third and fourth cases cover the fallback: a null pointer, or one that is not in the list
  // such as &rig, selects the first document. &c is the third entry and so gives index 2.
  const Case cases[] = {{&b, 1}, {&c, 2}, {nullptr, 0}, {&rig, 0}};
  for (const Case& k : cases) {
    CDlgRunStart dlg(docs, k.preselected, 1, false, &rig.core, rig.host);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Controls().GetSelection(kIdcRunDocuments), k.selected);
    EXPECT_EQ(dlg.Controls().GetText(kIdcStartLine), "1");
    dlg.Controls().SetText(kIdcStartLine, "120");
    // The new text must win over the line given to the constructor, so StartLine is 120 here and
    // not 1.
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), vm::ui::kIdOk);
    EXPECT_EQ(dlg.ChosenDocument(), docs[static_cast<std::size_t>(k.selected)].document);
    EXPECT_EQ(dlg.StartLine(), 120);
  }
}

// Both refusals leave Ended false. "12x" begins with digits but is not a whole number, so it is
// rejected with a message instead of being read as 12. With an empty list there is nothing to run,
// and the chosen document stays null.
TEST_F(RunStartTest, BadStartLineOrNoProgramKeepsTheDialogOpen) {
  CDlgRunStart dlg(docs, nullptr, 1, false, &rig.core, rig.host);
  dlg.OnInitDialog();
  dlg.Controls().SetText(kIdcStartLine, "12x");
  dlg.OnOK();
  EXPECT_FALSE(dlg.Ended());
  EXPECT_FALSE(dlg.LastMessage().empty());

  CDlgRunStart none({}, nullptr, 1, false, &rig.core, rig.host);
  none.OnInitDialog();
  none.OnOK();
  EXPECT_FALSE(none.Ended());
  EXPECT_EQ(none.ChosenDocument(), nullptr);
}

TEST_F(RunStartTest, CycleStartInputPressesOk) {
  CDlgRunStart dlg(docs, &b, 7, false, &rig.core, rig.host);
  dlg.OnInitDialog();
  dlg.OnTimer();
  EXPECT_FALSE(dlg.Ended());
  Bits512_Set(&rig.core.inputStates, 0, true);
  dlg.OnTimer();
  EXPECT_TRUE(dlg.Ended());
  EXPECT_EQ(dlg.Result(), vm::ui::kIdOk);
  EXPECT_EQ(dlg.ChosenDocument(), &b);
  EXPECT_EQ(dlg.StartLine(), 7);
  EXPECT_GE(rig.driver.Count(kSlotPoll), 2);
}

TEST_F(RunStartTest, SettingsButtonsFollowTheRightsAndReachTheirTargets) {
  // Answers the two settings rights from flags and records the commands sent to the main window,
  // so enabling and routing can be checked apart.
  struct RightsHost : RecordingHost {
    bool runAllowed = true;
    bool verifyAllowed = true;
    std::vector<int> sent;
    bool IsCommandAllowed(int command) override {
      return command == kCmdRunSettings ? runAllowed : command == kCmdVerifySettings ? verifyAllowed : true;
    }
    void SendMainCommand(int command) override { sent.push_back(command); }
  };
  // Walks the four combinations of rights: bit 0 allows the run settings and bit 1 the verify
  // settings. Mask 2, for example, must leave only the verify button enabled.
  for (int mask = 0; mask < 4; ++mask) {
    RightsHost host;
    host.runAllowed = (mask & 1) != 0;
    host.verifyAllowed = (mask & 2) != 0;
    CDlgRunStart dlg(docs, nullptr, 1, false, &rig.core, host);
    vm::ui::MemoryControls controls;
    // The control store is attached before OnInitDialog, since that is the call whose enabling is
    // being checked.
    dlg.AttachControls(&controls);
    dlg.OnInitDialog();
    EXPECT_EQ(controls.IsEnabled(kIdcRunSettingsButton), host.runAllowed) << mask;
    EXPECT_EQ(controls.IsEnabled(kIdcVerifySettingsButton), host.verifyAllowed) << mask;
  }
  RightsHost host;
  CDlgRunStart dlg(docs, nullptr, 1, false, &rig.core, host);
  int opened = 0;
  dlg.SetRunSettingsOpener([&] { ++opened; });
  dlg.OnInitDialog();
  dlg.OnCommand(kIdcRunSettingsButton);
  dlg.OnCommand(kIdcVerifySettingsButton);
  // The two buttons take different routes: run settings calls the opener, while verify settings
  // goes to the host as a command. Neither of them ends the run-start dialog.
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(host.sent, std::vector<int>{kCmdVerifySettings});
  EXPECT_FALSE(dlg.Ended());
}

using RunDialogWidgetTest = vm::ui::testing::UiTest;

TEST_F(RunDialogWidgetTest, RunStartDialogListsDocumentsAndPollsWhileOpen) {
  PauseRig rig;
  int a = 0, b = 0;
  CDlgRunStart model({{"A.NC", &a}, {"B.NC", &b}}, &b, 1, true, &rig.core, rig.host);
  QWidget owner;
  owner.resize(800, 600);
  owner.show();
  RunStartDialog dialog(model, &owner);
  EXPECT_EQ(dialog.windowTitle(), "Verify Program");
  bool checked = false;
  // Failures inside the handler are gathered in checked and asserted after DoModal, which also
  // catches a handler that never ran.
  OnModal<QDialog>([&](QDialog*) {
    auto* combo = dialog.findChild<QComboBox*>("documents");
    checked = combo != nullptr && combo->count() == 2 && combo->currentIndex() == 1 &&
              dialog.PollTimer()->isActive();
    // The labels' ampersands are their keys, not text: each names its field as its buddy.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
      EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
    }
    auto* line = dialog.findChild<QLineEdit*>("startLine");
    // A window manager makes the new dialog the active window; the offscreen display does not.
    dialog.activateWindow();
    // Keyboard focus is given only within an active window, so the Alt+S check means nothing until
    // activation has happened.
    const bool active = QTest::qWaitForWindowActive(&dialog);
    QTest::keyClick(&dialog, Qt::Key_S, Qt::AltModifier);
    checked = checked && active && line != nullptr && line->hasFocus();
    // The handler does not accept the dialog itself. The running poll timer has to notice this
    // input and close it, otherwise DoModal would not return.
    Bits512_Set(&rig.core.inputStates, 0, true);  // the cycle-start button
  });
  EXPECT_EQ(dialog.DoModal(), vm::ui::kIdOk);
  EXPECT_TRUE(checked);
  EXPECT_EQ(model.ChosenDocument(), &b);
}

TEST_F(RunDialogWidgetTest, RunSettingsCommandAppliesTheTickedBoxes) {
  FakeDriver driver;
  CtlCore core;
  core.driver = &driver.table;
  // Absolute centres start set, so the incremental box opens unticked. Accepting with only single
  // step added must therefore keep that bit.
  core.statusWord.store(kStArcCentresAbsolute);
  OnModal<QDialog>([](QDialog* dialog) {
    // The check boxes are found by object name, which is "check" followed by the control's number.
    auto* box = dialog->findChild<QAbstractButton*>(QStringLiteral("check%1").arg(kIdcSingleStep));
    if (box != nullptr) box->setChecked(true);
    dialog->accept();
  });
  EXPECT_TRUE(OnRunSettings(&core, nullptr));
  EXPECT_EQ(ctl_status(&core), kStSingleStep | kStArcCentresAbsolute);
}

}  // namespace
}  // namespace veld::test

namespace veld::test {
namespace {

TEST_F(RunDialogWidgetTest, RunStartPromptOpensRunSettingsAndAnswersTheChoice) {
  PauseRig rig;
  rig.core.statusWord.store(kStArcCentresAbsolute);
  int a = 0, b = 0;
  bool settingsOpened = false;
  OnModal<QDialog>([&](QDialog* start) {
    // "R&un Settings..." opens the run settings over the run-start dialog.
    OnModal<QDialog>(
        [&](QDialog* settings) {
          settingsOpened = true;
          auto* box = settings->findChild<QAbstractButton*>(QStringLiteral("check%1").arg(kIdcOptionalStop));
          if (box != nullptr) box->setChecked(true);
          settings->accept();
          OnModal<QDialog>([](QDialog* again) {
            auto* line = again->findChild<QLineEdit*>("startLine");
            if (line != nullptr) line->setText("25");
            again->accept();
          });
        },
        [start](QDialog* d) { return d != start; });
    auto* button = start->findChild<QPushButton*>("runSettings");
    // The click comes after the settings handler is registered, because the click is what opens
    // that dialog.
    if (button != nullptr) button->click();
  });
  void* chosen = nullptr;
  int line = 0;
  ASSERT_TRUE(RunStartPrompt({{"A.NC", &a}, {"B.NC", &b}}, &a, 1, false, &rig.core, nullptr, nullptr,
                             &chosen, &line));
  EXPECT_TRUE(settingsOpened);
  EXPECT_EQ(chosen, &a);
  EXPECT_EQ(line, 25);
  EXPECT_NE(ctl_status(&rig.core) & kStOptionalStop, 0u);
}

}  // namespace
}  // namespace veld::test
