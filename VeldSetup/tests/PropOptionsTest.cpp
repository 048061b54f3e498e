// The Options page over a scripted option manager and the stand-in option library: the list and
// its hidden options, panels shown and hidden with the selection, check boxes that cannot be
// cleared, validation on OK, the commit with `Rebuild`, and removing and reinstalling options.
#include <dlfcn.h>

#include <functional>

#include "OptionFakes.h"
#include "SetupFixture.h"
#include "VeldSetup/DlgReinstall.h"
#include "VeldSetup/PropOptions.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Library.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Message.h"

namespace {

using namespace option_fakes;

// Each test scripts its options in manager_ and then lets the program open on the Options page,
// with panels supplied by a small loadable library.
class PropOptionsTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    MakeInstallation();
    // The file starts without a Rebuild key, so Rebuild() gives "<absent>" until a commit has
    // marked it.
    WriteFile(Bmc(), "[Options]\nVersion=1\n");
    // The stand-in option library in the installation's "Options" folder.
    std::filesystem::create_directories(CPropOptions::OptionsFolder());
    std::filesystem::copy_file(VELD_SAMPLE_OPTION_LIBRARY, CPropOptions::OptionsFolder() + "SampleOption.so",
                               std::filesystem::copy_options::overwrite_existing);
    // Clears any dialog runner and recorded panel calls from an earlier test, since both live as
    // long as the process.
    CDlgReinstall::SetRunner(nullptr);
    ResetCalls();
  }
  void TearDown() override {
    // A runner set by a test refers to that test's locals, so it must not stay behind when the
    // test has ended.
    CDlgReinstall::SetRunner(nullptr);
    SetupTest::TearDown();
  }

  std::string Bmc() const { return mill_ + "Veld4k.bmc"; }
  std::string Rebuild() const { return vm::profile::GetProfileString(Bmc(), "Options", "Rebuild", "<absent>"); }

  // The returned pointer and the manager's list share one object, so a test can see through either
  // what the page has changed.
  ComPtr<FakeOption> Add(OptionScript script) {
    ComPtr<FakeOption> option = MakeOption(std::move(script));
    manager_.options.push_back(option);
    return option;
  }

  // The calls the stand-in panels recorded (the library is loaded by the page, once per process).
  static std::string Calls() {
    // RTLD_NOLOAD gives a handle only if the page has already loaded the library; otherwise the
    // log counts as empty. The successful dlopen adds a reference, which dlclose gives back.
    void* library = dlopen((CPropOptions::OptionsFolder() + "SampleOption.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return {};
    auto* calls = reinterpret_cast<const char* (*)()>(dlsym(library, "SampleOptionCalls"));
    // The text is copied into a string before the handle is closed, so the result does not depend
    // on the library's memory.
    std::string text = calls != nullptr ? calls() : "";
    dlclose(library);
    return text;
  }
  static void ResetCalls() {
    void* library = dlopen((CPropOptions::OptionsFolder() + "SampleOption.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return;
    if (auto* reset = reinterpret_cast<void (*)()>(dlsym(library, "SampleOptionReset"))) reset();
    dlclose(library);
  }

  // Runs the program with the sheet opened on the Options page ("/I"); drive acts on the page.
  void Run(const std::function<void(CConfigureSheet&, CPropOptions&)>& drive, bool shiftCtrl = false) {
    // Declared before the app, so it is destroyed after it and the option manager's class stays
    // available as long as the app lives.
    FakeOptionMgrRegistration registration(&manager_);
    CConfigureSheet::SetRunner([&](CConfigureSheet& sheet) {
      // Replaces the query of the real keyboard. The flag is copied into the function, so it does
      // not depend on this call's parameters.
      sheet.Options().m_hiddenKeysHeld = [shiftCtrl] { return shiftCtrl; };
      sheet.Options().m_panelRect[0] = 10;
      sheet.Options().m_panelRect[1] = 20;
      sheet.Options().m_panelRect[2] = 300;
      sheet.Options().m_panelRect[3] = 200;
      sheet.Open(sheet.StartPage());
      drive(sheet, sheet.Options());
      if (!sheet.Ended()) sheet.OnCancel();
      return sheet.Result();
    });
    CVeldSetupApp app;
    // StartPageFor finds "/I" and chooses the Options page, which has index 2 in the sheet.
    app.InitInstance({"/I"});
    ASSERT_EQ(app.ExitCode(), 0);
  }
  // Gives each line as its text and its check mark, such as "Probe... [x]" or "Coolant [ ]", so
  // that a whole list can be compared at once.
  static std::vector<std::string> Texts(const CPropOptions& page) {
    std::vector<std::string> texts;
    for (const auto& line : page.Lines()) texts.push_back(line.text + (line.checked ? " [x]" : " [ ]"));
    return texts;
  }
  static bool Enabled(CPropOptions& page, int id) {
    return static_cast<vm::ui::MemoryControls&>(page.Controls()).IsEnabled(id);
  }

  ManagerScript manager_;
};

// The four options cover the cases of the list: one with a panel, one hidden by its flag, one not
// installed and one merely disabled. The disabled one is still listed, without its check mark, and
// the uninstalled one is counted in Removed().
TEST_F(PropOptionsTest, TheListShowsInstalledOptionsAndHiddenOnesOnlyWithShiftAndCtrl) {
  Add({.friendlyName = "Probe", .help = "Touch probe", .dll = "SampleOption", .dllFunction = "Probe"});
  Add({.friendlyName = "Secret", .flags = 1});
  Add({.friendlyName = "Removed", .installed = 0});
  Add({.friendlyName = "Coolant", .enabled = 0});
  for (bool keys : {false, true}) {
    SCOPED_TRACE(keys ? "Shift and Ctrl" : "plain");
    std::vector<std::string> texts;
    std::size_t removed = 0;
    std::string help;
    Run(
        [&](CConfigureSheet& sheet, CPropOptions& page) {
          EXPECT_EQ(sheet.ActiveIndex(), 2);
          texts = Texts(page);
          removed = page.Removed().size();
          help = page.Controls().GetText(CPropOptions::kIdHelpText);
          EXPECT_EQ(page.Selection(), 0);
          EXPECT_TRUE(Enabled(page, CPropOptions::kIdReinstall));
          EXPECT_TRUE(Enabled(page, CPropOptions::kIdDefaults));
        },
        keys);
    std::vector<std::string> expected{"Probe... [x]", "Coolant [ ]"};
    // The hidden option appears between the other two because the page keeps the manager's order.
    if (keys) expected.insert(expected.begin() + 1, "Secret [x]");
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(removed, 1u);
    EXPECT_EQ(help, "Touch probe");
  }
  // The manager gets the data folder as the program folder, and the base configuration file of the
  // chosen machine.
  EXPECT_EQ(manager_.exeDir, data_);
  EXPECT_EQ(manager_.baseFile, Bmc());
}

TEST_F(PropOptionsTest, ThePanelFollowsTheSelectionAndTheCheckBox) {
  Add({.friendlyName = "Probe", .help = "p", .dll = "SampleOption", .dllFunction = "Probe"});
  Add({.friendlyName = "Camera", .help = "c", .dll = "SampleOption", .dllFunction = "Camera", .enabled = 0});
  Add({.friendlyName = "Locked", .help = "l", .permanent = 1, .alwaysEnabled = 1});
  Run([](CConfigureSheet&, CPropOptions& page) {
    // Drops the calls made while the page opened, so that the log holds only what the selection
    // causes.
    ResetCalls();
    page.SelectLine(1);
    // The first number tells whether the panel is shown and the second whether its option is
    // enabled. Probe is hidden with 1 because it is enabled, and Camera is shown with 0 because it
    // is not. The old panel must go before the new one comes.
    EXPECT_EQ(Calls(), "Probe: Show 0 1\nCamera: Show 1 0\n");
    ResetCalls();
    page.OnCheckChanged(1, true);
    EXPECT_EQ(Calls(), "Camera: EnableChanged 1\n");
    page.OnCommand(CPropOptions::kIdDefaults);
    // The log was not reset after the check box changed, so the earlier line is expected again in
    // front.
    EXPECT_EQ(Calls(), "Camera: EnableChanged 1\nCamera: SetDefaults\n");
    page.SelectLine(2);
    EXPECT_FALSE(Enabled(page, CPropOptions::kIdRemove));  // permanent
    EXPECT_FALSE(Enabled(page, CPropOptions::kIdDefaults));
    // Tries to clear the box of an option that is always enabled; the page has to keep the mark.
    page.OnCheckChanged(2, false);
    EXPECT_TRUE(page.Lines()[2].checked);  // always enabled
    page.OnCommand(CPropOptions::kIdRecalc);  // does nothing
  });
}

// The manager refuses the first OK, which leaves the sheet open with the manager's text shown. The
// second OK asks again instead of remembering the old answer, hence two validations.
TEST_F(PropOptionsTest, OkWithARefusedSelectionStaysOnThePage) {
  Add({.friendlyName = "Probe"});
  manager_.valid = VARIANT_FALSE;
  manager_.validationText = "Probe needs a camera";
  Run([this](CConfigureSheet& sheet, CPropOptions&) {
    EXPECT_FALSE(sheet.OnOK());
    EXPECT_FALSE(sheet.Ended());
    EXPECT_EQ(sheet.ActiveIndex(), 2);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Probe needs a camera"});
    // Takes effect at once, because the manager reads the script on each call.
    manager_.valid = VARIANT_TRUE;
    manager_.validationText.clear();
    EXPECT_TRUE(sheet.OnOK());
  });
  EXPECT_EQ(manager_.validations, 2);
}

TEST_F(PropOptionsTest, TheCommitSavesAndMarksTheRebuildOnlyWhenSomethingChanged) {
  const struct {
    const char* name;
    bool ok;
    HRESULT saveResult;
    const char* panel;  // function name of the one option's panel
    std::vector<LONG> saves;
    const char* rebuild;
  } cases[] = {
      {"OK, nothing changed", true, S_FALSE, "Probe", {0}, "<absent>"},
      {"OK, the selection changed", true, S_OK, "Probe", {0}, "1"},
      {"OK, the panel changed", true, S_FALSE, "Changed", {1}, "1"},
      {"Cancel, nothing changed", false, S_OK, "Probe", {}, "<absent>"},
      {"Cancel, the panel changed", false, S_OK, "Changed", {}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh script drops the options and recorded calls of the previous case; otherwise its
    // panel would be made again.
    manager_ = ManagerScript{};
    manager_.saveResult = c.saveResult;
    Add({.friendlyName = "Probe", .dll = "SampleOption", .dllFunction = c.panel});
    // Writes the file anew so that a Rebuild mark from the previous case cannot satisfy this one.
    WriteFile(Bmc(), "[Options]\nVersion=1\n");
    ResetCalls();
    Run([&c](CConfigureSheet& sheet, CPropOptions&) {
      if (c.ok) {
        EXPECT_TRUE(sheet.OnOK());
      }
    });
    EXPECT_EQ(manager_.saves, c.saves);
    EXPECT_EQ(Rebuild(), c.rebuild);
    // The panel is committed on Cancel too; the third number is 1 for OK and 0 for Cancel.
    const std::string commit = std::string(c.panel) + ": Commit 1 1 " + (c.ok ? "1" : "0") + " 1\n";
    EXPECT_NE(Calls().find(commit), std::string::npos) << Calls();
    // The page must have released the manager by the time Run returns.
    EXPECT_EQ(manager_.alive, 0);
  }
}

// Each of the first four options fails at another stage, and each stays in the list without the
// "..." that marks a panel. The options behind them must still get theirs, as "Good" shows.
TEST_F(PropOptionsTest, PanelsThatCannotBeMadeLeaveTheirOptionsWithoutOne) {
  Add({.friendlyName = "Missing library", .dll = "NoSuchOption", .dllFunction = "x"});
  // This path would lead to the very library the others use. It is refused because a library has
  // to be given as a bare name.
  Add({.friendlyName = "Not bare", .dll = "../Options/SampleOption", .dllFunction = "x"});
  Add({.friendlyName = "No panel", .dll = "SampleOption", .dllFunction = "None"});
  Add({.friendlyName = "Create fails", .dll = "SampleOption", .dllFunction = "FailCreate"});
  Add({.friendlyName = "Good", .dll = "SampleOption", .dllFunction = "Good"});
  std::vector<std::string> texts;
  Run([&texts](CConfigureSheet&, CPropOptions& page) { texts = Texts(page); });
  EXPECT_EQ(texts, (std::vector<std::string>{"Missing library [x]", "Not bare [x]", "No panel [x]",
                                             "Create fails [x]", "Good... [x]"}));
  const std::string calls = Calls();
  // A panel whose creation fails is still released, and the release deletes it, so it does not
  // leak.
  EXPECT_NE(calls.find("FailCreate: Create 10 20 300 200\nFailCreate: Release\nFailCreate: deleted\n"),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("Good: manager\n"), std::string::npos) << calls;
}

TEST_F(PropOptionsTest, RemovingAndReinstallingMoveOptionsBetweenTheLists) {
  // Options that share a group exclude each other. Probe and Laser probe compete for one group,
  // Mister and Flood for the other.
  Add({.friendlyName = "Probe", .dll = "SampleOption", .dllFunction = "Probe", .groups = {"Probes"}});
  Add({.friendlyName = "Laser probe", .installed = 0, .enabled = 0, .groups = {"Probes"}});
  Add({.friendlyName = "Mister", .installed = 0, .enabled = 0, .groups = {"Coolant"}});
  Add({.friendlyName = "Flood", .installed = 0, .enabled = 0, .groups = {"Coolant"}});
  Run([this](CConfigureSheet&, CPropOptions& page) {
    // No: nothing happens.
    port_.AnswerMessageBox(veld::IDNO);
    page.OnCommand(CPropOptions::kIdRemove);
    EXPECT_EQ(page.Lines().size(), 1u);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0],
              "Removed options cannot be enabled or configured.\nYou can reinstall options once they have "
              "been removed.\n\nRemove the 'Probe' option?");
    EXPECT_EQ(port_.MessageBoxes()[0].defaultButton, 1);
    ResetCalls();
    port_.AnswerMessageBox(veld::IDYES);
    page.OnCommand(CPropOptions::kIdRemove);
    EXPECT_TRUE(page.Lines().empty());
    EXPECT_EQ(page.Selection(), -1);
    EXPECT_EQ(page.Controls().GetText(CPropOptions::kIdHelpText), "");
    EXPECT_FALSE(Enabled(page, CPropOptions::kIdRemove));
    // The panel is hidden first and then committed at the moment of removal, without waiting for
    // OK.
    EXPECT_EQ(Calls(), "Probe: Show 0 1\nProbe: Commit 1 0 1 1\n");
    // Three options started out uninstalled, and Probe has now joined them.
    EXPECT_EQ(page.Removed().size(), 4u);

    // The dialog offers the removed options; it hands back the checked ones last first.
    std::vector<std::string> offered;
    bool enabledBefore = true;
    CDlgReinstall::SetRunner([&](CDlgReinstall& dialog) {
      dialog.OnInitDialog();
      for (const auto& item : dialog.Items()) offered.push_back(item.text);
      enabledBefore = dialog.ReinstallEnabled();
      // The indexes follow the offered list, where the option removed last stands at the end.
      // Probe, at index 3, is left unchecked, so its group is free for Laser probe.
      dialog.SetChecked(0, true);  // Laser probe
      dialog.SetChecked(1, true);  // Mister
      dialog.SetChecked(2, true);  // Flood
      dialog.OnCommand(CDlgReinstall::kIdReinstall);
      return dialog.Result();
    });
    page.OnCommand(CPropOptions::kIdReinstall);
    EXPECT_EQ(offered, (std::vector<std::string>{"Laser probe", "Mister", "Flood", "Probe"}));
    // The button was read before any box was checked, and with nothing to reinstall it has to be
    // disabled.
    EXPECT_FALSE(enabledBefore);
    // Flood comes first and takes the coolant group; Mister is refused.
    EXPECT_EQ(Texts(page), (std::vector<std::string>{"Flood [x]", "Laser probe [x]"}));
    EXPECT_EQ(Messages().back(),
              "Unable to Install 'Mister'.  An option of type 'Coolant' is already installed.\nPlease Remove "
              "'Flood' and try again.");
    // Mister, which was refused, and Probe, which was not chosen, are left.
    EXPECT_EQ(page.Removed().size(), 2u);
    EXPECT_TRUE(Enabled(page, CPropOptions::kIdReinstall));
  });
  // Flood was scripted as neither installed nor enabled, so reinstalling has set both. Run
  // cancelled the sheet, and the option object still holds the new state.
  EXPECT_EQ(manager_.options[3]->s.installed, 1);
  EXPECT_EQ(manager_.options[3]->s.enabled, 1);
  EXPECT_EQ(manager_.options[2]->s.installed, 0);
  EXPECT_EQ(manager_.options[0]->s.installed, 0);
}

// Probe is selected when the page opens, so its failing help text is reported right away, and only
// once. Selecting the next line must then work normally.
TEST_F(PropOptionsTest, AFailedCallIsShownAndThePageGoesOn) {
  Add({.friendlyName = "Probe", .helpFailure = E_FAIL});
  Add({.friendlyName = "Camera", .help = "c"});
  Run([this](CConfigureSheet&, CPropOptions& page) {
    EXPECT_EQ(Messages(), std::vector<std::string>{vm::com::ErrorMessage(E_FAIL)});
    page.SelectLine(1);
    EXPECT_EQ(page.Controls().GetText(CPropOptions::kIdHelpText), "c");
  });
}

TEST_F(PropOptionsTest, ABaseConfigurationThatDoesNotLoadLeavesTheListEmpty) {
  Add({.friendlyName = "Probe"});
  // The load call itself succeeds and reports the failure through its output, so the page has to
  // check that value as well as the result.
  manager_.loaded = 0;
  Run([](CConfigureSheet& sheet, CPropOptions& page) {
    EXPECT_TRUE(page.Lines().empty());
    EXPECT_TRUE(sheet.OnOK());
  });
  // One message is expected in all, so the OK on the empty list adds none, and it leaves the file
  // without a Rebuild mark.
  EXPECT_EQ(Messages(), std::vector<std::string>{"Error loading Base Machine Configuration file:\n --> " + Bmc()});
  EXPECT_EQ(Rebuild(), "<absent>");
}

TEST_F(PropOptionsTest, WithoutAManagerEveryCallIsAPointerError) {
  // The factory now fails before it makes an object, so the page has no manager for the rest of
  // the run.
  manager_.createFailure = E_OUTOFMEMORY;
  Run([](CConfigureSheet& sheet, CPropOptions& page) {
    EXPECT_TRUE(page.Lines().empty());
    // The failed check is shown; it does not hold the other pages' values back.
    EXPECT_TRUE(sheet.OnOK());
  });
  // Loading tells which component could not be created; checking and saving each tell that
  // there is no manager.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"The component \"VMKCfgCtl.OptionMgr\" (libVMKCfgCtl.so) could not be "
                                                  "created: " + vm::com::ErrorMessage(E_OUTOFMEMORY) + " (0x8007000E).",
                                                  vm::com::ErrorMessage(E_POINTER), vm::com::ErrorMessage(E_POINTER)}));
}

}  // namespace
