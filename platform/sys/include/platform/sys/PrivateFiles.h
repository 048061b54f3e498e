#pragma once
// The user's own files: a folder only the user may enter, and files opened without following a
// link someone planted in their place (traffic logs and traces).
#include <filesystem>
#include <string>

#include "platform/sys/Files.h"

namespace vm::sys {

// Creates `folder` 0700 when missing (its parents as needed) and checks that it is a real folder
// (not a link) of the calling user; a folder of ours open to group or others is closed to them.
// False (reason in *error) otherwise.
bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error = nullptr);

// Opens `path` (open(2) flags; a file it creates gets `mode`) without following a link in its
// last component, and only when it is a regular file. An invalid descriptor otherwise.
UniqueFd OpenRegularNoFollow(const std::filesystem::path& path, int flags, unsigned mode = 0600);

}  // namespace vm::sys
