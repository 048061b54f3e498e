#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/TipDlg.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CControl.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ProgramArgs.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/CommandLineInfo.h"
#include "VELDMARK/shell/ShellRegistration.h"
#include "VELDMARK/shell/StartupChecks.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/ToolingStrings.h"
#include "platform/sys/Event.h"
#include "platform/sys/Folders.h"

namespace app_detail {

CQOVA32App*& TheApp() {
  static CQOVA32App* app = nullptr;
  return app;
}

constexpr const char* kAppName = "VELDMARK";
constexpr int kRecentFiles = 8;
constexpr const char* kMsgAlreadyRunning = "Application Already Running";  // string 2199

void ShowText(const char* text) {
  veld::MessageBoxRequest request;
  request.text = text;
  veld::GetUiPort().MessageBox(request);
}

// Makes a folder the process's current folder; start-up runs before any worker thread exists.
void MakeCurrentFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::current_path(folder, error);
  if (error) {
    LogPrintf(LOG_WARNING, "Cannot make '%s' the current folder: %s", folder.c_str(),
              error.message().c_str());
  }
}

// The program's NC program type on the user's desktop; a failure only costs the desktop's
// "open with", so it is logged and start-up goes on. False when the entry could not be written.
bool RegisterDesktopTypes() {
  const std::filesystem::path program = vm::sys::ExecutablePath();
  switch (RegisterShellFileTypes(program, vm::sys::UserDataFolder())) {
    case ShellRegistration::Written:
      LogPrintf(LOG_VERBOSE, "Desktop entry for '%s' written", program.c_str());
      break;
    case ShellRegistration::OtherProgram:
      LogPrintf(LOG_VERBOSE, "Desktop entry of another program left in place");
      break;
    case ShellRegistration::Failed:
      LogPrintf(LOG_WARNING, "Cannot write the desktop entry for '%s'", program.c_str());
      return false;
    case ShellRegistration::Unchanged: break;
  }
  return true;
}

}  // namespace app_detail

bool StartupHost::InitCore(veld::CtlCore* core, int controlType) {
  return veld::ctl_init(core, controlType);
}

void StartupHost::SaveToolLibrary() {
  if (CQOVA32App* app = CQOVA32App::Instance()) app->SaveToolLibrary();
}

void CQOVA32App::LoadToolLibrary() {
  veld::RegisterToolingStrings();
  auto library = std::make_shared<veld::CToolLibrary>();
  constexpr const char* kToolFile = "QRZTools.INI";
  const std::optional<std::string> found = FindDataFile(kToolFile);
  // Without a file the library is written where the machine's own files are.
  toolLibraryPath_ = found ? *found : GetMachineSettings().GetMachineDir() + kToolFile;
  if (!library->Load(toolLibraryPath_)) app_detail::ShowText(LoadResString(2134));
  const std::uint16_t problems = library->Validate();
  if (problems & veld::kToolLibNoMaterial) {
    app_detail::ShowText(LoadResString(2135));
    auto material = std::make_unique<veld::ToolMaterial>();
    material->m_strName = LoadResString(2137);
    material->m_nCategory = 0;
    material->m_dFactor = 1.0;
    library->AddMaterial(std::move(material));
  } else if (problems & veld::kToolLibUnknownMaterial) {
    app_detail::ShowText(LoadResString(2136));
  }
  toolLibrary_ = std::move(library);
  veld::SetToolLibrary(toolLibrary_, toolLibraryPath_);
}

bool CQOVA32App::SaveToolLibrary() {
  if (toolLibrary_ == nullptr || toolLibrary_->m_bModified == 0) return true;
  return toolLibrary_->Save(toolLibraryPath_);
}

CQOVA32App::CQOVA32App(StartupHost& host)
    : host_(host), control_(std::make_unique<veld::CControl>()) {
  app_detail::TheApp() = this;
  // One set releases every worker loop at the end; until then it stays clear.
  exitEvent_ = vm::sys::OpenNamedEvent(kAppExitEventName, true, false);
  exitEvent_->Reset();
}

CQOVA32App::~CQOVA32App() {
  // Only a core that the core's own start filled is shut down.
  if (coreStarted_ && veld::ctl_get_core() == Core()) veld::ctl_free(Core());
  if (toolLibrary_ != nullptr && veld::GetToolLibrary() == toolLibrary_) veld::SetToolLibrary(nullptr, "");
  if (app_detail::TheApp() == this) app_detail::TheApp() = nullptr;
}

veld::CtlCore* CQOVA32App::Core() const { return control_->GetCore(); }

CQOVA32App* CQOVA32App::Instance() { return app_detail::TheApp(); }

void CQOVA32App::OnStop() {
  veld::CtlCore* core = Core();
  if (!core) return;
  veld::ctl_set_status_code(core, veld::kCtlOperatorStop);
  veld::ctl_stop(core);
}

void CQOVA32App::SetRunMode(int mode) { infoManager_.SetRunMode(Core(), mode); }

void CQOVA32App::SetStateFlag(std::uint32_t flag, bool on) {
  stateFlags_ = on ? (stateFlags_ | flag) : (stateFlags_ & ~flag);
  if (flag & kAppSettingsWritesOff) GetMachineSettings().SetWritesSuppressed(on);
}

int CQOVA32App::GetDefaultMachine() const {
  return GetAppProfile().GetProfileInt("Settings", "DefaultMachine", coreControlType_);
}

void CQOVA32App::StoreProgramArgs(const std::vector<std::string>& args) {
  argTexts_ = args;
  argPointers_.clear();
  for (std::string& text : argTexts_) argPointers_.push_back(text.data());
  argPointers_.push_back(nullptr);
  SetProgramArgs(static_cast<int>(argTexts_.size()), argPointers_.data());
}

void CQOVA32App::LoadStdProfileSettings(int entries) {
  recentFiles_ = std::make_unique<CRecentFileList>(GetAppProfile(), entries);
  recentFiles_->ReadList();
}

void CQOVA32App::AddToRecentFileList(const std::string& path) {
  if (recentFiles_ != nullptr) recentFiles_->Add(path);
}

bool CQOVA32App::OnOpenRecentFile(int index) {
  if (recentFiles_ == nullptr || index < 0 || index >= static_cast<int>(recentFiles_->Entries().size())) return false;
  const std::string path = recentFiles_->Entries()[static_cast<std::size_t>(index)];
  if (host_.OpenDocumentFile(path)) return true;
  // A program that is only busy (being run) keeps its place; one whose file has gone leaves.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) recentFiles_->Remove(index);
  return false;
}

bool CQOVA32App::ProcessShellCommand(const CCommandLineInfo& info) {
  switch (info.shellCommand) {
    case ShellCommand::AppRegister:
      registered_ = app_detail::RegisterDesktopTypes();
      return false;
    case ShellCommand::AppUnregister:
      registered_ = UnregisterShellFileTypes(vm::sys::ExecutablePath(), vm::sys::UserDataFolder());
      return false;
    default: return host_.ProcessShellCommand(info);
  }
}

void CQOVA32App::EndStartup(bool splashShown, bool frameCreated) {
  if (splashShown) host_.DestroySplash();
  if (frameCreated) host_.DestroyMainFrame();
}

bool CQOVA32App::InitInstance(const std::vector<std::string>& args) {
  // The command line decides whether the splash shows; its document command runs at the end.
  // A relative file name means the folder the program was started in, which start-up changes.
  CCommandLineInfo commandLine = ParseCommandLine(args);
  if (!commandLine.fileName.empty()) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(commandLine.fileName, error);
    if (!error) commandLine.fileName = full.lexically_normal().string();
  }
  // Single instance: VeldSetup takes the same mutex. A program named on the command line goes
  // to the running instance, which opens it; otherwise the operator is told.
  if (!host_.TakeInstanceMutex()) {
    handedOff_ = commandLine.shellCommand == ShellCommand::FileOpen &&
                 host_.HandOffToRunningInstance(commandLine.fileName);
    if (!handedOff_) {
      app_detail::ShowText(app_detail::kMsgAlreadyRunning);
      host_.RaiseRunningInstance();
    }
    return false;
  }
  // Removing the desktop entries needs neither the data folder nor the control: after an
  // uninstall that removed the data first, it still removes them and ends.
  if (commandLine.shellCommand == ShellCommand::AppUnregister) return ProcessShellCommand(commandLine);
  if (!CheckRequiredFolders()) return false;

  SetStateFlag(kAppFullShutdown | kAppStartingUp, true);
  GetAppProfile().SetProfileName(GetDataFolder() + app_detail::kAppName + ".ini");

  GetLog().Init();
  LogOSVersion();
  LoadStdProfileSettings(app_detail::kRecentFiles);

  GetMachineSettings().SetMachineDir(nullptr);
  veld::ApplyToleranceSetting(
      ProfileReadDouble("Settings", "Tolerance", veld::kToleranceSettingDefault));
  debug_ = GetAppProfile().GetProfileInt("Settings", "Debug", 0);

  host_.RegisterClassFactories();
  if (!host_.CreateMainFrame()) {
    EndStartup(false, false);
    return false;
  }
  app_detail::MakeCurrentFolder(GetDataFolder());
  if (commandLine.showSplash) host_.ShowSplash();

  StoreProgramArgs(args);
  const int defaultType = GetAppProfile().GetProfileInt("Settings", "DefaultMachine", 4);
  bool offline = GetAppProfile().GetProfileInt("Settings", "RunOffline", 0) != 0;
  if (!offline) offline = HasOfflineSwitch(static_cast<int>(argTexts_.size()), argPointers_.data());

  if (!StartControl(defaultType, offline)) {
    EndStartup(true, true);
    return false;
  }

  host_.DragAcceptFiles();
  app_detail::RegisterDesktopTypes();

  // The positions, offsets and units reach the displays; the tool in the spindle and the
  // changer's stations are restored. Only a core its own start filled is touched.
  ExchangePreferences(false);
  LoadToolLibrary();
  if (veld::ctl_get_core() == Core()) {
    control_->Start();
    control_->SaveToolState(false);
  }

  // Programs are opened and saved from the operator's program folder.
  if (!prefs_.defaultDir.empty()) app_detail::MakeCurrentFolder(prefs_.defaultDir);

  if (!ProcessShellCommand(commandLine)) {
    EndStartup(true, true);
    return false;
  }
  host_.ShowMainWindow();
  SetStateFlag(kAppStartingUp, false);
  host_.DestroySplash();
  if (ShowTipAtStartup()) host_.ShowStartupTip();
  return true;
}
