// The about box and the Save / Restore Defaults dialogs, without widgets.
#include "VELDMARK/shell/DefaultsDialogs.h"
#include "VELDMARK/shell/SavedDefaults.h"
#include "VELDMARK/shell/SmallDialogs.h"

#include "ShellFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlDriverTable.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Message.h"

namespace {

// Global because the lambda put in the driver slot captures nothing and so cannot reach a local
// counter.
int g_detailsShown = 0;

// Initialising the dialog asks the driver whether it has details, without showing them. With no
// driver at all the dialog still opens, with the button disabled.
TEST_F(ShellTest, TheAboutBoxOffersDetailsOnlyWhenTheDriverHasThem) {
  veld::CtlCore core;
  {
    CDlgAbout about(&core);
    vm::ui::MemoryControls controls;
    about.AttachControls(&controls);
    ASSERT_TRUE(about.OnInitDialog());
    EXPECT_FALSE(about.DetailsOffered());
    EXPECT_FALSE(controls.IsEnabled(kIdcAboutDetails));
  }
  // Starts with empty slots, so the details slot filled next is the one thing this driver offers.
  veld::CtlDriverTable table{};
  veld::ctl_set_slot<veld::kSlotDetails>(&table, [](veld::CtlCore*) { ++g_detailsShown; });
  core.driver = &table;
  CDlgAbout about(&core);
  vm::ui::MemoryControls controls;
  about.AttachControls(&controls);
  ASSERT_TRUE(about.OnInitDialog());
  EXPECT_TRUE(about.DetailsOffered());
  EXPECT_EQ(g_detailsShown, 0);  // only asked
  about.OnCommand(kIdcAboutDetails);
  EXPECT_EQ(g_detailsShown, 1);
  EXPECT_TRUE(controls.IsEnabled(kIdcAboutDetails));
  EXPECT_FALSE(about.Ended());
}

// The false passed to the dialog means that the rights are off: the security box is disabled and
// unticked although the mask set beforehand asks for it.
TEST_F(ShellTest, TheSecurityBoxIsGoneWhileTheRightsAreOffAndAllEndsWithThree) {
  CDlgSaveDefault save(false);
  save.SetMask(kDefaultsAllGroups);
  vm::ui::MemoryControls controls;
  save.AttachControls(&controls);
  ASSERT_TRUE(save.OnInitDialog());
  EXPECT_FALSE(controls.IsEnabled(kIdcDefaultsSecurity));
  EXPECT_EQ(controls.GetCheck(kIdcDefaultsSecurity), 0);
  controls.SetCheck(kIdcDefaultsWindowPositions, 0);
  save.OnCommand(kDefaultsResultAll);
  EXPECT_EQ(save.Result(), kDefaultsResultAll);
  // The button for all groups leaves the mask at what is ticked. A caller therefore has to look at
  // Result() to learn that everything was wanted.
  EXPECT_EQ(save.Mask(), kDefaultsAllGroups & ~(kDefaultsSecurity | kDefaultsWindowPositions));
}

TEST_F(ShellTest, RestoringTheControlSetupIsConfirmedAndNoKeepsTheDialogOpen) {
  struct Case {
    unsigned ticked;
    int button;   // OK or "Restore All"
    int answer;   // to the question, when asked
    bool asked;
    int result;   // 0: still open
  };
  // "Restore All" asks even with just the tool library ticked, since all groups include the
  // control setup.
  const Case cases[] = {
      {kDefaultsToolLibrary, vm::ui::kIdOk, 0, false, vm::ui::kIdOk},
      {kDefaultsControlSetup, vm::ui::kIdOk, veld::IDNO, true, 0},
      {kDefaultsControlSetup, vm::ui::kIdOk, veld::IDYES, true, vm::ui::kIdOk},
      {kDefaultsToolLibrary, kDefaultsResultAll, veld::IDNO, true, 0},
      {kDefaultsToolLibrary, kDefaultsResultAll, veld::IDYES, true, kDefaultsResultAll},
  };
  for (const Case& c : cases) {
    CDlgRestore restore(true);
    restore.SetMask(c.ticked);
    // Set before OnInitDialog, which carries it over to the factory button.
    restore.m_nRestoreFrom = 1;
    vm::ui::MemoryControls controls;
    restore.AttachControls(&controls);
    ASSERT_TRUE(restore.OnInitDialog());
    EXPECT_EQ(controls.GetCheck(kIdcDefaultsFactory), 1);
    // The port is shared by the cases and keeps their boxes, so the question is counted as a
    // difference.
    const std::size_t boxes = port_.MessageBoxes().size();
    if (c.asked) port_.AnswerMessageBox(c.answer);
    restore.OnCommand(c.button);
    EXPECT_EQ(port_.MessageBoxes().size(), boxes + (c.asked ? 1 : 0)) << c.ticked << " " << c.button;
    EXPECT_EQ(restore.Ended() ? restore.Result() : 0, c.result) << c.ticked << " " << c.button;
    EXPECT_EQ(restore.RestoreMask(), c.ticked | kDefaultsFactory);
  }
}

}  // namespace
