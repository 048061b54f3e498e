// The firmware check and load, and the support program that runs in the background on the
// controller.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ControllerErrorTable.h"
#include "VELDMARK/controller/ControllerHost.h"
#include "VELDMARK/controller/ControllerReach.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/LogServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace ctvx_firmware {

constexpr std::uint32_t kBreakWaitMs = 2000;
constexpr std::uint32_t kPollMs = 10;

int Show(const std::string& text, MbButtons buttons = MbButtons::Ok, MbIcon icon = MbIcon::Error,
         int defaultButton = 0) {
  return ShowMessageBox(text, buttons, icon, defaultButton);
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int size = std::snprintf(nullptr, 0, format, args...);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

std::string Unreadable(const std::string& path) {
  return Format("ERROR!  Unable to read support application:\n    -> '%s'\n\nSome functionality may not be "
                "available.",
                path.c_str());
}

// The failure, with the controller's answer when a call failed (result non-zero: the operator
// reads what the controller said, not only which step failed), then string 2235 with the support
// program's path.
std::vector<std::string> NotExecuted(const char* failure, const std::string& path, std::int32_t result = 0) {
  return {result != 0 ? std::string(failure) + "\n\n" + ControllerResultText(result) : std::string(failure),
          Format("ERROR!  Unable to execute support application:\n    -> '%s'\n\nSome functionality may not be "
                 "available.",
                 path.c_str())};
}

// A call that the controller did not answer in time (this one or one before it) left it
// unreachable: the start is made again over a new link (CTVX::CompleteStart, or the next attempt
// of ReopenLostController), and that start runs the support program again.
bool StartToBeMadeAgain() { return controller_reach::Unreachable() != 0; }

bool IsFullPath(const std::string& name) {
  return !name.empty() &&
         (name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name.find(':', 1) != std::string::npos));
}

bool IsReadableFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error) &&
         std::filesystem::file_size(path, error) > 0 && !error;
}

}  // namespace ctvx_firmware

bool FirmwareBuildListed(std::int32_t build, const std::string& list) {
  return list.find("(" + std::to_string(build) + ")") != std::string::npos;
}

using ctvx_firmware::Format;
using ctvx_firmware::Show;
using ctvx_firmware::NotExecuted;
using ctvx_firmware::StartToBeMadeAgain;

bool CTVX::ResolveControllerFile(const char* key, const char* defaultName, std::string& path) {
  CMachineSettings& settings = GetMachineSettings();
  ScopedMachineSection inSettings("Settings");
  const std::string name = settings.GetMachineString(key, defaultName);
  path = name;
  if (ctvx_firmware::IsFullPath(name)) {
    // Only the machine profile may point outside the program's folders; the generated file is
    // written from option files.
    if (!vm::profile::FindProfileString(settings.GetMachineProfilePath(), "Settings", key)) {
      LogPrintf(LOG_ERROR, "%s: the full path '%s' is accepted only from the machine profile", key, name.c_str());
      return false;
    }
    return true;
  }
  if (auto found = GetControllerHost().FindDataFile(name.c_str())) path = *found;
  return true;
}

std::uint32_t CTVX::GetControllerVersion(int kind) {
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper) return 0;
  if (kind == 0) {
    std::int32_t build = 0;
    return m_pWrapper->getAAABuild(&build) == 0 ? static_cast<std::uint32_t>(build) : 0;
  }
  if (kind != 4) return 0;
  double version = 0;
  if (m_pWrapper->COMMSRead(kCommsSupportAppVersion, &version) != 0) return 0;
  if (std::isnan(version)) {
    LogPrintf(LOG_ERROR, "Error reading VORN Version: NaN");
    return 0;
  }
  if (version > 0 && version < 4294967295.0) return static_cast<std::uint32_t>(version);
  LogPrintf(LOG_ERROR, "Error reading VORN Version: Out of range");
  return 0;
}

int CTVX::IsFirmwareAlive() {
  float marker = 0;
  {
    std::lock_guard hold(m_csTVX);
    if (!m_pWrapper || m_pWrapper->getFloat(kFirmwareAliveAddress, &marker) != 0) return 0;
  }
  if (!std::isfinite(marker) || static_cast<std::int64_t>(marker) != static_cast<std::int64_t>(kFirmwareAliveMarker)) {
    return 0;
  }
  if (GetControllerVersion(4) == 0) {
    LogPrintf(LOG_WARNING, "Forcing firmware Reset - GetVersion(GV_VORN) problem");
    return 0;
  }
  return CheckFirmwareVersions();
}

int CTVX::FirmwareBuildAccepted(std::int32_t actual, std::int32_t expected) {
  if (actual == expected) return 1;
  std::string compatible;
  {
    ScopedMachineSection inVersions("FirmwareVersions");
    compatible = GetMachineSettings().GetMachineString(std::to_string(expected).c_str(), "");
  }
  std::lock_guard hold(m_csTVX);
  return m_pWrapper && m_pWrapper->IsFirmwareCompatible(actual, compatible) != 0 ? 1 : 0;
}

int CTVX::CheckFirmwareVersions() {
  const auto actual = static_cast<std::int32_t>(GetControllerVersion(0));
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper) return 0;
  return FirmwareBuildAccepted(actual, m_pWrapper->GetExpectedBuild());
}

int CTVX::ReloadFirmware() {
  std::string path;
  const bool allowed = ResolveControllerFile("Application", FirmwareFileName(m_iCtlType), path);
  if (!allowed || !ctvx_firmware::IsReadableFile(path)) {
    Show(Format("Critical Error: Unable to access Control's Firmware file:\n\t'%s'", path.c_str()));
    return 0;
  }
  std::int32_t expected = 0;
  {
    std::lock_guard hold(m_csTVX);
    if (!m_pWrapper) return 0;
    // The loader checks the image's container or records before it sends anything.
    const std::int32_t rc = m_pWrapper->updateFirmware(path.c_str());
    if (rc != 0) {
      CheckResult(rc);
      LogPrintf(LOG_ERROR, "Firmware load of '%s' failed (%d)", path.c_str(), rc);
      return 0;
    }
    CheckResult(m_pWrapper->putFloat(kFirmwareAliveAddress, kFirmwareAliveMarker));
  }
  const auto actual = static_cast<std::int32_t>(GetControllerVersion(0));
  {
    std::lock_guard hold(m_csTVX);
    expected = m_pWrapper->GetExpectedBuild();
  }
  LogPrintf(LOG_VERBOSE, "Firmware loaded: %s (build %d)", path.c_str(), actual);
  if (FirmwareBuildAccepted(actual, expected)) return 1;
  const int answer = Show(
      Format("Error: Firmware (%s) is not known to be compatible with this version of application!\n\n"
             "Required Version = %d, Actual Version = %d\n\n"
             "Would you like to proceed with these incompatible versions anyway?\nNOTE: This is NOT Recommended!",
             path.c_str(), expected, actual),
      MbButtons::YesNo, MbIcon::Warning, 1);
  return answer == IDYES ? 1 : 0;
}

int CTVX::StartSupportApp() {
  std::string path;
  bool allowed = false;
  int dump = 1;
  m_bSupportAppRunning = 0;
  {
    ScopedMachineSection inSettings("Settings");
    if (GetMachineSettings().GetMachineString("SupportApp", "").empty()) {
      m_supportAppReport.Ran();
      return 1;
    }
    dump = GetMachineSettings().GetMachineInt("DumpVORN", 1);
  }
  allowed = ResolveControllerFile("SupportApp", "", path);
  if (!allowed) {
    m_supportAppReport.Failed({}, {ctvx_firmware::Unreadable(path)}, StartToBeMadeAgain());
    return 0;
  }
  if (dump != 0) LogDumpFile(path.c_str(), LOG_DEBUG);
  if (m_bFirmwareReset || GetControllerVersion(4) <= kSupportAppForceDownloadVersion) {
    return DownloadSupportApp(path.c_str());
  }
  // The program already runs (or has run through).
  std::int32_t executing = 0;
  {
    std::lock_guard hold(m_csTVX);
    if (m_pWrapper && m_pWrapper->GetVORNExecuting(&executing) == 0) m_bSupportAppRunning = executing != 0 ? 1 : 0;
  }
  m_supportAppReport.Ran();
  return 1;
}

bool CTVX::WaitWhileVORNExecutes() {
  const std::uint64_t start = vm::sys::NowMs();
  for (;;) {
    std::int32_t executing = 0;
    {
      std::lock_guard hold(m_csTVX);
      if (!m_pWrapper || m_pWrapper->GetVORNExecuting(&executing) != 0 || executing == 0) return true;
    }
    if (vm::sys::NowMs() - start >= ctvx_firmware::kBreakWaitMs) return false;
    vm::sys::SleepMs(ctvx_firmware::kPollMs);
  }
}

int CTVX::RunSupportAppAgain() {
  if (!m_bSupportAppRunning) return 1;
  // The configuration's last system stop may still be ending it; one that still runs after the
  // wait was left alone.
  if (!WaitWhileVORNExecutes()) return 1;
  {
    std::lock_guard hold(m_csTVX);
    if (!m_pWrapper) return 0;
  }
  const std::int32_t rc = RunSupportProgram();
  if (rc == 0) {
    LogPrintf(LOG_VERBOSE, "Background VORN App started again after the configuration");
    m_supportAppReport.Ran();
    return 1;
  }
  m_bSupportAppRunning = 0;
  std::string path;
  ResolveControllerFile("SupportApp", "", path);
  m_supportAppReport.Failed({}, NotExecuted("VORNRun error", path, rc), StartToBeMadeAgain());
  return 0;
}

std::int32_t CTVX::RunSupportProgram() {
  const std::uint64_t start = vm::sys::NowMs();
  std::int32_t rc = 0;
  {
    std::lock_guard hold(m_csTVX);
    if (!m_pWrapper) return -1;
    rc = m_pWrapper->VORNRun(2000);
    CheckResult(rc);
  }
  if (rc != 0) {
    LogPrintf(LOG_ERROR, "VORNRun of the support program answered %s after %llu ms", ControllerResultText(rc).c_str(),
              static_cast<unsigned long long>(vm::sys::NowMs() - start));
  }
  return rc;
}

int CTVX::DownloadSupportApp(const char* path) {
  const std::string file = path ? path : "";
  if (!ctvx_firmware::IsReadableFile(file)) {
    m_supportAppReport.Failed({}, {ctvx_firmware::Unreadable(file)}, StartToBeMadeAgain());
    return 0;
  }
  const char* failure = nullptr;
  std::int32_t result = 0;
  // The boxes of this attempt that wait for its end: a failed break is shown at once and the
  // download goes on, unless the controller no longer answers (then the attempt fails, and its
  // boxes are held with the failure's).
  std::vector<std::string> boxes;
  {
    std::unique_lock hold(m_csTVX);
    if (!m_pWrapper) return 0;
    const std::int32_t rc = m_pWrapper->VORNBreak();
    CheckResult(rc);
    hold.unlock();
    if (rc != 0) {
      if (StartToBeMadeAgain()) boxes.push_back("VornBreak failed");
      else Show("VornBreak failed");
    }
  }
  if (!WaitWhileVORNExecutes()) {
    failure = "Timed out breaking";
  } else {
    std::int32_t rc = 0;
    {
      std::lock_guard hold(m_csTVX);
      rc = m_pWrapper->downloadVORNFile(file.c_str());
      CheckResult(rc);
    }
    if (rc != 0) {
      failure = "downloadVORNFile() error";
      result = rc;
    } else if (!WaitWhileVORNExecutes()) {
      failure = "Timed out re-executing";
    } else {
      rc = RunSupportProgram();
      if (rc == 0) {
        LogPrintf(LOG_VERBOSE, "Background VORN App started: %s", file.c_str());
        for (const std::string& text : boxes) Show(text);
        m_supportAppReport.Ran();
        // The configuration that follows stops and starts the controller's system, and with it
        // any program the controller runs: the program gets the same time to run through its
        // start first. One that still runs then goes on in the background, and is run again
        // once the configuration is sent.
        m_bSupportAppRunning = WaitWhileVORNExecutes() ? 0 : 1;
        return 1;
      }
      failure = "VORNRun error";
      result = rc;
    }
  }
  m_supportAppReport.Failed(std::move(boxes), NotExecuted(failure, file, result), StartToBeMadeAgain());
  return 0;
}

}  // namespace veld
