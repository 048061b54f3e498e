/*
 * Gathers the constants that the program's sources share: the hints sent to views, the command
 * numbers, and the texts and file names used by the message boxes and the import. All are inline
 * constexpr, so any number of sources can include the header without clashing definitions.
 */
#pragma once
// Tandrel's command identifiers, view hints and texts.

namespace tandrel {

// View hints.
inline constexpr long HINT_RESCAN = 1;            // the machine list changed: build the tree again
inline constexpr long HINT_MACHINE_SELECTED = 2;  // the tree's selection changed

// Commands.
inline constexpr int ID_MACHINE_IMPORT = 32771;
inline constexpr int ID_EDIT_DUPLICATE = 32772;
inline constexpr int ID_EDIT_DELETE = 32773;
inline constexpr int ID_EDIT_DETAILS = 32774;
inline constexpr int ID_MAKE_ACTIVE = 32775;
inline constexpr int ID_TREE_EXPAND = 32776;
inline constexpr int ID_TREE_COLLAPSE = 32777;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;

inline constexpr const char* kAppTitle = "Tandrel";
inline constexpr const char* kProfileName = "Tandrel.ini";
inline constexpr const char* kAboutTitle = "About Tandrel";
inline constexpr const char* kAboutText = "Tandrel Version 2.0";
inline constexpr const char* kMsgOleFailed = "Error Initializing OLE.\n\nSome functionality will not be available";
inline constexpr const char* kMsgSelectMachine = "Select a Machine first!";
// A printf format: CMachineTree::Delete fills its one %s with "Eliminate" or "Disable" in a buffer
// of 128 characters, and a longer question would be cut there.
inline constexpr const char* kMsgConfirmDelete = "Are you sure you want to %s this Machine Configuration?";
inline constexpr const char* kImportTitle = "Locate Machine Configuration Files";
inline constexpr const char* kImportFile = "VELD.DAV";
// Looked for in the program's own folder unless the document was given another import program.
inline constexpr const char* kImportProgram = "DEZOvoded.exe";

}  // namespace tandrel
