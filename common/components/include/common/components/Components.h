#pragma once
// The components that the build installs into its program folder and registers in the registry
// store: the libraries of in-process classes (their DllRegisterServer entry) and the programs that
// serve classes out of process (their registration switch). `veld-register` registers them all.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/HResult.h"

namespace vm::components {

enum class ComponentKind { Library, Server };

struct Component {
  const char* file;  // in the program folder
  ComponentKind kind;
  const char* registerSwitch;    // servers: the argument that registers
  const char* unregisterSwitch;  // servers: the argument that unregisters
  // A value of the user's store that the component writes itself while registering (the
  // compiler's per-user class identifier) and keeps when it is unregistered; an uninstall takes it
  // away after the component (and the key when nothing else is in it). Null: none.
  const char* userKey = nullptr;
  const char* userValue = nullptr;
};

// Every component of the build, libraries first.
std::span<const Component> BuildComponents();

// A class that programs create by name, and the component that serves it.
struct ComponentClass {
  const char* progId;
  const char* file;
};
inline constexpr ComponentClass kOptionManagerClass{"VMKCfgCtl.OptionMgr", "libVMKCfgCtl.so"};
inline constexpr ComponentClass kAdministrationClass{"Zelvane.Administration", "zelvane-admin"};
inline constexpr ComponentClass kControllerControlClass{"VornControls5563.VornController.1", "libVornControls.so"};

// The registration command of this installation: `veld-register` in the program folder.
std::filesystem::path RegisterCommand();

// What a program tells when it could not create the class `progId` of the component `file`
// (failure `hr`): which component is missing and, for a class the store does not know or whose
// library is gone, the command that registers the components. Empty when `hr` succeeded.
std::string ComponentFailureText(std::string_view progId, std::string_view file, HRESULT hr);
inline std::string ComponentFailureText(const ComponentClass& c, HRESULT hr) {
  return ComponentFailureText(c.progId, c.file, hr);
}

}  // namespace vm::components

namespace vm::components {

// Registers (or unregisters) every component of the program folder in the registry store, in the
// order of BuildComponents(). A component missing from the folder is named on `messages` and
// passed over. A store that cannot be written is named and nothing is done; a component that
// fails puts the store back as it was before. 0 when every present component was done.
int RegisterComponents(bool unregister, std::string* messages);

}  // namespace vm::components
