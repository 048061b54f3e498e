// The renumber settings in the profile and the two dialogs' models, without widgets.
#include <gtest/gtest.h>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/shell/doc/CDlgRenumber.h"
#include "VELDMARK/shell/doc/Renumber.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/ui/DataExchange.h"

// The last argument of Exchange sets the direction: false reads the profile into the struct, true
// writes the struct out. Reading from a fresh temporary file first shows the defaults, before the
// saved values take their place.
TEST(RenumberSettings, KeepTheirKeysInDefaultsAndLoadWithinRange) {
  CAppProfile& profile = GetAppProfile();
  profile.SetProfileName((vm::testing::MakeTempFolder("renumber") / "VELDMARK.ini").string().c_str());
  RenumberSettings defaults;
  defaults.Exchange(profile, "Defaults", false);
  EXPECT_EQ(defaults.start, 1);
  EXPECT_EQ(defaults.increment, 1);
  EXPECT_EQ(defaults.nCodeMode, kRenumberNCodes);
  RenumberSettings saved;
  saved.start = 100;
  saved.increment = 5;
  saved.nCodeMode = kIgnoreNCodes;
  saved.spaceMode = kRemoveSpaces;
  saved.stripComments = 1;
  saved.Exchange(profile, "Defaults", true);
  RenumberSettings loaded;
  loaded.Exchange(profile, "Defaults", false);
  EXPECT_EQ(loaded.start, 100);
  EXPECT_EQ(loaded.increment, 5);
  EXPECT_EQ(loaded.nCodeMode, kIgnoreNCodes);
  EXPECT_EQ(loaded.spaceMode, kRemoveSpaces);
  EXPECT_EQ(loaded.stripComments, 1);
  // Hand-edited values outside their ranges.
  profile.WriteProfileInt("Defaults", "RenumIncr", 0);
  // The struct still holds 5 and kIgnoreNCodes from the load above. The stored 0 comes back as 1,
  // not as the earlier 5, and 7 comes back as kIgnoreNCodes, not as the default kRenumberNCodes.
  profile.WriteProfileInt("Defaults", "RenumberNCodes", 7);
  loaded.Exchange(profile, "Defaults", false);
  EXPECT_EQ(loaded.increment, 1);
  EXPECT_EQ(loaded.nCodeMode, kIgnoreNCodes);
  // Tests in this process share the profile object, so the temporary file name must not stay set.
  profile.SetProfileName("");
}

TEST(CDlgRenumber, TheNumberFieldsFollowTheRenumberChoiceAndRangesAreChecked) {
  RenumberSettings settings;
  settings.nCodeMode = kRemoveNCodes;
  // The dialog writes accepted values back into this same struct, so settings has to outlive it.
  CDlgRenumber dialog(settings);
  vm::ui::MemoryControls controls;
  dialog.AttachControls(&controls);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(controls.GetCheck(kIdcRemoveNCodes), 1);
  EXPECT_FALSE(controls.IsEnabled(kIdcRenumberStart));
  controls.SetCheck(kIdcRemoveNCodes, 0);
  controls.SetCheck(kIdcRenumberNCodes, 1);
  // The checks were changed directly in the controls, so the command is sent by hand to make the
  // dialog enable the number fields.
  dialog.OnCommand(kIdcRenumberNCodes);
  EXPECT_TRUE(controls.IsEnabled(kIdcRenumberStart));
  EXPECT_TRUE(controls.IsEnabled(kIdcRenumberIncrement));
  controls.SetText(kIdcRenumberIncrement, "0");
  // An increment of 0 is refused: UpdateData returns false and the focus moves to the field at
  // fault.
  EXPECT_FALSE(dialog.UpdateData(true));
  EXPECT_EQ(controls.Focus(), kIdcRenumberIncrement);
  controls.SetText(kIdcRenumberIncrement, "10");
  controls.SetCheck(kIdcRemoveComments, 1);
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(settings.nCodeMode, kRenumberNCodes);
  EXPECT_EQ(settings.increment, 10);
  EXPECT_EQ(settings.stripComments, 1);
}

TEST(RenumberLines, ReportProgressPerLineAndACancelKeepsEveryLine) {
  const std::vector<std::string> program = {"G00 X1", "G01 X2", "G01 X3", "M30"};
  std::vector<int> percents;
  RenumberHooks hooks;
  hooks.progress = [&percents](int percent) {
    percents.push_back(percent);
    return true;
  };
  const RenumberResult whole = RenumberLines(program, RenumberSettings{}, "(", hooks);
  // The percentage comes from the lines already done: 0, 1, 2 and 3 of 4, so 100 is not reported.
  EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75}));
  EXPECT_TRUE(whole.changed);
  EXPECT_FALSE(whole.cancelled);

  // Returning false cancels. Here that happens at 25, the second call, and the result must still
  // hold the input lines unchanged.
  hooks.progress = [](int percent) { return percent < 25; };
  const RenumberResult cancelled = RenumberLines(program, RenumberSettings{}, "(", hooks);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(cancelled.lines, program);
}
