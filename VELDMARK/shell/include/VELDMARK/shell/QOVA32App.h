#pragma once
// VELDMARK's application object: its state flags, the start-up sequence, the start of the core
// on the selected machine, and the machine-settings accessors through which every setting of
// the machine in use is read and written.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VELDMARK/shell/AppPreferences.h"
#include "VELDMARK/widgets/InfoManager.h"
#include "VELDMARK/shell/RecentFileList.h"
#include "VELDMARK/shell/SecurityTable.h"
#include "VELDMARK/shell/StartupHost.h"
#include "VELDMARK/shell/WorkerThreads.h"

namespace veld {
class CControl;
class CToolLibrary;
struct CtlCore;
}  // namespace veld
namespace vm::sys {
class Event;
}

// Application state flags.
inline constexpr std::uint32_t kAppPauseShown = 0x1;
inline constexpr std::uint32_t kAppToolWizardOpen = 0x8;
inline constexpr std::uint32_t kAppStartingUp = 0x10000;
inline constexpr std::uint32_t kAppShuttingDown = 0x20000;
inline constexpr std::uint32_t kAppBarsRelayout = 0x80000;
inline constexpr std::uint32_t kAppSettingsWritesOff = 0x100000;
inline constexpr std::uint32_t kAppFullShutdown = 0x400000;
inline constexpr std::uint32_t kAppRestartAfterExit = 0x800000;

// Commands of the application object.
inline constexpr int kCmdChooseMachine = 32981;
inline constexpr int kCmdStop = 32776;
inline constexpr int kCmdPause = 32775;

class DefaultsWindows;

class CQOVA32App {
 public:
  explicit CQOVA32App(StartupHost& host);
  ~CQOVA32App();
  CQOVA32App(const CQOVA32App&) = delete;
  CQOVA32App& operator=(const CQOVA32App&) = delete;

  // The application object of the process while it exists, else null.
  static CQOVA32App* Instance();

  // The start-up sequence: true when the program is to run. args are the program's arguments
  // (without the program name).
  bool InitInstance(const std::vector<std::string>& args);
  // True when InitInstance ended because the running instance took the program named on the
  // command line: the start did what was asked.
  bool HandedOff() const { return handedOff_; }
  // True when InitInstance ended because the command line asked to register or remove the
  // program's desktop entries ("/RegServer", "-Unregister") and that was done.
  bool Registered() const { return registered_; }
  // Selects the machine and starts the core on it: true when the core runs for a selected
  // machine, false when the operator chose Exit or no machine could be selected.
  bool StartControl(int defaultType, bool offline);
  // "Choose &Machine...": true when the operator asked for a restart on another machine (the
  // caller then closes the main window; the restart flag is set).
  bool OnChooseMachine();

  // The recent-file list (null before start-up has loaded it).
  CRecentFileList* GetRecentFileList() const { return recentFiles_.get(); }
  // Reads the recent-file list with `entries` entries from the application profile.
  void LoadStdProfileSettings(int entries);
  // Puts an opened or newly saved program first in the recent-file list.
  void AddToRecentFileList(const std::string& path);
  // Opens entry `index` of the list; an entry whose file has gone leaves the list. True when
  // the program was opened.
  bool OnOpenRecentFile(int index);

  // [Settings] `DefaultMachine`, with the core's control type as default.
  int GetDefaultMachine() const;

  std::uint32_t GetStateFlags() const { return stateFlags_; }
  void SetStateFlag(std::uint32_t flag, bool on);
  int GetCoreControlType() const { return coreControlType_; }
  int GetMachineControlType() const { return machineControlType_; }
  int GetDebug() const { return debug_; }
  bool CoreStarted() const { return coreStarted_; }
  veld::CtlCore* Core() const;
  veld::CControl* Control() const { return control_.get(); }

  // --- machine settings (the machine profile first, then the configuration file) ---
  void SetMachineDir(const char* folder);
  void SetMachineProfileName(const char* name);
  void SetMachineConfigFile(const char* path);
  void SetMachineSection(const char* name);
  int GetMachineInt(const char* key, int defaultValue) const;
  double GetMachineReal(const char* key, double defaultValue) const;
  std::string GetMachineString(const char* key, const char* defaultValue) const;
  int GetMachineLong(const char* key, int defaultValue) const;
  int WriteMachineInt(const char* key, int value, bool toConfigFile = false);
  int WriteMachineReal(const char* key, double value, bool toConfigFile = false);
  int WriteMachineString(const char* key, const char* value, bool toConfigFile = false);
  std::optional<std::string> FindDataFile(const char* name) const;
  // Machine folder + the profile file name of the machine's control type.
  std::string GetMachineProfilePath() const;

  // "&Stop": the core's status becomes "stopped by the operator" and motion stops.
  void OnStop();
  // "&Pause": asks the core to pause unless a pause is already pending; enabled while the core
  // runs and no pause is pending.
  void OnPause();
  bool CanPause() const;

  // One step of the idle processing (count 0, 1, 2, ... within one idle period); true while
  // more idle work is wanted. `nowTick` is the millisecond tick of the step.
  bool OnIdle(long count, std::uint32_t nowTick);
  // Loads (false) or saves (true) the preferences, the user-rights table and the run settings.
  void ExchangePreferences(bool save);
  // The end of the program, in order: exit event, tool state, core, preferences, tool library,
  // worker threads, restart helper, logging. Returns frameworkResult.
  int ExitInstance(int frameworkResult);
  // Sets or clears bits of the AppFlags word.
  void SetAppFlag(std::uint32_t bits, bool on);

  // The standard enable rule of a command: no run is active, the user-rights table allows it
  // and no tool wizard is open.
  bool StandardCommandEnabled(int id) const;

  AppPreferences& Prefs() { return prefs_; }
  SecurityTable& Security() { return security_; }
  void SetLastAutoSave(std::uint32_t tick) { lastAutoSave_ = tick; }
  // The folder of "Security.dat": the machine folder, else the data folder.
  std::string SecurityFilePath() const;

  // The tool library the start loaded (null before) and the path of its file ("QRZTools.INI"
  // as found, or in the machine folder when there was none).
  std::shared_ptr<veld::CToolLibrary> ToolLibrary() const { return toolLibrary_; }
  const std::string& ToolLibraryPath() const { return toolLibraryPath_; }
  // Loads, checks and publishes the tool library (start-up step 23).
  void LoadToolLibrary();
  // Writes the library when it has unsaved changes; false when that write failed.
  bool SaveToolLibrary();

  // The settings groups (SavedDefaults.h) saved as user defaults, or restored from the user or,
  // with kDefaultsFactory, the factory copies; each answers the mask of the groups done. A
  // restored control setup (0x1) takes effect at the next start.
  unsigned SaveUserDefaults(unsigned mask);
  unsigned RestoreDefaults(unsigned mask);
  // The windows those operations save and load (null: none; not owned).
  void SetDefaultsWindows(DefaultsWindows* windows) { defaultsWindows_ = windows; }

  // The run mode (0 idle, 1 run, 2 estimate or internal run, 3 verify), kept by the information
  // manager, which tells its displays of each change.
  void SetRunMode(int mode);
  int GetRunMode() const { return infoManager_.GetRunMode(); }
  CInfoManager& InfoManager() { return infoManager_; }

  // Worker threads that the end of the program waits for; returns 1.
  int RegisterThread(std::shared_ptr<veld::WorkerHandle> handle) { return workers_.RegisterThread(std::move(handle)); }
  veld::WorkerThreads& Workers() { return workers_; }

 private:
  void EndStartup(bool splashShown, bool frameCreated);
  void StoreProgramArgs(const std::vector<std::string>& args);
  bool ProcessShellCommand(const CCommandLineInfo& info);

  StartupHost& host_;
  // The application-side owner of the one core.
  std::unique_ptr<veld::CControl> control_;
  bool coreStarted_ = false;
  bool handedOff_ = false;
  bool registered_ = false;
  int coreControlType_ = 0;
  int machineControlType_ = 0;
  std::uint32_t stateFlags_ = 0;
  int debug_ = 0;
  std::vector<std::string> argTexts_;
  std::vector<char*> argPointers_;
  veld::WorkerThreads workers_;
  AppPreferences prefs_;
  SecurityTable security_;
  std::uint32_t lastAutoSave_ = 0;
  std::shared_ptr<veld::CToolLibrary> toolLibrary_;
  std::string toolLibraryPath_;
  std::unique_ptr<CRecentFileList> recentFiles_;
  // "QOVAVeldAppExit": reset from construction until the end of the program sets it.
  std::shared_ptr<vm::sys::Event> exitEvent_;
  CInfoManager infoManager_;
  DefaultsWindows* defaultsWindows_ = nullptr;
};
