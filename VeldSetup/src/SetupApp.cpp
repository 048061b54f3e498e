/*
 * Starts the setup program: claims the application mutex, picks the machine, checks that the files
 * to be changed can be written, then runs the configuration sheet modally. InitInstance fixes the
 * order, because the profile must be named before the control type is read from it, and the
 * machine folder must be set before the configuration file's path is built from it. A failed check
 * leaves the exit code at 1. The destructor gives back what was acquired.
 */
#include "VeldSetup/SetupApp.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "VELDMARK/core/AppMutex.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VeldSetup/ConfigureSheet.h"
#include "VeldSetup/SetupStrings.h"
#include "platform/com/ClassTable.h"
#include "platform/com/HResult.h"
#include "platform/sys/Files.h"
#include "platform/sys/NamedMutex.h"

// Nonzero means inches. The profile's Units value runs the other way: Units=1 is metric and turns
// this to 0.
int g_bInchUnits = 1;

namespace setup_app_detail {

constexpr const char* kToolLibrary = "QRZTOOLS.INI";
constexpr const char* kSettingsFile = "VELDMARK.INI";
constexpr const char* kProfileFile = "VELDMARK.ini";
constexpr const char* kHelpFile = "VeldSetup.hlp";

void Show(const std::string& text) {
  veld::MessageBoxRequest request;
  request.text = text;
  veld::GetUiPort().MessageBox(request);
}

// Read and write access to the file, which must exist ("VELDMARK.ini" is "VELDMARK.INI").
bool CanReadAndWrite(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) return false;
  // access gives 0 only when both permissions are granted, so a file without write permission
  // fails just as a missing one does.
  return ::access(vm::sys::ResolveNoCase(full).c_str(), R_OK | W_OK) == 0;
}

}  // namespace setup_app_detail

using namespace setup_app_detail;

CVeldSetupApp::CVeldSetupApp() { RegisterSetupStrings(); }

CVeldSetupApp::~CVeldSetupApp() {
  // An instance that failed to get the lock must not unlock the one another process holds.
  if (mutex_ && mutexHeld_) mutex_->Unlock();
  if (oleStarted_) OleUninitialize();
}

int CVeldSetupApp::StartPageFor(const std::vector<std::string>& args) {
  // The switch is searched for anywhere in the joined text: {"/I"} becomes "/I " and gives the
  // Options page, and so would "/install".
  std::string line;
  for (const std::string& arg : args) line += arg + ' ';
  return line.find("/I") != std::string::npos || line.find("/i") != std::string::npos
             ? kOptionsPage
             : kWelcomePage;
}

const char* CVeldSetupApp::MachineProfileName(int controlType) {
  return controlType == 5 ? "Korvid" : "VELD4K";
}

const char* CVeldSetupApp::ConfigFileName(int controlType) {
  return controlType == 5 ? "Korvid.cfg" : "Veld4k.cfg";
}

int CVeldSetupApp::InitInstance(const std::vector<std::string>& args) {
  // Each path returns 0; success shows only in the exit code, which turns 0 once the sheet has
  // closed, by OK or Cancel alike.
  exitCode_ = 1;
  // The component layer of this platform always starts; the message stays for a failing one.
  if (!oleStarted_) {
    oleStarted_ = SUCCEEDED(OleInitialize(nullptr));
    if (!oleStarted_) Show(kMsgOleFailed);
  }

  mutex_ = vm::sys::NamedMutex::Open(veld::kAppMutexName);
  mutexHeld_ = mutex_ != nullptr && vm::sys::Taken(mutex_->TryLock());
  if (!mutexHeld_) {
    Show(LoadResString(IDS_ALREADY_RUNNING));
    return 0;
  }

  m_strHelpFile = GetHelpFolder() + kHelpFile;

  const std::string& data = GetDataFolder();
  std::error_code error;
  std::filesystem::current_path(data, error);
  GetAppProfile().SetProfileName(data + kProfileFile);

  m_nStartPage = StartPageFor(args);

  if (!m_mgr.CheckControlsIni()) {
    Show(kMsgNoControlsIni);
    return 0;
  }
  m_nControlType = GetAppProfile().GetProfileInt("Settings", "DefaultMachine", 4);
  // Its own messages have been shown when no machine was found or chosen.
  if (!m_mgr.SelectStartupMachine(m_nControlType, true)) return 0;

  CMachineSettings& settings = GetMachineSettings();
  settings.SetMachineDir(m_mgr.GetMachineFolder().c_str());
  settings.SetMachineConfigFile((settings.GetMachineDir() + ConfigFileName(m_nControlType)).c_str());
  settings.SetMachineProfileName(MachineProfileName(m_nControlType));

  if (!LocateSetupFiles()) return 0;

  CConfigureSheet sheet(*this, kAppName, m_nStartPage);
  sheet.DoModal();
  exitCode_ = 0;
  return 0;
}

std::optional<std::string> CVeldSetupApp::FindDataFile(const std::string& name) const {
  return GetMachineSettings().FindDataFile(name.c_str());
}

int CVeldSetupApp::LocateSetupFiles() {
  // Without a match the bare name stays, and CanReadAndWrite resolves it against the working
  // folder, which InitInstance set to the data folder.
  m_strToolLibrary = FindDataFile(kToolLibrary).value_or(kToolLibrary);
  m_strSettingsFile = GetDataFolder() + kSettingsFile;
  return CheckSetupFiles();
}

int CVeldSetupApp::CheckSetupFiles() {
  std::string failing;
  // Both files are checked before the message, so one box lists each failing path on its own line.
  for (const std::string* file : {&m_strSettingsFile, &m_strToolLibrary}) {
    if (!CanReadAndWrite(*file)) failing += "\n-> " + *file;
  }
  if (failing.empty()) return 1;
  Show(LoadResString(IDS_CANNOT_FIND_FILES) + failing + LoadResString(IDS_RUN_FROM_INSTALLATION));
  return 0;
}
