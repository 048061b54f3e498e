// What the application object does while the program runs and when it ends: the idle steps with
// autosave, the preferences, Pause, and the exit sequence.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CControl.h"
#include "VELDMARK/core/CRunThread.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ProgramArgs.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/RestartHelper.h"
#include "VELDMARK/shell/WorkerThreads.h"
#include "platform/sys/Event.h"

namespace run_exit_detail {

// Waits without a window: nothing to show, never stopped.
class SilentShutdownProgress : public veld::ShutdownProgress {
 public:
  void Begin(const std::string&, bool) override {}
  void ShowCancel(bool) override {}
  void Update(int) override {}
  bool Cancelled() override { return false; }
  void End() override {}
};

constexpr long kIdleFocusCount = 5;
constexpr long kIdlePublishCount = 9;
constexpr long kIdleDriverCheckCount = 10;
constexpr long kIdleAutoSaveCount = 11;

}  // namespace run_exit_detail

std::unique_ptr<veld::ShutdownProgress> StartupHost::CreateShutdownProgress() {
  return std::make_unique<run_exit_detail::SilentShutdownProgress>();
}

bool StartupHost::StartRestartHelper(std::string* error) {
  std::error_code ignored;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
  return veld::StartRestartHelper(self, error);
}

bool CQOVA32App::CanPause() const {
  veld::CtlCore* core = Core();
  if (!coreStarted_ || core == nullptr) return false;
  const std::uint32_t status = veld::ctl_status(core);
  return (status & veld::kStRunning) != 0 && (status & veld::kStFeedholdActive) == 0;
}

void CQOVA32App::OnPause() {
  veld::CtlCore* core = Core();
  if (!coreStarted_ || core == nullptr) return;
  if ((veld::ctl_status(core) & veld::kStFeedholdActive) != 0) return;
  veld::ctl_set_status_flag(core, veld::kStFeedholdRequest, true);
}

bool CQOVA32App::StandardCommandEnabled(int id) const {
  const bool running = Core() != nullptr && (veld::ctl_status(Core()) & veld::kStRunning) != 0;
  return !running && security_.IsAllowed(static_cast<std::uint16_t>(id)) && (stateFlags_ & kAppToolWizardOpen) == 0;
}

void CQOVA32App::SetAppFlag(std::uint32_t bits, bool on) {
  prefs_.appFlags = on ? (prefs_.appFlags | bits) : (prefs_.appFlags & ~bits);
}

std::string CQOVA32App::SecurityFilePath() const {
  const CMachineSettings& settings = GetMachineSettings();
  const std::string folder = settings.IsMachineDirDifferent() ? settings.GetMachineDir() : GetDataFolder();
  return folder + kSecurityFileName;
}

bool CQOVA32App::OnIdle(long count, std::uint32_t nowTick) {
  using namespace run_exit_detail;
  // The framework wants one more pass after the first.
  const bool framework = count < 1;
  bool result = framework;
  veld::CtlCore* core = coreStarted_ && veld::ctl_get_core() == Core() ? Core() : nullptr;
  const bool running = Core() != nullptr && (veld::ctl_status(Core()) & veld::kStRunning) != 0;
  if (count == kIdleFocusCount) {
    host_.RestoreMainFocus();
  } else if (count == kIdlePublishCount) {
    if (core != nullptr && !running) veld::ctl_publish_if_dirty(core);
  } else if (count == kIdleDriverCheckCount) {
    // The check resets the controller after an error itself and closes the program when that
    // fails too.
    if (core != nullptr) veld::ctl_driver_check(core);
  } else if (count == kIdleAutoSaveCount) {
    // Unsigned elapsed time: right across the tick's wrap, and a delay of 0 saves every time.
    const std::uint32_t period = static_cast<std::uint32_t>(prefs_.autoSaveDelay) * 60000u;
    if (prefs_.autoSave != 0 && !running && nowTick - lastAutoSave_ >= period) {
      host_.AutoSaveDocuments(prefs_.promptBeforeSave != 0);
      lastAutoSave_ = nowTick;
    }
  }
  if (count < kIdleAutoSaveCount) result = true;
  host_.FrameIdle(count);
  return result;
}

void CQOVA32App::ExchangePreferences(bool save) {
  veld::CtlCore* core = coreStarted_ && veld::ctl_get_core() == Core() ? Core() : nullptr;
  if (!save) {
    LoadPreferences(prefs_);
    LoadSecurityTable(security_, SecurityFilePath(), prefs_.initialMode);
    if (veld::CtlCore* own = Core()) {
      const std::uint32_t word = veld::ctl_status(own);
      veld::ctl_put_status_word(own, (word & ~kRunPrefsMask) | (prefs_.runPrefs & kRunPrefsMask));
    }
    return;
  }
  if (core != nullptr) prefs_.runPrefs = veld::ctl_status(core) & kRunPrefsMask;
  SavePreferences(prefs_);
  security_.Save(SecurityFilePath());
}

int CQOVA32App::ExitInstance(int frameworkResult) {
  if ((stateFlags_ & kAppFullShutdown) == 0) return frameworkResult;
  host_.RemoveKeyboardHook();
  // Every worker loop that waits on the exit event ends; no worker may wait for the UI thread
  // any more, or a worker sending to it would hold up the end of the program.
  exitEvent_->Set();
  host_.BeginUiShutdown();
  // The run thread steps the core: it has ended before the core goes.
  veld::GetRunThread().Shutdown();
  veld::CtlCore* core = Core();
  if ((stateFlags_ & kAppStartingUp) == 0 && coreStarted_ && veld::ctl_get_core() == core) {
    SetStateFlag(kAppShuttingDown, true);
    control_->SaveToolState(true);
    // The run settings are taken before the core goes.
    prefs_.runPrefs = veld::ctl_status(core) & kRunPrefsMask;
    veld::ctl_free(core);
    coreStarted_ = false;
    ExchangePreferences(true);
  }
  host_.SaveToolLibrary();
  SetProgramArgs(0, nullptr);
  argTexts_.clear();
  argPointers_.clear();
  workers_.WaitForThreads(*host_.CreateShutdownProgress());
  if ((stateFlags_ & kAppRestartAfterExit) != 0) {
    std::string error;
    if (!host_.StartRestartHelper(&error)) {
      veld::MessageBoxRequest request;
      request.text = veld::RestartHelperErrorText(error);
      veld::GetUiPort().MessageBox(request);
    }
  }
  GetLog().Shutdown();
  return frameworkResult;
}
