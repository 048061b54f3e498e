/*
 * Small helpers for file transfers: rounded percentages, progress with a cancel answer, and
 * loading a host file whole into memory.
 */
#include "FileTransfer.h"

#include <fstream>

#include "VornControls/protocol/RouterErrors.h"
#include "VornControls/tools/ProgressScope.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::transfer {

int Percent(int64_t done, int64_t total) {
    if (total <= 0) return 100;
    // Adding half the divisor rounds to the nearest: 2 of 3 gives (400 + 3) / 6 = 67. The 64-bit
    // operands keep 200 * done from overflowing for 32-bit sizes.
    return static_cast<int>((200 * done + total) / (2 * total));
}

bool Cancelled(CProgressScope* progress, int percent, const char* text) {
    return progress != nullptr && progress->Update(percent, text) != FALSE;
}

std::string NamedPercent(const char* verb, const char* name, int percent) {
    return std::string(verb) + " " + name + " - " + std::to_string(percent) + "%";
}

int16_t ReadHostFile(const char* path, std::vector<uint8_t>& data) {
    data.clear();
    if (path == nullptr) return kErrBadFile;
    // Opened at the end, so that tellg gives the length.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return kErrBadFile;
    const std::streamoff length = in.tellg();
    if (length <= 0) return kErrBadFile;
    data.resize(static_cast<std::size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(length))) {
        data.clear();
        return host::kErrFileReadWrite;
    }
    return host::kErrSuccess;
}

}  // namespace vm::vorn::transfer
