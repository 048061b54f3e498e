#pragma once
// File access shared by the library's readers and writers: names resolved without regard to
// case, whole-file text reads, and replacing writes that never leave a half-written file.
#include <string>
#include <vector>

namespace vmkcfg {

// The path to open for `path`: the exact spelling when it exists, otherwise the first entry of
// its folder (in byte order) whose name equals the file name without regard to case, otherwise
// `path` unchanged (a file created new keeps the caller's spelling).
std::string ResolveFileName(const std::string& path);

// Reads the whole file as bytes and splits it into lines. A line ends at "\n"; one "\r" before
// it belongs to the line end. A last line without a line end is kept. Lines are never cut.
// False when the file cannot be opened or is not a regular file.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// Replaces the file with `content`: the bytes go to a temporary file in the same folder, which
// is then renamed over the target, so a failed write leaves the old file as it was. An existing
// file keeps its permissions. False (and nothing changed) when any step fails.
bool ReplaceFile(const std::string& path, const std::string& content);

// Removes the file (resolved as above); true when it is gone afterwards.
bool RemoveFile(const std::string& path);

}  // namespace vmkcfg
