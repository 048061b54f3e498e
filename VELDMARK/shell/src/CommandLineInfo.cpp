/*
 * Turns the program's arguments into a CCommandLineInfo. Arguments are taken from left to right: a
 * switch sets the shell command or a flag, and other text becomes the file name or, for print-to,
 * the printer, driver and port names. Where several switches set the shell command, the last one
 * wins.
 */
#include "VELDMARK/shell/CommandLineInfo.h"

#include <strings.h>

#include <cctype>

namespace {

// The whole word must match, in either case, so "PT" is print-to and is not taken for "p".
bool Is(const std::string& flag, const char* name) { return ::strcasecmp(flag.c_str(), name) == 0; }

void ParseFlag(const std::string& flag, CCommandLineInfo& info) {
  if (Is(flag, "pt")) {
    info.shellCommand = ShellCommand::FilePrintTo;
  } else if (Is(flag, "p")) {
    info.shellCommand = ShellCommand::FilePrint;
  } else if (Is(flag, "dde")) {
    info.shellCommand = ShellCommand::FileDDE;
  } else if (Is(flag, "automation")) {
    info.runAutomated = true;
    info.shellCommand = ShellCommand::AppAutomation;
  } else if (Is(flag, "embedding")) {
    info.runEmbedded = true;
    info.shellCommand = ShellCommand::AppAutomation;
  } else if (Is(flag, "register") || Is(flag, "regserver")) {
    info.shellCommand = ShellCommand::AppRegister;
  } else if (Is(flag, "unregister") || Is(flag, "unregserver")) {
    info.shellCommand = ShellCommand::AppUnregister;
  } else if (Is(flag, "nologo")) {
    info.showSplash = false;
  }
  // Anything else ("OFFLINE", "DS", ...) is read where it is used.
}

void ParseName(const std::string& name, CCommandLineInfo& info) {
  if (info.fileName.empty()) {
    info.fileName = name;
    // Only the default command changes, so "/p a.nc" stays a print job while "a.nc" alone is
    // opened.
    if (info.shellCommand == ShellCommand::FileNew) info.shellCommand = ShellCommand::FileOpen;
    return;
  }
  // Further names count only once "/pt" has been seen: "/pt a.nc lp0" sets the printer to lp0,
  // while in "a.nc lp0 /pt" the name lp0 is dropped.
  if (info.shellCommand != ShellCommand::FilePrintTo) return;
  if (info.printerName.empty()) {
    info.printerName = name;
  } else if (info.driverName.empty()) {
    info.driverName = name;
  } else if (info.portName.empty()) {
    info.portName = name;
  }
}

// '-' always starts a switch. '/' starts one only when a word follows: "/home/me/a.nc" and
// "/a.nc" are absolute paths, not switches.
bool IsSwitch(const std::string& arg) {
  // A lone "-" or "/" is too short to be a switch and is handled as a name.
  if (arg.size() < 2) return false;
  if (arg[0] == '-') return true;
  if (arg[0] != '/') return false;
  for (std::size_t i = 1; i < arg.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(arg[i]);
    // "/pt" passes this loop; "/a.nc" fails at the dot and "/home/me" at the second slash.
    if (!std::isalnum(c)) return false;
  }
  return true;
}

}  // namespace

CCommandLineInfo ParseCommandLine(const std::vector<std::string>& args) {
  CCommandLineInfo info;
  for (const std::string& arg : args) {
    if (arg.empty()) continue;
    if (IsSwitch(arg)) {
      ParseFlag(arg.substr(1), info);
    } else {
      ParseName(arg, info);
    }
  }
  return info;
}
