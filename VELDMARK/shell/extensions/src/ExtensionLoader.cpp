/*
 * Finds extension libraries through numbered settings keys, starts them, and releases them again.
 * What it needs from outside comes in through the hooks: the settings reader, the error display,
 * the base folder and the user the files may belong to. Each name goes through Resolve, the
 * existence and protection checks, opening and initialisation, and only a library that passes them
 * all reaches loaded_. The queries read that list, and unloading, which the destructor also runs,
 * empties it.
 */
#include "VELDMARK/shell/ExtensionLoader.h"

#include <unistd.h>


#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Library.h"

namespace veld {

namespace {

using InitExtExFn = int(void* instance, int reserved);
using InitExtFn = int();
using ExitExtFn = int();

// Only a to z change, whatever the locale, so the bytes of non-ASCII characters stay as they are.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// An entry point of outside code: nothing it throws reaches the program. False when it threw.
template <class Call>
bool Guarded(Call call) {
  try {
    call();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

CExtensionLoader::Hooks CExtensionLoader::ProgramHooks() {
  Hooks hooks;
  hooks.machineString = [](const char* key) {
    ScopedMachineSection section("DLLExtension");
    return GetMachineSettings().GetMachineString(key, "");
  };
  hooks.showError = [](const std::string& text) {
    MessageBoxRequest request;
    request.text = text;
    request.icon = MbIcon::Error;
    GetUiPort().MessageBox(request);
  };
  hooks.extensionsFolder = vm::sys::ProgramFolder() / "Extensions";
  hooks.serviceUser = ::geteuid();
  return hooks;
}

CExtensionLoader::CExtensionLoader(Hooks hooks) : hooks_(std::move(hooks)) {}

CExtensionLoader::~CExtensionLoader() { UnloadExtensionDlls(); }

std::filesystem::path CExtensionLoader::Resolve(const std::string& name) const {
  std::filesystem::path path(name);
  if (!path.is_absolute()) path = hooks_.extensionsFolder / path;
  // This works on the text alone: "." and ".." parts are folded without asking the disk, and links
  // are not followed.
  return path.lexically_normal();
}

void CExtensionLoader::LoadExtensionDlls() {
  if (!hooks_.machineString) return;
  for (int n = 0;; ++n) {
    const std::string key = "Ext" + std::to_string(n);
    const std::string name = hooks_.machineString(key.c_str());
    // The first empty key ends the list: with Ext0 and Ext2 set but Ext1 empty, Ext2 is not read.
    if (name.empty()) break;
    LoadOne(name);
  }
}

void CExtensionLoader::LoadOne(const std::string& name) {
  const std::filesystem::path path = Resolve(name);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;  // a listed file that is not there is skipped
  if (!vm::sys::IsTrustedLibraryFile(path, hooks_.serviceUser)) {
    LogPrintf(LOG_ERROR, "Extension library %s refused: it or a folder above it can be changed by another user",
              path.c_str());
    if (hooks_.showError) hooks_.showError("Extension library " + path.string() + " is not protected; it was not loaded.");
    return;
  }
  std::string error;
  std::unique_ptr<vm::sys::SharedLibrary> library = vm::sys::SharedLibrary::Open(path, &error);
  if (!library) {
    LogPrintf(LOG_ERROR, "Extension library %s could not be loaded: %s", path.c_str(), error.c_str());
    if (hooks_.showError) hooks_.showError(error);
    return;
  }
  // These start values stand for refusal, so a library with neither entry point is dropped below.
  int result = 1;
  bool completed = false;
  // InitExtEx wins when a library has both; InitExt is looked up only when it is absent.
  if (auto* initEx = library->Function<InitExtExFn>("InitExtEx")) {
    completed = Guarded([&] { result = initEx(hooks_.instance, 0); });
  } else if (auto* init = library->Function<InitExtFn>("InitExt")) {
    completed = Guarded([&] { result = init(); });
  }
  if (!completed || result != 0) {
    LogPrintf(LOG_WARNING, "Extension library %s not kept (%s)", path.c_str(),
              completed ? "its initialisation refused" : "no initialisation, or it failed");
    return;  // unloaded as it goes out of scope; ExitExt is not called
  }
  LogPrintf(LOG_VERBOSE, "Extension library %s loaded", path.c_str());
  loaded_.push_back(std::move(library));
}

void CExtensionLoader::UnloadExtensionDlls() {
  for (auto& library : loaded_) {
    // ExitExt runs while the library is still open, and what it throws is swallowed, so the
    // remaining libraries are released too.
    if (auto* exitExt = library->Function<ExitExtFn>("ExitExt")) Guarded([&] { exitExt(); });
    LogPrintf(LOG_VERBOSE, "Extension library %s unloaded", library->Path().c_str());
    library.reset();
  }
  loaded_.clear();
}

bool CExtensionLoader::IsExtensionDllLoaded(const char* name) const {
  if (name == nullptr) return false;
  const std::string wanted = Upper(name);
  for (const auto& library : loaded_) {
    // The match is a part of the path, ignoring ASCII case: "recordingextension" finds a path
    // ending in RecordingExtension.so.
    if (Upper(library->Path().string()).find(wanted) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::filesystem::path> CExtensionLoader::LoadedPaths() const {
  std::vector<std::filesystem::path> paths;
  for (const auto& library : loaded_) paths.push_back(library->Path());
  return paths;
}

}  // namespace veld
