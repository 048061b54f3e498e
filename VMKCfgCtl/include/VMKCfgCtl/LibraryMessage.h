#pragma once
// Messages the library shows to the operator on its own (it has no window of its own). A host
// program with a user interface installs a presenter when it loads the library; without one
// the text goes to the standard error stream.
#include <string>

extern "C" {
// The presenter: called with the message text (UTF-8, NUL-terminated) on the caller's thread.
typedef void (*VMKCfgCtlMessagePresenter)(const char* text);
// Installs the presenter (null restores the default); returns the previous one.
VMKCfgCtlMessagePresenter VMKCfgCtlSetMessagePresenter(VMKCfgCtlMessagePresenter presenter);

// The log writer: takes one line of what the library did (not a message for the operator).
typedef void (*VMKCfgCtlLogWriter)(const char* line);
// Installs the log writer (null restores the default, standard error); returns the previous one.
VMKCfgCtlLogWriter VMKCfgCtlSetLogWriter(VMKCfgCtlLogWriter writer);
}

namespace vmkcfg {

// Shows the message with an OK button through the installed presenter.
void ShowLibraryMessage(const std::string& text);
// Writes one line to the host program's log through the installed writer.
void LogLibraryLine(const std::string& line);

}  // namespace vmkcfg
