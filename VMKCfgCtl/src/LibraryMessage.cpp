/*
 * Sends the library's messages and log lines to callbacks the host can install, or to stderr while
 * none is set. Each callback sits in its own atomic, so it can be swapped while other threads
 * report.
 */
#include "VMKCfgCtl/LibraryMessage.h"

#include <atomic>
#include <cstdio>

namespace vmkcfg {

namespace librarymessage_detail {

std::atomic<VMKCfgCtlMessagePresenter>& Presenter() {
  static std::atomic<VMKCfgCtlMessagePresenter> presenter{nullptr};
  return presenter;
}

std::atomic<VMKCfgCtlLogWriter>& LogWriter() {
  static std::atomic<VMKCfgCtlLogWriter> writer{nullptr};
  return writer;
}

}  // namespace librarymessage_detail

void ShowLibraryMessage(const std::string& text) {
  // One load serves both the test and the call, so a concurrent reset to null cannot slip in
  // between.
  if (VMKCfgCtlMessagePresenter p = librarymessage_detail::Presenter().load()) {
    p(text.c_str());
    return;
  }
  std::fprintf(stderr, "VMKCfgCtl: %s\n", text.c_str());
}

void LogLibraryLine(const std::string& line) {
  if (VMKCfgCtlLogWriter w = librarymessage_detail::LogWriter().load()) {
    w(line.c_str());
    return;
  }
  std::fprintf(stderr, "VMKCfgCtl: %s\n", line.c_str());
}

}  // namespace vmkcfg

// Returns the previous presenter so that the caller can put it back; null restores the stderr
// output.
extern "C" VMKCfgCtlMessagePresenter VMKCfgCtlSetMessagePresenter(VMKCfgCtlMessagePresenter presenter) {
  return vmkcfg::librarymessage_detail::Presenter().exchange(presenter);
}

extern "C" VMKCfgCtlLogWriter VMKCfgCtlSetLogWriter(VMKCfgCtlLogWriter writer) {
  return vmkcfg::librarymessage_detail::LogWriter().exchange(writer);
}
