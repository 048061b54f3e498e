/*
 * Drives numeric edit fields the way an operator does and checks what they show, store and refuse.
 * Each test writes the display precisions to the profile if it needs them, registers fields, loads
 * a value, and then sends change and focus notifications by hand. Entries are evaluated and
 * clamped on those notifications, and a save copies the field's value out unless the entry was
 * rejected. The last two tests run the same fields on property pages built for VeldSetup.
 */
#include "common/machines/SmartEditSite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "MachineFolderFixture.h"
#include "common/machines/DlgBase.h"
#include "platform/ui/DataExchange.h"

namespace {

constexpr int kField = 1001;

// Packs a notification as WM_COMMAND does, code in the high word and control id in the low:
// EN_CHANGE for 1001 gives 0x030003E9. The id must fit in 16 bits, or its upper bits would mix
// into the code.
std::uintptr_t Notify(std::uint32_t code, int id) {
  return (static_cast<std::uintptr_t>(code) << 16) | static_cast<std::uintptr_t>(id);
}

// A dialog whose machine is given by the test.
class TestDialog : public CDlgBase {
 public:
  TestDialog() : CDlgBase(100) {}
  SmartEditMachine machine;
  double max = 1000000.0;
  double value = 0;

  // Returns the current member, so a test can lower the limit while the dialog is already in use.
  double GetMaxValue(int id) override { return id == kField ? max : CDlgBase::GetMaxValue(id); }
  // The site reads its machine through this.
  SmartEditMachine Machine() const override { return machine; }
  // Changes the text, reports the change, then leaves the field; the entry is judged on leaving,
  // so all three steps are needed in this order.
  void Type(int id, const std::string& text) {
    Controls().SetText(id, text);
    OnEditNotify(Notify(EN_CHANGE, id), 0);
    OnEditNotify(Notify(EN_KILLFOCUS, id), 0);
  }
  std::string Shown(int id) { return Controls().GetText(id); }

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override { DDX_SmartValue(dx, kField, value); }
};

class SmartEditSiteTest : public MachineFolderTest {
 protected:
  // Replaces the whole profile. Call it before building a dialog; one already running keeps its
  // precisions until OnProfileSettings(0).
  void Precisions(int value, int angle) {
    WriteFile(data_ + "VELDMARK.ini", "[Defaults]\nValueDispPrec=" + std::to_string(value) +
                                          "\nAngleDispPrec=" + std::to_string(angle) + "\n");
  }
};

TEST_F(SmartEditSiteTest, LengthsAndAnglesShowInOperatorUnits) {
  Precisions(4, 2);
  // Lengths are stored in inches and angles divided by dpi: 1.0 shows as 25.4 and a typed 10
  // stores 10 / 25.4, while 1.8 at dpi 50 shows as 90 and 45 stores 0.9. Without SEF_EXPRESSION
  // the leading number counts and "abc" is dropped. In the last row four decimals leave "-0", yet
  // an empty entry keeps the full stored value.
  const struct {
    std::uint16_t flags;
    bool metric;
    double dpi;
    double stored;
    const char* shown;
    const char* typed;
    double expected;
  } cases[] = {
      {SEF_LENGTH, true, 1, 1.0, "25.4", "10", 0.3937007874015748},
      {SEF_LENGTH | SEF_EXPRESSION, false, 1, 12.5, "12.5", "2*3", 6},
      {SEF_ANGLE | SEF_EXPRESSION, false, 50, 1.8, "90", "45", 0.9},
      {0, true, 1, 3.0, "3", "7.25abc", 7.25},
      {0, false, 1, -0.00001, "-0", "", -0.00001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TestDialog dialog;
    dialog.machine.metric = c.metric;
    dialog.machine.dpi = c.dpi;
    dialog.AddSmartEdit(kField, c.flags, 0);
    dialog.value = c.stored;
    // Loads the field from value, so the machine, the registration and the value must be set
    // first.
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Shown(kField), c.shown);
    dialog.Type(kField, c.typed);
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_DOUBLE_EQ(dialog.value, c.expected);
  }
}

TEST_F(SmartEditSiteTest, PrecisionsFromTheProfileAndTheirReload) {
  Precisions(0, 2);
  TestDialog dialog;
  dialog.AddSmartEdit(kField, 0, 0);
  dialog.value = 100;
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.Shown(kField), "100");  // digits before the point stay
  dialog.value = 2.75;
  dialog.UpdateData(false);
  // Rounding affects the display only; the reload below brings back 2.75.
  EXPECT_EQ(dialog.Shown(kField), "3");

  Precisions(3, 2);
  dialog.OnProfileSettings(1);  // being saved: nothing changes
  EXPECT_EQ(dialog.ValuePrecision(), 0);
  dialog.OnProfileSettings(0);
  EXPECT_EQ(dialog.ValuePrecision(), 3);
  EXPECT_EQ(dialog.Shown(kField), "2.75");

  // Metric with precision 1: 100 mm shows 100.
  Precisions(1, 2);
  TestDialog metric;
  metric.machine.metric = true;
  metric.AddSmartEdit(kField, SEF_LENGTH, 0);
  // 100 / 25.4 is not exact, so this also checks that converting back rounds to 100.0 and drops
  // the trailing zero.
  metric.value = 100 / 25.4;
  metric.OnInitDialog();
  EXPECT_EQ(metric.Shown(kField), "100");
}

TEST_F(SmartEditSiteTest, EntriesAreClampedAndRejectedExpressionsKeepTheValue) {
  Precisions(4, 2);
  TestDialog dialog;
  dialog.AddSmartEdit(kField, SEF_EXPRESSION, 0);
  dialog.value = 5;
  dialog.OnInitDialog();
  dialog.Type(kField, "1e7");
  EXPECT_EQ(dialog.Shown(kField), "1000000");
  dialog.Type(kField, "-1e7");
  EXPECT_EQ(dialog.Shown(kField), "-1000000");
  // The limit works in both directions and is read again for each entry, so 11 now becomes 10.
  dialog.max = 10;
  dialog.Type(kField, "11");
  EXPECT_EQ(dialog.Shown(kField), "10");
  EXPECT_TRUE(port_.MessageBoxes().empty());  // clamping says nothing

  // Leaving a rejected entry: the evaluator's text, the operator's text stays, value kept.
  dialog.Type(kField, "4/0");
  ASSERT_EQ(port_.MessageBoxes().size(), 1u);
  EXPECT_EQ(port_.MessageBoxes()[0].text, "Divide By Zero");
  EXPECT_EQ(dialog.Shown(kField), "4/0");
  EXPECT_DOUBLE_EQ(dialog.Field(kField)->value, 10);

  // Saving a rejected entry fails the exchange on that field; the text is shown once.
  dialog.Controls().SetText(kField, "1/0");
  // No focus loss is sent, so the save itself has to evaluate the pending entry.
  dialog.OnEditNotify(Notify(EN_CHANGE, kField), 0);
  std::vector<std::string> sink;
  // From here messages go to the sink, which is why the port's count stays at 1 below.
  dialog.SetMessageSink([&](const std::string& text) { sink.push_back(text); });
  EXPECT_FALSE(dialog.UpdateData(true));
  EXPECT_EQ(sink.size(), 1u);
  EXPECT_EQ(port_.MessageBoxes().size(), 1u);
  // The field holds 10 by now, but no save has succeeded since loading, so the dialog's own value
  // is still 5.
  EXPECT_DOUBLE_EQ(dialog.value, 5);
  dialog.OnOK();
  EXPECT_FALSE(dialog.Ended());
  EXPECT_EQ(dialog.Shown(kField), "1/0");
  // A rejected entry left by losing the focus does not pass as the old value either.
  dialog.Type(kField, "2/0");
  // The field still holds a valid 10, so the save can fail only if the rejection is remembered.
  EXPECT_FALSE(dialog.UpdateData(true));

  // A cleared field keeps the old value and shows it again.
  dialog.Type(kField, "");
  EXPECT_EQ(dialog.Shown(kField), "10");
  // Unregistered ids are notified without effect.
  EXPECT_EQ(dialog.OnEditNotify(Notify(EN_KILLFOCUS, 77), 0), 0);
}

TEST_F(SmartEditSiteTest, AxisLabels) {
  TestDialog dialog;
  dialog.machine.axisCount = 3;
  // Four bytes take the terminating null along with the three letters.
  std::memcpy(dialog.machine.axisLetters, "XYZ", 4);
  // After the dot comes a zero-based axis: 2 gives Z, and 3 is past the last of three axes, so the
  // control is hidden. A second dot introduces literal text; unknown suffixes and text without a
  // dot stay as they are.
  const struct {
    const char* code;
    bool metric;
    bool rates;
    const char* shown;  // null: hidden
  } cases[] = {
      {".2l", false, false, "&Z:"}, {".3.deg", false, false, nullptr},
      {".0f", true, false, "mm/min"}, {".0u", false, false, "in"},
      {".0u", false, true, "in/min"}, {".1x", false, false, ".1x"},
      {"Speed", false, false, "Speed"}, {".1.Feed", false, false, "Feed"},
  };
  int id = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    dialog.machine.metric = c.metric;
    // A new id per case keeps a hidden state from carrying over to the next one.
    dialog.Controls().SetText(++id, c.code);
    const int ids[] = {id, -1};
    dialog.SetAxisLabels(ids, c.rates);
    if (c.shown == nullptr) {
      EXPECT_TRUE(dialog.IsHidden(id));
    } else {
      EXPECT_FALSE(dialog.IsHidden(id));
      EXPECT_EQ(dialog.Shown(id), c.shown);
    }
  }
  // Four axes: ".3.deg" reads "deg"; a relabelled control keeps its text on a second call.
  dialog.machine.axisCount = 4;
  dialog.Controls().SetText(3000, ".3.deg");
  const int ids[] = {3000, -1};
  dialog.SetAxisLabels(ids, false);
  EXPECT_EQ(dialog.Shown(3000), "deg");
  dialog.SetAxisLabels(ids, false);
  EXPECT_EQ(dialog.Shown(3000), "deg");
}

TEST_F(SmartEditSiteTest, SetupBuildHasFixedPrecisionsAndItsOwnUnits) {
  // Deliberately different from the 6 and 2 expected below, to show that this build ignores the
  // profile.
  Precisions(1, 1);
  CPropertyPageBase page(5, "Axes", CSmartEditSite::Build::VeldSetup);
  EXPECT_EQ(page.ValuePrecision(), 6);
  EXPECT_EQ(page.AnglePrecision(), 2);
  page.SetSetupMetric(true);
  page.AddSmartEdit(kField, SEF_LENGTH, 0);
  page.AddSmartEdit(kField + 1, SEF_ANGLE, 0);
  double length = 1.0, angle = 1.5;
  vm::ui::DataExchange load(page.Controls(), false);
  page.DDX_SmartValue(load, kField, length);
  page.DDX_SmartValue(load, kField + 1, angle);
  EXPECT_EQ(page.Controls().GetText(kField), "25.4");
  EXPECT_EQ(page.Controls().GetText(kField + 1), "1.5");
}

TEST_F(SmartEditSiteTest, SetupBuildEvaluatesWithTheReducedEvaluator) {
  // What VELDMARK's fields accept, VeldSetup's refuse when it is not plain arithmetic.
  const struct {
    const char* typed;
    double veldmark;  // the value VELDMARK's build keeps
    const char* setupError;  // VeldSetup's message, or null when it takes the same value
  } cases[] = {
      {"1 AND 1", 1, "Invalid Character"},
      {"ROUND(2.4)", 2, "Invalid Character"},
      {"2 > 1", 1, "Invalid Character"},
      {"SQRT(16)+2^3", 12, nullptr},
      {"4/0", 7, "Divide By Zero"},
      {"5%0", 7, "Divide By Zero"},
      {"SQRT(-1)", 7, "Invalid Result"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    CPropertyPageBase veldmark(5, "V");
    CPropertyPageBase setup(5, "S", CSmartEditSite::Build::VeldSetup);
    for (CPropertyPageBase* page : {&veldmark, &setup}) {
      // The starting value 7 is no result of any expression here, so finding it afterwards proves
      // the entry was refused.
      page->AddSmartEdit(kField, SEF_EXPRESSION, 7);
      page->Controls().SetText(kField, c.typed);
      page->OnEditNotify(Notify(EN_CHANGE, kField), 0);
    }
    const std::size_t before = port_.MessageBoxes().size();
    setup.OnEditNotify(Notify(EN_KILLFOCUS, kField), 0);
    // Copied before the other page loses focus, because that page's own errors, as for 4/0, go to
    // the same list.
    const auto shown = port_.MessageBoxes();
    veldmark.OnEditNotify(Notify(EN_KILLFOCUS, kField), 0);
    if (c.setupError == nullptr) {
      EXPECT_EQ(shown.size(), before);
      EXPECT_EQ(setup.Field(kField)->value, veldmark.Field(kField)->value);
    } else {
      ASSERT_EQ(shown.size(), before + 1);
      EXPECT_EQ(shown.back().text, c.setupError);
      EXPECT_EQ(setup.Field(kField)->value, 7);  // a refused entry changes nothing
    }
    EXPECT_EQ(veldmark.Field(kField)->value, c.veldmark);
  }
}

}  // namespace
