/*
 * Checks the manager that finds machine folders, remembers the default machine for a control type
 * and applies a machine to the application's settings. Scanning turns the sections of the identity
 * files into records; selection and startup use these together with the paths stored in
 * Controls.ini. CheckControlsIni runs before those paths are used and its result is kept in the
 * object, so tests create a new manager when the files have changed. The build passed to the
 * constructor alters the scanning rules. The fixture empties the data folder before a test, and a
 * runner stands in for the selection dialog.
 */
#include "common/machines/MultiMachineMgr.h"

#include <unistd.h>

#include "common/machines/DeleteFolderTree.h"

#include "MachineFolderFixture.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/WithoutFileRights.h"

namespace {

using MultiMachineMgrTest = MachineFolderTest;

std::string ControlsPath(const std::string& data, int type) {
  return vm::profile::GetProfileString(data + "Controls.ini", "DefaultType" + std::to_string(type),
                                       "Path", "<none>");
}

TEST_F(MultiMachineMgrTest, ScanListsEveryTypeOfHashFoldersOnly) {
  // One record arises per control type section, so this folder gives two and #B one. The plain
  // folder lacks the hash, #File is no folder and #Empty has no identity file, which leaves 3.
  MakeMachine("#A", "[ControlType0]\nDescription=Sim A\nConfigINI=TestCtl.cfg\n"
                    "[ControlType4]\nDescription=Mill A\n");
  MakeMachine("#B", "[ControlType4]\nDescription=\n");
  MakeMachine("Plain", "[ControlType4]\nDescription=Not a machine folder\n");
  WriteFile(data_ + "#File", "[ControlType4]\nDescription=a file\n");
  std::filesystem::create_directories(data_ + "#Empty");

  CMultiMachineMgr mgr;
  EXPECT_EQ(mgr.ScanMachines(mgr.m_machines), 3);
  ASSERT_EQ(mgr.m_machines.size(), 3u);
  EXPECT_EQ(mgr.m_machines[0]->m_nType, 0);
  EXPECT_EQ(mgr.m_machines[1]->m_nType, 4);
  // Records from one folder share the identity file, so the path alone does not identify a record;
  // the type is needed too.
  EXPECT_EQ(mgr.m_machines[0]->m_strIdentPath, mgr.m_machines[1]->m_strIdentPath);
  EXPECT_EQ(mgr.m_machines[0]->m_strIdentPath, data_ + "#A/CtlIdent.ini");
  // An empty description is a machine with an empty name here ...
  EXPECT_EQ(mgr.m_machines[2]->m_strDescription, "");
  // ... a second scan keeps the list.
  EXPECT_EQ(mgr.ScanMachines(mgr.m_machines), 3);

  // VeldSetup skips empty descriptions; Tandrel never lists type 0 and updates on a rescan.
  CMultiMachineMgr setup(CMultiMachineMgr::Build::VeldSetup);
  // The nameless #B drops out, leaving the two records of #A.
  EXPECT_EQ(setup.ScanMachines(setup.m_machines), 2);
  CMultiMachineMgr tandrel(CMultiMachineMgr::Build::Tandrel);
  MachineIdentList list;
  // The folder holds types 0 and 4, and the first is skipped.
  EXPECT_EQ(tandrel.ReadMachineIdent(data_ + "#A", list), 1);
  // The record read again is updated, not added, and still counts.
  EXPECT_EQ(tandrel.ReadMachineIdent(data_ + "#A", list), 1);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->m_nType, 4);
}

TEST_F(MultiMachineMgrTest, TandrelScansAgainOnEveryCallAndUpdatesDescriptions) {
  MakeMachine("#Mill", "[ControlType0]\nDescription=Sim\n[ControlType4]\nDescription=Mill\n");
  CMultiMachineMgr tandrel(CMultiMachineMgr::Build::Tandrel);
  EXPECT_EQ(tandrel.ScanMachines(tandrel.m_machines), 1);
  // Writing the file again replaces its whole content, so the type 0 section is gone as well.
  MakeMachine("#Mill", "[ControlType4]\nDescription=Big mill\n");
  MakeMachine("#Lathe", "[ControlType5]\nDescription=Lathe\n");
  // The result counts the updated record and the new one. The update happens in place, so the mill
  // stays at index 0.
  EXPECT_EQ(tandrel.ScanMachines(tandrel.m_machines), 2);
  ASSERT_EQ(tandrel.m_machines.size(), 2u);
  EXPECT_EQ(tandrel.m_machines[0]->m_strDescription, "Big mill");
  EXPECT_EQ(tandrel.m_machines[1]->m_nType, 5);
  // A folder gone keeps its record until the program deletes it itself.
  std::filesystem::remove_all(data_ + "#Lathe");
  tandrel.ScanMachines(tandrel.m_machines);
  EXPECT_EQ(tandrel.m_machines.size(), 2u);
}

TEST_F(MultiMachineMgrTest, DataPathsAndMachineFolderNames) {
  // A leading ".\" stands for the data folder, and backslashes become slashes. Paths without that
  // prefix come back unchanged, even a bare folder name.
  EXPECT_EQ(CMultiMachineMgr::ExpandDataPath(".\\#Mill\\"), data_ + "#Mill/");
  EXPECT_EQ(CMultiMachineMgr::ExpandDataPath("/elsewhere/#Mill/"), "/elsewhere/#Mill/");
  EXPECT_EQ(CMultiMachineMgr::ExpandDataPath("#Mill"), "#Mill");
  // The comparison expands both sides and ignores case, so a stored relative path matches the full
  // path of the same folder.
  EXPECT_EQ(CMultiMachineMgr::CompareDataPaths(".\\#MILL\\", data_ + "#mill/"), 0);
  EXPECT_NE(CMultiMachineMgr::CompareDataPaths(".\\#Mill\\", data_ + "#Lathe/"), 0);
  const std::pair<std::string, std::string> names[] = {
      {".\\#Mill\\", "#Mill"},
      {"./#Mill/", "#Mill"},
      {data_ + "#Mill/CtlIdent.ini", "#Mill"},
      {data_ + "#Mill", "#Mill"},
      {"/other/place/#Lathe/CtlIdent.ini", "#Lathe"},
      {"/other/place/#Lathe/", "#Lathe"},
      {"", ""},
  };
  // The name is found with or without a trailing separator, after a file name, and outside the
  // data folder; an empty path gives an empty name.
  for (const auto& [path, name] : names) EXPECT_EQ(CMultiMachineMgr::MachineFolderName(path), name) << path;
}

TEST_F(MultiMachineMgrTest, DisableDeletesOnlyTheIdentityAndEliminateTheWholeFolder) {
  const std::string mill = MakeMachine("#Mill", "[ControlType4]\nDescription=Mill\n");
  WriteFile(mill + "Veld4k.bmc", "[Base]\n");
  const std::string lathe = MakeMachine("#Lathe", "[ControlType4]\nDescription=Lathe\n");
  WriteFile(lathe + "sub/deeper/part.nc", "G0 X0\n");
  WriteFile(lathe + "protected.txt", "keep?\n");
  // Both machines get a read-only file, and their deletions must succeed all the same.
  std::filesystem::permissions(lathe + "protected.txt", std::filesystem::perms::owner_read);
  std::filesystem::permissions(mill + "CtlIdent.ini", std::filesystem::perms::owner_read);

  CMultiMachineMgr tandrel(CMultiMachineMgr::Build::Tandrel);
  ASSERT_EQ(tandrel.ScanMachines(tandrel.m_machines), 2);
  const MachineIdent* first = tandrel.m_machines[0].get();
  const MachineIdent* second = tandrel.m_machines[1].get();
  // Telling the records apart by description keeps the test independent of the scan order.
  const MachineIdent* millRecord = first->m_strDescription == "Mill" ? first : second;
  const MachineIdent* latheRecord = millRecord == first ? second : first;

  // Success also removes the record from the list that owns it, so millRecord must not be used
  // afterwards. The other record stays at its address, and latheRecord remains valid.
  EXPECT_EQ(tandrel.DisableMachine(millRecord), 0);
  EXPECT_FALSE(std::filesystem::exists(mill + "CtlIdent.ini"));
  EXPECT_TRUE(std::filesystem::exists(mill + "Veld4k.bmc"));
  ASSERT_EQ(tandrel.m_machines.size(), 1u);

  EXPECT_EQ(tandrel.EliminateMachine(latheRecord), 0);
  EXPECT_FALSE(std::filesystem::exists(lathe));
  EXPECT_TRUE(tandrel.m_machines.empty());
  // Neither comes back with the next scan.
  EXPECT_EQ(tandrel.ScanMachines(tandrel.m_machines), 0);
}

TEST_F(MultiMachineMgrTest, AFailedDeletionKeepsTheMachineAndNamesWhatStayed) {
  const std::string mill = MakeMachine("#Mill", "[ControlType4]\nDescription=Mill\n");
  WriteFile(mill + "locked/part.nc", "G0 X0\n");
  // Without the write right the folder can be listed and entered, but nothing in it can be
  // removed.
  std::filesystem::permissions(mill + "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  CMultiMachineMgr tandrel(CMultiMachineMgr::Build::Tandrel);
  ASSERT_EQ(tandrel.ScanMachines(tandrel.m_machines), 1);
  std::string failed;
  {
    // The superuser, too, as any user, meets the closed folder.
    vm::testing::ScopedWithoutFileRights asAnyUser;
    // If the rights could not be dropped, a superuser would delete the file and the failure under
    // test would not occur.
    ASSERT_TRUE(asAnyUser.Held());
    EXPECT_EQ(tandrel.EliminateMachine(tandrel.m_machines[0].get(), &failed), E_FAIL);
  }
  // The report names the file that could not be deleted, not the machine folder that was asked
  // for.
  EXPECT_EQ(failed, mill + "locked/part.nc");
  EXPECT_EQ(tandrel.m_machines.size(), 1u);
  // The rights are given back so that the next SetUp can empty the data folder.
  std::filesystem::permissions(mill + "locked", std::filesystem::perms::owner_all);
}

TEST_F(MultiMachineMgrTest, DeletingAFolderTreeRemovesLinksNotTheirTargets) {
  const std::string outside = data_ + "keep/";
  WriteFile(outside + "precious.txt", "x");
  const std::string mill = MakeMachine("#Mill", "[ControlType4]\nDescription=Mill\n");
  // The machine folder links to a folder and to a file outside it. A deletion that followed either
  // link would remove precious.txt.
  std::filesystem::create_directory_symlink(outside, mill + "link");
  std::filesystem::create_symlink(outside + "precious.txt", mill + "file-link");
  WriteFile(mill + ".hidden/notes.txt", "x");
  EXPECT_TRUE(DeleteFolderTree(mill));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(mill)));
  EXPECT_TRUE(std::filesystem::exists(outside + "precious.txt"));
  // A folder that is not there is deleted already.
  EXPECT_TRUE(DeleteFolderTree(data_ + "#Nothing/"));
}

TEST_F(MultiMachineMgrTest, CheckControlsIniOncePerObject) {
  CMultiMachineMgr mgr;
  // The file is missing, so 0 is recorded, yet the path is filled in. Creating the file afterwards
  // makes no difference to this object.
  EXPECT_EQ(mgr.CheckControlsIni(), 0);
  EXPECT_EQ(mgr.m_strControlsIni, data_ + "Controls.ini");
  WriteControlsIni("");
  EXPECT_EQ(mgr.CheckControlsIni(), 0);  // the recorded result
  CMultiMachineMgr second;
  EXPECT_EQ(second.CheckControlsIni(), 1);
}

TEST_F(MultiMachineMgrTest, SetDefaultMachineWritesRelativeOrFullPaths) {
  WriteControlsIni("");
  CMultiMachineMgr mgr;
  mgr.CheckControlsIni();
  mgr.SetDefaultMachine(data_ + "#A/", 4);
  // A folder below the data folder is stored relative to it and with backslashes, the form that
  // ExpandDataPath turns back.
  EXPECT_EQ(ControlsPath(data_, 4), ".\\#A\\");
  EXPECT_EQ(GetAppProfile().GetProfileInt("Settings", "DefaultMachine", -1), 4);

  GetAppProfile().WriteProfileInt("Settings", "DefaultMachine", 4);
  // Type 0 gets its own path entry but does not replace the default type, which stays 4.
  mgr.SetDefaultMachine(data_ + "#S/", 0);
  EXPECT_EQ(ControlsPath(data_, 0), ".\\#S\\");
  EXPECT_EQ(GetAppProfile().GetProfileInt("Settings", "DefaultMachine", -1), 4);

  // Outside the data folder: the full path, read back as that folder.
  const std::string outside = vm::testing::MakeTempFolder("outside").string() + "/";
  WriteFile(outside + "CtlIdent.ini", "[ControlType4]\nDescription=Far\n");
  mgr.SetDefaultMachine(outside, 5);
  EXPECT_EQ(ControlsPath(data_, 5), outside);
  // Starting from the stored entry shows that the full path can be read back as well as written.
  EXPECT_EQ(mgr.SelectStartupMachine(5, false), 1);
  EXPECT_EQ(mgr.m_strCurrentIdent, outside + "CtlIdent.ini");
}

TEST_F(MultiMachineMgrTest, StartupMachineAppliesTheRecordedFolder) {
  MakeMachine("#A", "[ControlType0]\nDescription=Sim A\nConfigINI=TestCtl.cfg\n");
  WriteControlsIni("[DefaultType0]\nPath=.\\#A\\\n");
  CMultiMachineMgr mgr;
  ASSERT_EQ(mgr.CheckControlsIni(), 1);
  EXPECT_EQ(mgr.SelectStartupMachine(0, true), 1);
  EXPECT_EQ(mgr.GetControlType(), 0);
  EXPECT_EQ(mgr.m_strCurrentIdent, data_ + "#A/CtlIdent.ini");
  EXPECT_EQ(GetMachineSettings().GetMachineDir(), data_ + "#A/");
  // The machine folder now differs from the data folder, and the configuration file named in the
  // identity is looked up inside it.
  EXPECT_TRUE(GetMachineSettings().IsMachineDirDifferent());
  EXPECT_EQ(GetMachineSettings().GetMachineConfigFile(), data_ + "#A/TestCtl.cfg");
  EXPECT_TRUE(port_.MessageBoxes().empty());
}

TEST_F(MultiMachineMgrTest, StartupWithoutControlsIniKeepsTheType) {
  CMultiMachineMgr mgr;
  EXPECT_EQ(mgr.CheckControlsIni(), 0);
  // A missing Controls.ini does not stop the startup: the requested type is taken and the machine
  // folder stays the data folder.
  EXPECT_EQ(mgr.SelectStartupMachine(4, true), 1);
  EXPECT_EQ(mgr.GetControlType(), 4);
  EXPECT_EQ(GetMachineSettings().GetMachineDir(), GetDataFolder());
  int changed = 0;
  // Selecting without Controls.ini gives -99, a result of its own, and still reports a change.
  EXPECT_EQ(mgr.SelectMachine(4, &changed, false), -99);
  EXPECT_EQ(changed, 1);
}

TEST_F(MultiMachineMgrTest, MissingLastMachineAsksAndReportsNoMachines) {
  WriteControlsIni("[DefaultType4]\nPath=.\\#Gone\\\n");
  CMultiMachineMgr mgr;
  mgr.CheckControlsIni();
  // With false as the second argument the failure is silent. With true the user is told and a
  // selection is tried, which finds no machines and adds the second box.
  EXPECT_EQ(mgr.SelectStartupMachine(4, false), 0);
  EXPECT_TRUE(port_.MessageBoxes().empty());
  EXPECT_EQ(mgr.SelectStartupMachine(4, true), 0);
  const auto boxes = port_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Unable to locate last machine configuration used.");
  EXPECT_EQ(boxes[1].text, "No supported Machine Configurations found.\nUnable to continue!");
}

TEST_F(MultiMachineMgrTest, SelectMachinePicksASingleMachineWithoutTheDialog) {
  MakeMachine("#A", "[ControlType4]\nDescription=Mill A\n[ControlType0]\nDescription=Sim\n");
  WriteControlsIni("");
  int dialogs = 0;
  // Counts how often the dialog would have appeared and answers as if it had been cancelled.
  CDlgSelectMachineCfg::SetRunner([&](CDlgSelectMachineCfg&) {
    ++dialogs;
    return static_cast<int>(vm::ui::kIdCancel);
  });
  CMultiMachineMgr mgr;
  mgr.CheckControlsIni();
  int changed = 0;
  // The simulator in the same folder has type 0, so only one machine of type 4 remains. It is
  // chosen and stored at once.
  EXPECT_EQ(mgr.SelectMachine(4, &changed, true), 0);
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ControlsPath(data_, 4), ".\\#A\\");

  MakeMachine("#B", "[ControlType4]\nDescription=Mill B\n");
  // A new manager scans the folders afresh and finds two machines of type 4, so the dialog is
  // needed.
  CMultiMachineMgr two;
  two.CheckControlsIni();
  EXPECT_EQ(two.SelectMachine(4, &changed, true), -1);  // shown and cancelled
  EXPECT_EQ(dialogs, 1);
}

TEST_F(MultiMachineMgrTest, ChoosingTheMachineInUseReportsNoChange) {
  MakeMachine("#A", "[ControlType4]\nDescription=Mill A\n");
  MakeMachine("#B", "[ControlType4]\nDescription=Mill B\n");
  WriteControlsIni("[DefaultType4]\nPath=.\\#a\\\n");  // other case than the folder
  GetAppProfile().WriteProfileInt("Settings", "DefaultMachine", 4);
  std::string chosen = "Mill A";
  // Plays the user: it fills the list, selects the entry with the wanted description and confirms.
  // The variable is captured by reference, so changing it later redirects the same runner.
  CDlgSelectMachineCfg::SetRunner([&](CDlgSelectMachineCfg& dialog) {
    dialog.OnInitDialog();
    for (std::size_t i = 0; i < dialog.Entries().size(); ++i) {
      if (dialog.Entries()[i]->m_strDescription == chosen) {
        // The position in Entries serves as the list row, so the two must stay in the same order.
        dialog.Controls().SetSelection(CDlgSelectMachineCfg::kIdList, static_cast<int>(i));
      }
    }
    dialog.OnOK();
    return dialog.Result();
  });
  CMultiMachineMgr mgr;
  // The choice is still made and stored, but the application's machine settings are left alone.
  mgr.m_bApplyToApp = 0;
  mgr.CheckControlsIni();
  // Neither 0 nor 1, so the check below proves that the call wrote its answer.
  int changed = -5;
  EXPECT_EQ(mgr.SelectMachine(-1, &changed, false), 0);
  // The stored "#a" and the chosen "#A" differ in case alone and count as the same machine.
  EXPECT_EQ(changed, 0);
  // Not applied to the application.
  EXPECT_EQ(GetMachineSettings().GetMachineDir(), GetDataFolder());

  chosen = "Mill B";
  CMultiMachineMgr other;
  other.m_bApplyToApp = 0;
  other.CheckControlsIni();
  EXPECT_EQ(other.SelectMachine(-1, &changed, false), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ControlsPath(data_, 4), ".\\#B\\");
}

TEST_F(MultiMachineMgrTest, NoMachinesGivesMinus100) {
  WriteControlsIni("");
  CMultiMachineMgr mgr;
  mgr.CheckControlsIni();
  // The scan finds nothing, and a null pointer for the change flag is accepted.
  EXPECT_EQ(mgr.SelectMachine(4, nullptr, false), -100);
}

TEST_F(MultiMachineMgrTest, ApplyWithoutConfigIniSwitchesTheFallbackOff) {
  const std::string folder = MakeMachine("#A", "[ControlType4]\nDescription=Mill\nConfigINI=\n");
  // A configuration file from elsewhere is set first, so applying a machine with an empty
  // ConfigINI has an earlier state to replace.
  GetMachineSettings().SetMachineConfigFile("/elsewhere/Veld4k.cfg");
  CMultiMachineMgr mgr;
  EXPECT_EQ(mgr.ApplyMachine(folder + "CtlIdent.ini", 4), 1);
  EXPECT_FALSE(GetMachineSettings().IsFallbackActive());
  EXPECT_EQ(mgr.GetControlType(), 4);
}

}  // namespace
