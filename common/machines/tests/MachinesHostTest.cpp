// The machine-folder model and the numeric fields reach the program only through the installed
// host: its data folder, profile, machine, message boxes, evaluator and error texts.
#include "common/machines/MachinesHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "common/machines/DlgBase.h"
#include "common/machines/MultiMachineMgr.h"
#include "common/machines/SmartEditSite.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/ui/DataExchange.h"

namespace {

// Answers from what the test sets and records what the model asks of it.
class ScriptedMachinesHost final : public CMachinesHost {
 public:
  std::string dataFolder;
  std::map<std::string, int> profile;  // "section/key"
  SmartEditMachine machine;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::string>> machinesSet;  // folder, config
  std::vector<std::pair<std::string, bool>> evaluated;          // text, reduced
  // Evaluate answers with this value and the error below whatever the text says, so a test sets
  // both before each entry.
  double value = 0;
  int error = 0;

  std::string DataFolder() override { return dataFolder; }
  // A key not in the map gives the caller's default, so passing -1 shows whether a setting was
  // ever written.
  int GetProfileInt(const char* section, const char* key, int defaultValue) override {
    const auto found = profile.find(std::string(section) + "/" + key);
    return found == profile.end() ? defaultValue : found->second;
  }
  bool WriteProfileInt(const char* section, const char* key, int number) override {
    profile[std::string(section) + "/" + key] = number;
    return true;
  }
  // Precisions come from the same map under "Defaults/", so a test sets them as
  // "Defaults/ValueDispPrec".
  long GetDisplayPrecision(const char* key, long defaultValue) override {
    return GetProfileInt("Defaults", key, static_cast<int>(defaultValue));
  }
  void SetMachine(const std::string& folder, const std::string& config) override {
    machinesSet.emplace_back(folder, config);
  }
  SmartEditMachine Machine() override { return machine; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  double Evaluate(const std::string& text, bool reduced, int* code) override {
    // Recorded before the outcome is decided, so refused texts appear in the list too.
    evaluated.emplace_back(text, reduced);
    *code = error;
    return error == 0 ? value : 0;
  }
  std::string ErrorText(int code) override { return "error " + std::to_string(code); }
  bool FindResource(int, const char*, std::vector<std::uint8_t>&) override { return false; }
};

// Gives each test a temporary data folder and an installed host, and uninstalls that host
// afterwards because it is destroyed with the fixture.
class MachinesHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The final slash is required: the manager appends file names directly to this text.
    host_.dataFolder = vm::testing::MakeTempFolder("machines").string() + "/";
    SetMachinesHost(&host_);
  }
  void TearDown() override { SetMachinesHost(nullptr); }
  // Creates the parent folders first, so a test can write straight into a new machine folder.
  // Binary mode keeps the line ends exactly as given.
  void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  ScriptedMachinesHost host_;
};

TEST_F(MachinesHostTest, TheMachineFoldersAreTheHostsDataFoldersAndTheStartupMachineIsTheHostsToo) {
  WriteFile(host_.dataFolder + "#A/CtlIdent.ini", "[ControlType2]\nDescription=Mill\nConfigINI=Mill.cfg\n");
  WriteFile(host_.dataFolder + "Controls.ini", "[DefaultType2]\nPath=.\\#A\\\n");
  CMultiMachineMgr veldmark;
  ASSERT_EQ(veldmark.CheckControlsIni(), 1);
  EXPECT_EQ(veldmark.ControlsIniFile(), host_.dataFolder + "Controls.ini");
  // The scan fills this local list, not the manager's own; the startup below finds its machine
  // through the stored path without scanning.
  MachineIdentList machines;
  ASSERT_EQ(veldmark.ScanMachines(machines), 1);
  EXPECT_EQ(machines[0]->m_strIdentPath, host_.dataFolder + "#A/CtlIdent.ini");

  EXPECT_EQ(veldmark.SelectStartupMachine(2, true), 1);
  ASSERT_EQ(host_.machinesSet.size(), 1u);
  EXPECT_EQ(host_.machinesSet[0].first, host_.dataFolder + "#A/");
  EXPECT_EQ(host_.machinesSet[0].second, "Mill.cfg");
  // Besides writing Controls.ini, this stores the type in the host's settings, because the type is
  // nonzero and the build is Veldmark.
  EXPECT_TRUE(veldmark.SetDefaultMachine(host_.dataFolder + "#A/", 2));
  EXPECT_EQ(host_.GetProfileInt("Settings", "DefaultMachine", -1), 2);

  // VeldSetup's model makes the machine its own, not the program's.
  CMultiMachineMgr setup(CMultiMachineMgr::Build::VeldSetup);
  // Without this call SelectStartupMachine would also return 1, but with no machine chosen; the
  // folder check below tells the two apart.
  setup.CheckControlsIni();
  EXPECT_EQ(setup.SelectStartupMachine(2, true), 1);
  // The one entry is still the call made for the first manager.
  EXPECT_EQ(host_.machinesSet.size(), 1u);
  EXPECT_EQ(setup.GetMachineFolder(), host_.dataFolder + "#A/");
  EXPECT_TRUE(host_.messages.empty());
}

// A run that installs its own host for a while puts back the one it found.
TEST_F(MachinesHostTest, InstallingAHostAnswersTheOneInstalledBefore) {
  ScriptedMachinesHost other;
  EXPECT_EQ(SetMachinesHost(&other), &host_);
  EXPECT_EQ(&GetMachinesHost(), &other);
  // Puts the fixture's host back before the local one goes out of scope, so no pointer to a
  // destroyed object stays installed.
  EXPECT_EQ(SetMachinesHost(&host_), &other);
  EXPECT_EQ(&GetMachinesHost(), &host_);
}

TEST_F(MachinesHostTest, AMissingMachineIsReportedThroughTheHost) {
  // The stored folder is never created and there is no other machine folder. The fallback scan
  // therefore finds nothing, SelectMachine returns -100 before any dialog runs, and both messages
  // appear in this order.
  WriteFile(host_.dataFolder + "Controls.ini", "[DefaultType4]\nPath=.\\#Gone\\\n");
  CMultiMachineMgr mgr;
  mgr.CheckControlsIni();
  EXPECT_EQ(mgr.SelectStartupMachine(4, true), 0);
  EXPECT_EQ(host_.messages, (std::vector<std::string>{"Unable to locate last machine configuration used.",
                                                       "No supported Machine Configurations found.\nUnable to continue!"}));
}

TEST_F(MachinesHostTest, FieldsEvaluateWithTheHostsEvaluatorAndShowItsErrorTexts) {
  // Pairs each build with the flag it must hand to the evaluator; only VeldSetup asks for the
  // reduced one.
  const struct {
    CSmartEditSite::Build build;
    bool reduced;
  } builds[] = {{CSmartEditSite::Build::Veldmark, false}, {CSmartEditSite::Build::VeldSetup, true}};
  constexpr int kField = 1001;
  // Packs a notice the way OnEditNotify unpacks it, with the code above bit 16 and the field id
  // below.
  const auto notify = [](std::uint32_t code) { return (static_cast<std::uintptr_t>(code) << 16) | kField; };
  for (const auto& b : builds) {
    SCOPED_TRACE(b.reduced ? "VeldSetup" : "VELDMARK");
    host_.evaluated.clear();
    host_.messages.clear();
    CPropertyPageBase page(5, "P", b.build);
    // The starting value 7 differs from the 12 expected later, so the check proves that the entry
    // was taken.
    page.AddSmartEdit(kField, SEF_EXPRESSION, 7);

    host_.value = 12;
    host_.error = 0;
    // The text works out to 4 + 8 = 12, but the scripted host would answer 12 for any text.
    page.Controls().SetText(kField, "SQRT(16)+2^3");
    // Both notices are needed: the change marks the field as edited, and without that mark loss of
    // focus does nothing.
    page.OnEditNotify(notify(EN_CHANGE), 0);
    page.OnEditNotify(notify(EN_KILLFOCUS), 0);
    EXPECT_EQ(page.Field(kField)->value, 12);

    host_.error = 5;
    page.Controls().SetText(kField, "4/0");
    page.OnEditNotify(notify(EN_CHANGE), 0);
    page.OnEditNotify(notify(EN_KILLFOCUS), 0);
    EXPECT_EQ(page.Field(kField)->value, 12);  // a refused entry changes nothing
    // A single message shows that the refusal was reported once, with the text the host gives for
    // code 5.
    EXPECT_EQ(host_.messages, std::vector<std::string>{"error 5"});
    // Each entry was evaluated once, in its original spelling, with the flag that belongs to the
    // build.
    EXPECT_EQ(host_.evaluated, (std::vector<std::pair<std::string, bool>>{{"SQRT(16)+2^3", b.reduced},
                                                                          {"4/0", b.reduced}}));
  }
}

TEST_F(MachinesHostTest, VeldmarksFieldsShowTheHostsMachineAndPrecisions) {
  // Set before the page is built, because the precision is already expected to be 2 right after
  // construction.
  host_.profile["Defaults/ValueDispPrec"] = 2;
  host_.machine.metric = true;
  CPropertyPageBase page(5, "P");
  EXPECT_EQ(page.ValuePrecision(), 2);
  page.AddSmartEdit(1001, SEF_LENGTH, 0);
  double length = 1.0;
  // The false argument makes this a load, so the value goes from the variable to the control.
  vm::ui::DataExchange load(page.Controls(), false);
  page.DDX_SmartValue(load, 1001, length);
  EXPECT_EQ(page.Controls().GetText(1001), "25.4");  // millimetres, one decimal fewer
}

}  // namespace
