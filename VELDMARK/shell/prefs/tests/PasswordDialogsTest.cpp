// Asking for and changing the administrator password.
#include <gtest/gtest.h>

#include "PrefsFixture.h"
#include "VELDMARK/shell/AdminPassword.h"
#include "platform/ui/DataExchange.h"

namespace {

using Answers = std::vector<std::string>;

// The queued answers are used up in order, one per dialog. Comparing the full list of box texts
// also proves that the accepted entry and the cancelled dialog showed no message.
TEST_F(PrefsTest, EnteringThePasswordAcceptsOnlyItAndTellsAWrongOne) {
  // No password set: the empty entry is the password.
  passwords_.answers = {Answers{""}, Answers{"guess"}, std::nullopt};
  EXPECT_EQ(EnterAdminPassword(profile_), 1);
  EXPECT_EQ(EnterAdminPassword(profile_), 0);
  EXPECT_EQ(EnterAdminPassword(profile_), 0);  // Cancel: nothing said
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"You entered an Incorrect Password!"});
  ASSERT_TRUE(StoreAdminPassword(profile_, "Shop7"));
  // Once a password is stored, the empty entry that passed before is refused.
  passwords_.answers = {Answers{""}, Answers{"Shop7"}};
  EXPECT_EQ(EnterAdminPassword(profile_), 0);
  EXPECT_EQ(EnterAdminPassword(profile_), 1);
}

TEST_F(PrefsTest, ChangingThePasswordNeedsTheCurrentOneAndTheSameNewOneTwice) {
  ASSERT_TRUE(StoreAdminPassword(profile_, "Shop7"));
  struct Case {
    Answers entries;
    int result;
    const char* message;  // null: none
  };
  // The successful change has to stay last: the refused cases expect "Shop7" to be in force still.
  // The first case differs from it only in the case of one letter.
  const Case cases[] = {
      {{"shop7", "New1", "New1"}, 0, "You entered an incorrect 'Current Password'."},
      {{"Shop7", "New1", "New2"}, 0,
       "You must enter the same password in the 'New Password' and the 'Verify Password' boxes."},
      {{"Shop7", "New1", "New1"}, 1, nullptr},
  };
  for (const Case& c : cases) {
    // Message boxes pile up over the loop, so each case is measured against the count before it.
    const std::size_t boxes = ui_.MessageBoxes().size();
    passwords_.answers = {c.entries};
    EXPECT_EQ(ChangeAdminPassword(profile_), c.result) << c.entries[1] << c.entries[2];
    if (c.message != nullptr) {
      ASSERT_EQ(ui_.MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(ui_.MessageBoxes().back().text, c.message);
      EXPECT_TRUE(CheckAdminPassword(profile_, "Shop7"));  // unchanged
    } else {
      EXPECT_EQ(ui_.MessageBoxes().size(), boxes);
    }
  }
  EXPECT_TRUE(CheckAdminPassword(profile_, "New1"));
  EXPECT_FALSE(CheckAdminPassword(profile_, "Shop7"));
}

// Exactly 32 characters pass and 33 fail. The refused exchange puts the focus on the field at
// fault, here the new password and not the current one, which is just at the limit. The entries
// reach the dialog's members through UpdateData(true), so m_strCurrent is read after the exchange
// that succeeds.
TEST(PasswordDialogs, EntriesLongerThan32CharactersAreRefused) {
  CDlgSetPassword dialog;
  vm::ui::MemoryControls controls;
  dialog.AttachControls(&controls);
  ASSERT_TRUE(dialog.OnInitDialog());
  controls.SetText(kIdcPasswordCurrent, std::string(32, 'a'));
  controls.SetText(kIdcPasswordEntry, std::string(33, 'b'));
  EXPECT_FALSE(dialog.UpdateData(true));
  EXPECT_EQ(controls.Focus(), kIdcPasswordEntry);
  controls.SetText(kIdcPasswordEntry, "b");
  controls.SetText(kIdcPasswordVerify, "b");
  EXPECT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.m_strCurrent, std::string(32, 'a'));
}

}  // namespace
