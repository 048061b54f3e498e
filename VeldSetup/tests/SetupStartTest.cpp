// The setup program's start-up: the start page, the machine and its files by control type, the
// checks that end the program before the sheet, and where the tool library is found.
#include <functional>
#include <future>
#include <thread>

#include "SetupFixture.h"
#include "VELDMARK/core/AppMutex.h"
#include "VELDMARK/core/MachineSettings.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/NamedMutex.h"
#include "platform/ui/Message.h"

namespace {

// What the sheet saw when it opened.
struct SheetSeen {
  bool opened = false;
  std::string caption;
  int startPage = -1;
  std::string machineDir;
  std::string profile;
  std::string config;
};

// Runs the start-up with the sheet replaced by a function, so no sheet window is needed. The exit
// code and tool library are copied into the fixture because the application object is gone when
// Start returns.
class SetupStartTest : public SetupTest {
 protected:
  // Runs the start-up; the sheet, if it opens, closes with Cancel.
  SheetSeen Start(const std::vector<std::string>& args = {}) {
    SheetSeen seen;
    CConfigureSheet::SetRunner([&seen](CConfigureSheet& sheet) {
      // The machine settings are read at the moment the sheet would open, when start-up has
      // settled on a machine. If start-up ends earlier, this function is not called and opened
      // stays false.
      seen.opened = true;
      seen.caption = sheet.Caption();
      seen.startPage = sheet.StartPage();
      seen.machineDir = GetMachineSettings().GetMachineDir();
      seen.profile = GetMachineSettings().GetMachineProfilePath();
      seen.config = GetMachineSettings().GetMachineConfigFile();
      return vm::ui::kIdCancel;
    });
    CVeldSetupApp app;
    // InitInstance is expected to return 0 whether or not the sheet opened; ExitCode tells the two
    // apart, with 1 when start-up ended early.
    EXPECT_EQ(app.InitInstance(args), 0);
    exitCode_ = app.ExitCode();
    toolLibrary_ = app.m_strToolLibrary;
    return seen;
  }
  int exitCode_ = -1;
  std::string toolLibrary_;
};

// Holds the application mutex on a thread of its own, as another program would.
class MutexHeldElsewhere {
 public:
  // The constructor returns only once the mutex is held: done.wait() ends at taken.set_value(),
  // which follows Lock(). Without the wait, start-up could look at the mutex too early. Locking
  // and unlocking stay on the one thread that owns it.
  MutexHeldElsewhere() {
    std::promise<void> taken;
    auto done = taken.get_future();
    thread_ = std::thread([this, &taken] {
      auto mutex = vm::sys::NamedMutex::Open(veld::kAppMutexName);
      mutex->Lock();
      taken.set_value();
      release_.get_future().wait();
      mutex->Unlock();
    });
    done.wait();
  }
  ~MutexHeldElsewhere() {
    // The release comes before the join; the other way round, the thread would wait for release_
    // and the destructor for the thread, without end.
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

// StartPageFor is static and needs only the arguments, so no installation is set up. The match
// works on the joined line, in either case and at any place: "x", "a/iffy" becomes "x a/iffy" and
// gives page 2, while "/", "I" becomes "/ I" and gives 0.
TEST(SetupStartPage, AnySlashIOnTheCommandLineOpensTheOptionsPage) {
  const struct {
    std::vector<std::string> args;
    int page;
  } cases[] = {
      {{}, 0},
      {{"/I"}, 2},
      {{"/i"}, 2},
      {{"/Install"}, 2},
      {{"x", "a/iffy"}, 2},
      {{"I"}, 0},
      {{"-I", "\\I"}, 0},
      {{"/", "I"}, 0},  // the arguments are joined with a blank
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += "[" + a + "]";
    EXPECT_EQ(CVeldSetupApp::StartPageFor(c.args), c.page) << line;
  }
}

// Only type 5 has file names of its own here; types 0, 1 and 4 share theirs. The empty settings
// text leaves [Settings] without DefaultMachine and is expected to give the same files as type 4.
TEST_F(SetupStartTest, TheMachineProfileAndConfigurationFollowTheControlType) {
  MakeInstallation();
  const struct {
    const char* settings;
    const char* profile;
    const char* config;
  } cases[] = {
      {"", "VELD4K.INI", "Veld4k.cfg"},
      {"DefaultMachine=4\n", "VELD4K.INI", "Veld4k.cfg"},
      {"DefaultMachine=5\n", "Korvid.INI", "Korvid.cfg"},
      {"DefaultMachine=0\n", "VELD4K.INI", "Veld4k.cfg"},
      {"DefaultMachine=1\n", "VELD4K.INI", "Veld4k.cfg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    WriteFile(data_ + "VELDMARK.INI", std::string("[Settings]\n") + c.settings);
    const SheetSeen seen = Start({"/Install"});
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.caption, "VELDMARK Setup");
    EXPECT_EQ(seen.startPage, 2);
    EXPECT_EQ(seen.machineDir, mill_);
    EXPECT_EQ(seen.profile, mill_ + c.profile);
    EXPECT_EQ(seen.config, mill_ + c.config);
    EXPECT_EQ(exitCode_, 0);
  }
  // The data folder is the current folder.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(data_).parent_path());
}

TEST_F(SetupStartTest, StartUpEndsBeforeTheSheetWithItsMessages) {
  const std::string filesMissing = "Unable to find or modify the following file(s):\n\n-> " + data_ +
                                   "VELDMARK.INI\n-> QRZTOOLS.INI\n\nVeldSetup must be run from an "
                                   "installation of VELDMARK.";
  const struct {
    const char* name;
    std::function<void()> prepare;
    bool holdMutex;
    std::vector<std::string> messages;
  } cases[] = {
      {"no Controls.ini", [] {}, false,
       {"Error: Controls.INI file not found.\nUnable to perform Setup!"}},
      {"another instance runs (checked first)", [] {}, true,
       {"VELDMARK or VeldSetup is already running.\n\nYou must quit the VELDMARK application "
        "before running setup."}},
      {"last machine gone, no machines at all",
       [this] { WriteControlsIni("[DefaultType4]\nPath=.\\#Gone\\\n"); }, false,
       {"Unable to locate last machine configuration used.",
        "No supported Machine Configurations found.\nUnable to continue!"}},
      {"last machine gone, none chosen",
       [this] {
         WriteControlsIni("[DefaultType4]\nPath=.\\#Gone\\\n");
         MakeMachine("#Lathe", "[ControlType4]\nDescription=Lathe\n");
       },
       false, {"Unable to locate last machine configuration used."}},
      {"neither settings file nor tool library",
       [this] {
         MakeInstallation();
         std::filesystem::remove(data_ + "VELDMARK.INI");
         std::filesystem::remove(data_ + "QRZTOOLS.INI");
       },
       false, {filesMissing}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in its own SetUp and TearDown, called by hand. The test framework has already
    // called SetUp once and calls TearDown again at the end, so both have to stand being run twice
    // in a row.
    SetUp();
    c.prepare();
    std::unique_ptr<MutexHeldElsewhere> other;
    // This case leaves Controls.ini out as well, so its single message shows that the mutex is
    // checked before the file.
    if (c.holdMutex) other = std::make_unique<MutexHeldElsewhere>();
    // Only messages added by this start are compared; the slice below begins at this count.
    const std::size_t before = Messages().size();
    const SheetSeen seen = Start();
    EXPECT_FALSE(seen.opened);
    EXPECT_EQ(exitCode_, 1);
    const std::vector<std::string> all = Messages();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              c.messages);
    other.reset();
    TearDown();
  }
}

TEST_F(SetupStartTest, AMachineChosenForTheMissingOneIsRecordedAndConfigured) {
  WriteControlsIni("[DefaultType4]\nPath=.\\#Gone\\\n");
  const std::string lathe = MakeMachine("#Lathe", "[ControlType4]\nDescription=Lathe\n");
  // This machine has type 0 only, so it must not be offered in place of the missing one of type 4.
  MakeMachine("#Sim", "[ControlType0]\nDescription=Simulation\n");
  WriteFile(data_ + "VELDMARK.INI", "[Settings]\nDefaultMachine=4\n");
  WriteFile(lathe + "qrztools.ini", "");
  std::vector<std::string> offered;
  CDlgSelectMachineCfg::SetRunner([&offered](CDlgSelectMachineCfg& dialog) {
    // The dialog's steps are called by hand in the order a shown dialog would take them: the
    // entries are read after OnInitDialog, and OnOK accepts without a choice having been made.
    dialog.OnInitDialog();
    for (const MachineIdent* entry : dialog.Entries()) offered.push_back(entry->m_strDescription);
    dialog.OnOK();
    return dialog.Result();
  });
  const SheetSeen seen = Start();
  ASSERT_TRUE(seen.opened);
  EXPECT_EQ(offered, std::vector<std::string>{"Lathe"});
  EXPECT_EQ(seen.machineDir, lathe);
  EXPECT_EQ(seen.profile, lathe + "VELD4K.INI");
  // The tool library of the machine folder, under its own spelling.
  EXPECT_EQ(toolLibrary_, lathe + "qrztools.ini");
  EXPECT_EQ(vm::profile::GetProfileString(data_ + "Controls.ini", "DefaultType4", "Path"), ".\\#Lathe\\");
  // The setup program does not change the application's machine.
  EXPECT_EQ(Read(data_ + "VELDMARK.INI"), "[Settings]\nDefaultMachine=4\n");
}

TEST_F(SetupStartTest, TheToolLibraryIsLookedForInTheMachineDataAndProgramFolders) {
  const struct {
    const char* name;
    bool inMachine, inData, inProgram;
    const char* expected;  // folder key: m, d, p or the bare name
  } cases[] = {
      {"machine folder first", true, true, true, "m"},
      {"then the data folder", false, true, true, "d"},
      {"then the program folder", false, false, true, "p"},
      {"nowhere: the bare name", false, false, false, "QRZTOOLS.INI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp also empties the program folder. Otherwise the qrztools.ini of an earlier case would
    // still be found in the last one, which expects it nowhere.
    SetUp();
    MakeInstallation();
    // MakeInstallation puts a tool library into the data folder; it is removed so that the three
    // flags alone decide where one exists.
    std::filesystem::remove(data_ + "QRZTOOLS.INI");
    if (c.inMachine) WriteFile(mill_ + "QRZTools.INI", "");
    if (c.inData) WriteFile(data_ + "QRZTOOLS.INI", "");
    if (c.inProgram) WriteFile(GetProgramFolder() + "qrztools.ini", "");
    const std::size_t before = Messages().size();
    const SheetSeen seen = Start();
    const std::string expected = c.expected == std::string("m")   ? mill_ + "QRZTools.INI"
                                 : c.expected == std::string("d") ? data_ + "QRZTOOLS.INI"
                                 : c.expected == std::string("p") ? GetProgramFolder() + "qrztools.ini"
                                                                  : std::string(c.expected);
    EXPECT_EQ(toolLibrary_, expected);
    // One copy in any of the three folders is enough for the sheet to open.
    EXPECT_EQ(seen.opened, c.inMachine || c.inData || c.inProgram);
    if (!seen.opened) {
      // Stops before Messages().back() if no message was added, as back() needs a non-empty list.
      ASSERT_EQ(Messages().size(), before + 1);
      EXPECT_EQ(Messages().back(),
                "Unable to find or modify the following file(s):\n\n-> QRZTOOLS.INI\n\nVeldSetup "
                "must be run from an installation of VELDMARK.");
    }
    TearDown();
  }
}

TEST_F(SetupStartTest, TheSettingsFileIsFoundWhateverItsCase) {
  MakeInstallation();
  // On a file system that tells case apart, the upper-case name no longer exists after this, so a
  // search for the exact spelling would fail.
  std::filesystem::rename(data_ + "VELDMARK.INI", data_ + "veldmark.ini");
  const SheetSeen seen = Start();
  EXPECT_TRUE(seen.opened);
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
