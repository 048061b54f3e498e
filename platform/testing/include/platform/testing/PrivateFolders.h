#pragma once
#include <filesystem>

namespace vm::testing {

// Points every folder the system would take from the user's machine (program data, temporary
// files, the runtime folder for named objects and sockets, both registry roots, the user's
// configuration and data) at its own new subfolder of root, through the environment variables
// the platform layer reads, for this process and the programs it starts. The runtime folder is
// its owner's alone.
void PointFoldersBelow(const std::filesystem::path& root);

}  // namespace vm::testing
