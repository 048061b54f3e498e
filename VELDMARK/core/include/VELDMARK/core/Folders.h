#pragma once
// The well-known folders of VELDMARK, each computed once and returned with a trailing separator:
// - program folder: the folder of the program file;
// - help folder: program folder + "Help/";
// - data folder: the machine-wide application data folder + "Dravik/VELDMARK/" (when that folder
//   cannot be obtained: "Cannot get AppData Folder!" and the program folder + "VELDMARK/");
// - logs folder: data folder + "Logs/", created with every missing level (the data folder when it
//   cannot be created);
// - temporary folder: the system's temporary folder.

#include <string>

const std::string& GetProgramFolder();
const std::string& GetHelpFolder();
const std::string& GetDataFolder();
const std::string& GetLogsFolder();
const std::string& GetTempFolder();

bool DirectoryExists(const std::string& path);
// Creates the folder when it is missing; true when it exists afterwards.
bool CreateDirectoryIfMissing(const std::string& path);
// Creates each missing level of the path in turn; true when the whole path exists afterwards.
bool CreateDirectoryPath(const std::string& path);
// True when the file's status can be read.
bool FileExists(const std::string& path);
