/*
 * Checks the text side of message boxes without opening one: line breaks written as tildes, the
 * result ids behind each button set, and the layout of tabbed text as a table.
 */
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageBoxMarkup.h"

#include <gtest/gtest.h>

#include <QString>

namespace vm::ui {
namespace {

TEST(MessageBoxText, TildeIsALineBreak) {
  EXPECT_EQ(TildeToLineBreaks("ATC.CFG File is not valid.~Please restore from original."),
            "ATC.CFG File is not valid.\nPlease restore from original.");
  // Neighbouring tildes are not merged; each gives its own break.
  EXPECT_EQ(TildeToLineBreaks("~~"), "\n\n");
  EXPECT_EQ(TildeToLineBreaks(""), "");
}

TEST(MessageBoxText, ButtonSetsAnswerTheirResults) {
  // The result is a string with one id per char, so comparing strings checks both the ids and
  // their order.
  EXPECT_EQ(ButtonResults(MessageButtons::YesNo), std::string({kIdYes, kIdNo}));
  EXPECT_EQ(ButtonResults(MessageButtons::YesNoCancel), std::string({kIdYes, kIdNo, kIdCancel}));
  EXPECT_EQ(ButtonResults(MessageButtons::Ok), std::string({kIdOk}));
  EXPECT_EQ(ButtonResults(MessageButtons::AbortRetryIgnore), std::string({kIdAbort, kIdRetry, kIdIgnore}));
}

TEST(MessageBoxText, TabbedLinesLineUpInColumns) {
  struct Case {
    const char* text;
    const char* markup;
  };
  // Text without a tab comes back unchanged, even with < or & in it. A tab switches to a table,
  // one row per line, and there the same characters must be escaped because the result is real
  // markup.
  const Case cases[] = {
      {"Normal Program Stop", "Normal Program Stop"},
      {"a <b> & c\nline", "a <b> & c\nline"},  // shown as plain text, never as markup
      {"Estimated Time (HH:MM:SS):\t00:01:00\nEstimated Distance (in):\t12.5",
       "<table cellspacing=\"0\" cellpadding=\"1\"><tr><td style=\"padding-right:12px\">Estimated Time "
       "(HH:MM:SS):</td><td>00:01:00</td></tr><tr><td style=\"padding-right:12px\">Estimated Distance "
       "(in):</td><td>12.5</td></tr></table>"},
      {"x<1\t&", "<table cellspacing=\"0\" cellpadding=\"1\"><tr><td style=\"padding-right:12px\">x&lt;1</td>"
                  "<td>&amp;</td></tr></table>"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBoxMarkup(c.text).toStdString(), c.markup) << c.text;
}

}  // namespace
}  // namespace vm::ui
