// The tip of the day over a tips file in the data folder.
#include "VELDMARK/shell/TipDlg.h"

#include <chrono>
#include <filesystem>

#include "ShellFixture.h"
#include "platform/ui/DataExchange.h"

namespace {

namespace fs = std::filesystem;

class TipTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Points the shared application profile at an ini file in the test's data folder, so the
    // dialog's settings are looked up there.
    GetAppProfile().SetProfileName(data_ + "VELDMARK.ini");
  }
  void WriteTips(const std::string& text) { WriteFile(data_ + "Tips.txt", text); }
};

TEST_F(TipTest, TipsSkipCommentsWrapAroundAndGoOnWhereTheyStopped) {
  // Of these seven lines the comment, the empty line and the two that begin with a tab or a space
  // are skipped, which leaves three tips. The second ends in CR LF, and its expected text has no
  // CR.
  WriteTips("; the tips\n\n\tindented\nFirst tip\n indented too\nSecond tip\r\nThird tip\n");
  {
    CTipDlg tip;
    vm::ui::MemoryControls controls;
    tip.AttachControls(&controls);
    ASSERT_TRUE(tip.OnInitDialog());
    EXPECT_TRUE(controls.IsEnabled(kIdcTipNext));
    EXPECT_EQ(controls.GetText(kIdcTipText), "First tip");
    tip.OnCommand(kIdcTipNext);
    EXPECT_EQ(controls.GetText(kIdcTipText), "Second tip");
  }
  std::vector<std::string> seen;
  {
    CTipDlg tip;  // the next showing goes on after the last tip shown
    // The text is read without OnInitDialog, so the constructor alone must have picked the tip.
    // Two steps from "Third tip" then wrap to the first and second.
    seen.push_back(tip.m_strTip);
    for (int i = 0; i < 2; ++i) {
      tip.NextTip();
      seen.push_back(tip.m_strTip);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Third tip", "First tip", "Second tip"}));
  // A changed file starts again from its first tip.
  WriteTips("New first\nNew second\n");
  // Moves the time stamp an hour on, because two writes in quick succession can leave equal stamps
  // and the change could go unnoticed.
  fs::last_write_time(data_ + "Tips.txt", fs::last_write_time(data_ + "Tips.txt") + std::chrono::hours(1));
  CTipDlg tip;
  EXPECT_EQ(tip.m_strTip, "New first");
}

TEST_F(TipTest, AMissingOrTiplessFileSaysSo) {
  {
    CTipDlg tip;
    vm::ui::MemoryControls controls;
    tip.AttachControls(&controls);
    ASSERT_TRUE(tip.OnInitDialog());
    EXPECT_EQ(tip.m_strTip, "Tips file does not exist in the prescribed directory");
    EXPECT_FALSE(controls.IsEnabled(kIdcTipNext));
  }
  // Now the file exists but holds no tip, which gives a different message from the missing file.
  WriteTips("; only comments\n\n");
  CTipDlg tip;
  EXPECT_EQ(tip.m_strTip, "Trouble reading the tips file");
}

TEST_F(TipTest, ClearingShowAtStartupIsKeptOnClose) {
  WriteTips("A tip\n");
  EXPECT_TRUE(ShowTipAtStartup());
  {
    CTipDlg tip;
    vm::ui::MemoryControls controls;
    tip.AttachControls(&controls);
    ASSERT_TRUE(tip.OnInitDialog());
    EXPECT_EQ(controls.GetCheck(kIdcTipShowAtStartup), 1);
    controls.SetCheck(kIdcTipShowAtStartup, 0);
    tip.OnOK();
  }
  EXPECT_FALSE(ShowTipAtStartup());
  {
    CTipDlg tip;  // Cancel keeps the choice as it was
    vm::ui::MemoryControls controls;
    tip.AttachControls(&controls);
    ASSERT_TRUE(tip.OnInitDialog());
    // Ticks the box against the stored choice, so a Cancel that saved it would show up in the last
    // check.
    controls.SetCheck(kIdcTipShowAtStartup, 1);
    tip.OnCancel();
  }
  EXPECT_FALSE(ShowTipAtStartup());
}

}  // namespace
