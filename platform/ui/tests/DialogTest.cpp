/*
 * Drives dialogs, property sheets and wizards through their widgets and checks what reaches the
 * models behind them. Each test makes a model, puts a window around it, ties widgets to control
 * ids and then types, clicks or presses keys. Windows opened modeless are driven directly; DoModal
 * does not return until the window closes, so its steps are registered with OnModal beforehand.
 * Models are declared before their windows and so outlive them.
 */
#include "platform/ui/testing/UiTest.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace vm::ui {
namespace {

using testing::UiTest;

// A dialog with two numeric fields, a check box, a choice and a command button.
class MoveDialog : public DialogModel {
 public:
  double feed = 30;
  int passes = 2;
  int rapid = 0;
  int axis = 1;
  bool goRapid = false;
  MoveDialog() {
    // The flag is set before OnOK, so it records the click even if validation then keeps the
    // dialog open.
    MapCommand(1159, [this] {
      goRapid = true;
      OnOK();
    });
  }

 protected:
  // Feed is exchanged and checked before passes, which is why a bad feed leaves passes untouched
  // in the first test.
  void DoDataExchange(DataExchange& dx) override {
    dx.Double(1001, feed);
    dx.MinMax(feed, 0.01, 300.0);
    dx.Int(1002, passes);
    dx.MinMax(passes, 1, 9);
    dx.Check(1003, rapid);
    dx.Selection(1004, axis);
  }
};

// Plain pointers to children of the dialog, valid only as long as the dialog lives.
struct MoveDialogWidgets {
  QLineEdit* feed;
  QLineEdit* passes;
  QCheckBox* rapid;
  QComboBox* axis;
  QPushButton* goRapid;
};

// The ids bound here must match those in MoveDialog: 1001 to 1004 in its exchange and 1159 in its
// command map. The widgets are returned so that a test can act on them.
MoveDialogWidgets Build(Dialog& d) {
  auto* form = new QFormLayout(&d);
  MoveDialogWidgets w{new QLineEdit(&d), new QLineEdit(&d), new QCheckBox(QStringLiteral("Rapid"), &d),
                      new QComboBox(&d), new QPushButton(QStringLiteral("Go &Rapid"), &d)};
  w.axis->addItems({"X", "Y", "Z"});
  form->addRow("Feed", w.feed);
  form->addRow("Passes", w.passes);
  form->addRow(w.rapid);
  form->addRow("Axis", w.axis);
  form->addRow(w.goRapid);
  form->addRow(d.MakeOkCancelButtons());
  d.Bind(1001, w.feed);
  d.Bind(1002, w.passes);
  d.Bind(1003, w.rapid);
  d.Bind(1004, w.axis);
  d.Bind(1159, w.goRapid);
  return w;
}

class DialogWidgets : public UiTest {};

TEST_F(DialogWidgets, ExchangeFillsTheWidgetsAndValidationBlocksOk) {
  MoveDialog model;
  Dialog dialog(model);
  MoveDialogWidgets w = Build(dialog);
  std::vector<std::string> messages;
  // Collects the messages so the test can count and read them.
  dialog.SetMessagePresenter([&](const std::string& t) { messages.push_back(t); });
  dialog.OpenModeless();
  EXPECT_EQ(w.feed->text(), "30");
  EXPECT_EQ(w.passes->text(), "2");
  EXPECT_FALSE(w.rapid->isChecked());
  EXPECT_EQ(w.axis->currentIndex(), 1);

  // 301 is just over the limit of 300. The 4 for passes is valid, but it comes after the failing
  // field and so is not taken yet.
  w.feed->setText("301");
  w.passes->setText("4");
  qobject_cast<QPushButton*>(dialog.Control(kIdOk))->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Enter a number between 0.01 and 300.");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(model.Ended());
  EXPECT_EQ(model.passes, 2) << "fields after the failing one are untouched";

  // Only feed and axis change here; the passes box still holds the 4 typed before the refused OK,
  // and this time it is saved.
  w.feed->setText("12.5");
  w.axis->setCurrentIndex(2);
  QTest::keyClick(w.passes, Qt::Key_Return);  // Return is OK
  EXPECT_TRUE(model.Ended());
  EXPECT_EQ(dialog.result(), kIdOk);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_DOUBLE_EQ(model.feed, 12.5);
  EXPECT_EQ(model.passes, 4);
  EXPECT_EQ(model.axis, 2);
}

TEST_F(DialogWidgets, AButtonSendsItsIdentifierAsACommandAndEscapeCancels) {
  {
    MoveDialog model;
    Dialog dialog(model);
    MoveDialogWidgets w = Build(dialog);
    // The click happens inside the dialog's own loop. Capturing w by reference works because
    // DoModal returns before w goes out of scope.
    OnModal<QDialog>([&](QDialog*) { w.goRapid->click(); });
    EXPECT_EQ(dialog.DoModal(), kIdOk);
    EXPECT_TRUE(model.goRapid);
  }
  {
    MoveDialog model;
    Dialog dialog(model);
    MoveDialogWidgets w = Build(dialog);
    OnModal<QDialog>([&](QDialog*) {
      // The 7 reaches the widget only; after Escape the model still has its 30.
      w.feed->setText("7");
      QTest::keyClick(w.feed, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    EXPECT_DOUBLE_EQ(model.feed, 30);
  }
}

// A page with one numeric field; counts what reaches it.
class NumberPage : public PropertyPageModel {
 public:
  NumberPage(std::string title, int id, int initial) : PropertyPageModel(std::move(title)), id_(id), value(initial) {}
  int applied = 0;
  // Starts outside the allowed 0 to 100, so a page that was not applied can be told from one that
  // was.
  int committed = -1;
  // Copies value as it stands at this moment, so committed shows that the page's control was saved
  // before OnApply ran.
  bool OnApply() override {
    ++applied;
    committed = value;
    return PropertyPageModel::OnApply();
  }

 private:
  int id_;

 public:
  int value;

 protected:
  void DoDataExchange(DataExchange& dx) override {
    dx.Int(id_, value);
    dx.MinMax(value, 0, 100);
  }
};

// Follows one sheet through a refused tab change, an accepted one, Apply and then OK. The steps
// build on each other: the text left in each page is what the later steps commit.
TEST_F(DialogWidgets, PropertySheetApplyReachesEachPageAndAnInvalidPageHoldsTheTab) {
  NumberPage general("General", 11, 1), units("Units", 22, 2);
  PropertySheetModel model("Preferences");
  PropertySheet sheet(model);
  std::vector<std::string> messages;
  sheet.SetMessagePresenter([&](const std::string& t) { messages.push_back(t); });
  auto* e1 = new QLineEdit;
  auto* e2 = new QLineEdit;
  // AddPage returns the window of the page, and the binding is made on that; the line edit is both
  // the page's content and its control.
  sheet.AddPage(general, e1).Bind(11, e1);
  sheet.AddPage(units, e2).Bind(22, e2);
  sheet.OpenModeless();
  EXPECT_EQ(e1->text(), "1");
  // Nothing is modified yet, so there is nothing to apply.
  EXPECT_FALSE(sheet.ApplyButton()->isEnabled());

  // 150 is over the page's limit of 100, so leaving the page fails validation and the tab goes
  // back to index 0.
  e1->setText("150");
  sheet.Tabs()->setCurrentIndex(1);
  EXPECT_EQ(sheet.Tabs()->currentIndex(), 0) << "the invalid page keeps the focus";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Enter an integer between 0 and 100.");

  e1->setText("15");
  // Marks the page as changed, which is what enables Apply below; the test does not rely on the
  // typing to do it.
  general.SetModified();
  sheet.Tabs()->setCurrentIndex(1);
  EXPECT_EQ(sheet.Tabs()->currentIndex(), 1);
  EXPECT_EQ(e2->text(), "2");
  EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
  // The second page is not marked as modified, yet Apply reaches it too and commits 25 beside the
  // 15 of the first.
  e2->setText("25");
  sheet.ApplyButton()->click();
  EXPECT_EQ(general.applied, 1);
  EXPECT_EQ(units.applied, 1);
  EXPECT_EQ(general.committed, 15);
  EXPECT_EQ(units.committed, 25);
  EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
  EXPECT_TRUE(sheet.isVisible()) << "Apply keeps the sheet open";

  sheet.accept();  // OK applies again and closes
  // Nothing changed after Apply, so the second count shows that OK applies regardless.
  EXPECT_EQ(general.applied, 2);
  EXPECT_EQ(sheet.result(), kIdOk);
  EXPECT_FALSE(sheet.isVisible());
}

// A wizard page: Next and Back in order; the last offers Finish.
class WizardStep : public PropertyPageModel {
 public:
  WizardStep(std::string title, int buttons) : PropertyPageModel(std::move(title)), buttons_(buttons) {}
  // Sets the buttons each time the page becomes active, so they follow the walk in both
  // directions. The page must already belong to a sheet, since Sheet() is used without a test.
  bool OnSetActive() override {
    Sheet()->SetWizardButtons(buttons_);
    return true;
  }

 private:
  int buttons_;
};

TEST_F(DialogWidgets, AWizardWalksItsPagesWithBackNextAndFinish) {
  // The flags combine: the middle page allows both directions, and the last one offers Finish in
  // place of Next.
  WizardStep first("Welcome", kWizardNext), second("Select", kWizardBack | kWizardNext),
      last("Complete", kWizardBack | kWizardFinish);
  PropertySheetModel model("Set Tool Offset");
  // Wizard mode is set before the window is built around the model; the window then shows no tab
  // bar and has no Apply button.
  model.SetWizardMode(true);
  PropertySheet sheet(model);
  for (auto* page : {&first, &second, &last}) sheet.AddPage(*page, new QLabel(QString::fromStdString(page->Title())));
  sheet.OpenModeless();
  EXPECT_FALSE(sheet.Tabs()->tabBar()->isVisible());
  EXPECT_EQ(sheet.ApplyButton(), nullptr);
  EXPECT_FALSE(sheet.BackButton()->isEnabled());
  EXPECT_TRUE(sheet.NextButton()->isVisible());
  EXPECT_FALSE(sheet.FinishButton()->isVisible());

  sheet.NextButton()->click();
  EXPECT_EQ(sheet.Tabs()->currentIndex(), 1);
  EXPECT_TRUE(sheet.BackButton()->isEnabled());
  sheet.NextButton()->click();
  EXPECT_EQ(sheet.Tabs()->currentIndex(), 2);
  EXPECT_FALSE(sheet.NextButton()->isVisible());
  EXPECT_TRUE(sheet.FinishButton()->isVisible());
  // Going back and forward again activates the last page a second time before Finish is clicked.
  sheet.BackButton()->click();
  EXPECT_EQ(sheet.Tabs()->currentIndex(), 1);
  sheet.NextButton()->click();
  sheet.FinishButton()->click();
  EXPECT_FALSE(sheet.isVisible());
  // Finish has its own result, distinct from the kIdOk of an ordinary sheet.
  EXPECT_EQ(sheet.result(), kIdWizardFinish);
}

TEST_F(DialogWidgets, APageThatCancelsItsSheetClosesTheWindow) {
  WizardStep only("Only", kWizardFinish);
  PropertySheetModel model("W");
  model.SetWizardMode(true);
  PropertySheet sheet(model);
  sheet.AddPage(only, new QLabel("only"));
  sheet.OpenModeless();
  // Cancels through the model the page sees, not through the window, and the window must still
  // close with the cancel result.
  only.Sheet()->OnCancel();  // a page's Finish that closes through Cancel
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), kIdCancel);
}

TEST_F(DialogWidgets, AModalSheetIsTheModalWindowAndOpensOnItsStartPage) {
  NumberPage first("First", 11, 1), second("Second", 22, 2);
  PropertySheetModel model("Setup");
  // Pages the model holds already keep their place when their widgets are added.
  model.AddPage(&first);
  // Both pages are in the model before the window exists, so the sheet's AddPage must find them
  // instead of adding them again; the count stays at 2.
  model.AddPage(&second);
  PropertySheet sheet(model);
  auto* e1 = new QLineEdit;
  auto* e2 = new QLineEdit;
  sheet.AddPage(first, e1).Bind(11, e1);
  sheet.AddPage(second, e2).Bind(22, e2);
  EXPECT_EQ(model.PageCount(), 2);
  int shownIndex = -1;
  QWidget* modal = nullptr;
  // The active window and tab are recorded while the modal loop runs, and reject then ends that
  // loop so DoModal can return.
  OnModal<QDialog>([&](QDialog* dialog) {
    modal = dialog;
    shownIndex = sheet.Tabs()->currentIndex();
    sheet.reject();
  });
  // The argument is the index of the start page, here the second one.
  EXPECT_EQ(sheet.DoModal(1), kIdCancel);
  EXPECT_EQ(modal, &sheet);
  EXPECT_EQ(shownIndex, 1);
  EXPECT_EQ(e2->text(), "2");
  // Opening on the second page loads it without creating the first.
  EXPECT_FALSE(first.Created());
}

}  // namespace
}  // namespace vm::ui
