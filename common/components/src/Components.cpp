/*
 * Holds the table of the program's components and turns a failed creation of one into text the
 * user can act on. RegisterComponents walks the table through BuildComponents to register or
 * unregister each row. ComponentFailureText doesn't consult the table: it works from the file name
 * and result code it is given, and looks in the same program folder.
 */
#include "common/components/Components.h"

#include <cstdio>

#include "platform/sys/Folders.h"

namespace vm::components {

namespace {

// RegisterComponents takes the rows in this order, and stops at the first that fails. Only the
// compiler's row names a per-user key and value, which unregistering deletes.
constexpr Component kComponents[] = {
    {"libVMKCfgCtl.so", ComponentKind::Library, nullptr, nullptr},
    {"libVornControls.so", ComponentKind::Library, nullptr, nullptr},
    {"libVornCompiler.so", ComponentKind::Library, nullptr, nullptr, "Software\\Zelvane\\Compiler", "13"},
    // The administration stand-in, the communication server and the program's automation class.
    {"zelvane-admin", ComponentKind::Server, "/RegServer", "/UnregServer"},
    {"VXLServer5500", ComponentKind::Server, "/RegServer", "/UnregServer"},
    {"veldmark", ComponentKind::Server, "-RegServer", "-UnregServer"},
};

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

std::span<const Component> BuildComponents() { return kComponents; }

std::filesystem::path RegisterCommand() { return vm::sys::ProgramFolder() / "veld-register"; }

std::string ComponentFailureText(std::string_view progId, std::string_view file, HRESULT hr) {
  if (SUCCEEDED(hr)) return {};
  const std::string name = "The component \"" + std::string(progId) + "\" (" + std::string(file) + ")";
  const bool unregistered = hr == REGDB_E_CLASSNOTREG || hr == REGDB_E_READREGDB || hr == CO_E_DLLNOTFOUND ||
                            hr == CO_E_ERRORINDLL;
  if (!unregistered) return name + " could not be created: " + vm::com::ErrorMessage(hr) + " (" + Hex(hr) + ").";
  const std::filesystem::path folder = vm::sys::ProgramFolder();
  std::error_code ec;
  // With an error code the check doesn't throw; a path that cannot be examined counts as missing.
  if (!std::filesystem::exists(folder / file, ec)) {
    return name + " is missing from the program folder \"" + folder.string() + "\"; reinstall the programs.";
  }
  return name + " is not registered (" + Hex(hr) + ").\nRegister the components with the command:\n" +
         RegisterCommand().string();
}

}  // namespace vm::components
