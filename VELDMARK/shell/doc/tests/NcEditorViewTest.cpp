/*
 * Exercises the editor view together with its control, without a document or frame around them.
 * Text and selections are put in through Control(), the view's method is called, and the control's
 * text is read back. The two count lines differently: selections from 1, the view's cursor calls
 * from 0. The settings test works on the application's shared profile and settings, so it points
 * the profile at a file in the test folder and detaches it at the end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DocFixture.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/CTSLEdit.h"
#include "VELDMARK/shell/doc/EditorFont.h"
#include "VELDMARK/shell/doc/EditorSettings.h"
#include "platform/ui/EditorControl.h"

namespace {

class NcEditorViewTest : public DocTest {};

// The selection leaves out the axis letter: in "X1+2 Y0", columns 1 up to 4 are "1+2". Results
// carry six significant digits, so 1/3 gives 0.333333 and 1e6*2 gives 2e+06. A division by zero or
// a malformed expression returns false and leaves the text as it was.
TEST_F(NcEditorViewTest, EvaluateSelectionReplacesItWithItsValue) {
  struct Case {
    const char* line;
    int from, to;  // the selected columns
    bool evaluates;
    const char* after;
  };
  for (const Case& c : {Case{"X1+2 Y0", 1, 4, true, "X3 Y0"}, Case{"X1.5+2.25", 1, 9, true, "X3.75"},
                        Case{"Y10/4", 1, 5, true, "Y2.5"}, Case{"Z1/3", 1, 4, true, "Z0.333333"},
                        Case{"A1e6*2", 1, 6, true, "A2e+06"}, Case{"B1/0", 1, 4, false, "B1/0"},
                        Case{"C1+*", 1, 4, false, "C1+*"}}) {
    SCOPED_TRACE(c.line);
    CNCLEditView view;
    view.Control().SetText(c.line);
    view.Control().SetSelection({c.from, c.to, 1, 1});
    // This holds for the failing cases too, since the check looks at the selection and not at
    // whether the expression is valid.
    ASSERT_TRUE(view.CanEvaluateSelection());
    EXPECT_EQ(view.EvaluateSelection(), c.evaluates);
    EXPECT_EQ(view.Control().Text(), c.after);
  }
}

TEST_F(NcEditorViewTest, EvaluateSelectionNeedsOneLineAndAShortText) {
  CNCLEditView view;
  view.Control().SetText("X1+\r\n2");
  EXPECT_FALSE(view.CanEvaluateSelection());  // no selection
  view.Control().SetSelection({1, 1, 1, 2});
  EXPECT_FALSE(view.CanEvaluateSelection());  // over two lines
  // The text starts with one character and grows by two, so the loop ends at 131, just past the
  // limit.
  std::string sum = "1";
  while (sum.size() < 130) sum += "+1";
  view.Control().SetText(sum);
  view.Control().SetSelection({0, static_cast<int>(sum.size()), 1, 1});
  // The length is not part of this check; EvaluateSelection itself turns the text down.
  ASSERT_TRUE(view.CanEvaluateSelection());
  EXPECT_FALSE(view.EvaluateSelection());  // 128 characters or more are refused, not replaced by 0
  EXPECT_EQ(view.Control().Text(), sum);
  // The selection still stands, so the lock alone makes the difference.
  view.SetLocked(true);
  EXPECT_FALSE(view.CanEvaluateSelection());
}

TEST_F(NcEditorViewTest, CursorLockAndEmptiness) {
  CNCLEditView view;
  EXPECT_TRUE(view.IsEmpty());
  view.Control().SetText("N1\r\nN2 X5\r\nN3");
  EXPECT_FALSE(view.IsEmpty());
  // Line index 1 is the second line, "N2 X5", and column 3 is its X.
  view.SetCursorPos(1, 3);
  int line = -1, column = -1, count = -1;
  view.GetCursorPos(&line, &column, &count);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 3);
  EXPECT_EQ(count, 3);
  // The line is also the return value, and each of the three outputs may be null when the caller
  // doesn't want it.
  EXPECT_EQ(view.GetCursorPos(nullptr, nullptr, nullptr), 1);
  EXPECT_FALSE(view.HasSelection());
  view.Control().SetSelection({0, 2, 1, 1});
  EXPECT_TRUE(view.HasSelection());
  EXPECT_EQ(view.GetPageCount(), 1);
  view.SetLocked(true);
  EXPECT_TRUE(view.IsLocked());
  EXPECT_EQ(view.BackgroundColor(), kColorButtonFace);
  // The edit goes to the control directly, so the lock has to hold there and not just in the
  // view's commands. "N1" is still selected and would otherwise be replaced.
  view.Control().ReplaceSelection("Q");
  EXPECT_EQ(view.Control().Text(), "N1\r\nN2 X5\r\nN3");
  view.SetLocked(false);
  EXPECT_EQ(view.BackgroundColor(), kColorWindow);
  // The caller owns the server. Declared after the view, it is destroyed first.
  std::unique_ptr<veld::CTextServer> server(view.CreateTextServer());
  EXPECT_EQ(server->GetLineCount(), 3);
}

// The stored form is a four-byte length, lowest byte first, and then the text. Here the length is
// 5, so "G0 X1" is taken and "tail" is ignored. The explicit size of 4 keeps the zero bytes, which
// would otherwise end the string literal.
TEST_F(NcEditorViewTest, FileContentsWithAndWithoutLength) {
  CNCLEditView view;
  std::string bytes = std::string("\x05\x00\x00\x00", 4) + "G0 X1" + "tail";
  ASSERT_TRUE(view.Serialize(false, bytes));
  EXPECT_EQ(view.Control().Text(), "G0 X1");
  std::string stored;
  view.Serialize(true, stored);
  EXPECT_EQ(stored, std::string("\x05\x00\x00\x00", 4) + "G0 X1");
  // A short read keeps nothing of it.
  std::string shortRead = std::string("\x10\x00\x00\x00", 4) + "M30";
  // The header promises 16 characters and only 3 follow, so the load fails and the earlier text
  // stays.
  EXPECT_FALSE(view.Serialize(false, shortRead));
  EXPECT_EQ(view.Control().Text(), "G0 X1");
  std::string raw = "M30";
  // The raw form has no length. Loading takes all the bytes, and storing appends to what the
  // string already holds, hence "head:" in front.
  view.SerializeRaw(false, raw);
  std::string out = "head:";
  view.SerializeRaw(true, out);
  EXPECT_EQ(out, "head:M30");
  // Loading a text doesn't count as an edit.
  EXPECT_FALSE(view.Control().IsModified());
  view.ClearAll();
  EXPECT_TRUE(view.IsEmpty());
}

// The index starts at 2; the first flag adds 2 and the second adds 1, so both together give 5.
TEST_F(NcEditorViewTest, ContextMenuFollowsLockSelectionAndRunState) {
  EXPECT_EQ(CNCLEditView::ContextMenuIndex(false, false), 2);
  EXPECT_EQ(CNCLEditView::ContextMenuIndex(false, true), 3);
  EXPECT_EQ(CNCLEditView::ContextMenuIndex(true, false), 4);
  EXPECT_EQ(CNCLEditView::ContextMenuIndex(true, true), 5);
  auto ids = [](const std::vector<ContextMenuItem>& items) {
    std::vector<int> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
  };
  const auto idle = CNCLEditView::ContextMenuItems(true, false, false);
  const auto running = CNCLEditView::ContextMenuItems(true, false, true);
  // While running, the menu lacks its last four entries: the one with id 0 and the three run
  // commands.
  ASSERT_EQ(idle.size(), running.size() + 4);
  const std::vector<int> idleIds = ids(idle);
  const std::vector<int> tail(idleIds.end() - 4, idleIds.end());
  EXPECT_EQ(tail, (std::vector<int>{0, kIdQuickRun, kIdQuickVerify, kIdEstimateRuntime}));
  EXPECT_EQ(idle.back().text, "&Estimate Runtime");
  // Evaluate Selection is offered only with an unlocked selection.
  for (bool locked : {false, true})
    for (bool sel : {false, true}) {
      const auto v = ids(CNCLEditView::ContextMenuItems(locked, sel, true));
      EXPECT_EQ(std::count(v.begin(), v.end(), kIdEvaluateSelection), !locked && sel ? 1 : 0);
    }
}

TEST_F(NcEditorViewTest, WheelScrollsByLinesAndByTensWithCtrl) {
  CNCLEditView view;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "N" + std::to_string(i) + "\r\n";
  view.Control().SetText(text);
  // A small window keeps 200 lines far taller than the view, so the scroll positions below can be
  // reached.
  view.Widget()->resize(300, 200);
  view.Control().ScrollToLine(50);
  view.OnWheel(-1, true);  // a notch toward the operator with Ctrl
  EXPECT_EQ(view.Control().FirstVisibleLine(), 60);
  view.OnWheel(2, false);
  EXPECT_EQ(view.Control().FirstVisibleLine(), 58);
  view.OnWheel(100, true);
  EXPECT_EQ(view.Control().FirstVisibleLine(), 1);
}

TEST_F(NcEditorViewTest, TokenColours) {
  CNCLEditView view;
  EXPECT_EQ(view.TokenColor(0x2001), 0x0000FFu);
  EXPECT_EQ(view.TokenColor(0x6001), 0x0000FFu);
  // A code without a colour of its own falls back to the view's text colour.
  EXPECT_EQ(view.TokenColor(0x1001), view.TextColor());
}

TEST_F(NcEditorViewTest, EditorSettingsAndFontRecordInTheProfile) {
  CAppProfile& profile = GetAppProfile();
  const std::string ini = (folder_ / "VELDMARK.ini").string();
  profile.SetProfileName(ini);
  GetEditorSettings() = EditorSettings{};
  // Nothing has been stored yet, so this load has to come out with the defaults.
  ExchangeEditorSettings(profile, false);
  EXPECT_EQ(GetEditorSettings().flags, 5);
  EXPECT_EQ(GetEditorSettings().commentColor, 0x8000u);
  GetEditorSettings().searchString = "G0";
  GetEditorSettings().showSyntax = 1;
  GetEditorSettings().commentColor = 0xFF;
  ExchangeEditorSettings(profile, true);
  // The values in memory are wiped between storing and loading, so what is checked next can only
  // come from the profile.
  GetEditorSettings() = EditorSettings{};
  ExchangeEditorSettings(profile, false);
  EXPECT_EQ(GetEditorSettings().searchString, "G0");
  EXPECT_EQ(GetEditorSettings().showSyntax, 1);
  EXPECT_EQ(GetEditorSettings().commentColor, 0xFFu);

  // Font: a record missing a number or a face gives the default font.
  struct Case {
    const char* info;
    const char* face;
    bool kept;
  };
  // A full record has nine numbers, with the height first and the weight third. The second case
  // has eight, so the whole record is dropped, face included.
  for (const Case& c : {Case{"-16 0 700 1 0 3 2 1 49", "Mono", true}, Case{"-16 0 700 1 0 3 2 1", "Mono", false},
                        Case{"-16 0 700 1 0 3 2 1 49", "", false}, Case{"x", "Mono", false}}) {
    profile.WriteProfileString("Document", "FontInfo", c.info);
    profile.WriteProfileString("Document", "Font", c.face);
    const EditorFont f = LoadFontInfo(profile);
    EXPECT_EQ(f == EditorFont{}, !c.kept) << c.info << "/" << c.face;
    if (c.kept) {
      EXPECT_EQ(f.height, -16);
      EXPECT_EQ(f.weight, 700);
      EXPECT_EQ(f.face, "Mono");
    }
  }
  EditorFont font;
  font.height = -20;
  font.face = "Fixed";
  SaveFontInfo(profile, font);
  // Only height and face were set; the other numbers, such as the weight of 400, are the defaults
  // of EditorFont.
  EXPECT_EQ(profile.GetProfileString("Document", "FontInfo", ""), "-20 0 400 0 0 0 0 0 49");
  EXPECT_EQ(LoadFontInfo(profile), font);
  profile.SetProfileName("");
}

}  // namespace
