/*
 * Runs the application's InitInstance against a scripted host, which answers for the instance
 * mutex, the windows, the core and the start-up dialog and records what it was asked. A test
 * writes the ini files and machine folders, scripts the host, starts the application, and then
 * reads the host's records, the message boxes and the state flags. Some go on past the start, to
 * recent files, choosing another machine and saving the tool library in ExitInstance. The data
 * folder carries over from one application to the next within a test, so cases rewrite the files
 * they depend on.
 */
#include "VELDMARK/shell/QOVA32App.h"

#include "ShellFixture.h"
#include "VELDMARK/core/ProgramArgs.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/shell/DlgCtlInit.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "platform/profile/PrivateProfile.h"
#include "VELDMARK/shell/ShellRegistration.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/testing/GoldenCases.h"

namespace {

class StartupTest : public ShellTest {
 protected:
  // A type-4 mill "#M" (with a type-0 side) recorded as the active machine of both types.
  void MakeMill() {
    // The two sections let the one folder serve as a real control of type 4 and as its simulation
    // of type 0.
    WriteFile(data_ + "#M/CtlIdent.ini",
              "[ControlType4]\nDescription=Mill\n[ControlType0]\nDescription=Mill sim\n");
    // The paths are relative to the data folder and written with backslashes; start-up turns them
    // into data_ + "#M/".
    WriteFile(data_ + "Controls.ini",
              "[DefaultType4]\nPath=.\\#M\\\n[DefaultType0]\nPath=.\\#M\\\n");
  }
  // Replaces the whole file, so nothing from an earlier case or an earlier start stays in it.
  void WriteSettings(const std::string& lines) {
    WriteFile(data_ + "VELDMARK.ini", "[Settings]\n" + lines);
  }
};

TEST_F(StartupTest, SecondStartReportsAlreadyRunning) {
  host_.mutexFree = false;
  CQOVA32App app(host_);
  EXPECT_FALSE(app.InitInstance({}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Application Already Running"}));
  EXPECT_EQ(host_.raised, 1);
  EXPECT_FALSE(host_.frameAlive);
  EXPECT_TRUE(host_.initTypes.empty());
  // Nothing was started, so the full shutdown is not asked for. Starts that fail later, after the
  // core was tried, do set this flag.
  EXPECT_EQ(app.GetStateFlags() & kAppFullShutdown, 0u);
}

// A second start that names a program hands it to the running instance, which opens it: the
// operator is told only when no running instance took it.
TEST_F(StartupTest, SecondStartHandsItsProgramToTheRunningInstance) {
  const std::string program = data_ + "PART.NC";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool taken;
    std::vector<std::string> handedOff;
    std::size_t boxes;
  };
  // "/dde" is a switch and names no program, so nothing is handed over and the operator is told,
  // even though this host would have taken one.
  const Case cases[] = {
      {"taken", {program}, true, {program}, 0},
      {"refused", {program}, false, {program}, 1},
      {"no program", {"/dde"}, true, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host is shared by the cases, so its records are cleared by hand and the boxes are
    // counted as a difference.
    host_.handedOff.clear();
    host_.raised = 0;
    host_.mutexFree = false;
    host_.handOffTaken = c.taken;
    const std::size_t before = BoxTexts().size();
    CQOVA32App app(host_);
    EXPECT_FALSE(app.InitInstance(c.args));
    EXPECT_EQ(app.HandedOff(), c.boxes == 0);
    EXPECT_EQ(host_.handedOff, c.handedOff);
    EXPECT_EQ(BoxTexts().size() - before, c.boxes);
    // The running instance is raised exactly when the operator is told; after a successful
    // hand-over this start leaves that alone.
    EXPECT_EQ(host_.raised, static_cast<int>(c.boxes));
    EXPECT_FALSE(host_.frameAlive);
  }
}

// The setting is held between 0.000001 and 0.005, and 0.00005 applies when it is absent. The
// angular tolerance is ten times the linear one, so 0.1 gives 0.005 and 0.05.
TEST_F(StartupTest, ToleranceSettingIsClamped) {
  MakeMill();
  const struct {
    const char* line;
    double expected;
  } cases[] = {
      {"Tolerance=0.1\n", 0.005},
      {"Tolerance=0\n", 0.000001},
      {"Tolerance=-2\n", 0.000001},
      {"", 0.00005},
      {"Tolerance=0.0001\n", 0.0001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteSettings(c.line);
    // A new host for each case keeps its records from adding up.
    ScriptedHost host;
    CQOVA32App app(host);
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_DOUBLE_EQ(veld::LinearTolerance(), c.expected);
    EXPECT_DOUBLE_EQ(veld::AngularTolerance(), c.expected * 10);
  }
}

// Offline changes the type the core is started with, not the type of the machine: the core gets 0
// while the machine control type stays 4. The switch works at any place among the arguments, and
// RunOffline=1 does the same without one.
TEST_F(StartupTest, OfflineSwitchAndSettingSelectTheSimulationControl) {
  MakeMill();
  const struct {
    std::vector<std::string> args;
    const char* settings;
    int coreType;
  } cases[] = {
      {{"-offline"}, "", 0},
      {{"/OFFLINE"}, "", 0},
      {{"file.nc", "/OfflineX"}, "", 0},
      {{"OFFLINE"}, "", 4},
      {{"-offlin"}, "", 4},
      {{}, "", 4},
      {{}, "RunOffline=1\n", 0},
      {{"-DS"}, "RunOffline=0\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string(c.settings) : c.args.back());
    WriteSettings(c.settings);
    ScriptedHost host;
    CQOVA32App app(host);
    ASSERT_TRUE(app.InitInstance(c.args));
    EXPECT_EQ(host.initTypes, (std::vector<int>{c.coreType}));
    EXPECT_EQ(app.GetCoreControlType(), c.coreType);
    EXPECT_EQ(app.GetMachineControlType(), 4);
    EXPECT_TRUE(host.mainShown);
    EXPECT_FALSE(host.splashAlive);
    // Two flags are tested at once: starting up must be cleared again and full shutdown must be
    // set.
    EXPECT_EQ(app.GetStateFlags() & (kAppStartingUp | kAppFullShutdown), kAppFullShutdown);
    EXPECT_EQ(GetMachineSettings().GetMachineDir(), data_ + "#M/");
    // The arguments stay available to the core.
    int count = 0;
    GetProgramArgs(&count);
    // The count has no extra entry for the program's own name.
    EXPECT_EQ(count, static_cast<int>(c.args.size()));
  }
  EXPECT_TRUE(port_.MessageBoxes().empty());
}

// The first start fails and is retried, the second fails and is answered with simulate, and the
// third succeeds. The core types are therefore 4, 4 and 0, with a dialog after each failure.
TEST_F(StartupTest, RetryThenSimulateRestartsOnTheSameMachine) {
  MakeMill();
  host_.initResults = {false, false, true};
  host_.dialogResults = {CDlgCtlInit::kResultRetry, CDlgCtlInit::kResultSimulate};
  CQOVA32App app(host_);
  ASSERT_TRUE(app.InitInstance({}));
  EXPECT_EQ(host_.initTypes, (std::vector<int>{4, 4, 0}));
  EXPECT_EQ(host_.dialogs, 2);
  EXPECT_EQ(app.GetCoreControlType(), 0);
  EXPECT_EQ(app.GetMachineControlType(), 4);
  // The simulation runs on the folder of the machine that failed, not on a newly chosen one.
  EXPECT_EQ(GetMachineSettings().GetMachineDir(), data_ + "#M/");
}

TEST_F(StartupTest, ExitOrAnUnknownDialogResultEndsStartup) {
  MakeMill();
  // Results other than retry and simulate count as exit, so a dialog that failed to run cannot
  // keep start-up in a loop.
  for (int result : {CDlgCtlInit::kResultExit, -1, 0}) {
    SCOPED_TRACE(result);
    ScriptedHost host;
    host.initResults = {false};
    host.dialogResults = {result};
    CQOVA32App app(host);
    EXPECT_FALSE(app.InitInstance({}));
    EXPECT_EQ(host.initTypes.size(), 1u);
    EXPECT_FALSE(host.frameAlive);
    EXPECT_FALSE(host.splashAlive);
    EXPECT_FALSE(host.mainShown);
    // The shutdown must still run in full.
    EXPECT_NE(app.GetStateFlags() & kAppFullShutdown, 0u);
  }
}

// The mill is recorded for type 0 as well, so simulate would need no selection here; the held
// shift key brings it up all the same.
TEST_F(StartupTest, SimulateWithShiftAlwaysShowsTheSelection) {
  MakeMill();
  int shown = 0;
  // Stands in for the dialog's modal loop: it is filled and then accepted with the entry it
  // preselected.
  CDlgSelectMachineCfg::SetRunner([&](CDlgSelectMachineCfg& dialog) {
    ++shown;
    dialog.OnInitDialog();
    dialog.OnOK();
    return dialog.Result();
  });
  host_.shift = true;
  host_.initResults = {false, true};
  host_.dialogResults = {CDlgCtlInit::kResultSimulate};
  CQOVA32App app(host_);
  ASSERT_TRUE(app.InitInstance({}));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(host_.initTypes, (std::vector<int>{4, 0}));
}

TEST_F(StartupTest, NoSimulationControlAfterTheMachinesWentAway) {
  MakeMill();
  host_.shift = true;
  host_.initResults = {false};
  host_.dialogResults = {CDlgCtlInit::kResultSimulate};
  // Runs inside InitCore, when the mill has already been chosen but its start has not yet failed.
  // The search for a simulation control that follows then finds no machine.
  host_.onInit = [this] { std::filesystem::remove_all(data_ + "#M"); };
  CQOVA32App app(host_);
  EXPECT_FALSE(app.InitInstance({}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Error: No Simulation Control found.\nYou may need to reinstall the "
                            "application."}));
}

// Two ways to end without a machine, both before the core is tried: none can be found, which gives
// two messages, or the operator cancels the selection.
TEST_F(StartupTest, MachineSelectionFailuresEndStartup) {
  // The recorded machine is gone and no other exists.
  WriteFile(data_ + "Controls.ini", "[DefaultType4]\nPath=.\\#Gone\\\n");
  {
    CQOVA32App app(host_);
    EXPECT_FALSE(app.InitInstance({}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Unable to locate last machine configuration used.",
                              "No supported Machine Configurations found.\nUnable to continue!"}));
    EXPECT_TRUE(host_.initTypes.empty());
  }
  // Both mouse buttons held: the selection is always shown; cancelling it ends start-up.
  MakeMill();
  int shown = 0;
  CDlgSelectMachineCfg::SetRunner([&](CDlgSelectMachineCfg&) {
    ++shown;
    // Cancels without filling the dialog. The mill is recorded and valid, so just the held mouse
    // buttons can have brought the selection up.
    return static_cast<int>(vm::ui::kIdCancel);
  });
  ScriptedHost host;
  host.bothButtons = true;
  CQOVA32App app(host);
  EXPECT_FALSE(app.InitInstance({}));
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(host.initTypes.empty());
}

// With no machine recorded, DefaultMachine gives the type and the data folder itself serves as the
// machine folder.
TEST_F(StartupTest, WithoutControlsIniTheDefaultTypeStartsInTheDataFolder) {
  WriteSettings("DefaultMachine=0\n");
  CQOVA32App app(host_);
  ASSERT_TRUE(app.InitInstance({}));
  EXPECT_EQ(host_.initTypes, (std::vector<int>{0}));
  EXPECT_EQ(GetMachineSettings().GetMachineDir(), GetDataFolder());
  EXPECT_EQ(app.GetDefaultMachine(), 0);
}

TEST_F(StartupTest, TheTipOfTheDayEndsStartupUnlessItWasTurnedOff) {
  for (const char* tip : {"", "[Tip]\nStartUp=0\n", "[Tip]\nStartUp=1\n"}) {
    WriteSettings(std::string("DefaultMachine=0\n") + tip);
    ScriptedHost host;
    CQOVA32App app(host);
    ASSERT_TRUE(app.InitInstance({}));
    // The stored value works the other way round from its name: StartUp=1 keeps the tip away,
    // while 0 or no entry shows it.
    EXPECT_EQ(host.startupTips, std::string(tip).find("StartUp=1") == std::string::npos ? 1 : 0) << tip;
    EXPECT_TRUE(host.mainShown);
  }
}

TEST_F(StartupTest, RecentFilesSurviveARestartAndAGoneFileLeavesTheList) {
  WriteSettings("DefaultMachine=0\n");
  std::vector<std::string> programs;
  {
    // The block destroys the first application before the second starts. ExitInstance is not
    // called, so the list must have been stored without it.
    CQOVA32App app(host_);
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_NE(app.GetRecentFileList(), nullptr);
    // This is the room in the list, not its length: five programs are added below and there is
    // space for eight.
    EXPECT_EQ(app.GetRecentFileList()->GetSize(), 8);
    for (int i = 1; i <= 5; ++i) {
      programs.push_back(data_ + "P" + std::to_string(i) + ".NC");
      WriteFile(programs.back(), "G0\n");
      app.AddToRecentFileList(programs.back());
    }
  }
  // Removes P2.NC. The list is newest first, P5 to P1, and the next start still loads all five,
  // because a missing file is noticed when it is opened and not when the list is read.
  std::filesystem::remove(programs[1]);
  ScriptedHost host;
  CQOVA32App app(host);
  ASSERT_TRUE(app.InitInstance({}));
  const CRecentFileList& list = *app.GetRecentFileList();
  ASSERT_EQ(list.Entries().size(), 5u);
  EXPECT_EQ(list.Entries().front(), programs[4]);
  EXPECT_EQ(list.Entries().back(), programs[0]);
  // A program that is there opens; the one whose file was deleted leaves the list.
  EXPECT_TRUE(app.OnOpenRecentFile(0));
  EXPECT_EQ(host.opened, (std::vector<std::string>{programs[4]}));
  // Index 3 is P2. Opening fails and the entry is dropped, leaving P5, P4, P3 and P1.
  EXPECT_FALSE(app.OnOpenRecentFile(3));
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{programs[4], programs[3], programs[2], programs[0]}));
  // After that removal index 4 lies past the end, so it is refused and the list stays as it is.
  EXPECT_FALSE(app.OnOpenRecentFile(4));
  EXPECT_EQ(list.Entries().size(), 4u);
}

TEST_F(StartupTest, TheCommandLineRunsLastAndItsFailureEndsStartup) {
  WriteSettings("DefaultMachine=0\n");
  // Taken before the start, because InitInstance changes the current folder.
  const std::string started = std::filesystem::current_path().string();
  {
    CQOVA32App app(host_);
    // The two switches must not be mistaken for the file name, which comes last here.
    ASSERT_TRUE(app.InitInstance({"-OFFLINE", "-nologo", "part.nc"}));
    ASSERT_EQ(host_.shellCommands.size(), 1u);
    // A relative name means the folder the program was started in, though start-up moved on.
    EXPECT_EQ(host_.shellCommands[0].fileName, started + "/part.nc");
    EXPECT_EQ(host_.shellCommands[0].shellCommand, ShellCommand::FileOpen);
    EXPECT_TRUE(host_.dropsAccepted);
    EXPECT_TRUE(host_.mainShown);
  }
  ScriptedHost host;
  // A failed document command undoes the start: the frame and the splash are destroyed and the
  // main window is not shown, but the full shutdown is still due because the core is running.
  host.shellCommandResult = false;
  CQOVA32App app(host);
  EXPECT_FALSE(app.InitInstance({"/p", "part.nc"}));
  EXPECT_EQ(host.shellCommands.size(), 1u);
  EXPECT_FALSE(host.mainShown);
  EXPECT_FALSE(host.frameAlive);
  EXPECT_FALSE(host.splashAlive);
  EXPECT_NE(app.GetStateFlags() & kAppFullShutdown, 0u);
}

TEST_F(StartupTest, TheProgramFolderOfThePreferencesBecomesTheCurrentFolder) {
  const std::string programs = data_ + "Programs";
  std::filesystem::create_directories(programs);
  const struct {
    std::string line;
    std::string folder;
  } cases[] = {
      {"DefaultDir=" + programs + "\n", programs},
      // A folder that is not there leaves the current folder where start-up put it.
      {"DefaultDir=" + data_ + "Gone\n", data_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFile(data_ + "VELDMARK.ini", "[Settings]\nDefaultMachine=0\n[Preferences]\n" + c.line);
    ScriptedHost host;
    CQOVA32App app(host);
    ASSERT_TRUE(app.InitInstance({}));
    // Compares the folders themselves and not their spelling, so the slash at the end of data_
    // does no harm.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), c.folder));
  }
}

TEST_F(StartupTest, StartupRegistersTheDesktopEntryAndUnregisterRemovesIt) {
  WriteSettings("DefaultMachine=0\n");
  const std::filesystem::path entry = vm::sys::UserDataFolder() / "applications" / "veldmark.desktop";
  // The entry lies outside the data folder that SetUp empties, so one from an earlier run could
  // otherwise pass for this start's work.
  std::filesystem::remove(entry);
  {
    CQOVA32App app(host_);
    ASSERT_TRUE(app.InitInstance({}));
  }
  ASSERT_TRUE(std::filesystem::exists(entry));
  // A missing or unreadable file becomes an empty text, which fails the search instead of the
  // access.
  EXPECT_NE(vm::sys::ReadFileContent(entry).value_or("").find(DesktopExecValue(vm::sys::ExecutablePath().string())),
            std::string::npos);
  // Registering or removing ends the program once done; the document command never runs.
  ScriptedHost host;
  CQOVA32App app(host);
  EXPECT_FALSE(app.InitInstance({"-Unregister"}));
  // InitInstance gives false here as it does on a failure; Registered() tells the caller that the
  // work was done.
  EXPECT_TRUE(app.Registered());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(host.shellCommands.empty());
  ScriptedHost again;
  CQOVA32App second(again);
  EXPECT_FALSE(second.InitInstance({"/RegServer"}));
  EXPECT_TRUE(second.Registered());
  EXPECT_TRUE(std::filesystem::exists(entry));
}

// Choosing the machine that already runs asks nothing and returns false. Another one brings up the
// question, and a yes sets the restart flag without switching the settings.
TEST_F(StartupTest, ChooseMachineOffersARestartOnlyForAnotherMachine) {
  MakeMill();
  WriteFile(data_ + "#N/CtlIdent.ini", "[ControlType4]\nDescription=Other mill\n");
  CQOVA32App app(host_);
  ASSERT_TRUE(app.InitInstance({}));
  std::string pick;
  // Picks the entry by its description. The wanted name is captured by reference, so each choice
  // below can change it without a new runner.
  CDlgSelectMachineCfg::SetRunner([&](CDlgSelectMachineCfg& dialog) {
    dialog.OnInitDialog();
    for (std::size_t i = 0; i < dialog.Entries().size(); ++i) {
      if (dialog.Entries()[i]->m_strDescription == pick) {
        dialog.Controls().SetSelection(CDlgSelectMachineCfg::kIdList, static_cast<int>(i));
      }
    }
    dialog.OnOK();
    return dialog.Result();
  });
  pick = "Mill";
  EXPECT_FALSE(app.OnChooseMachine());
  EXPECT_TRUE(port_.MessageBoxes().empty());

  pick = "Other mill";
  port_.AnswerMessageBox(veld::IDYES);
  EXPECT_TRUE(app.OnChooseMachine());
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Would you like to RESTART THE SOFTWARE now to use this machine?"}));
  EXPECT_NE(app.GetStateFlags() & kAppRestartAfterExit, 0u);
  // The running machine stays current until the restart.
  EXPECT_EQ(GetMachineSettings().GetMachineDir(), data_ + "#M/");
}

// Each case places a library in the machine folder, or none, and expects its warnings in order.
// Material names are compared without regard to case, so "hss" finds "HSS", while "Cobalt" matches
// nothing and is reported.
TEST_F(StartupTest, TheToolLibraryIsLoadedCheckedAndPublished) {
  MakeMill();
  const struct {
    const char* name;
    const char* library;  // null: no file
    std::vector<std::string> boxes;
    int materials;
  } cases[] = {
      {"a sound library", "[ToolMaterials]\nToolMaterialCount=1\n[Material01]\nName=HSS\n"
                          "[Tool01]\nType=1\nMatl=hss\n",
       {}, 1},
      {"no file",
       nullptr,
       {"Error loading tool library.\nYou should verify the tool definitions before running a "
        "program.",
        "Warning: No tool material types are defined.  A default one will be created.\n\nYou "
        "should verify your tool library and its tool materials."},
       1},
      {"an unknown material", "[ToolMaterials]\nToolMaterialCount=1\n[Material01]\nName=HSS\n"
                              "[Tool03]\nType=1\nMatl=Cobalt\n",
       {"Warning: Some tools have undefined material types.\nThis can cause Feed and Speed "
        "calculations in CAM to be incorrect\n\nYou should verify your tool library and its "
        "tool materials."},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp puts a sound library in the data folder, which would hide the case without a file.
    std::filesystem::remove(data_ + "QRZTools.INI");
    // The machine folder's copy comes first; its name is found in any case.
    if (c.library != nullptr) WriteFile(data_ + "#M/qrztools.ini", c.library);
    // A port for each case keeps its boxes apart. The fixture's port is put back below before this
    // one goes out of scope.
    veld::ScriptedUiPort port;
    veld::SetUiPort(&port);
    {
      ScriptedHost host;
      CQOVA32App app(host);
      ASSERT_TRUE(app.InitInstance({}));
      std::vector<std::string> boxes;
      for (const auto& box : port.MessageBoxes()) boxes.push_back(box.text);
      EXPECT_EQ(boxes, c.boxes);
      ASSERT_NE(app.ToolLibrary(), nullptr);
      EXPECT_EQ(veld::GetToolLibrary(), app.ToolLibrary());
      EXPECT_EQ(app.ToolLibrary()->GetMaterialCount(), c.materials);
      // With no file anywhere the path still names one in the machine folder, under the default
      // spelling.
      EXPECT_EQ(app.ToolLibraryPath(), c.library != nullptr ? data_ + "#M/qrztools.ini"
                                                            : data_ + "#M/QRZTools.INI");
      if (c.library == nullptr) {
        // The material created when none is defined, which is why the count is 1 here too.
        EXPECT_EQ(app.ToolLibrary()->GetMaterial(0).m_strName, "High Speed Steel");
      }
    }
    // The published pointer is withdrawn with the application that owns the library, so nobody can
    // reach a destroyed one.
    EXPECT_EQ(veld::GetToolLibrary(), nullptr);
    veld::SetUiPort(&port_);
    std::filesystem::remove(data_ + "#M/qrztools.ini");
  }
}

TEST_F(StartupTest, TheToolLibraryIsSavedAtTheEndOnlyWhenItChanged) {
  MakeMill();
  WriteFile(data_ + "#M/QRZTools.INI",
            "[ToolMaterials]\nToolMaterialCount=1\n[Material01]\nName=HSS\n[Tool02]\nType=1\n");
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    ScriptedHost host;
    // Lets the host go on to the application's own save; otherwise it would just count the call
    // and the file would not change.
    host.realToolSave = true;
    CQOVA32App app(host);
    ASSERT_TRUE(app.InitInstance({}));
    if (changed) {
      app.ToolLibrary()->SetToolHeight(2, -1.5);
      // The height and the modified flag are set together; in the other run neither is touched.
      app.ToolLibrary()->m_bModified = 1;
    }
    app.ExitInstance(0);
    // The host is asked to save in both runs, so the decision whether to write is taken inside the
    // save.
    EXPECT_EQ(host.toolLibrarySaves, 1);
    const std::string text = vm::testing::ReadGoldenFile(data_ + "#M/QRZTools.INI");
    EXPECT_EQ(text.find("Height=-1.5") != std::string::npos, changed);
    // The file written above has no ToolCount line, so finding one shows that the whole library
    // was written out anew and not just the changed height.
    EXPECT_EQ(text.find("ToolCount=21") != std::string::npos, changed);
  }
}

// The buttons' command numbers are the dialog's results as well. OK is the exception: it stands
// for 4, the same as that button.
TEST(DlgCtlInitTest, ButtonsGiveTheirResults) {
  const struct {
    int command;
    int result;
  } cases[] = {{4, 4}, {3, 3}, {2, 2}, {vm::ui::kIdOk, 4}};
  for (const auto& c : cases) {
    CDlgCtlInit dialog;
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.OnCommand(c.command));
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.Result(), c.result);
  }
}

}  // namespace
