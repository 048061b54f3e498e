#pragma once
// Message boxes of the application's own texts (in which '~' stands for a line break), the
// folder chooser and the small window-message services of the shared helpers.

#include <cstdint>
#include <string>

#include "VELDMARK/core/UiPort.h"

// Shows text (at most 255 characters are shown; '~' becomes a line break) in an OK box; true
// when OK was pressed.
bool MessageBoxTilde(const char* text);
// A message box with the text as given; answers an MbResult.
int ShowMessageBox(const std::string& text, veld::MbButtons buttons = veld::MbButtons::Ok,
                   veld::MbIcon icon = veld::MbIcon::None, int defaultButton = 0);
// A message box with a string-table text ('~' becomes a line break); answers an MbResult.
int MessageBoxId(int stringId, veld::MbButtons buttons = veld::MbButtons::Ok,
                 veld::MbIcon icon = veld::MbIcon::None, int defaultButton = 0);

// The folder chooser; title null gives "Select Folder...". The chosen folder gets a trailing
// separator. True when a folder was chosen. The check (when given) is told of every selection
// and decides whether OK may take it.
bool BrowseForFolder(std::string& result, const char* title, const std::string& initialFolder,
                     const veld::UiPort::FolderCheck& check = {});

// Sends message 1230 (lparam: the text) to the main window through the UI thread: the status
// bar's message text.
void PostFrameMessage1230(const char* text);

// Sleeps on the process clock.
void SleepMs(std::uint32_t milliseconds);
