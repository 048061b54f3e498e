#pragma once
// The program's NC program type for the user's desktop: an application entry
// ("applications/veldmark.desktop") that opens NC programs with this program, and the file type
// they belong to ("mime/packages/veldmark-nc.xml"), both below the user's own data folder, never
// system-wide. An entry that another program wrote is left alone.
#include <filesystem>
#include <string>

enum class ShellRegistration {
  Written,       // written now
  Unchanged,     // already there as this program would write it
  OtherProgram,  // a file of that name belongs to another program: left alone
  Failed,        // cannot be written (or the program's path cannot be written into an entry)
};

// The Exec value of the entry for a program: its absolute path quoted for the desktop, then
// the file placeholder. Empty when the path is not absolute or holds a control character.
std::string DesktopExecValue(const std::string& programPath);

// Writes the application entry and the file type for programPath below dataFolder; the result
// is the entry's (the file type is written only beside an entry of ours).
ShellRegistration RegisterShellFileTypes(const std::filesystem::path& programPath,
                                         const std::filesystem::path& dataFolder);
// Removes both, but only where they are this program's; true when none of ours is left.
bool UnregisterShellFileTypes(const std::filesystem::path& programPath, const std::filesystem::path& dataFolder);
