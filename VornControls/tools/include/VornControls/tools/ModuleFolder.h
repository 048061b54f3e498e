#pragma once
// The control module's own folder and folders below it, where installed system files put their
// compiler libraries, tables and firmware.
#include <string>

#include "platform/com/ComTypes.h"

namespace vm::vorn {

// The folder of the module file that holds this code, with a trailing '/'.
std::string GetModuleFolder();

// Creates the folder and every missing parent; TRUE when it exists afterwards.
BOOL CreateFolderPath(const std::string& path);

// The module folder + name + '/', created; FALSE when it cannot be created (path still set).
BOOL GetModuleSubfolder(const std::string& name, std::string& path);

}  // namespace vm::vorn
