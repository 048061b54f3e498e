/*
 * Tests the machine selection model without widgets, with MemoryControls standing in for the
 * dialog's controls. The Open helper attaches the controls and fills in the inputs before calling
 * OnInitDialog, which builds the list from them. The cases cover filtering by type, sorting,
 * recognising the machine in use, and what is selected after OK or Cancel. The fixture owns the
 * records, while the dialogs only point to them.
 */
#include "common/machines/DlgSelectMachineCfg.h"

#include <gtest/gtest.h>

#include "platform/ui/DataExchange.h"

namespace {

using Build = CDlgSelectMachineCfg::Build;

class SelectDialogTest : public ::testing::Test {
 protected:
  void Add(int type, const char* description, const char* path) {
    auto record = std::make_unique<MachineIdent>();
    record->m_nType = type;
    record->m_strDescription = description;
    record->m_strIdentPath = path;
    machines_.push_back(std::move(record));
  }
  std::vector<std::string> Shown(const CDlgSelectMachineCfg& dialog) {
    std::vector<std::string> names;
    for (const MachineIdent* record : dialog.Entries()) names.push_back(record->m_strDescription);
    return names;
  }
  void Open(CDlgSelectMachineCfg& dialog, int filter, const char* inUse, int inUseType) {
    dialog.AttachControls(&controls_);
    dialog.m_pMachines = &machines_;
    dialog.m_nTypeFilter = filter;
    dialog.m_strInUseIdent = inUse;
    dialog.m_nInUseType = inUseType;
    dialog.OnInitDialog();
  }
  MachineIdentList machines_;
  vm::ui::MemoryControls controls_;
};

TEST_F(SelectDialogTest, FilterAndShowAll) {
  Add(0, "Sim", "/d/#S/CtlIdent.ini");
  Add(4, "Mill", "/d/#M/CtlIdent.ini");
  Add(5, "Lathe", "/d/#L/CtlIdent.ini");
  CDlgSelectMachineCfg dialog;
  Open(dialog, 4, "", 4);
  EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"Mill"}));
  EXPECT_TRUE(controls_.IsEnabled(CDlgSelectMachineCfg::kIdShowAll));
  EXPECT_TRUE(dialog.OnCommand(CDlgSelectMachineCfg::kIdShowAll));
  // Show All lifts the type filter, yet the type 0 record "Sim" stays out in this build.
  EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"Lathe", "Mill"}));
  EXPECT_FALSE(controls_.IsEnabled(CDlgSelectMachineCfg::kIdShowAll));
  EXPECT_EQ(controls_.GetSelection(CDlgSelectMachineCfg::kIdList), 0);

  // Filter -1 disables the button at once; VeldSetup's -1 also lists type 0.
  vm::ui::MemoryControls other;
  CDlgSelectMachineCfg all;
  // The filter is not set on this dialog or the next, so both rely on its initial value.
  all.AttachControls(&other);
  all.m_pMachines = &machines_;
  all.OnInitDialog();
  EXPECT_FALSE(other.IsEnabled(CDlgSelectMachineCfg::kIdShowAll));
  CDlgSelectMachineCfg setup(Build::VeldSetup);
  // No controls are attached here; the entries must be filled all the same.
  setup.m_pMachines = &machines_;
  setup.OnInitDialog();
  EXPECT_EQ(Shown(setup).size(), 3u);
}

TEST_F(SelectDialogTest, SortedEntriesAndFirstSelected) {
  Add(4, "zeta", "/d/#Z/CtlIdent.ini");
  Add(4, "Alpha", "/d/#A/CtlIdent.ini");
  CDlgSelectMachineCfg dialog;
  Open(dialog, 4, "", 4);
  // The records were added in the opposite order, so this result comes from sorting.
  EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"Alpha", "zeta"}));
  // The test selects no row itself: OK takes the first one, selected when the dialog was
  // initialised.
  dialog.OnOK();
  EXPECT_EQ(dialog.Result(), vm::ui::kIdOk);
  ASSERT_NE(dialog.m_pSelected, nullptr);
  EXPECT_EQ(dialog.m_pSelected->m_strDescription, "Alpha");
  EXPECT_EQ(dialog.m_bSameMachine, 0);
}

TEST_F(SelectDialogTest, InUseMatchIgnoresCaseButNotType) {
  Add(4, "Mill", "/d/#M/CtlIdent.ini");
  Add(5, "Lathe", "/d/#L/CtlIdent.ini");
  {
    CDlgSelectMachineCfg dialog;
    // The path differs from the record only in case and the type agrees, so "Mill" counts as the
    // machine in use.
    Open(dialog, -1, "/D/#m/ctlident.INI", 4);
    EXPECT_EQ(controls_.GetText(CDlgSelectMachineCfg::kIdInUse), "Mill");
    controls_.SetSelection(CDlgSelectMachineCfg::kIdList, 1);  // "Mill" sorts second
    dialog.OnDoubleClick();
    ASSERT_NE(dialog.m_pSelected, nullptr);
    EXPECT_EQ(dialog.m_bSameMachine, 1);
  }
  {
    CDlgSelectMachineCfg dialog;
    // The path now matches exactly but the type does not. The path alone must not decide, since
    // one identity file can describe several types.
    Open(dialog, -1, "/d/#M/CtlIdent.ini", 5);
    EXPECT_EQ(controls_.GetText(CDlgSelectMachineCfg::kIdInUse), "<not found>");
    controls_.SetSelection(CDlgSelectMachineCfg::kIdList, 1);
    dialog.OnOK();
    EXPECT_EQ(dialog.m_bSameMachine, 0);
  }
}

TEST_F(SelectDialogTest, EmptyListAndCancelChooseNothing) {
  Add(0, "Sim", "/d/#S/CtlIdent.ini");
  CDlgSelectMachineCfg dialog;
  Open(dialog, 4, "", 4);
  EXPECT_TRUE(dialog.Entries().empty());
  // Selection -1 means no row. OK still ends with kIdOk, so a caller has to test m_pSelected as
  // well as the result.
  EXPECT_EQ(controls_.GetSelection(CDlgSelectMachineCfg::kIdList), -1);
  dialog.OnOK();
  EXPECT_EQ(dialog.Result(), vm::ui::kIdOk);
  EXPECT_EQ(dialog.m_pSelected, nullptr);

  CDlgSelectMachineCfg cancelled;
  // Unlike above, the filter names the type of the stored record, and Cancel must still leave
  // m_pSelected null.
  Open(cancelled, 0, "", 0);
  cancelled.OnCancel();
  EXPECT_EQ(cancelled.Result(), vm::ui::kIdCancel);
  EXPECT_EQ(cancelled.m_pSelected, nullptr);
  // Without a runner (no operator) the dialog ends with Cancel.
  CDlgSelectMachineCfg headless;
  EXPECT_EQ(headless.Run(&machines_, 0, nullptr, 0), vm::ui::kIdCancel);
}

}  // namespace
