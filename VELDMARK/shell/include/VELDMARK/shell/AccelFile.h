#pragma once
// The operator's own accelerator keys, read from "AccelTbl.dat" in the program folder: one
// "command=flags key" entry per line; empty lines and lines starting with ';' are comments.
#include <string>
#include <vector>

struct AccelEntry {
  int command = 0;
  int flags = 0;  // the accelerator flag byte (virtual key, Shift, Ctrl, Alt)
  int key = 0;
};

// One line as "%d=%d %d"; false for a comment, a line without three numbers, or a command id or
// key code of 0.
bool ParseAccelLine(const std::string& line, AccelEntry& entry);
// Every usable entry of the file, in file order; empty when the file is missing.
std::vector<AccelEntry> ReadAccelFile(const std::string& path);

inline constexpr const char* kAccelFileName = "AccelTbl.dat";
