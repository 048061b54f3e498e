#pragma once
// The setup program's application object: the start-up on the active machine of the control type
// and the files that the configuration sheet reads and writes. The program runs in InitInstance and
// ends when the sheet closes.
//
// The machine being configured is set on the process's machine settings (GetMachineSettings):
// machine folder, machine profile ("VELD4K.INI", or "Korvid.INI" for control type 5) and its
// configuration file ("Veld4k.cfg" / "Korvid.cfg") as the fallback for reads. Every write goes to
// the machine profile; the setup program never suppresses writes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/machines/MultiMachineMgr.h"

namespace vm::sys {
class NamedMutex;
}

// 1 while values are shown and entered in inches, 0 for millimetres; the sheet sets it from the
// machine's `Units` (0 inches, 1 millimetres) before the pages are shown.
extern int g_bInchUnits;

class CVeldSetupApp {
 public:
  static constexpr const char* kAppName = "VELDMARK Setup";
  static constexpr int kWelcomePage = 0;
  static constexpr int kOptionsPage = 2;

  CVeldSetupApp();
  ~CVeldSetupApp();
  CVeldSetupApp(const CVeldSetupApp&) = delete;
  CVeldSetupApp& operator=(const CVeldSetupApp&) = delete;

  // The start-up sequence, then the configuration sheet until it closes. Always 0: the program
  // ends afterwards.
  int InitInstance(const std::vector<std::string>& args);
  // 0 when the sheet was shown, 1 when start-up stopped before it.
  int ExitCode() const { return exitCode_; }

  // The first existing copy of a file: machine folder (when it is not the data folder), data
  // folder, program folder; found regardless of case.
  std::optional<std::string> FindDataFile(const std::string& name) const;
  // The tool library and the data-folder settings file, then CheckSetupFiles.
  int LocateSetupFiles();
  // 1 when both files can be read and written; otherwise one message lists the failing ones.
  int CheckSetupFiles();

  // 2 (the Options page) when "/I" or "/i" appears anywhere on the command line, else 0.
  static int StartPageFor(const std::vector<std::string>& args);
  // "Korvid" for control type 5, "VELD4K" for any other.
  static const char* MachineProfileName(int controlType);
  // "Korvid.cfg" for control type 5, "Veld4k.cfg" for any other.
  static const char* ConfigFileName(int controlType);

  // The data folder's "VELDMARK.INI": `RunOffline`, `MaxSubs`, `MaxSubDepth`, `ValueDispPrec`.
  std::string m_strSettingsFile;
  // "QRZTOOLS.INI" where it was found, or the bare name (a file of the data folder, which is the
  // current folder).
  std::string m_strToolLibrary;
  // The machine's base configuration, once the Options page has loaded it.
  std::string m_strBaseConfig;
  // `DefaultMachine` of the application profile (default 4).
  int m_nControlType = 4;
  CMultiMachineMgr m_mgr{CMultiMachineMgr::Build::VeldSetup};
  // The help file, with no viewer behind it.
  std::string m_strHelpFile;
  int m_nStartPage = kWelcomePage;

 private:
  std::unique_ptr<vm::sys::NamedMutex> mutex_;
  bool mutexHeld_ = false;
  bool oleStarted_ = false;
  int exitCode_ = 1;
};
