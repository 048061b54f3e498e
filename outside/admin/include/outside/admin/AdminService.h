#pragma once
// A stand-in for the administration object that the control module asks to do its protected file
// operations: a local server of its own with the object's four operations. This platform has no
// elevation prompt: the object is granted when the user may write the module's folder (the
// program's own folder, where the modules live).
#include <filesystem>
#include <string>

#include "platform/com/ComTypes.h"
#include "platform/com/remote/LocalServer.h"

namespace vm::admin {

// Answers of the operations: 0 on success, else the error code of the platform it stands in for.
inline constexpr LONG kFileNotFound = 2;
inline constexpr LONG kAccessDenied = 5;
inline constexpr LONG kSharingViolation = 32;
inline constexpr LONG kGeneralFailure = 31;
inline constexpr LONG kInvalidParameter = 87;

// Registers a file: a library with a registration entry point runs it (only a regular file that
// neither group nor others may write is loaded); any other file is recorded under
// HKEY_CURRENT_USER "Software\Zelvane\Administration\Registered Files".
LONG RegisterFile(const std::string& path);
// Moves a file, replacing the destination (also across file systems).
LONG MoveFileReplacing(const std::string& source, const std::string& destination);
// Writes one entry of an INI file.
LONG WriteIniEntry(const std::string& iniPath, const std::string& section, const std::string& key,
                   const std::string& value);
// Whether the calling user may write the folder.
bool MayAdminister(const std::filesystem::path& moduleFolder);

// The class the program serves, and the module that counts its objects (null: none).
com::remote::LocalServerClass AdminClassEntry();
void AttachAdminModule(com::remote::LocalServerModule* module);

}  // namespace vm::admin
