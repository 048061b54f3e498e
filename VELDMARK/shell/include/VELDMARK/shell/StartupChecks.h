#pragma once
// The small functions of VELDMARK's start-up: folder checks, the command-line switch that forces
// the simulation control, the operating-system line of the log, system error texts, the machine
// profile's file name and starting another program.
#include <string>
#include <vector>

// The program folder and its "Help" folder readable, the data folder and the temporary folder
// writable, in that order; the first failure has told the operator and answers false.
bool CheckRequiredFolders();
// A folder that does not exist, or one that cannot be read (write = false) or written
// (write = true), tells the operator and answers false.
bool CheckFolderAccess(const std::string& folder, bool write);

// Whether an argument is "OFFLINE" after '-' or '/', in any case; longer arguments that begin
// so count too.
bool HasOfflineSwitch(int count, char* const args[]);

// Logs one line describing the operating system.
void LogOSVersion();
// "%s: %s(%lx)\n": the prefix, the system's text of the error code and the code in hexadecimal.
std::string FormatSystemError(const char* prefix, long code);

// "VELD4K.INI" for control type 4, "Korvid.INI" for 5, "TestCtl.ini" for every other type.
const char* GetMachineProfileFileName(int type);

// Starts a program with an argument list (never through a shell), optionally waiting for it to
// end: 0, or E_FAIL when it cannot be started.
long RunProgram(const std::string& program, const std::vector<std::string>& args, bool wait);
