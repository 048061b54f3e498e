// Each dialog of the frame's machine commands opened offscreen on the simulated demonstration
// mill: the widgets carry the model's values both ways, the fourth row folds away, and a picture
// of each is saved for review.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CommandsFixture.h"
#include "VELDMARK/shell/commands/CommandDialogWidgets.h"
#include "VELDMARK/shell/commands/CoordDialogs.h"
#include "VELDMARK/shell/commands/ValueDialogs.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"

namespace veld::test {
namespace {

class CommandDialogWidgetsTest : public CommandsTest {
 protected:
  // Qt needs its application object before the first widget is created, so the toolkit starts
  // ahead of the simulated mill.
  void SetUp() override {
    vm::ui::testing::ToolkitApp();
    Start(DemoProfile());
  }
  // Opens the model's widget dialog, saves its picture and hands it to the test.
  std::unique_ptr<vm::ui::Dialog> Open(vm::ui::DialogModel& model, const char* picture) {
    // Make is used instead of DoModal, and the window is opened modeless, so the test keeps
    // control and can type and click while the dialog is up.
    WidgetModalRunner runner(nullptr);
    std::unique_ptr<vm::ui::Dialog> dialog = runner.Make(model);
    EXPECT_NE(dialog, nullptr);
    // A fatal assertion cannot be used in a function that returns a value, so null goes back to
    // the caller, whose ASSERT_NE ends the test.
    if (dialog == nullptr) return dialog;
    dialog->OpenModeless();
    const std::string png = vm::ui::testing::PictureFolder() + "/" + picture;
    EXPECT_TRUE(vm::ui::SaveWindowPicture(dialog.get(), png));
    EXPECT_TRUE(std::filesystem::exists(png));
    return dialog;
  }
  template <class T>
  T* Control(vm::ui::Dialog& dialog, int id) {
    // Gives null both for an unknown id and for a widget of another type, which lets a test show
    // that a control is absent.
    return dynamic_cast<T*>(dialog.Control(id));
  }
  // The texts of the labels whose mnemonic takes the widget (a label without one shows its "&").
  static std::vector<std::string> CaptionOf(vm::ui::Dialog& dialog, const QWidget* widget) {
    // Found through the buddy link, so the result proves the mnemonic leads to the widget and not
    // merely that a label with that text exists.
    std::vector<std::string> texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
      if (label->buddy() == widget) texts.push_back(label->text().toStdString());
    return texts;
  }
};

// Follows a value in each direction: 1.5 set in the model appears as text in X, and an expression
// typed into Y comes back as a number.
TEST_F(CommandDialogWidgetsTest, SetPositionShowsThreeRowsOnTheThreeAxisMill) {
  CDlgSetPosition model;
  model.m_pCore = &core;
  model.m_strCaption = "Set Position";
  model.m_dValues[0] = 1.5;
  auto dialog = Open(model, "set-position-dialog.png");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Set Position");
  EXPECT_EQ(Control<QLineEdit>(*dialog, kIdcAxisField0)->text().toStdString(), "1.5");
  // The fourth field exists but is hidden; a missing widget would make this line dereference null.
  EXPECT_FALSE(Control<QLineEdit>(*dialog, kIdcAxisField0 + 3)->isVisible());
  // The model's code for the first caption has been replaced by the axis letter with its mnemonic.
  EXPECT_EQ(Control<QLabel>(*dialog, 1025)->text().toStdString(), "&X:");
  QLineEdit* y = Control<QLineEdit>(*dialog, kIdcAxisField0 + 1);
  y->setFocus();
  QTest::keyClicks(y, "2*3");
  Control<QPushButton>(*dialog, vm::ui::kIdOk)->click();
  EXPECT_TRUE(model.Ended());
  // The expression 2*3 reaches the model evaluated, as 6.
  EXPECT_EQ(model.m_dValues[1], 6);
}

TEST_F(CommandDialogWidgetsTest, GotoAndBacklashHaveTheirFeedRow) {
  CDlgGoto go;
  go.m_pCore = &core;
  go.m_dFeed = 10;
  auto dialog = Open(go, "goto-dialog.png");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Goto Position");
  // The demonstration mill works in inches, so the feed unit resolves to inches per minute.
  EXPECT_EQ(Control<QLabel>(*dialog, kIdcFeedUnit)->text().toStdString(), "in/min");
  EXPECT_NE(Control<QPushButton>(*dialog, kIdcGoRapid), nullptr);
  dialog->close();

  CDlgSetBacklash backlash;
  backlash.m_pCore = &core;
  auto second = Open(backlash, "backlash-dialog.png");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->windowTitle().toStdString(), "Setup Backlash");
  // Both dialogs come from the same builder; the missing button shows that the template id was
  // respected.
  EXPECT_EQ(Control<QPushButton>(*second, kIdcGoRapid), nullptr);
}

TEST_F(CommandDialogWidgetsTest, SoftLimitsAndTheInputPromptArePictured) {
  CDlgSoftLimits limits;
  limits.m_pCore = &core;
  auto dialog = Open(limits, "soft-limits-dialog.png");
  ASSERT_NE(dialog, nullptr);
  // The test sets no limits itself, so the 12 comes from the core by way of
  // CDlgSoftLimits::OnInitDialog.
  EXPECT_EQ(Control<QLineEdit>(*dialog, kIdcAxisField0)->text().toStdString(), "12");  // X positive

  CDlgInputValue input;
  input.m_pCore = &core;
  input.m_strPrompt = "Enter the depth of cut";
  input.m_dValue = 0.25;
  auto prompt = Open(input, "input-value-dialog.png");
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(Control<QLabel>(*prompt, kIdcPromptText)->text().toStdString(), "Enter the depth of cut");
  // The prompt watches for a stop of the program once a second.
  auto* timer = prompt->findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1000);
}

// Three dialogs are opened in turn on the same core, and the first two are closed before the next
// is opened.
TEST_F(CommandDialogWidgetsTest, TheCoordinateSystemsOffsetsAndHomeDialogsArePictured) {
  CDlgSetupCS cs(&core);
  // Rows are zero-based: row 0 is G54 and row 1 the next system, which is made the active one.
  cs.m_rows[0] = {2, -3, -1, 0};
  cs.m_rows[1] = {-6, 4, -2, 0};
  cs.m_nActive = 1;
  auto dialog = Open(cs, "coordinate-systems-dialog.png");
  ASSERT_NE(dialog, nullptr);
  auto* list = Control<QListWidget>(*dialog, kIdcCsList);
  ASSERT_NE(list, nullptr);
  // Six user systems and the work system.
  EXPECT_EQ(list->count(), 7);
  EXPECT_EQ(list->item(0)->text().toStdString(), "G54 - User CS 1");
  // Bold marks the active system, here row 1 as set in m_nActive.
  EXPECT_TRUE(list->item(1)->font().bold());
  list->setCurrentRow(0);
  // Selecting a row loads its values into the fields: the first number of row 0 is 2.
  EXPECT_EQ(Control<QLineEdit>(*dialog, kIdcCsField0)->text().toStdString(), "2");
  EXPECT_FALSE(Control<QLineEdit>(*dialog, kIdcCsField0 + 3)->isVisible());
  EXPECT_EQ(CaptionOf(*dialog, list), std::vector<std::string>{"&System"});
  dialog->close();

  // Offsets are indexed by number and entry 0 gets no row, so 200 entries give a list of 199 and
  // the first row stands for offset 1, holding 0.125.
  core.toolOffsets.assign(200, 0.0);
  core.toolOffsets[1] = 0.125;
  CDlgOffsets offsets;
  offsets.m_pCore = &core;
  auto second = Open(offsets, "offsets-dialog.png");
  ASSERT_NE(second, nullptr);
  auto* rows = Control<QListWidget>(*second, kIdcOffsetList);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->count(), 199);
  EXPECT_EQ(rows->item(0)->text().toStdString().substr(0, 1), "1");
  EXPECT_NE(rows->item(0)->text().toStdString().find("0.125"), std::string::npos);
  // The list's headings: "Offset" (its mnemonic takes the list) and "Value".
  EXPECT_EQ(CaptionOf(*second, rows), std::vector<std::string>{"Off&set"});
  // The second heading is no widget's buddy, so it is looked for among all the labels; on failure
  // the texts found are printed.
  std::vector<std::string> texts;
  for (const QLabel* label : second->findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Value"), texts.end()) << ::testing::PrintToString(texts);
  second->close();

  CDlgRefPt home(&core);
  auto third = Open(home, "reference-point-dialog.png");
  ASSERT_NE(third, nullptr);
  EXPECT_FALSE(Control<QPushButton>(*third, kIdcRefCheckHome)->isEnabled());
}

}  // namespace
}  // namespace veld::test
