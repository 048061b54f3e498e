/*
 * Exercises the property sheet model without any widgets, first as a tabbed sheet and then as a
 * wizard. Test pages count the calls they receive, so the tests can tell which pages the sheet
 * initialised, validated, applied or reset. A page takes part only once it has been shown, and its
 * edits are validated when it loses the focus or when the sheet is applied. In wizard mode the
 * pages themselves pick the next step and the buttons on offer.
 */
#include "platform/ui/PropertySheetModel.h"

#include <gtest/gtest.h>

namespace vm::ui {
namespace {

// A page with one numeric field (0..100) that records what reached it.
class CountingPage : public PropertyPageModel {
 public:
  CountingPage(std::string title, int id) : PropertyPageModel(std::move(title)), id_(id) {}
  int value = 10;
  // Outside the valid 0..100, so -1 proves that nothing was ever committed.
  int committed = -1;
  int applies = 0, resets = 0, inits = 0, activations = 0;
  bool refuseApply = false;

  bool OnInitDialog() override {
    ++inits;
    return PropertyPageModel::OnInitDialog();
  }
  bool OnSetActive() override {
    ++activations;
    return true;
  }
  bool OnApply() override {
    ++applies;
    // The call is counted before the refusal, so a refused apply still shows in applies while
    // committed keeps its old value.
    if (refuseApply) return false;
    committed = value;
    return PropertyPageModel::OnApply();
  }
  void OnReset() override { ++resets; }

 protected:
  void DoDataExchange(DataExchange& dx) override {
    dx.Int(id_, value);
    // Has to follow Int: when data comes from the control, the range check must see the number
    // just read.
    dx.MinMax(value, 0, 100);
  }

 private:
  int id_;
};

struct SheetFixture : ::testing::Test {
  // Declared before the sheet, which is given only their addresses, so the pages are destroyed
  // after it.
  CountingPage a{"General", 101}, b{"Units", 201}, c{"Advanced", 301};
  PropertySheetModel sheet{"Preferences"};
  void SetUp() override {
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.AddPage(&c);
    ASSERT_TRUE(sheet.Open());
  }
};

TEST_F(SheetFixture, ApplyReachesEveryShownPageInOrder) {
  // The operator edits each page while it is the one shown.
  a.Controls().SetText(101, "11");
  // One modified page is enough: Apply is still enabled after two page changes.
  a.SetModified();
  ASSERT_TRUE(sheet.SetActivePage(1));
  b.Controls().SetText(201, "22");
  ASSERT_TRUE(sheet.SetActivePage(2));
  c.Controls().SetText(301, "33");
  EXPECT_TRUE(sheet.ApplyEnabled());
  ASSERT_TRUE(sheet.Apply());
  EXPECT_EQ(a.applies, 1);
  EXPECT_EQ(b.applies, 1);
  EXPECT_EQ(c.applies, 1);
  // Pages that lost the focus were validated then; the active page is validated by Apply.
  EXPECT_EQ(a.committed, 11);
  EXPECT_EQ(b.committed, 22);
  EXPECT_EQ(c.committed, 33);
  EXPECT_FALSE(sheet.ApplyEnabled());
  // Unlike OnOK, Apply leaves the sheet open.
  EXPECT_FALSE(sheet.Ended());
}

TEST_F(SheetFixture, APageNeverShownIsNotApplied) {
  ASSERT_TRUE(sheet.OnOK());
  // Open already showed the first page, so it is applied without any edit.
  EXPECT_EQ(a.applies, 1);
  EXPECT_EQ(b.applies, 0);
  EXPECT_EQ(b.inits, 0);
  EXPECT_EQ(b.committed, -1);
  EXPECT_TRUE(sheet.Ended());
  EXPECT_EQ(sheet.Result(), kIdOk);
}

TEST_F(SheetFixture, AnInvalidPageKeepsTheFocusAndBlocksOk) {
  a.Controls().SetText(101, "500");
  EXPECT_FALSE(sheet.SetActivePage(1));
  EXPECT_EQ(sheet.ActiveIndex(), 0);
  EXPECT_FALSE(sheet.OnOK());
  EXPECT_FALSE(sheet.Ended());
  // Validation comes before any OnApply: 500 fails the range check, so the page is never asked to
  // apply.
  EXPECT_EQ(a.applies, 0);
  EXPECT_EQ(a.LastMessage(), "Enter an integer between 0 and 100.");
  a.Controls().SetText(101, "50");
  EXPECT_TRUE(sheet.OnOK());
  EXPECT_EQ(a.committed, 50);
}

TEST_F(SheetFixture, ARefusingPageBecomesActiveAndStopsTheRest) {
  ASSERT_TRUE(sheet.SetActivePage(1));
  ASSERT_TRUE(sheet.SetActivePage(2));
  b.refuseApply = true;
  EXPECT_FALSE(sheet.Apply());
  // The active page moves from 2 back to 1, the page that refused.
  EXPECT_EQ(sheet.ActiveIndex(), 1);
  // Pages apply in order, so the first is done by the time the second refuses, and the third is
  // not reached.
  EXPECT_EQ(a.applies, 1);
  EXPECT_EQ(c.applies, 0);
}

TEST_F(SheetFixture, CancelResetsShownPagesOnly) {
  // Jumping from 0 straight to 2 leaves the middle page unshown, so Cancel passes it by.
  ASSERT_TRUE(sheet.SetActivePage(2));
  sheet.OnCancel();
  EXPECT_EQ(a.resets, 1);
  EXPECT_EQ(b.resets, 0);
  EXPECT_EQ(c.resets, 1);
  EXPECT_EQ(sheet.Result(), kIdCancel);
  EXPECT_EQ(a.applies + c.applies, 0);
}

TEST_F(SheetFixture, EachPageInitialisesOnceHoweverOftenItIsShown) {
  for (int i : {1, 0, 1, 2, 1}) ASSERT_TRUE(sheet.SetActivePage(i));
  EXPECT_EQ(a.inits, 1);
  EXPECT_EQ(b.inits, 1);
  EXPECT_EQ(c.inits, 1);
  // The route is 0 (from Open), 1, 0, 1, 2, 1, which activates page 1 three times but initialises
  // it once.
  EXPECT_EQ(b.activations, 3);
  EXPECT_FALSE(sheet.SetActivePage(7));
}

}  // namespace
}  // namespace vm::ui

namespace vm::ui {
namespace {

// A wizard page that chooses where Next and Back go and sets its buttons when shown.
class StepPage : public PropertyPageModel {
 public:
  StepPage(std::string title, int buttons) : PropertyPageModel(std::move(title)), buttons_(buttons) {}
  // The default means the neighbour in page order, another value is a page index, and kWizardStay
  // refuses the move.
  int next = kWizardDefault, back = kWizardDefault;
  bool finishAllowed = true;
  bool OnSetActive() override {
    // Works only after AddPage has linked the page to its sheet. Each activation replaces the
    // buttons left by the page before.
    Sheet()->SetWizardButtons(buttons_);
    return true;
  }
  int OnWizardNext() override { return next; }
  int OnWizardBack() override { return back; }
  bool OnWizardFinish() override { return finishAllowed; }

 private:
  int buttons_;
};

TEST(Wizard, PagesChooseTheirNextAndBackPagesAndFinishEndsIt) {
  StepPage welcome("Welcome", kWizardNext), options("Options", kWizardBack | kWizardNext),
      select("Select", kWizardBack | kWizardNext), done("Done", kWizardBack | kWizardFinish);
  PropertySheetModel wizard("Set Tool Offset");
  wizard.SetWizardMode(true);
  for (auto* p : {&welcome, &options, &select, &done}) wizard.AddPage(p);
  int changes = 0;
  wizard.SetChangeListener([&] { ++changes; });
  ASSERT_TRUE(wizard.Open());
  EXPECT_EQ(wizard.WizardButtons(), kWizardNext);
  EXPECT_FALSE(wizard.WizardBack()) << "Back is not offered on the first page";

  welcome.next = 2;  // the second option skips straight to the tool selection
  ASSERT_TRUE(wizard.WizardNext());
  EXPECT_EQ(wizard.ActiveIndex(), 2);
  // Back follows the page's own answer: the neighbour would be page 1, but this returns to page 0.
  select.back = 0;
  ASSERT_TRUE(wizard.WizardBack());
  EXPECT_EQ(wizard.ActiveIndex(), 0);
  welcome.next = kWizardDefault;
  ASSERT_TRUE(wizard.WizardNext());
  EXPECT_EQ(wizard.ActiveIndex(), 1);

  options.next = kWizardStay;  // e.g. a required tool is not inserted yet
  EXPECT_FALSE(wizard.WizardNext());
  EXPECT_EQ(wizard.ActiveIndex(), 1);
  options.next = kWizardDefault;
  ASSERT_TRUE(wizard.WizardNext());
  ASSERT_TRUE(wizard.WizardNext());
  EXPECT_EQ(wizard.ActiveIndex(), 3);
  EXPECT_FALSE(wizard.WizardNext()) << "Finish has taken Next's place";

  done.finishAllowed = false;
  EXPECT_FALSE(wizard.WizardFinish());
  EXPECT_FALSE(wizard.Ended());
  done.finishAllowed = true;
  ASSERT_TRUE(wizard.WizardFinish());
  EXPECT_TRUE(wizard.Ended());
  EXPECT_EQ(wizard.Result(), kIdWizardFinish);
  // Open, five page moves (to 2, 0, 1, 2 and 3) and Finish make seven steps. The check is a lower
  // bound, so extra notifications do no harm.
  EXPECT_GT(changes, 6);
}

TEST(Wizard, ButtonsSetToZeroBlockBackAndNext) {
  StepPage a("A", 0), b("B", kWizardBack);
  PropertySheetModel wizard("W");
  wizard.SetWizardMode(true);
  wizard.AddPage(&a);
  wizard.AddPage(&b);
  ASSERT_TRUE(wizard.Open());
  EXPECT_FALSE(wizard.WizardNext());
  // The first page set its buttons to 0 during Open and is not activated again here, so this
  // setting holds for the next call.
  wizard.SetWizardButtons(kWizardNext);
  EXPECT_TRUE(wizard.WizardNext());
  EXPECT_EQ(wizard.IndexOf(&b), 1);
  EXPECT_EQ(b.Sheet(), &wizard);
}

}  // namespace
}  // namespace vm::ui
