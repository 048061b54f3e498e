#pragma once
// File operations of NC documents.
#include <cstdint>
#include <string>

// The file's modification time in nanoseconds since the epoch; 0 when it cannot be read.
std::int64_t NcFileTime(const std::string& path);
// Now, in the same measure.
std::int64_t NcNow();

// Writes bytes to a new file beside path and renames it over path, so that a failed write
// leaves any existing file as it was and no partial file behind. An existing file's permission
// bits are kept.
bool NcWriteFileAtomically(const std::string& path, const std::string& bytes);

// The first line (1-based, lines ending at LF or a CR not followed by LF) that holds a byte the
// editor cannot show (a NUL byte); 0 when there is none.
int NcFirstUnshownLine(const std::string& bytes);
