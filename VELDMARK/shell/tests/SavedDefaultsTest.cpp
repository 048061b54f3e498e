// Saving the user defaults and restoring the user or factory defaults over a data folder.
#include "VELDMARK/shell/SavedDefaults.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ShellFixture.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/shell/AppPreferences.h"
#include "VELDMARK/shell/FrameLayout.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/SecurityTable.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Folders.h"

namespace {

namespace fs = std::filesystem;

// The program's windows as the defaults see them: each call recorded with the profile in use.
class RecordingWindows : public DefaultsWindows {
 public:
  // The profile name and ScreenCX are read during the call, because the defaults code switches the
  // application profile just for its duration. Read after the call, they would come from the
  // normal profile again.
  bool SerializeLayout(const char* format, bool save) override {
    calls.push_back(std::string(save ? "save " : "load ") + format);
    profiles.push_back(GetAppProfile().GetProfileName());
    screenCx = GetAppProfile().GetProfileInt("TBMain-Summary", "ScreenCX", -1);
    summaryPresent = LayoutSummaryPresent(format);
    return layoutDone;
  }
  // Records a profile as well as a call, unlike the two document methods below, so profiles can be
  // shorter than calls and their indexes do not match.
  void ExchangeWindowSettings(bool save) override {
    calls.push_back(save ? "save windows" : "load windows");
    profiles.push_back(GetAppProfile().GetProfileName());
  }
  // A fixed size lets a test recognise the 1920 when it turns up as ScreenCX in the layout file.
  void ScreenSize(int& cx, int& cy) override {
    cx = 1920;
    cy = 1080;
  }
  void ReadDocumentSettings() override { calls.push_back("read documents"); }
  void WriteDocumentSettings(bool apply) override { calls.push_back(apply ? "apply documents" : "write documents"); }

  // The answer SerializeLayout gives; false plays a layout that could not be loaded.
  bool layoutDone = true;
  // Also the fallback of the profile read, so -1 after a call means that the profile in use had no
  // ScreenCX.
  int screenCx = -1;
  bool summaryPresent = false;
  std::vector<std::string> calls;
  std::vector<std::string> profiles;
};

// Adds a machine folder "#Demo" with its own profile and base configuration, and an application
// whose windows are the recording ones.
class SavedDefaultsTest : public ShellTest {
 protected:
  // The base SetUp has to come first: it sets data_, empties that folder and clears the machine
  // folder in the global settings, so anything prepared earlier would be lost.
  void SetUp() override {
    ShellTest::SetUp();
    machine_ = data_ + "#Demo/";
    fs::create_directories(machine_);
    GetMachineSettings().SetMachineDir(machine_.c_str());
    GetMachineSettings().SetMachineProfileName("TestCtl");
    GetMachineSettings().SetMachineBaseConfigFile((machine_ + "TestCtl.bmc").c_str());
    WriteFile(machine_ + "TestCtl.INI", "[Settings]\nUnits=1\nX=own\n");
    WriteFile(machine_ + "TestCtl.bmc", "[Options]\nVersion=3\n");
    app_ = std::make_unique<CQOVA32App>(host_);
    app_->LoadToolLibrary();
    // The application gets a pointer to windows_, which is declared before app_ and therefore
    // outlives it.
    app_->SetDefaultsWindows(&windows_);
  }
  void TearDown() override {
    // The application goes first, while the machine settings and the UI port it may use are still
    // in place.
    app_.reset();
    // The settings are global and ShellTest::SetUp does not clear this entry, so it would
    // otherwise still name this test's file in the next one.
    GetMachineSettings().SetMachineBaseConfigFile(nullptr);
    ShellTest::TearDown();
  }
  // Reads the bytes as they are, so texts can be compared exactly. A missing file gives an empty
  // string, not an error.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string MachineProfile() const { return GetMachineSettings().GetMachineProfilePath(); }

  std::string machine_;
  RecordingWindows windows_;
  std::unique_ptr<CQOVA32App> app_;
};

// Saving and restoring return the mask of the groups that were done. The library's user copy is
// its path plus ".User", and a copy with ToolCount=0 is refused with 0 while the library in use
// keeps its five tools.
TEST_F(SavedDefaultsTest, AToolLibraryCopyWithoutToolsIsNotRestored) {
  const std::string library = app_->ToolLibraryPath();
  const std::string own = Read(library);
  ASSERT_EQ(app_->SaveUserDefaults(kDefaultsToolLibrary), kDefaultsToolLibrary);
  EXPECT_EQ(Read(library + ".User"), own);
  WriteFile(library, "[Tools]\nToolCount=5\n");
  WriteFile(library + ".User", "[Tools]\nToolCount=0\n");
  EXPECT_EQ(app_->RestoreDefaults(kDefaultsToolLibrary), 0u);
  EXPECT_EQ(Read(library), "[Tools]\nToolCount=5\n");
  // One tool is enough for the copy to be accepted, and it then replaces the library text for
  // text.
  WriteFile(library + ".User", "[Tools]\nToolCount=1\n[Tool01]\nType=1\n");
  EXPECT_EQ(app_->RestoreDefaults(kDefaultsToolLibrary), kDefaultsToolLibrary);
  EXPECT_EQ(Read(library), "[Tools]\nToolCount=1\n[Tool01]\nType=1\n");
  // No factory copy: nothing restored.
  EXPECT_EQ(app_->RestoreDefaults(kDefaultsToolLibrary | kDefaultsFactory), 0u);
}

TEST_F(SavedDefaultsTest, AFactoryControlSetupDeletesTheMachineProfilesAndMarksTheBaseForARebuild) {
  // Created first, so that its absence after the restore shows a deletion.
  WriteFile(app_->GetMachineProfilePath(), "[Settings]\nUnits=0\n");
  WriteFile(machine_ + "TestCtl.bmc.Fact", "[Options]\nVersion=1\n");
  // The factory flag chooses the source and is no group, so the returned mask does not contain it.
  EXPECT_EQ(app_->RestoreDefaults(kDefaultsControlSetup | kDefaultsFactory), kDefaultsControlSetup);
  EXPECT_FALSE(fs::exists(MachineProfile()));
  EXPECT_FALSE(fs::exists(app_->GetMachineProfilePath()));
  // Version goes from 3 to the factory file's 1. Rebuild is in neither file written here, so the
  // restore itself must have added it.
  EXPECT_EQ(vm::profile::GetProfileString(machine_ + "TestCtl.bmc", "Options", "Version"), "1");
  EXPECT_EQ(vm::profile::GetProfileString(machine_ + "TestCtl.bmc", "Options", "Rebuild"), "1");
}

// A profile copy counts as usable when it has a Units entry. The same restore is tried with a copy
// lacking it, giving 0, and with a complete one, giving the group's bit.
TEST_F(SavedDefaultsTest, TheControlSetupComesBackFromUserCopiesThatHaveTheirUnits) {
  ASSERT_EQ(app_->SaveUserDefaults(kDefaultsControlSetup), kDefaultsControlSetup);
  EXPECT_EQ(Read(MachineProfile() + ".User"), "[Settings]\nUnits=1\nX=own\n");
  EXPECT_TRUE(fs::exists(machine_ + "TestCtl.bmc.User"));
  WriteFile(MachineProfile(), "[Settings]\nUnits=1\nX=changed\n");
  // A copy without its units is no machine profile: nothing changes.
  WriteFile(MachineProfile() + ".User", "[Settings]\nX=broken\n");
  // Without the base file's copy the outcome rests on the profile copy alone. The later restore
  // succeeds although this copy is still gone, so it is optional.
  fs::remove(machine_ + "TestCtl.bmc.User");
  EXPECT_EQ(app_->RestoreDefaults(kDefaultsControlSetup), 0u);
  EXPECT_EQ(vm::profile::GetProfileString(MachineProfile(), "Settings", "X"), "changed");
  WriteFile(MachineProfile() + ".User", "[Settings]\nUnits=1\nX=own\n");
  EXPECT_EQ(app_->RestoreDefaults(kDefaultsControlSetup), kDefaultsControlSetup);
  EXPECT_EQ(vm::profile::GetProfileString(MachineProfile(), "Settings", "X"), "own");
  // A restore from the user copies does not ask for a rebuild of the base, unlike the factory
  // restore.
  EXPECT_EQ(vm::profile::GetProfileString(machine_ + "TestCtl.bmc", "Options", "Rebuild"), "");
}

// Saving points the application profile at the ".User" file while the settings are written, then
// back. Restoring replaces the profile by that copy and passes the windows' settings through it.
TEST_F(SavedDefaultsTest, OtherSettingsGoThroughTheUserCopyOfTheApplicationProfile) {
  CAppProfile& profile = GetAppProfile();
  const std::string own = profile.GetProfileName();
  profile.WriteProfileString("Settings", "DefaultMachine", "2");
  app_->Prefs().defaultExt = "TAP";
  ASSERT_EQ(app_->SaveUserDefaults(kDefaultsOtherSettings), kDefaultsOtherSettings);
  EXPECT_EQ(vm::profile::GetProfileString(own + ".User", "Preferences", "DefaultExt"), "TAP");
  EXPECT_EQ(windows_.calls, (std::vector<std::string>{"read documents", "save windows", "write documents"}));
  // One entry for three calls, since just the window exchange records its profile.
  EXPECT_EQ(windows_.profiles, std::vector<std::string>{own + ".User"});
  EXPECT_EQ(profile.GetProfileName(), own);

  app_->Prefs().defaultExt = "NC";
  // Written after the save, so the user copy lacks it. It must be gone after the restore, which
  // shows that the profile is replaced and not merged.
  profile.WriteProfileString("Verify", "Zoom", "3");
  windows_.calls.clear();
  windows_.profiles.clear();
  ASSERT_EQ(app_->RestoreDefaults(kDefaultsOtherSettings), kDefaultsOtherSettings);
  EXPECT_EQ(app_->Prefs().defaultExt, "TAP");
  EXPECT_EQ(profile.GetProfileString("Preferences", "DefaultExt", ""), "TAP");
  EXPECT_EQ(profile.GetProfileString("Verify", "Zoom", ""), "");
  EXPECT_EQ(profile.GetProfileString("Settings", "DefaultMachine", ""), "2");  // the machine stays chosen
  // The windows load while the user copy is in use and save once the normal profile is back, which
  // carries the restored values over into it.
  EXPECT_EQ(windows_.calls,
            (std::vector<std::string>{"load windows", "read documents", "apply documents", "save windows"}));
  EXPECT_EQ(windows_.profiles, (std::vector<std::string>{own + ".User", own}));
  // Without a user copy nothing is touched.
  fs::remove(own + ".User");
  profile.WriteProfileString("Verify", "Zoom", "4");
  EXPECT_EQ(app_->RestoreDefaults(kDefaultsOtherSettings), 0u);
  EXPECT_EQ(profile.GetProfileString("Verify", "Zoom", ""), "4");
}

// The factory layout is written to a file in a folder of its own below the temporary folder, used
// as the profile during the load, and then removed.
TEST_F(SavedDefaultsTest, TheFactoryWindowLayoutIsLoadedFromAPrivateFileWithTheScreenSize) {
  ASSERT_EQ(app_->RestoreDefaults(kDefaultsWindowPositions | kDefaultsFactory), kDefaultsWindowPositions);
  ASSERT_EQ(windows_.calls, std::vector<std::string>{"load %sMain"});
  // The path was recorded during the load; by now neither the file nor its folder exists, so just
  // the name can be examined.
  const fs::path file = windows_.profiles.front();
  EXPECT_EQ(file.filename(), "DefIni.ini");
  EXPECT_EQ(file.parent_path().parent_path(), vm::sys::TempFolder());
  EXPECT_FALSE(fs::exists(file.parent_path()));  // removed afterwards
  EXPECT_EQ(windows_.screenCx, 1920);
  EXPECT_TRUE(windows_.summaryPresent);  // the frame loads the factory layout as a stored one
  EXPECT_FALSE(fs::exists(data_ + "DefIni.ini"));
  // The user layout; a load that fails leaves the bit clear.
  windows_.layoutDone = false;
  EXPECT_EQ(app_->RestoreDefaults(kDefaultsWindowPositions), 0u);
  EXPECT_EQ(windows_.calls.back(), "load %sUser");
}

TEST_F(SavedDefaultsTest, RightsComeBackFromTheirCopyAndABadCopyKeepsTheRightsInForce) {
  SecurityTable& table = app_->Security();
  LoadSecurityTable(table, app_->SecurityFilePath(), 0);
  table.SetAllowed(32771, false);
  ASSERT_EQ(app_->SaveUserDefaults(kDefaultsSecurity), kDefaultsSecurity);
  // The rights copy has a fixed name beside the rights file instead of the ".User" ending of the
  // other groups.
  const fs::path copy = fs::path(app_->SecurityFilePath()).parent_path() / "Security.DAB";
  // Mode 0640: the owner reads and writes, the group reads, others get nothing.
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Both rights are turned round after the save, so the restore has to work in both directions:
  // 32771 back to denied and 32782 back to allowed.
  table.SetAllowed(32771, true);
  table.SetAllowed(32782, false);
  ASSERT_EQ(app_->RestoreDefaults(kDefaultsSecurity), kDefaultsSecurity);
  EXPECT_FALSE(table.IsAllowed(32771));
  EXPECT_TRUE(table.IsAllowed(32782));
  // The restored rights are the file's too, so they hold at the next start.
  SecurityTable next;
  LoadSecurityTable(next, app_->SecurityFilePath(), 0);
  EXPECT_FALSE(next.IsAllowed(32771));
  // A factory file that is missing or malformed changes nothing.
  EXPECT_EQ(app_->RestoreDefaults(kDefaultsSecurity | kDefaultsFactory), 0u);
  {
    // The demonstration machine's factory rights: every guarded command allowed.
    SecurityTable shipped;
    ASSERT_TRUE(shipped.Load(std::string(VELD_SHELL_DEMO_DIR) + "/Dravik/VELDMARK/Security.fib"));
    shipped.off = 0;
    // Fails when a guarded command is added without a slot for it in the shipped rights file.
    EXPECT_EQ(shipped.SlotCount(), static_cast<int>(std::size(kGuardedCommands)));
    for (std::uint16_t id : kGuardedCommands) EXPECT_TRUE(shipped.IsAllowed(id)) << id;
  }
  WriteFile(data_ + "Security.fib", "not a rights file");
  EXPECT_EQ(app_->RestoreDefaults(kDefaultsSecurity | kDefaultsFactory), 0u);
  // Still denied as the user copy left it, so the malformed file did not reset the table.
  EXPECT_FALSE(table.IsAllowed(32771));
}

}  // namespace
