/*
 * Reads accelerator entries from a text file with one "command=flags key" line each, skipping
 * lines that do not parse. A file that cannot be opened gives an empty list.
 */
#include "VELDMARK/shell/AccelFile.h"

#include <cstdio>
#include <fstream>

bool ParseAccelLine(const std::string& line, AccelEntry& entry) {
  if (line.empty() || line[0] == ';') return false;
  int command = 0;
  int flags = 0;
  int key = 0;
  // "100=3 65" gives {100, 3, 65}; text after the third number is ignored.
  if (std::sscanf(line.c_str(), "%d=%d %d", &command, &flags, &key) != 3) return false;
  if (command == 0 || key == 0) return false;
  entry = AccelEntry{command, flags, key};
  return true;
}

std::vector<AccelEntry> ReadAccelFile(const std::string& path) {
  std::vector<AccelEntry> entries;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    AccelEntry entry;
    if (ParseAccelLine(line, entry)) entries.push_back(entry);
  }
  return entries;
}
