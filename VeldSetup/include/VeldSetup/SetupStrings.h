#pragma once
// The setup program's string table and its fixed messages.

inline constexpr int IDS_REMOVE_OPTION = 2020;
inline constexpr int IDS_ALREADY_RUNNING = 4096;
inline constexpr int IDS_CANNOT_FIND_FILES = 4097;
inline constexpr int IDS_RUN_FROM_INSTALLATION = 4098;

inline constexpr const char* kMsgOleFailed =
    "Error Initializing OLE.\n\nSome functionality will not be available";
inline constexpr const char* kMsgNoControlsIni =
    "Error: Controls.INI file not found.\nUnable to perform Setup!";

// Adds strings 2020 and 4096 to 4098 to the string table (once per process).
void RegisterSetupStrings();
