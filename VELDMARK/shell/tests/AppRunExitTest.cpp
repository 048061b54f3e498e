// The application while it runs and when it ends: idle steps and autosave, preferences and the
// user-rights table, Pause, the exit sequence and controller threads joining the worker list.
#include "VELDMARK/shell/QOVA32App.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "ShellFixture.h"
#include "VELDMARK/core/CRunThread.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/shell/IoCommandText.h"
#include "VELDMARK/shell/AppPreferences.h"
#include "VELDMARK/shell/SecurityTable.h"
#include "VELDMARK/shell/ShellControllerHost.h"
#include "platform/sys/Event.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/HermeticFolders.h"

namespace {

// Fixture whose profile is VELDMARK.ini in the test's data folder. Tests that need only the
// application object work on host_ as it is; those that need a running core call StartDemo first.
class AppRunTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Follows the base SetUp because the path is built from data_.
    GetAppProfile().SetProfileName(data_ + "VELDMARK.ini");
  }
  void WriteProfile(const std::string& text) { WriteFile(data_ + "VELDMARK.ini", text); }
  // The demonstration mill of the simulation control as the default machine.
  void MakeDemoMachine() {
    WriteFile(data_ + "Controls.ini", "[DefaultType0]\nPath=.\\#Demo\\\n");
    WriteFile(data_ + "#Demo/CtlIdent.ini", "[ControlType0]\nDescription=Demo\nConfigINI=TestCtl.cfg\n");
    std::ifstream sample(std::string(VELD_SAMPLES_DIR) + "/machines/DemoMill3/TestCtl.ini", std::ios::binary);
    WriteFile(data_ + "#Demo/TestCtl.ini", std::string(std::istreambuf_iterator<char>(sample), {}));
    WriteProfile("[Settings]\nDefaultMachine=0\n");
  }
  // Starts the simulation control's core on the demonstration mill.
  void StartDemo(CQOVA32App& app) {
    MakeDemoMachine();
    // The link takes the address of a fixture member, which is still valid after StartDemo has
    // returned.
    veld::ctl_set_interpreter_link(&interpreter_);
    veld::ctl_install_machine_state_steps();
    veld::ctl_install_simulation_steps();
    host_.realCore = true;
    // A failed ASSERT returns only from StartDemo; the calling test would carry on.
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_EQ(veld::ctl_get_core(), app.Core());
  }
  void TearDown() override {
    // The services are reset while the fixture's members, the fake interpreter among them, still
    // exist.
    veld::ctl_reset_services();
    ShellTest::TearDown();
  }
  // Opens the event by name, so tests and application share one event. It stays set after a wait,
  // which lets a test check it once a worker has been released by it.
  static std::shared_ptr<vm::sys::Event> ExitEvent() {
    return vm::sys::OpenNamedEvent(kAppExitEventName, true, false);
  }
  veld::test::FakeInterpreter interpreter_;
};

TEST_F(AppRunTest, IdleStepsWantMoreUntilTheAutosaveStep) {
  CQOVA32App app(host_);
  for (long count = 0; count <= 12; ++count) {
    // Counts 0 to 10 answer true and ask for another step; 11, the autosave step, and 12 answer
    // false.
    EXPECT_EQ(app.OnIdle(count, 0), count < 11) << count;
  }
  EXPECT_EQ(host_.focusRestores, 1);
  // Every step is handed to the frame.
  EXPECT_EQ(host_.frameIdleCounts.size(), 13u);
  EXPECT_EQ(host_.frameIdleCounts.back(), 12);
}

TEST_F(AppRunTest, AutosaveEveryDelayMinutesWhileNotRunning) {
  CQOVA32App app(host_);
  // Loads the defaults: autosave on with a delay of 5 minutes, which is 300000 ms.
  app.ExchangePreferences(false);
  app.SetLastAutoSave(1000);
  // 300999 - 1000 = 299999 ms, one short of the delay.
  app.OnIdle(11, 300999);
  EXPECT_TRUE(host_.autoSaves.empty());
  app.OnIdle(10, 301000);  // only the autosave step saves
  EXPECT_TRUE(host_.autoSaves.empty());
  // 301000 - 1000 = 300000 ms is exactly the delay, so the limit itself counts as due.
  app.OnIdle(11, 301000);
  EXPECT_EQ(host_.autoSaves, std::vector<bool>{true});
  // The save moved the reference time to 301000; only 1 ms has passed since.
  app.OnIdle(11, 301001);
  EXPECT_EQ(host_.autoSaves.size(), 1u);

  // The tick wraps: the comparison still holds.
  app.SetLastAutoSave(0xFFFFFF00u);
  // The sum wraps to 299743, yet the unsigned difference from the last save is still 299999. One
  // tick later it is 300000 and the save is due.
  app.OnIdle(11, 0xFFFFFF00u + 299999u);
  EXPECT_EQ(host_.autoSaves.size(), 1u);
  app.OnIdle(11, 0xFFFFFF00u + 300000u);
  EXPECT_EQ(host_.autoSaves.size(), 2u);

  // A delay of 0 saves on every autosave step; never while a program runs.
  app.Prefs().autoSaveDelay = 0;
  // The recorded flag follows promptBeforeSave, so the next two saves appear as false.
  app.Prefs().promptBeforeSave = 0;
  app.OnIdle(11, 5);
  app.OnIdle(11, 5);
  EXPECT_EQ(host_.autoSaves, (std::vector<bool>{true, true, false, false}));
  app.Core()->statusWord.store(veld::kStRunning);
  // With a delay of 0 this step would save, so only the running status can hold it back.
  app.OnIdle(11, 10);
  app.Core()->statusWord.store(0);
  app.Prefs().autoSave = 0;
  // The program has stopped again; now the cleared autoSave preference alone prevents the save.
  app.OnIdle(11, 20);
  EXPECT_EQ(host_.autoSaves.size(), 4u);
}

TEST_F(AppRunTest, PreferencesDefaultsAndTheDefaultRightsTable) {
  CQOVA32App app(host_);
  // Starts from run bits that differ from the defaults, so loading must both set and clear some.
  // The homed bit is no preference and has to survive.
  app.Core()->statusWord.store(veld::kStWarningsAsErrors | veld::kStSubPrograms | veld::kStHomed);
  app.ExchangePreferences(false);
  const AppPreferences& p = app.Prefs();
  EXPECT_EQ(p.autoSave, 1);
  EXPECT_EQ(p.promptBeforeSave, 1);
  EXPECT_EQ(p.saveBeforeRun, 1);
  EXPECT_EQ(p.autoSaveDelay, 5);
  EXPECT_EQ(p.lockFiles, 1);
  EXPECT_EQ(p.quickRun, 0);
  EXPECT_EQ(p.defaultDir, ".");
  EXPECT_EQ(p.defaultExt, "NC");
  EXPECT_EQ(p.autoSaveDir, GetDataFolder());
  EXPECT_EQ(p.autoSaveExt, "bak");
  // RunPrefs 0x80800: restore unit mode and verify while running; the other two run bits clear.
  EXPECT_EQ(veld::ctl_status(app.Core()), veld::kStRestoreUnits | veld::kStVerifyWhileRunning | veld::kStHomed);

  SecurityTable& table = app.Security();
  EXPECT_EQ(table.SlotCount(), 27);
  // A table that is off allows everything; it is switched on below so that IsAllowed consults the
  // entries.
  EXPECT_EQ(table.off, 1u);
  table.off = 0;
  for (std::uint16_t id : kGuardedCommands) EXPECT_TRUE(table.IsAllowed(id)) << id;
  int found = 0;
  for (int slot = 0; slot < 27; ++slot) {
    // Adds up the matches over all slots; 27 matches in 27 slots mean that the hashing lost no
    // command on the way.
    for (std::uint16_t id : kGuardedCommands) found += table.IdAt(slot) == id;
  }
  EXPECT_EQ(found, 27);
}

TEST_F(AppRunTest, StoredPreferencesAreRead) {
  const std::string autosave = data_ + "auto";
  // The folder has to exist, since a missing one is replaced by the data folder, as the end of
  // this test checks.
  std::filesystem::create_directories(autosave);
  WriteProfile("[Preferences]\nRunPrefs=0\nInitialMode=0\nAutoSaveDelay=0\nAutoSaveDir=" + autosave +
               "\nDefaultExt=TAP\n[Settings]\nAppFlags=0x12\n");
  CQOVA32App app(host_);
  app.Core()->statusWord.store(veld::kStWarningsAsErrors | veld::kStRestoreUnits | veld::kStSubPrograms |
                               veld::kStVerifyWhileRunning | veld::kStHomed);
  app.ExchangePreferences(false);
  // RunPrefs 0 clears the four run settings and nothing else.
  EXPECT_EQ(veld::ctl_status(app.Core()), veld::kStHomed);
  EXPECT_EQ(app.Prefs().autoSaveDelay, 0);
  EXPECT_EQ(app.Prefs().autoSaveDir, autosave);
  EXPECT_EQ(app.Prefs().defaultExt, "TAP");
  EXPECT_EQ(app.Prefs().appFlags, 0x12u);
  // InitialMode=0 puts the rights table in force; without the key it starts switched off.
  EXPECT_EQ(app.Security().off, 0u);

  // A folder that is gone gives the data folder.
  WriteProfile("[Preferences]\nAutoSaveDir=" + data_ + "gone\n");
  app.ExchangePreferences(false);
  EXPECT_EQ(app.Prefs().autoSaveDir, GetDataFolder());
}

TEST_F(AppRunTest, SavedPreferencesAndRightsComeBack) {
  {
    // The first application lives only in this block, so the second one can get its values from
    // the files alone.
    CQOVA32App app(host_);
    app.ExchangePreferences(false);
    app.Prefs().quickRun = 1;
    // Makes the next load start with the rights table in force.
    app.Prefs().initialMode = 0;
    app.SetAppFlag(0x10, true);
    app.SetAppFlag(0x4, true);
    // Setting and clearing 0x4 must leave 0x10 alone, so the stored flags are 0x10 and not 0x14.
    app.SetAppFlag(0x4, false);
    app.Security().SetAllowed(32771, false);
    app.ExchangePreferences(true);
  }
  // No machine has been selected here, so the rights file lies directly in the data folder; after
  // a start on the demonstration mill it lies in the machine's folder.
  EXPECT_TRUE(std::filesystem::exists(data_ + "Security.dat"));
  EXPECT_EQ(GetAppProfile().GetProfileInt("Preferences", "QuickRun", 0), 1);
  EXPECT_EQ(GetAppProfile().GetProfileInt("Settings", "AppFlags", 0), 0x10);
  CQOVA32App app(host_);
  app.ExchangePreferences(false);
  EXPECT_EQ(app.Security().off, 0u);
  EXPECT_FALSE(app.Security().IsAllowed(32771));
  EXPECT_TRUE(app.Security().IsAllowed(32782));
  EXPECT_EQ(app.Prefs().appFlags, 0x10u);
}

TEST(SecurityTableTest, SlotsFollowTheHashAndUnknownCommandsAreAllowed) {
  SecurityTable table;
  const std::uint16_t two[] = {7, 9};
  // The modulus is (count | 1) - 2, here (2 | 1) - 2 = 1, and any id modulo 1 is 0.
  ASSERT_TRUE(table.Build(two, 2));
  // Modulus 1: both hash to slot 0; the second takes slot 1.
  EXPECT_EQ(table.IdAt(0), 7);
  EXPECT_EQ(table.IdAt(1), 9);
  table.off = 0;
  EXPECT_FALSE(table.IsAllowed(7));  // built denied
  EXPECT_TRUE(table.IsAllowed(8));   // not in the table
  table.SetAllowed(7, true);
  EXPECT_TRUE(table.IsAllowed(7));
  // Command 9 was never allowed; switching the table off overrides its entry without changing it.
  table.off = 1;
  EXPECT_TRUE(table.IsAllowed(9));
  // An empty command list is refused.
  EXPECT_FALSE(table.Build(two, 0));
}

TEST(SecurityTableTest, FileLayoutAndWhatLoadRefuses) {
  const std::string folder = vm::testing::MakeTempFolder().string() + "/";
  SecurityTable table;
  const std::uint16_t ids[] = {32771, 32782, 32783, 32858};
  ASSERT_TRUE(table.Build(ids, 4));
  table.SetAllowed(32782, true);
  ASSERT_TRUE(table.Save(folder + "Security.dat"));
  std::ifstream in(folder + "Security.dat", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // 9 bytes of signature with its closing zero, 1 for the count, 8 and 4 for the four commands,
  // and 2 for the modulus, which therefore starts at offset 22.
  ASSERT_EQ(bytes.size(), 9u + 1 + 8 + 4 + 2);
  EXPECT_EQ(bytes.substr(0, 9), std::string("QRZSECv3\0", 9));
  EXPECT_EQ(bytes[9], 4);
  EXPECT_EQ(static_cast<unsigned char>(bytes[22]), 3);  // modulus (4 | 1) - 2, little-endian
  EXPECT_EQ(bytes[23], 0);

  SecurityTable loaded;
  // Puts the table in force before loading; Load leaves this setting alone, or the denied command
  // below would be allowed.
  loaded.off = 0;
  ASSERT_TRUE(loaded.Load(folder + "Security.dat"));
  EXPECT_TRUE(loaded.IsAllowed(32782));
  EXPECT_FALSE(loaded.IsAllowed(32771));

  // Saving an unchanged table writes nothing.
  std::filesystem::remove(folder + "Security.dat");
  ASSERT_TRUE(loaded.Save(folder + "Security.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder + "Security.dat"));

  // A table of one command cannot be loaded back; a cut file neither. The old table stays.
  SecurityTable one;
  const std::uint16_t single[] = {32771};
  ASSERT_TRUE(one.Build(single, 1));
  one.off = 0;
  EXPECT_FALSE(one.IsAllowed(32771));
  one.SetAll(true);
  ASSERT_TRUE(one.Save(folder + "one.dat"));
  EXPECT_FALSE(loaded.Load(folder + "one.dat"));
  // 15 of the 24 bytes: signature and count are whole, but the command data breaks off.
  std::ofstream(folder + "cut.dat", std::ios::binary) << bytes.substr(0, 15);
  EXPECT_FALSE(loaded.Load(folder + "cut.dat"));
  EXPECT_FALSE(loaded.Load(folder + "missing.dat"));
  // The same answers as before the three refused loads: a failed Load changes nothing in the
  // table.
  EXPECT_TRUE(loaded.IsAllowed(32782));
  EXPECT_FALSE(loaded.IsAllowed(32771));
}

TEST_F(AppRunTest, TheRightsFileIsReplacedWholeAndABadOneKeepsTheRightsInForce) {
  const std::string path = data_ + "Security.dat";
  SecurityTable table;
  // The last argument is the mode to start in; 0 puts the table in force.
  LoadSecurityTable(table, path, 0);  // no file yet: every guarded command allowed
  EXPECT_TRUE(table.IsAllowed(32771));
  table.SetAllowed(32771, false);
  std::ofstream(path) << "an older file";
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  // The change to 32771 above matters here, because an unchanged table would not be written.
  ASSERT_TRUE(table.Save(path));
  // The old file was readable by everyone; after the save that permission is gone, while owner and
  // group keep theirs.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
  std::ifstream in(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  {
    // A write that fails part-way leaves the file as it was.
    table.SetAllowed(32782, false);
    // Ten bytes hold just the signature and the count, so the write breaks off inside the command
    // data. The block lifts the limit again before the malformed file is written. Denying 32782
    // beforehand gives Save something to write.
    vm::testing::FileSizeLimit limit(10);
    EXPECT_FALSE(table.Save(path));
  }
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), saved);
  // A malformed file does not open every command again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string("QRZSECv3\0\x1b", 11);
  // The file has a valid signature and the count 0x1b = 27, then just one more byte, so the load
  // fails after a plausible header.
  LoadSecurityTable(table, path, 0);
  // Denied earlier in memory and still denied, while 32783 keeps its permission: the table in
  // force was neither reset nor opened.
  EXPECT_FALSE(table.IsAllowed(32771));
  EXPECT_TRUE(table.IsAllowed(32783));
  // At start-up, with no table in force, a malformed file denies every guarded command, whatever
  // the mode the preferences start in.
  SecurityTable fresh;
  // Mode 1 would normally leave the table off and allow everything; the malformed file puts it in
  // force instead.
  LoadSecurityTable(fresh, path, 1);
  EXPECT_EQ(fresh.off, 0u);
  EXPECT_EQ(fresh.SlotCount(), static_cast<int>(std::size(kGuardedCommands)));
  for (std::uint16_t id : kGuardedCommands) EXPECT_FALSE(fresh.IsAllowed(id)) << id;
}

TEST_F(AppRunTest, SaveFailureIsReported) {
  SecurityTable table;
  const std::uint16_t ids[] = {1, 2};
  table.Build(ids, 2);
  table.SetAll(true);
  EXPECT_FALSE(table.Save(data_ + "no/such/folder/Security.dat"));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error Saving Security Information"});
  // The table stays marked as changed, so a later Save does not skip it as already written.
  EXPECT_TRUE(table.Dirty());
}

TEST_F(AppRunTest, ExitWithoutAFullStartOnlyEndsTheFramework) {
  CQOVA32App app(host_);
  // InitInstance never ran and no state flag was set, so the exit code passes straight through, no
  // hook is removed and the exit event stays clear.
  EXPECT_EQ(app.ExitInstance(7), 7);
  EXPECT_EQ(host_.hookRemovals, 0);
  EXPECT_FALSE(ExitEvent()->IsSet());
}

TEST_F(AppRunTest, ExitAfterAFailedStartStillWaitsForWorkers) {
  CQOVA32App app(host_);
  // Start-up got past its folder checks but the operator chose Exit.
  app.SetStateFlag(kAppFullShutdown | kAppStartingUp | kAppRestartAfterExit, true);
  // Makes the restart helper fail to start, which leads to the message checked below.
  host_.restartStarts = false;
  std::atomic<bool> ended{false};
  // Stands for the worker's end: the registered handle counts as ended once this event is set.
  auto done = std::make_shared<vm::sys::Event>(true, false);
  std::thread worker([&ended, done] {
    // The worker ends only after the exit event is set, so ExitInstance must set it before it
    // waits for the list.
    ExitEvent()->Wait();
    ended = true;
    done->Set();
  });
  app.RegisterThread(veld::MakeEventWorkerHandle(done));
  EXPECT_EQ(app.ExitInstance(0), 0);
  worker.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(app.Workers().Count(), 0u);
  EXPECT_TRUE(ExitEvent()->IsSet());
  // No tool state and no preferences were saved.
  EXPECT_FALSE(std::filesystem::exists(data_ + "Security.dat"));
  EXPECT_EQ(GetAppProfile().GetProfileString("Preferences", "AutoSave", ""), "");
  // The restart comes last, after the hook, the user interface and the tools have been dealt with.
  EXPECT_EQ(host_.endOrder, (std::vector<std::string>{"hook", "ui", "tools", "restart"}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "Error running Restart Helper App: No such file or directory\nYou must manually "
                            "restart the application."});
  // The next application object starts with the event clear again.
  CQOVA32App next(host_);
  EXPECT_FALSE(ExitEvent()->IsSet());
}

TEST_F(AppRunTest, FullExitSavesStateFreesTheCoreAndJoinsControllerThreads) {
  {
    CQOVA32App app(host_);
    StartDemo(app);
    ShellControllerHost controllerHost(app);
    // A controller thread registers itself and runs until the exit event.
    std::atomic<bool> ended{false};
    std::atomic<bool> registered{false};
    std::thread worker([&] {
      // Has to be called on the worker itself, because it registers the thread that calls it.
      controllerHost.RegisterThread();
      registered = true;
      ExitEvent()->Wait();
      ended = true;
    });
    while (!registered) std::this_thread::yield();
    // The loop above waits for the flag that the worker sets after registering, so the count
    // cannot be read too early.
    EXPECT_EQ(app.Workers().Count(), 1u);
    // Adds one run setting to the two loaded by default, so that the saved RunPrefs can be told
    // from the defaults.
    app.Core()->statusWord.store(veld::ctl_status(app.Core()) | veld::kStWarningsAsErrors);
    app.ExitInstance(0);
    // Read before the join, so it is ExitInstance and not the join that has waited for the worker.
    EXPECT_TRUE(ended);
    EXPECT_EQ(app.Workers().Count(), 0u);
    worker.join();
    EXPECT_NE(app.GetStateFlags() & kAppShuttingDown, 0u);
  }
  // With the demonstration mill selected, the rights are stored in that machine's folder.
  EXPECT_TRUE(std::filesystem::exists(data_ + "#Demo/Security.dat"));
  const int runPrefs = GetAppProfile().GetProfileInt("Preferences", "RunPrefs", 0);
  // Just the run settings are stored; other status bits of the core do not reach the profile.
  EXPECT_EQ(runPrefs, static_cast<int>(veld::kStWarningsAsErrors | veld::kStRestoreUnits | veld::kStVerifyWhileRunning));
  // The fallback of -1 tells a stored 5 from a missing key.
  EXPECT_EQ(GetAppProfile().GetProfileInt("Preferences", "AutoSaveDelay", -1), 5);
}

TEST_F(AppRunTest, TheRunThreadEndsBeforeTheCoreGoes) {
  CQOVA32App app(host_);
  StartDemo(app);
  // A paused run: its thread waits for the pause to end.
  app.Core()->statusWord.fetch_or(veld::kStPaused);
  veld::GetRunThread().Wake(app.Core());
  // Without this check the final expectation would also hold for a thread that had never started.
  ASSERT_TRUE(veld::GetRunThread().Started());
  app.ExitInstance(0);
  EXPECT_FALSE(veld::GetRunThread().Started());
}

TEST_F(AppRunTest, TheUiThreadNeverJoinsTheWorkerList) {
  CQOVA32App app(host_);
  ShellControllerHost controllerHost(app);
  // Runs the registration as work posted to the user interface. That thread carries out the
  // shutdown wait, so in the worker list it would be waiting for its own end.
  port_.Post([&controllerHost] { controllerHost.RegisterThread(); });
  port_.RunPending();
  EXPECT_EQ(app.Workers().Count(), 0u);
}

TEST_F(AppRunTest, OutputAndInputCommandTextsNameTheConfiguredSignal) {
  CQOVA32App app(host_);
  StartDemo(app);
  veld::CtlCore& core = *app.Core();
  // The map entries 0 and 1 are read below without further checks.
  ASSERT_GE(core.inputMap.size(), 1u);
  ASSERT_GE(core.outputMap.size(), 2u);
  // The state bits are indexed by the mapped signal number and not by the position in the map.
  const int emergency = static_cast<int>(core.inputMap[0].mapTo);
  Bits512_Set(&core.inputStates, emergency, false);
  // Input texts start at 39300 and output texts at 39000, so 39300 is input entry 0 and 39001 is
  // output entry 1.
  EXPECT_EQ(IoCommandText(core, 39300), "Indicates the state of the Emergency Stop input.  It is currently Released.");
  Bits512_Set(&core.inputStates, emergency, true);
  EXPECT_EQ(IoCommandText(core, 39300), "Indicates the state of the Emergency Stop input.  It is currently Pressed.");
  const std::string flood = *IoCommandText(core, 39001);
  EXPECT_EQ(flood.rfind("Turns on and off the Flood Coolant output.  It is currently ", 0), 0u) << flood;
  // A name that looks like a format is shown as it is.
  veld::ctl_name_map_set(&core, veld::kMapOutputNames, core.outputMap[1].mapTo, "100%s%d");
  EXPECT_EQ(IoCommandText(core, 39001)->rfind("Turns on and off the 100%s%d output.", 0), 0u);
  // 39127 is still an output command, but without a signal its text is empty. 39128 and 38999 lie
  // outside the range and give no text at all.
  EXPECT_EQ(IoCommandText(core, 39000 + 127), "");
  EXPECT_EQ(IoCommandText(core, 39128), std::nullopt);
  EXPECT_EQ(IoCommandText(core, 38999), std::nullopt);
  app.ExitInstance(0);
}

TEST_F(AppRunTest, StandardEnableRule) {
  CQOVA32App app(host_);
  app.ExchangePreferences(false);
  app.Security().off = 0;
  app.Security().SetAllowed(32777, false);
  // Three conditions can disable a command: a denied right, an open tool wizard and a running
  // program. Each is tried while the other two permit 32771.
  EXPECT_TRUE(app.StandardCommandEnabled(32771));
  EXPECT_FALSE(app.StandardCommandEnabled(32777));
  EXPECT_TRUE(app.StandardCommandEnabled(12345));  // not a guarded command
  app.SetStateFlag(kAppToolWizardOpen, true);
  EXPECT_FALSE(app.StandardCommandEnabled(32771));
  app.SetStateFlag(kAppToolWizardOpen, false);
  app.Core()->statusWord.store(veld::kStRunning);
  EXPECT_FALSE(app.StandardCommandEnabled(32771));
}

TEST_F(AppRunTest, PauseOnlyWhileRunningWithoutAPendingPause) {
  CQOVA32App app(host_);
  // No core started: nothing to pause.
  app.Core()->statusWord.store(veld::kStRunning);
  EXPECT_FALSE(app.CanPause());
  app.OnPause();
  EXPECT_EQ(veld::ctl_status(app.Core()) & veld::kStFeedholdRequest, 0u);

  StartDemo(app);
  // The status after start-up without the feedhold request serves as the base for the states
  // below, so each differs from it only in the bits under test.
  const std::uint32_t idle = veld::ctl_status(app.Core()) & ~veld::kStFeedholdRequest;
  app.Core()->statusWord.store(idle);
  EXPECT_FALSE(app.CanPause());
  // Running, but already held: a second pause is refused and OnPause must leave the request bit
  // clear.
  app.Core()->statusWord.store(idle | veld::kStRunning | veld::kStFeedholdActive);
  EXPECT_FALSE(app.CanPause());
  app.OnPause();
  EXPECT_EQ(veld::ctl_status(app.Core()) & veld::kStFeedholdRequest, 0u);
  app.Core()->statusWord.store(idle | veld::kStRunning);
  EXPECT_TRUE(app.CanPause());
  app.OnPause();
  // OnPause only raises the request bit; nothing here acts on it.
  EXPECT_NE(veld::ctl_status(app.Core()) & veld::kStFeedholdRequest, 0u);
  // Drops the running bit and the pending request, so that the exit does not meet a program in
  // progress.
  app.Core()->statusWord.store(idle);
  app.ExitInstance(0);
}

}  // namespace
