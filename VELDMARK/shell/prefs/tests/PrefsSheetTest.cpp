// The Preferences sheet over the values in force: what OK writes back, what Cancel leaves, and the
// pages' own rules (rights only for administrators, the two log masks, folders with separators).
#include "VELDMARK/shell/prefs/PrefsSheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "PrefsFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/AdminPassword.h"
#include "platform/ui/DataExchange.h"

namespace {

// Counts the beeps the core asks its run host for, so a refusal that is only heard can be checked
// too.
class BeepCounter : public veld::CtlRunHost {
 public:
  void Beep() override { ++beeps; }
  int beeps = 0;
};

// Gives RunPreferences real targets held by the fixture and a callback in place of a window. A
// test changes the targets before Run, acts on the open sheet inside it, and checks the targets
// again afterwards.
class PrefsSheetTest : public PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    security_.Build(kGuardedCommands, static_cast<int>(std::size(kGuardedCommands)));
    security_.SetAll(true);
    // 1 is administrator mode and 0 user mode. Tests start as administrator with every guarded
    // command allowed, and those about users set 0 themselves.
    security_.off = 1;
    targets_.core = &core_;
    targets_.prefs = &prefs_;
    targets_.security = &security_;
    targets_.log = &log_;
    targets_.profile = &profile_;
    targets_.showSyntax = [this] { return syntax_; };
    targets_.applyShowSyntax = [this](int on) { syntax_ = on; };
    // Each write is recorded, so a test can tell a written 0 from no write at all.
    targets_.writeSoftwareOverrides = [this](int value) { overridesWritten_.push_back(value); };
    veld::ctl_set_run_host(&host_);
  }
  void TearDown() override {
    // The host is registered globally, so it has to be withdrawn before the fixture's members are
    // destroyed.
    veld::ctl_set_run_host(nullptr);
    PrefsTest::TearDown();
  }
  // Opens the sheet with a control store on every page, lets the operator act, then presses OK
  // (ok) or Cancel.
  int Run(const std::function<void(CDlgPrefs&)>& act, bool ok = true) {
    return RunPreferences(targets_, [&](CDlgPrefs& sheet, int start) {
      // Fresh stores for each run, so no control value carries over from the sheet before.
      pages_.clear();
      // Stores must be attached before Open, as the opened page puts its values into them. A map
      // creates each store on first use and never moves the others, so the attached pointers stay
      // valid while it grows.
      for (int i = 0; i < sheet.PageCount(); ++i) sheet.Page(i)->AttachControls(&pages_[i]);
      startPage_ = start;
      sheet.Open(start);
      act(sheet);
      // Returning false makes RunPreferences end as after Cancel, with result 0; OK on valid pages
      // gives 1.
      if (!ok) {
        sheet.OnCancel();
        return false;
      }
      return sheet.OnOK();
    });
  }
  // Goes by the page's present index, as the indexes shift when the control page is absent.
  vm::ui::MemoryControls& Controls(CDlgPrefs& sheet, vm::ui::PropertyPageModel& page) {
    return pages_[sheet.IndexOf(&page)];
  }
  // Returns void because a failed ASSERT leaves the function with a plain return.
  static void Show(CDlgPrefs& sheet, vm::ui::PropertyPageModel& page) {
    ASSERT_TRUE(sheet.SetActivePage(sheet.IndexOf(&page)));
  }

  veld::CtlCore core_;
  AppPreferences prefs_;
  SecurityTable security_;
  CCTLLog log_;
  int syntax_ = 0;
  std::vector<int> overridesWritten_;
  PrefsTargets targets_;
  BeepCounter host_;
  std::map<int, vm::ui::MemoryControls> pages_;
  int startPage_ = -1;
};

TEST_F(PrefsSheetTest, OkWritesEveryPageBack) {
  // The extra bit 0x1 belongs to none of the page's options. It must come out unchanged, which
  // shows that OK changes single bits and does not overwrite the whole word.
  core_.statusWord.store(veld::kStSplitRapids | 0x1);
  log_.SetFaultMask(0x40000);
  log_.SetLogMask(0x1);
  ASSERT_EQ(Run([&](CDlgPrefs& sheet) {
              ASSERT_NE(sheet.ControlPage(), nullptr);
              EXPECT_EQ(sheet.PageCount(), 5);
              Show(sheet, *sheet.ControlPage());
              auto& control = Controls(sheet, *sheet.ControlPage());
              EXPECT_EQ(control.GetCheck(kIdcPrefSafeRapids), 1);
              EXPECT_EQ(control.GetCheck(kIdcPrefSoftwareOverrides), 1);
              control.SetCheck(kIdcPrefRapidOverride, 1);
              control.SetCheck(kIdcPrefSafeRapids, 0);
              control.SetCheck(kIdcPrefSoftwareOverrides, 0);

              Show(sheet, sheet.EditorPage());
              auto& editor = Controls(sheet, sheet.EditorPage());
              editor.SetText(kIdcPrefDefaultExt, "TAP");
              editor.SetCheck(kIdcPrefShowSyntax, 1);
              // The answer has to be queued before the command, which opens the folder browser at
              // once.
              ui_.AnswerFolder(folder_.string());  // the browser answers without a separator
              sheet.EditorPage().OnCommand(kIdcPrefBackupFolder);

              Show(sheet, sheet.LogsPage());
              // Category 0 stands for bit 0x1, so the fault mask goes from 0x40000 to 0x40001. The
              // log mask already holds 0x1 and must stay as it is.
              sheet.LogsPage().SetTicked(0, true);  // "VORN Errors" into the fault mask

              Show(sheet, sheet.MiscPage());
              Controls(sheet, sheet.MiscPage()).SetCheck(kIdcPrefConfirmZero, 0);
            }),
            1);
  // Clearing safe rapids removes kStSplitRapids, ticking the rapid override sets
  // kStRealRapidOption, and 0x1 is kept.
  EXPECT_EQ(core_.statusWord.load(), veld::kStRealRapidOption | 0x1u);
  EXPECT_NE(core_.pendingWork.load() & veld::kPwOverridesOff, 0u);
  EXPECT_EQ(overridesWritten_, std::vector<int>{0});
  EXPECT_EQ(prefs_.defaultExt, "TAP");
  // The page adds the separator, so code that appends a file name to the folder can rely on it.
  EXPECT_EQ(prefs_.autoSaveDir, folder_.string() + "/");
  EXPECT_EQ(syntax_, 1);
  EXPECT_EQ(log_.GetFaultMask(), 0x40001u);
  EXPECT_EQ(log_.GetLogMask(), 0x1u);
  // The flag has the opposite sense of the check box: clearing "Confirm 'Zero Position' command"
  // leaves the bit set.
  EXPECT_EQ(core_.auxFlags.load() & 0x1, 0x1u);
}

TEST_F(PrefsSheetTest, WhileAProgramRunsThereIsNoControlPageAndTheCoreKeepsItsBits) {
  // The rapid option is set beforehand so that the comparison of the whole word also catches an OK
  // that clears it although no control page was there to ask.
  const std::uint32_t status = veld::kStRunning | veld::kStRealRapidOption;
  core_.statusWord.store(status);
  ASSERT_EQ(Run([&](CDlgPrefs& sheet) {
              EXPECT_EQ(sheet.ControlPage(), nullptr);
              EXPECT_EQ(sheet.PageCount(), 4);
              EXPECT_EQ(sheet.Page(0)->Title(), "Editor");
            }),
            1);
  EXPECT_EQ(core_.statusWord.load(), status);
  EXPECT_TRUE(overridesWritten_.empty());
}

// The sheet edits its own copies of the rights, the mode and the editor settings, and Cancel drops
// them. The password is stored as soon as its dialog succeeds, so it outlives the cancelled sheet.
TEST_F(PrefsSheetTest, CancelLeavesEverythingButAChangedPassword) {
  const AppPreferences before = prefs_;
  // The current password is the empty entry, as none has been stored yet.
  passwords_.answers = {std::vector<std::string>{"", "Shop7", "Shop7"}};
  ASSERT_EQ(Run(
                [&](CDlgPrefs& sheet) {
                  Show(sheet, sheet.SecurityPage());
                  sheet.SecurityPage().Select(1);
                  sheet.SecurityPage().ToggleSelected();
                  sheet.SecurityPage().OnCommand(kIdcPrefChangePassword);
                  sheet.SecurityPage().OnCommand(kIdcPrefChangeMode);  // to user
                  Show(sheet, sheet.EditorPage());
                  Controls(sheet, sheet.EditorPage()).SetText(kIdcPrefDefaultExt, "X");
                },
                false),
            0);
  EXPECT_EQ(security_.off, 1u);
  EXPECT_TRUE(security_.IsAllowed(kGuardedCommands[1]));
  EXPECT_EQ(prefs_.defaultExt, before.defaultExt);
  EXPECT_TRUE(CheckAdminPassword(profile_, "Shop7"));
}

TEST_F(PrefsSheetTest, OnlyAnAdministratorChangesRightsAndBecomingOneTakesThePassword) {
  // A prompt the command's own module registered is the one the list shows.
  static constexpr ResString kPrompts[] = {{32828, "Start the machine's warm-up\nWarm Up"}};
  // Has to be registered before the sheet reads its prompts, as the rights list takes its names
  // from the string table.
  RegisterResStrings(kPrompts);
  ASSERT_TRUE(StoreAdminPassword(profile_, "Shop7"));
  security_.off = 0;  // user mode
  // Two answers for three changes to administrator: the last one must not ask again, which the
  // count of shown dialogs confirms at the end.
  passwords_.answers = {std::vector<std::string>{"wrong"}, std::vector<std::string>{"Shop7"}};
  constexpr std::uint16_t kWarmUp = 32828;
  ASSERT_EQ(Run([&](CDlgPrefs& sheet) {
              CDlgPrefSecurity& page = sheet.SecurityPage();
              Show(sheet, page);
              auto& controls = Controls(sheet, page);
              ASSERT_EQ(page.Lines().size(), std::size(kGuardedCommands));
              // The row is found by its command, so the test does not depend on the order of the
              // list.
              int warmUp = -1;
              for (std::size_t i = 0; i < page.Lines().size(); ++i) {
                if (page.Lines()[i].command == kWarmUp) warmUp = static_cast<int>(i);
                // 32985 has no prompt of its own here, so its name is the part after the line
                // break in the default prompt.
                if (page.Lines()[i].command == 32985) {
                  EXPECT_EQ(page.Lines()[i].name, "Init ATC Stations");
                }
              }
              ASSERT_GE(warmUp, 0);
              EXPECT_EQ(page.Lines()[static_cast<std::size_t>(warmUp)].name, "Warm Up");
              page.Select(warmUp);
              // A prompt splits at the line break: the first half is the description, the second
              // the name in the list.
              EXPECT_EQ(controls.GetText(kIdcPrefRightDescription), "Start the machine's warm-up");
              EXPECT_EQ(controls.GetText(kIdcPrefModeLine), "(Current Mode: User)");
              EXPECT_FALSE(controls.IsEnabled(kIdcPrefChangePassword));
              // A user is told once, then only hears a beep.
              page.ToggleSelected();
              page.ToggleSelected();
              // Two refused toggles leave one message and one beep, and the right stays as it was.
              EXPECT_EQ(BoxTexts(), std::vector<std::string>{"You cannot modify security settings while in User Mode."});
              EXPECT_EQ(host_.beeps, 1);
              EXPECT_TRUE(page.m_table.IsAllowed(kWarmUp));
              page.ChangeMode();  // a wrong password
              EXPECT_EQ(page.m_mode, 0u);
              page.ChangeMode();
              EXPECT_EQ(page.m_mode, 1u);
              EXPECT_EQ(controls.GetText(kIdcPrefModeLine), "(Current Mode: Administrator)");
              EXPECT_TRUE(controls.IsEnabled(kIdcPrefChangePassword));
              page.ToggleSelected();
              EXPECT_FALSE(page.m_table.IsAllowed(kWarmUp));
              // Back to user and again to administrator: the password was given in this sheet.
              page.ChangeMode();
              page.ChangeMode();
              EXPECT_EQ(page.m_mode, 1u);
              // The default mode is separate from the mode in force: the sheet closes in
              // administrator mode, so off becomes 1, while initialMode becomes 0 from the radio
              // buttons.
              controls.SetCheck(kIdcPrefModeAdministrator, 0);
              controls.SetCheck(kIdcPrefModeUser, 1);
            }),
            1);
  EXPECT_EQ(passwords_.shown, 2);
  EXPECT_EQ(security_.off, 1u);
  EXPECT_EQ(prefs_.initialMode, 0);
  // Back in user mode, the table shows the one right that was taken away, while the command at
  // index 1 is still allowed.
  security_.off = 0;
  EXPECT_FALSE(security_.IsAllowed(kWarmUp));
  EXPECT_TRUE(security_.IsAllowed(kGuardedCommands[1]));
}

TEST_F(PrefsSheetTest, TheLogPageKeepsTheTicksOfEachMaskAcrossSwitches) {
  // Category 0 is bit 0x1, category 1 is 0x2 and category 4 is 0x10000, so each mask starts with
  // one tick that the other lacks.
  log_.SetFaultMask(0x1);
  log_.SetLogMask(0x10000);
  ASSERT_EQ(Run([&](CDlgPrefs& sheet) {
              CPropLogs& page = sheet.LogsPage();
              Show(sheet, page);
              // One category for each text from 35000 to 35009. Their order is not that of the
              // numbers: "VORN Errors" is 35006 but comes first, and "Verbose", 35000, is at index
              // 4.
              ASSERT_EQ(page.Categories().size(), 10u);
              EXPECT_EQ(page.Categories()[0].name, "VORN Errors");
              EXPECT_EQ(Controls(sheet, page).GetText(kIdcPrefLogDescription),
                        "Logs synchronous (API) errors from VORN functions");
              EXPECT_TRUE(page.Ticked(0));
              EXPECT_FALSE(page.Ticked(4));
              page.SetTicked(1, true);
              page.OnCommand(kIdcPrefLogToLog);
              EXPECT_FALSE(page.Ticked(0));
              EXPECT_TRUE(page.Ticked(4));  // "Verbose"
              page.SetTicked(4, false);
              page.OnCommand(kIdcPrefLogToFault);
              // The tick set before the switch has survived the visit to the other mask.
              EXPECT_TRUE(page.Ticked(1));
            }),
            1);
  // The fault mask gains category 1, 0x1 | 0x2 = 0x3, and the log mask loses its single bit,
  // 0x10000, which leaves 0.
  EXPECT_EQ(log_.GetFaultMask(), 0x3u);
  EXPECT_EQ(log_.GetLogMask(), 0u);
}

TEST_F(PrefsSheetTest, TheSheetOpensOnThePageLastLeftWithOk) {
  Run([&](CDlgPrefs& sheet) { Show(sheet, sheet.MiscPage()); });
  // Opens on the remembered page and presses OK there, so the page stays remembered for the runs
  // below.
  Run([&](CDlgPrefs&) {});
  // With the control page present the indexes run from 0 to 4, and 4 is the last page, Misc.
  EXPECT_EQ(startPage_, 4);
  Run([&](CDlgPrefs& sheet) { Show(sheet, sheet.EditorPage()); }, false);
  Run([&](CDlgPrefs&) {});
  EXPECT_EQ(startPage_, 4);  // Cancel forgets the page
}

}  // namespace
