/*
 * Writes two framed reports to the log that GetLog returns: the text of a file, or its modified
 * time and size. Both functions return before touching the file when the category is not logged. A
 * report that starts also ends with the separator, even when the file cannot be opened or its
 * details cannot be read.
 */
#include "VELDMARK/core/LogServices.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/StringServices.h"

namespace veld::detail {
namespace {
const std::string& LogSeparator() {
  static const std::string separator = "//" + std::string(42, '-');
  return separator;
}
}  // namespace
}  // namespace veld::detail

void LogDumpFile(const char* path, std::uint32_t category) {
  CCTLLog& log = GetLog();
  if (!log.IsLogged(category)) {
    return;
  }
  const std::string& separator = veld::detail::LogSeparator();
  log.Printf(category, "%s", separator.c_str());
  log.Printf(category, "Dumping File: %s", path);
  log.Printf(category, "%s", separator.c_str());
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    log.Printf(category, "\tError Opening the file!");
  } else {
    std::string line;
    // An int, because EOF must stay distinct from the byte 0xFF, which a char could confuse with
    // it.
    int c;
    while ((c = std::fgetc(file)) != EOF) {
      // A line is logged at its line feed and carriage returns are dropped, so "a\r\nb" gives "a"
      // and then "b".
      if (c == '\n') {
        log.Printf(category, "%s", line.c_str());
        line.clear();
      } else if (c != '\r') {
        line.push_back(static_cast<char>(c));
      }
    }
    // Text after the last line feed has not been logged yet.
    if (!line.empty()) {
      log.Printf(category, "%s", line.c_str());
    }
    std::fclose(file);
  }
  log.Printf(category, "%s", separator.c_str());
}

void LogFileDetails(const char* path, std::uint32_t category) {
  CCTLLog& log = GetLog();
  if (!log.IsLogged(category)) {
    return;
  }
  const std::string& separator = veld::detail::LogSeparator();
  log.Printf(category, "%s", separator.c_str());
  log.Printf(category, "File Details for %s", path);
  log.Printf(category, "%s", separator.c_str());
  struct stat info {};
  if (::stat(path, &info) != 0) {
    log.Printf(category, "\tError Getting File Stats!");
  } else {
    log.Printf(category, "%s", TimeFormat(info.st_mtime, "Modified Time: %m/%d/%Y").c_str());
    log.Printf(category, "File Size:     %d Bytes", static_cast<int>(info.st_size));
  }
  log.Printf(category, "%s", separator.c_str());
}
