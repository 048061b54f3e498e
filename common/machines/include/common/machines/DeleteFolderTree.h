#pragma once
// Deleting a machine folder with everything below it.
#include <string>

// Deletes the folder's files (write-protected ones too) and subfolders, then the folder itself.
// A symbolic link is removed, never followed. True when the folder is gone or was empty of
// anything found (a missing folder counts as deleted); a root folder is never removed and
// answers true. A file that cannot be deleted is passed over, and the folder holding it then
// fails to go; on failure `failed` (may be null) names the first file or folder that stayed.
bool DeleteFolderTree(const std::string& folder, std::string* failed = nullptr);
