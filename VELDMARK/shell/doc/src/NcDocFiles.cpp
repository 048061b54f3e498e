/*
 * Gives file and clock times in nanoseconds since the epoch, replaces file contents, and finds the
 * line holding a text's first NUL byte.
 */
#include "VELDMARK/shell/doc/NcDocFiles.h"

#include <sys/stat.h>

#include <chrono>

#include "platform/sys/Files.h"

std::int64_t NcFileTime(const std::string& path) {
  struct stat st {};
  // A file that cannot be queried gives time 0.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::int64_t NcNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool NcWriteFileAtomically(const std::string& path, const std::string& bytes) {
  return vm::sys::ReplaceFileContent(path, bytes);
}

int NcFirstUnshownLine(const std::string& bytes) {
  const std::size_t nul = bytes.find('\0');
  // 0 means there is no NUL; real line numbers start at 1.
  if (nul == std::string::npos) return 0;
  int line = 1;
  for (std::size_t i = 0; i < nul; ++i) {
    // CR LF counts once, at its LF.
    if (bytes[i] == '\n') ++line;
    else if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) ++line;
  }
  return line;
}
