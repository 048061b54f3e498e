/*
 * Checks how dialog members travel to and from controls and how bad input is refused, with
 * controls held in memory so that no window is needed. FeedDialog lists its exchanges once, and
 * the same list serves loading in OnInitDialog and saving in OnOK. The later tests use
 * DataExchange and the number parsers directly.
 */
#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogModel.h"

#include <gtest/gtest.h>

#include <climits>

namespace vm::ui {
namespace {

// A Goto-style dialog: a count, a feed with a range check, a name and a check box.
class FeedDialog : public DialogModel {
 public:
  int count = 3;
  double feed = 12.5;
  std::string name = "ab";
  int rapid = 1;
  int DataExchangeCalls = 0;

 protected:
  // The order matters: each check directly follows the exchange of its own field, and a failure
  // leaves the members after it as they were.
  void DoDataExchange(DataExchange& dx) override {
    ++DataExchangeCalls;
    dx.Int(1001, count);
    dx.MinMax(count, 1, 99);
    dx.Double(1002, feed);
    dx.MinMax(feed, 0.01, 300.0);
    dx.Text(1003, name);
    dx.MaxChars(name, 4);
    dx.Check(1004, rapid);
  }
};

TEST(DataExchange, LoadThenSaveRoundTripsEveryMember) {
  FeedDialog dlg;
  dlg.OnInitDialog();
  auto& c = dlg.Controls();
  EXPECT_EQ(c.GetText(1001), "3");
  EXPECT_EQ(c.GetText(1002), "12.5");
  EXPECT_EQ(c.GetText(1003), "ab");
  EXPECT_EQ(c.GetCheck(1004), 1);

  // The spaces around 42 show that integer input is trimmed before parsing.
  c.SetText(1001, " 42 ");
  c.SetText(1002, "0.1");
  c.SetText(1003, "xyz");
  c.SetCheck(1004, 0);
  dlg.OnOK();
  EXPECT_TRUE(dlg.Ended());
  EXPECT_EQ(dlg.Result(), kIdOk);
  EXPECT_EQ(dlg.count, 42);
  EXPECT_DOUBLE_EQ(dlg.feed, 0.1);
  EXPECT_EQ(dlg.name, "xyz");
  EXPECT_EQ(dlg.rapid, 0);
}

// Each row breaks one field and keeps those before it valid, so the control in focus tells which
// check fired. For example, "x" fails as a number, while "100" parses and then fails the limit of
// 99.
TEST(DataExchange, AFailedValidationKeepsTheDialogOpenOnTheFailingControl) {
  struct Case {
    const char* count;
    const char* feed;
    const char* name;
    int failedControl;
    const char* message;
  };
  const Case cases[] = {
      {"x", "1", "a", 1001, "Enter an integer."},
      {"100", "1", "a", 1001, "Enter an integer between 1 and 99."},
      {"5", "1.5.1", "a", 1002, "Enter a number."},
      {"5", "", "a", 1002, "Enter a number."},
      {"5", "300.5", "a", 1002, "Enter a number between 0.01 and 300."},
      {"5", "0", "a", 1002, "Enter a number between 0.01 and 300."},
      {"5", "10", "abcde", 1003, "Enter no more than 4 characters."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.count) + "/" + k.feed + "/" + k.name);
    FeedDialog dlg;
    std::vector<std::string> shown;
    dlg.SetMessageSink([&](const std::string& t) { shown.push_back(t); });
    dlg.OnInitDialog();
    // Focus is read through the in-memory class; the cast holds because this dialog was given no
    // other controls.
    auto& c = static_cast<MemoryControls&>(dlg.Controls());
    c.SetText(1001, k.count);
    c.SetText(1002, k.feed);
    c.SetText(1003, k.name);
    dlg.OnOK();
    EXPECT_FALSE(dlg.Ended());
    // One message per attempt: checks after the first failure stay silent.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], k.message);
    EXPECT_EQ(c.Focus(), k.failedControl);
    EXPECT_EQ(dlg.rapid, 1) << "members after the failing control stay as they were";
  }
}

TEST(DataExchange, CancelEndsWithoutTakingTheControls) {
  FeedDialog dlg;
  dlg.OnInitDialog();
  dlg.Controls().SetText(1001, "77");
  dlg.OnCommand(kIdCancel);
  EXPECT_TRUE(dlg.Ended());
  EXPECT_EQ(dlg.Result(), kIdCancel);
  // The control holds 77, but the member keeps its initial 3 because Cancel does not save.
  EXPECT_EQ(dlg.count, 3);
}

TEST(DataExchange, MappedCommandsRunAndUnknownOnesAreReported) {
  FeedDialog dlg;
  int clicks = 0;
  // The handler ends the dialog through OnOK, so the loaded values are validated and saved on this
  // path too.
  dlg.MapCommand(1159, [&] {
    dlg.rapid = 1;
    dlg.OnOK();
  });
  dlg.OnInitDialog();
  EXPECT_TRUE(dlg.OnCommand(1159));
  EXPECT_TRUE(dlg.Ended());
  EXPECT_FALSE(dlg.OnCommand(4242));
  (void)clicks;
}

TEST(DataExchange, NumberParsingIsStrict) {
  long l = 0;
  EXPECT_TRUE(ParseLong("  -12 ", l));
  EXPECT_EQ(l, -12);
  EXPECT_FALSE(ParseLong("12abc", l));
  EXPECT_FALSE(ParseLong("", l));
  // Too many digits for a long is a failure, not a clamped value.
  EXPECT_FALSE(ParseLong("99999999999999999999999", l));
  double d = 0;
  EXPECT_TRUE(ParseDouble("1e3", d));
  EXPECT_DOUBLE_EQ(d, 1000);
  EXPECT_TRUE(ParseDouble(" -.5", d));
  EXPECT_DOUBLE_EQ(d, -0.5);
  // A decimal comma is refused, as are the words for infinity and not-a-number.
  EXPECT_FALSE(ParseDouble("1,5", d));
  EXPECT_FALSE(ParseDouble("inf", d));
  EXPECT_FALSE(ParseDouble("nan", d));
  // Sixteen digits go in and fifteen significant ones come out, so the final 48 rounds to 5.
  EXPECT_EQ(FormatDouble(0.3937007874015748), "0.393700787401575");
  EXPECT_EQ(FormatDouble(300), "300");
}

TEST(DataExchange, IntRejectsValuesOutsideItsType) {
  MemoryControls c;
  // Above 2147483647, the largest 32-bit int. The exchange fails and v keeps its 7, even where a
  // long could hold the number.
  c.SetText(1, "3000000000");
  int v = 7;
  // True saves from the controls into the variables; false, used further down, loads the other
  // way.
  DataExchange dx(c, true);
  dx.Int(1, v);
  EXPECT_TRUE(dx.Failed());
  EXPECT_EQ(v, 7);
  unsigned u = 1;
  MemoryControls c2;
  c2.SetText(2, "-1");
  DataExchange dx2(c2, true);
  dx2.UInt(2, u);
  EXPECT_TRUE(dx2.Failed());
  EXPECT_EQ(u, 1u);
}

TEST(DataExchange, SelectionExchangesTheIndex) {
  MemoryControls c;
  int index = 2;
  DataExchange load(c, false);
  load.Selection(5, index);
  EXPECT_EQ(c.GetSelection(5), 2);
  c.SetSelection(5, 0);
  DataExchange save(c, true);
  save.Selection(5, index);
  EXPECT_EQ(index, 0);
}

}  // namespace
}  // namespace vm::ui
