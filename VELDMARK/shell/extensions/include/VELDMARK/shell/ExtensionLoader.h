#pragma once
// The extension libraries a machine names in its settings (section "DLLExtension", keys "Ext0",
// "Ext1", ...): loaded when the core starts, released when it shuts down. Libraries are outside
// code running in the program, so only trusted files are loaded: a relative name is looked up in
// the program's extensions folder, and the file and every folder above it must belong to the
// administrator or to the user the program runs as, writable by nobody else.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vm::sys {
class SharedLibrary;
}

namespace veld {

class CExtensionLoader {
 public:
  struct Hooks {
    // The value of one key of the machine section "DLLExtension" (empty: not set).
    std::function<std::string(const char* key)> machineString;
    // Shows why a listed library could not be loaded.
    std::function<void(const std::string& text)> showError;
    // Where relative names are looked up.
    std::filesystem::path extensionsFolder;
    // Besides the administrator, the owner that library files and their folders may have.
    std::optional<uid_t> serviceUser;
    // The program instance handed to InitExtEx.
    void* instance = nullptr;
  };

  // Hooks of the program: the machine settings, the operator's message box, the folder
  // "Extensions" beside the program and the user the program runs as.
  static Hooks ProgramHooks();

  explicit CExtensionLoader(Hooks hooks);
  ~CExtensionLoader();
  CExtensionLoader(const CExtensionLoader&) = delete;
  CExtensionLoader& operator=(const CExtensionLoader&) = delete;

  // Loads every listed library up to the first empty key; a library stays when its InitExtEx
  // (or, without it, InitExt) answers 0.
  void LoadExtensionDlls();
  // ExitExt of each library in load order, then unloads them all.
  void UnloadExtensionDlls();
  // Whether a loaded library's path, upper-cased, contains the upper-cased name.
  bool IsExtensionDllLoaded(const char* name) const;
  // The paths of the loaded libraries, in load order.
  std::vector<std::filesystem::path> LoadedPaths() const;

 private:
  // The absolute file a listed name stands for.
  std::filesystem::path Resolve(const std::string& name) const;
  void LoadOne(const std::string& name);

  Hooks hooks_;
  std::vector<std::unique_ptr<vm::sys::SharedLibrary>> loaded_;
};

}  // namespace veld
