#pragma once
// Logging of whole files and of file details, written only when the category is logged.

#include <cstdint>

// A separator line, "Dumping File: %s", the separator, every line of the file, the separator.
void LogDumpFile(const char* path, std::uint32_t category);
// The separator, "File Details for %s", the separator, the modification date and the size, the
// separator.
void LogFileDetails(const char* path, std::uint32_t category);
