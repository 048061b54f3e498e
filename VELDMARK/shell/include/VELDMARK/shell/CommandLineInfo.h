#pragma once
// The program's command line as the shell hands it over: which document command to run at the
// end of start-up (a new program, open or print a file) and the switches that change how the
// program starts. Switches it does not know are left to the parts of the program that look for
// them in the argument list.
#include <string>
#include <vector>

enum class ShellCommand {
  FileNew,        // no file named: an empty program stands ready
  FileOpen,       // open fileName
  FilePrint,      // "/p": print fileName, then end
  FilePrintTo,    // "/pt": print fileName on printerName, then end
  FileDDE,        // "/dde": the shell sends its commands later; nothing opens now
  AppAutomation,  // "/Automation" or "/Embedding": started for a script client; nothing opens
  AppRegister,    // "/Register" or "/RegServer": register the program's file types, then end
  AppUnregister,  // "/Unregister" or "/UnregServer": remove them again, then end
};

struct CCommandLineInfo {
  ShellCommand shellCommand = ShellCommand::FileNew;
  std::string fileName;
  // "/pt" file printer [driver [port]]
  std::string printerName;
  std::string driverName;
  std::string portName;
  bool showSplash = true;  // "/nologo" clears it
  bool runEmbedded = false;
  bool runAutomated = false;
};

// Parses the arguments (without the program name). A switch begins with '-', or with '/' followed
// by letters and digits only (so an absolute path is a file name), and is matched in any case; the first other argument names the file, and after "/pt" the next three
// name printer, driver and port.
CCommandLineInfo ParseCommandLine(const std::vector<std::string>& args);
