// Rebuilding the generated machine configuration file through the configuration library's option
// manager.

#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/realctl/CtlRebuildConfig.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/UiPort.h"
#include "VMKCfgCtl/Interfaces.h"
#include "VMKCfgCtl/LibraryMessage.h"
#include "common/components/Components.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ClassTable.h"
#include "platform/sys/Files.h"
#include "platform/sys/Library.h"

namespace veld {

namespace rebuild {

namespace fs = std::filesystem;

int Show(const std::string& text, MbButtons buttons = MbButtons::Ok, MbIcon icon = MbIcon::Error,
         int defaultButton = 0) {
  return ShowMessageBox(text, buttons, icon, defaultButton);
}

// What the configuration library says during a rebuild (an install script's errors and message
// boxes) reaches the operator through the UI port, and its log lines go to the program's log.
void PresentLibraryMessage(const char* text) { Show(text != nullptr ? text : "", MbButtons::Ok, MbIcon::Warning); }
void WriteLibraryLogLine(const char* line) { LogPrintf(LOG_VERBOSE, "%s", line != nullptr ? line : ""); }

// Connects the library that serves the option manager (already loaded by the class table) to
// the two above. The handle keeps it loaded while the rebuild runs.
std::unique_ptr<vm::sys::SharedLibrary> ConnectLibrary() {
  const std::string path = vm::com::InprocServerPath(CLSID_OptionMgr);
  if (path.empty()) return nullptr;  // a class object of this process: nothing to connect
  auto library = vm::sys::SharedLibrary::Open(path);
  if (!library) return nullptr;
  using SetPresenter = VMKCfgCtlMessagePresenter(VMKCfgCtlMessagePresenter);
  using SetLogWriter = VMKCfgCtlLogWriter(VMKCfgCtlLogWriter);
  if (auto* set = library->Function<SetPresenter>("VMKCfgCtlSetMessagePresenter")) set(&PresentLibraryMessage);
  if (auto* set = library->Function<SetLogWriter>("VMKCfgCtlSetLogWriter")) set(&WriteLibraryLogLine);
  return library;
}

// Replaces `target` with the bytes of `source`. A target without write permission is not replaced,
// whoever runs the program: the operator marks a file read-only to keep it.
bool CopyOver(const fs::path& source, const fs::path& target) {
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) return false;
  const auto bytes = vm::sys::ReadFileContent(source);
  return bytes && vm::sys::ReplaceFileContent(target, *bytes);
}

// Removes the temporary file whatever way the rebuild ends.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : m_path(std::move(path)) {}
  ~TemporaryFile() {
    std::error_code ignored;
    fs::remove(m_path, ignored);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// The rebuild from the option manager on: 1, 0 after a message, or -1 on a failure of the option
// manager's interface (no message).
int Generate(IOptionMgr* manager, const std::string& baseFile, const fs::path& basePath, const fs::path& generated,
             bool existed, const TemporaryFile& temporary) {
  LONG loaded = 0;
  if (FAILED(manager->LoadOptions(vm::com::Bstr(GetDataFolder().c_str()).Get(),
                                  vm::com::Bstr(basePath.string().c_str()).Get(), &loaded))) {
    return -1;
  }
  if (loaded == 0) {
    Show("Error loading Base Machine Configuration file:\n --> " + baseFile);
    return 0;
  }
  LONG problems = 0;
  const auto window = reinterpret_cast<std::intptr_t>(GetUiPort().MainWindow());
  if (FAILED(manager->ProcessOptions(vm::com::Bstr(temporary.Path().string().c_str()).Get(),
                                     static_cast<LONG>(window), &problems))) {
    return -1;
  }
  if (problems != 0) {
    const int answer = Show(
        "Encountered problems generating new Configuration file.\nIf you continue, the software may not "
        "function properly.\nDo you want to continue anyway?",
        MbButtons::YesNo, MbIcon::Warning, 1);
    if (answer != IDYES) {
      if (!existed) Show("No configuration file exists.\n\nUnable to continue.");
      return 0;
    }
  }
  int result = 1;
  if (existed && !CopyOver(generated, fs::path(generated.string() + ".bak"))) {
    Show("Error creating backup of old configuration file.");
  }
  if (!CopyOver(temporary.Path(), generated)) {
    // Say why: the scripts wrote nothing, the file is kept read-only, or it cannot be written.
    std::error_code error;
    struct stat st{};
    if (!fs::exists(temporary.Path(), error)) {
      Show("The options' install scripts wrote no configuration file.\n\n'" + generated.string() +
           "' was not changed.");
    } else if (::stat(generated.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
      Show("Error copying new configuration file over the old file.\n\nMake sure the file '" + generated.string() +
           "' isn't Read-Only.");
    } else {
      Show("Error copying new configuration file over the old file.\n\nThe file '" + generated.string() +
           "' could not be written.");
    }
    result = 0;
  }
  return result;
}

}  // namespace rebuild

int ctl_rebuild_config(const char* baseFile) {
  namespace fs = std::filesystem;
  CMachineSettings& settings = GetMachineSettings();
  const std::string name = baseFile ? baseFile : "";
  const fs::path folder = settings.GetMachineDir();
  const auto found = name.empty() ? std::nullopt : vm::sys::FindNoCase(folder, name);
  if (!found || !fs::is_regular_file(*found)) return 1;
  const fs::path basePath = *found;
  settings.SetMachineBaseConfigFile(basePath.string().c_str());

  const fs::path generated = vm::sys::ResolveNoCase(settings.GetMachineConfigFile());
  const bool existed = !generated.empty() && fs::exists(generated);
  const CIniFile base(basePath.string().c_str(), "Options");
  if (existed && base.ReadInt("Options", "Rebuild", 1) == 0) return 1;
  if (generated.empty()) {
    LogPrintf(LOG_ERROR, "No machine configuration file is set; the configuration cannot be rebuilt");
    return 0;
  }

  vm::com::ComPtr<IOptionMgr> manager;
  const HRESULT hr =
      CoCreateInstance(CLSID_OptionMgr, nullptr, CLSCTX_INPROC_SERVER, IOptionMgr::kIid, manager.ReleaseAndGetVoidAddress());
  if (FAILED(hr) || !manager) {
    // The operator is told which component is missing and how to register it; the start then
    // fails as for any other rebuild failure.
    const std::string text =
        vm::components::ComponentFailureText(vm::components::kOptionManagerClass, FAILED(hr) ? hr : E_POINTER);
    LogPrintf(LOG_ERROR, "The option manager could not be created: %s", text.c_str());
    MessageBoxRequest request;
    request.text = text;
    request.icon = MbIcon::Error;
    GetUiPort().MessageBox(request);
    return 0;
  }
  const auto library = rebuild::ConnectLibrary();
  int result = 0;
  {
    const rebuild::TemporaryFile temporary(generated.string() + ".tmp");
    result = rebuild::Generate(manager.Get(), name, basePath, generated, existed, temporary);
  }
  if (result < 0) {
    LogPrintf(LOG_ERROR, "The option manager failed while rebuilding %s", generated.string().c_str());
    return 0;
  }
  if (result == 1) base.WriteInt("Options", "Rebuild", 0);
  return result;
}

bool ctl_rebuild_config_for_simulation(CtlCore* /*core*/, const char* baseFile) {
  return ctl_rebuild_config(baseFile) != 0;
}

}  // namespace veld
