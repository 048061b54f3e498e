// The application's machine-settings accessors: the settings of the machine in use, the machine
// profile first and the generated configuration file after it.
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/StartupChecks.h"

// The application keeps no copy of the folder or the names set below; they go straight to the
// shared settings object. InitInstance passes null here, before a machine is started.
void CQOVA32App::SetMachineDir(const char* folder) { GetMachineSettings().SetMachineDir(folder); }
void CQOVA32App::SetMachineProfileName(const char* name) {
  GetMachineSettings().SetMachineProfileName(name);
}
void CQOVA32App::SetMachineConfigFile(const char* path) {
  GetMachineSettings().SetMachineConfigFile(path);
}
void CQOVA32App::SetMachineSection(const char* name) { GetMachineSettings().SetMachineSection(name); }

int CQOVA32App::GetMachineInt(const char* key, int defaultValue) const {
  return GetMachineSettings().GetMachineInt(key, defaultValue);
}
double CQOVA32App::GetMachineReal(const char* key, double defaultValue) const {
  return GetMachineSettings().GetMachineReal(key, defaultValue);
}
std::string CQOVA32App::GetMachineString(const char* key, const char* defaultValue) const {
  return GetMachineSettings().GetMachineString(key, defaultValue);
}
int CQOVA32App::GetMachineLong(const char* key, int defaultValue) const {
  // The value is narrowed to int, so one outside that range does not come back unchanged.
  return static_cast<int>(GetMachineSettings().GetMachineLong(key, defaultValue));
}
// The caller picks the target with toConfigFile. SetStateFlag turns write suppression on and off
// in this same settings object, so that state also bears on the three writers here.
int CQOVA32App::WriteMachineInt(const char* key, int value, bool toConfigFile) {
  return GetMachineSettings().WriteMachineInt(key, value, toConfigFile);
}
int CQOVA32App::WriteMachineReal(const char* key, double value, bool toConfigFile) {
  return GetMachineSettings().WriteMachineReal(key, value, toConfigFile);
}
int CQOVA32App::WriteMachineString(const char* key, const char* value, bool toConfigFile) {
  return GetMachineSettings().WriteMachineString(key, value, toConfigFile);
}
// The result is empty when the file is not found; LoadToolLibrary then uses a path in the machine
// folder.
std::optional<std::string> CQOVA32App::FindDataFile(const char* name) const {
  return GetMachineSettings().FindDataFile(name);
}
std::string CQOVA32App::GetMachineProfilePath() const {
  // The parts are joined without a separator, so the folder must end in a slash. The file name
  // follows the machine's control type, so the path is right only once machineControlType_ is set.
  return GetMachineSettings().GetMachineDir() + GetMachineProfileFileName(machineControlType_);
}
