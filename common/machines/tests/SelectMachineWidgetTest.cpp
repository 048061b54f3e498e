/*
 * Runs the machine selection dialog on three machine records and drives its widget from a modal
 * callback: it reads the list, clicks showAll and double-clicks the second entry. What the
 * callback saw is kept in locals and checked after Run has returned.
 */
#include "common/machines/SelectMachineWidget.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "common/machines/DlgSelectMachineCfg.h"
#include "platform/ui/testing/UiTest.h"

namespace {

using SelectMachineWidgetTest = vm::ui::testing::UiTest;

TEST_F(SelectMachineWidgetTest, ShowAllThenDoubleClickChoosesTheEntry) {
  MachineIdentList machines;
  for (auto [type, name] : {std::pair{0, "Sim"}, {4, "Mill"}, {5, "Lathe"}}) {
    auto record = std::make_unique<MachineIdent>();
    record->m_nType = type;
    record->m_strDescription = name;
    record->m_strIdentPath = std::string("/d/#") + name + "/CtlIdent.ini";
    machines.push_back(std::move(record));
  }
  InstallSelectMachineWidget();
  std::vector<int> counts;
  bool showAllEnabledAfter = true;
  QString inUse;
  OnModal<QDialog>([&](QDialog* dialog) {
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("machineList"));
    auto* showAll = dialog->findChild<QPushButton*>(QStringLiteral("showAll"));
    inUse = dialog->findChild<QLabel*>(QStringLiteral("inUse"))->text();
    counts.push_back(list->count());
    showAll->click();
    counts.push_back(list->count());
    showAllEnabledAfter = showAll->isEnabled();
    list->setCurrentRow(1);
    emit list->itemDoubleClicked(list->item(1));
  });
  CDlgSelectMachineCfg dialog;
  // The path differs from the Mill record's "/d/#Mill/CtlIdent.ini" in letter case alone, and the
  // checks below expect Mill to be recognised all the same.
  EXPECT_EQ(dialog.Run(&machines, 4, "/D/#MILL/ctlident.ini", 4), vm::ui::kIdOk);
  // Cleared before the checks because ASSERT_NE returns early and would leave the runner set for
  // later tests.
  CDlgSelectMachineCfg::SetRunner(nullptr);
  EXPECT_EQ(counts, (std::vector<int>{1, 2}));
  EXPECT_FALSE(showAllEnabledAfter);
  EXPECT_EQ(inUse, QStringLiteral("Mill"));
  ASSERT_NE(dialog.m_pSelected, nullptr);
  EXPECT_EQ(dialog.m_pSelected->m_strDescription, "Mill");  // "Lathe", "Mill"
  EXPECT_EQ(dialog.m_bSameMachine, 1);
}

}  // namespace
