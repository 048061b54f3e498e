/*
 * Checks CTSEdit, which gives line and selection access to a QPlainTextEdit that is either handed
 * to its constructor or made by CreateEditBuffer. The cases cover the buffer's ownership, line
 * positions, editing, and calls made with no control. Text inserted with \r\n is read back with a
 * bare \n.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QWidget>

#include <string>

#include "VELDMARK/shell/doc/CTSEdit.h"
#include "platform/ui/testing/UiTest.h"

namespace {

// The length comes from GetLine's return value, so a line that does not exist gives an empty
// string. Keep maximum below 256, so that text and terminator fit the buffer.
std::string Line(CTSEdit& s, int line, int maximum = 127) {
  char buffer[256] = {};
  const int n = s.GetLine(line, buffer, maximum);
  return std::string(buffer, static_cast<std::size_t>(n));
}

class TsEditTest : public vm::ui::testing::UiTest {};

TEST_F(TsEditTest, EditBufferIsAHiddenOwnedControl) {
  QWidget main;
  CTSEdit s;
  ASSERT_TRUE(s.CreateEditBuffer(&main));
  ASSERT_NE(s.Edit(), nullptr);
  EXPECT_EQ(s.Edit()->parentWidget(), &main);
  EXPECT_EQ(s.Edit()->property("controlId").toInt(), kIdEditBuffer);
  EXPECT_TRUE(s.Edit()->isHidden());
  EXPECT_TRUE(s.CreateEditBuffer(&main));  // the first buffer goes
  EXPECT_EQ(main.findChildren<QPlainTextEdit*>().size(), 1);
}

TEST_F(TsEditTest, LinesPositionsAndLengths) {
  QPlainTextEdit edit;
  edit.setPlainText("G0 X1\nG1 Y22\n\nM30");
  CTSEdit s(&edit);
  EXPECT_EQ(s.GetLineCount(), 4);
  struct Case {
    int line, start, length;
    std::string text;
  };
  for (const Case& c : {Case{0, 0, 5, "G0 X1"}, Case{1, 6, 6, "G1 Y22"}, Case{2, 13, 0, ""}, Case{3, 14, 3, "M30"}}) {
    EXPECT_EQ(s.LineIndex(c.line), c.start) << c.line;
    // LineLength takes a character position here, not a line number.
    EXPECT_EQ(s.LineLength(c.start), c.length) << c.line;
    EXPECT_EQ(Line(s, c.line), c.text) << c.line;
  }
  EXPECT_LT(s.LineIndex(4), 0);
  EXPECT_LT(s.LineIndex(-1), 0);
  EXPECT_EQ(Line(s, 1, 3), "G1 ");
  EXPECT_EQ(Line(s, 9), "");
}

TEST_F(TsEditTest, InsertReplaceAndTheCoresReset) {
  CTSEdit s;
  ASSERT_TRUE(s.CreateEditBuffer());
  EXPECT_EQ(s.InsertLine(-1, "G0 X1\r\n"), 1);  // on an empty text: at position 0
  EXPECT_EQ(s.Edit()->toPlainText().toStdString(), "G0 X1\n");
  s.InsertLine(0, "G90\r\n");
  EXPECT_EQ(s.Edit()->toPlainText().toStdString(), "G90\nG0 X1\n");
  s.ReplaceLine(1, "G1 X2");
  EXPECT_EQ(s.Edit()->toPlainText().toStdString(), "G90\nG1 X2\n");
  // The core resets its source by selecting everything, then clears it.
  s.SetSelection(0, -1, true);
  s.ClearSelection();
  EXPECT_EQ(s.Edit()->toPlainText().toStdString(), "");
  // An emptied text still counts as one line; a count of 0 means there is no control.
  EXPECT_EQ(s.GetLineCount(), 1);
}

TEST_F(TsEditTest, WithoutAControlNothingHappens) {
  CTSEdit s;
  EXPECT_EQ(s.GetLineCount(), 0);
  EXPECT_LT(s.LineIndex(0), 0);
  EXPECT_EQ(Line(s, 0), "");
  s.SetSelection(0, -1, false);
  EXPECT_EQ(s.ReplaceSelection("X"), 0);
}

}  // namespace
