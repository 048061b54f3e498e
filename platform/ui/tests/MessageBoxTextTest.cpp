#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

namespace vm::ui {
namespace {

TEST(MessageBoxText, TildeIsALineBreak) {
  EXPECT_EQ(TildeToLineBreaks("ATC.CFG File is not valid.~Please restore from original."),
            "ATC.CFG File is not valid.\nPlease restore from original.");
  EXPECT_EQ(TildeToLineBreaks("~~"), "\n\n");
  EXPECT_EQ(TildeToLineBreaks(""), "");
}

TEST(MessageBoxText, ButtonSetsAnswerTheirResults) {
  EXPECT_EQ(ButtonResults(MessageButtons::YesNo), std::string({kIdYes, kIdNo}));
  EXPECT_EQ(ButtonResults(MessageButtons::YesNoCancel), std::string({kIdYes, kIdNo, kIdCancel}));
  EXPECT_EQ(ButtonResults(MessageButtons::Ok), std::string({kIdOk}));
  EXPECT_EQ(ButtonResults(MessageButtons::AbortRetryIgnore), std::string({kIdAbort, kIdRetry, kIdIgnore}));
}

}  // namespace
}  // namespace vm::ui
