#pragma once
// Whether a file can be read as a profile at all. A file that cannot (random bytes, a program or
// a picture in its place, a folder, a FIFO) is read as empty by the profile functions, so every
// key takes its default, and is never written into.
#include <filesystem>
#include <string_view>

namespace vm::profile {

// Text that can be a profile file: no NUL byte and no control character other than tab, the
// line breaks, vertical tab, form feed and a closing end-of-file mark (0x1A).
bool IsProfileText(std::string_view text);

enum class ProfileFileState { Missing, Readable, NotAFile, Unreadable, NotText };
ProfileFileState CheckProfileFile(const std::filesystem::path& file);

}  // namespace vm::profile
