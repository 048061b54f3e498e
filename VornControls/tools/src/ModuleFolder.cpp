/*
 * Finds the folder of the binary that holds this code and creates folders on request; the folder
 * names it builds end in a slash, so a file name can be appended directly.
 */
#include "VornControls/tools/ModuleFolder.h"

#include <filesystem>
#include <system_error>

#include "platform/sys/Library.h"

namespace vm::vorn {

std::string GetModuleFolder() {
    const std::filesystem::path module = sys::ModulePathOf(reinterpret_cast<const void*>(&GetModuleFolder));
    std::string folder = module.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

BOOL CreateFolderPath(const std::string& path) {
    if (path.empty()) return FALSE;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // Judged by what is there afterwards: a folder that existed before counts as success, a plain
    // file of that name does not.
    return std::filesystem::is_directory(path, error) ? TRUE : FALSE;
}

BOOL GetModuleSubfolder(const std::string& name, std::string& path) {
    path = GetModuleFolder() + name + "/";
    return CreateFolderPath(path);
}

}  // namespace vm::vorn
