// The machine tree over real machine folders and the configuration library: grouping by type
// and platform, the active machines, and the commands on the selected machine.
#include "Tandrel/MachineTree.h"

#include <filesystem>

#include "TandrelFixture.h"
#include "Tandrel/TandrelDoc.h"
#include "platform/com/ComError.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/testing/WithoutFileRights.h"

namespace tandrel::testing {
namespace {

class MachineTreeTest : public TandrelTest {
 protected:
  // The document as the program starts it, and the tree built over it.
  void Start() {
    document_ = std::make_unique<CTandrelDoc>();
    ASSERT_TRUE(document_->OnNewDocument());
    tree_ = std::make_unique<CMachineTree>(*document_);
    tree_->Build();
  }
  const MachineIdent* Machine(const std::string& folderName) const {
    for (const auto& record : document_->List()) {
      if (CMultiMachineMgr::MachineFolderName(record->m_strIdentPath) == folderName) return record.get();
    }
    return nullptr;
  }
  std::string ControlsPath(int type) {
    return vm::profile::GetProfileString(data_ + "Controls.ini", "DefaultType" + std::to_string(type), "Path",
                                         "<none>");
  }

  std::unique_ptr<CTandrelDoc> document_;
  std::unique_ptr<CMachineTree> tree_;
};

TEST_F(MachineTreeTest, MachinesGroupByTypeAndPlatformInTheOrderFound) {
  MakeVeld("#A", "Mill one", "Mill");
  MakeVeld("#B", "Lathe one", "Lathe");
  MakeVeld("#C", "Mill two", "Mill");
  WriteMachineFiles(data_ + "#S/", 5, "Stepper", "Router", "0x100", {});
  // Types 2 and 3 have no name; a machine without a loadable base configuration or without a
  // platform is not shown.
  WriteMachineFiles(data_ + "#T/", 2, "Nameless", "Mill", "0x100", {});
  WriteFile(data_ + "#NoBase/CtlIdent.ini", "[ControlType4]\nDescription=No base\n");
  MakeVeld("#NoPlatform", "No platform", "");
  WriteControlsIni("[DefaultType4]\nPath=.\\#C\\\n");
  Start();

  const auto& types = tree_->Types();
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].name, "VELDMARK");
  EXPECT_EQ(types[1].name, "Stepper Mill/Lathe");
  // The scan's order (folder names in byte order) decides the order of the platforms and of
  // their machines.
  std::vector<std::string> platforms, leaves;
  for (const auto& platform : types[0].platforms) {
    platforms.push_back(platform.name);
    for (const auto& leaf : platform.leaves) leaves.push_back(leaf.text);
  }
  EXPECT_EQ(platforms, (std::vector<std::string>{"Mill", "Lathe"}));
  EXPECT_EQ(leaves, (std::vector<std::string>{"#A (Mill one)", "#C (Mill two)", "#B (Lathe one)"}));
  ASSERT_EQ(types[1].platforms.size(), 1u);
  EXPECT_EQ(types[1].platforms[0].name, "Router");
  EXPECT_EQ(types[1].platforms[0].leaves[0].text, "#S (Stepper)");
  // The active machine is chosen; the others are grey.
  ASSERT_NE(tree_->Chosen(), nullptr);
  EXPECT_EQ(tree_->Chosen(), Machine("#C"));
  EXPECT_TRUE(tree_->IsActive(*Machine("#C")));
  EXPECT_FALSE(tree_->IsActive(*Machine("#A")));
  // A machine whose library load failed is known without a manager and not tried again.
  EXPECT_EQ(tree_->GetOptionMgr(Machine("#NoBase")), 1);
  EXPECT_EQ(tree_->ManagerOf(Machine("#NoBase")), nullptr);
  EXPECT_EQ(tree_->GetOptionMgr(Machine("#A")), 1);
}

TEST_F(MachineTreeTest, WithoutAnActiveMachineNothingIsChosen) {
  MakeVeld("#A", "Mill one", "Mill.MOP");
  Start();
  EXPECT_EQ(tree_->Chosen(), nullptr);
  ASSERT_EQ(tree_->Types().size(), 1u);
  EXPECT_EQ(tree_->Types()[0].platforms[0].name, "Mill");
  EXPECT_FALSE(tree_->IsActive(*Machine("#A")));
}

TEST_F(MachineTreeTest, MakeActiveWritesTheRelativeFolderAndIsCheckedForTheActiveMachine) {
  MakeVeld("#Mill", "Mill", "Mill");
  MakeVeld("#Other", "Other", "Mill");
  WriteControlsIni("[DefaultType4]\nPath=.\\#Other\\\n");
  Start();
  const MachineIdent* mill = Machine("#Mill");
  MakeActiveState state = tree_->MakeActiveUpdate(mill);
  EXPECT_TRUE(state.enabled);
  EXPECT_FALSE(state.checked);
  EXPECT_TRUE(tree_->MakeActive(mill));
  EXPECT_EQ(ControlsPath(4), ".\\#Mill\\");
  state = tree_->MakeActiveUpdate(mill);
  EXPECT_FALSE(state.enabled);
  EXPECT_TRUE(state.checked);
  EXPECT_TRUE(tree_->IsActive(*mill));
  EXPECT_FALSE(tree_->IsActive(*Machine("#Other")));
  // Nothing selected: disabled, and the command asks for a machine.
  EXPECT_FALSE(tree_->MakeActiveUpdate(nullptr).enabled);
  EXPECT_FALSE(tree_->MakeActive(nullptr));
  ASSERT_EQ(port_.MessageBoxes().size(), 1u);
  EXPECT_EQ(port_.MessageBoxes()[0].text, "Select a Machine first!");
}

TEST_F(MachineTreeTest, MakeActiveStaysOffWithoutControlsIniAtStartUp) {
  MakeVeld("#Mill", "Mill", "Mill");
  Start();
  EXPECT_FALSE(tree_->MakeActiveUpdate(Machine("#Mill")).enabled);
}

TEST_F(MachineTreeTest, DeleteAsksHowAndWhetherThenDisablesOrEliminates) {
  const std::string a = MakeVeld("#A", "A", "Mill");
  const std::string b = MakeVeld("#B", "B", "Mill");
  Start();
  auto dialog = [](bool ok, int choice) { return [=] { return DeleteChoice{ok, choice}; }; };

  // Cancelled dialog, then No to the question: nothing happens.
  EXPECT_FALSE(tree_->Delete(Machine("#A"), dialog(false, 0)));
  port_.AnswerMessageBox(veld::IDNO);
  EXPECT_FALSE(tree_->Delete(Machine("#A"), dialog(true, 0)));
  EXPECT_TRUE(std::filesystem::exists(a + "CtlIdent.ini"));
  ASSERT_EQ(port_.MessageBoxes().size(), 1u);
  EXPECT_EQ(port_.MessageBoxes()[0].text, "Are you sure you want to Disable this Machine Configuration?");

  port_.AnswerMessageBox(veld::IDYES);
  EXPECT_TRUE(tree_->Delete(Machine("#A"), dialog(true, 0)));
  EXPECT_FALSE(std::filesystem::exists(a + "CtlIdent.ini"));
  EXPECT_TRUE(std::filesystem::exists(a + "VELD4K.BMC"));
  EXPECT_EQ(Machine("#A"), nullptr);

  port_.AnswerMessageBox(veld::IDYES);
  EXPECT_TRUE(tree_->Delete(Machine("#B"), dialog(true, 1)));
  EXPECT_EQ(port_.MessageBoxes().back().text, "Are you sure you want to Eliminate this Machine Configuration?");
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_TRUE(document_->List().empty());
  tree_->Build();
  EXPECT_TRUE(tree_->Types().empty());
}

TEST_F(MachineTreeTest, AFailedDeletionNamesWhatStayed) {
  const std::string a = MakeVeld("#A", "A", "Mill");
  WriteFile(a + "locked/part.nc", "G0\n");
  std::filesystem::permissions(a + "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  Start();
  port_.AnswerMessageBox(veld::IDYES);
  {
    // The superuser, too, as any user, meets the closed folder.
    vm::testing::ScopedWithoutFileRights asAnyUser;
    ASSERT_TRUE(asAnyUser.Held());
    EXPECT_FALSE(tree_->Delete(Machine("#A"), [] { return DeleteChoice{true, 1}; }));
  }
  EXPECT_NE(Machine("#A"), nullptr);
  EXPECT_NE(port_.MessageBoxes().back().text.find(a + "locked/part.nc"), std::string::npos);
  std::filesystem::permissions(a + "locked", std::filesystem::perms::owner_all);
}

TEST_F(MachineTreeTest, AManagerThatCannotBeMadeRaisesItsInterfacesError) {
  MakeVeld("#A", "A", "Mill");
  CTandrelDoc document;
  ASSERT_TRUE(document.OnNewDocument());
  CMachineTree tree(document, [](vm::com::ComPtr<IOptionMgr>&) { return REGDB_E_CLASSNOTREG; });
  try {
    tree.Build();
    FAIL() << "no error raised";
  } catch (const vm::com::ComError& error) {
    EXPECT_EQ(error.Result(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(error.Interface(), IOptionMgr::kIid);
    EXPECT_FALSE(error.Text().empty());
  }
}

}  // namespace
}  // namespace tandrel::testing
