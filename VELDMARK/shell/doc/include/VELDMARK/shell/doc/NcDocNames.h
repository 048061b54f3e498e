#pragma once
// Names and texts of NC documents: the name Save As proposes, the autosave copy's path, the
// reload question when an open file is opened again, and the status-bar pane texts.
#include <string>
#include <vector>

// The title cut to 8 characters, cut again before the first of " #%;/\", then "." and the
// default extension.
std::string ProposeSaveName(const std::string& title, const std::string& defaultExt);

// "%s%s.%s": the autosave folder (a separator added when it has none), the file name of the
// document's path without folder and extension (its title when it has no path), and the
// autosave extension. When another open document already owns that path (taken), a number goes
// before the extension ("NAME_2.ext", "NAME_3.ext", ...), so that two documents of the same name
// never share, or delete, one copy.
std::string AutoSavePathFor(const std::string& autoSaveDir, const std::string& pathOrTitle,
                            const std::string& autoSaveExt, const std::vector<std::string>& taken = {});

// What opening a file that is already open in a document does first.
enum class ReloadStep {
  Activate,       // no question: the open document is used
  RefuseRunning,  // string 2116: the document is being run
  AskNewer,       // string 2236: the file is newer, the copy unchanged
  AskNewerLose,   // string 2237: the file is newer, the copy changed
  AskReload,      // string 2150: not newer, the copy changed
};
ReloadStep DecideReload(bool running, bool diskNewer, bool modified);
// The question's text with the document's title; empty for Activate.
std::string ReloadText(ReloadStep step, const std::string& title);

inline constexpr const char* kTextInUse = "You can't close a file while it is in use!";
// A program with a byte the editor cannot show (%d the line, %s the program's title).
inline constexpr const char* kTextUnshownByte =
    "Line %d of %s holds a NUL byte, which the editor cannot show.\nThe program is opened read-only; "
    "it is saved with every byte it was read with.";
inline constexpr const char* kTextReloadRunning =
    "This file is currently in use.\nStop running or verifying it if you want to reload it.";
inline constexpr const char* kTextAutoSaveDelete = "Unable to delete autosave file: %s\nYou need to delete this file manually.";

// Pane 1801: "%6ld : %6ld" with the caret's line (1-based) and the line count.
std::string LinePaneText(long line, long count);
// Pane 1816: " %ld Pages".
std::string PagesPaneText(long pages);
