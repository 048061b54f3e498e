#pragma once
// The settings of the machine in use. A read looks first in the machine profile (the INI file of
// the current machine in its machine folder) and, when the key is absent there, in the machine
// configuration file that the configuration library generates; a write goes to the machine
// profile. The value -987612345 (number or text) marks a missing value. The INI files are read
// directly, so the application profile is never switched for these accesses.

#include <mutex>
#include <optional>
#include <string>

class CMachineSettings {
 public:
  static constexpr int kMissing = -987612345;
  static constexpr const char* kMissingText = "-987612345";

  CMachineSettings();
  CMachineSettings(const CMachineSettings&) = delete;
  CMachineSettings& operator=(const CMachineSettings&) = delete;

  // The machine folder (a separator appended); null: the data folder.
  void SetMachineDir(const char* folder);
  // The machine profile becomes machine folder + name + ".INI" and the section "Settings"; the
  // configuration file follows it while the fallback is off.
  void SetMachineProfileName(const char* name);
  // Sets the fallback file (active when it differs from the machine profile, ignoring case), or
  // with null switches the fallback off.
  void SetMachineConfigFile(const char* path);
  // The base configuration the generated configuration file is rebuilt from (null: none).
  void SetMachineBaseConfigFile(const char* path);
  std::string GetMachineBaseConfigFile() const;
  // Null selects "Settings".
  void SetMachineSection(const char* name);
  // While set, writes do nothing and answer 1 (the Restore Settings state).
  void SetWritesSuppressed(bool suppressed);

  std::string GetMachineDir() const;
  std::string GetMachineProfilePath() const;
  std::string GetMachineConfigFile() const;
  std::string GetMachineSection() const;
  bool IsFallbackActive() const;
  bool IsMachineDirDifferent() const;

  int GetMachineInt(const char* key, int defaultValue) const;
  double GetMachineReal(const char* key, double defaultValue) const;
  std::string GetMachineString(const char* key, const char* defaultValue) const;
  // The text converted with "%li"; the default when it is empty or not a number.
  long GetMachineLong(const char* key, long defaultValue) const;

  // Write into the machine section of the machine profile, or of the configuration file when
  // toConfigFile is set and the fallback is active. A null key (and value) clears the section.
  int WriteMachineInt(const char* key, int value, bool toConfigFile = false);
  int WriteMachineReal(const char* key, double value, bool toConfigFile = false);
  int WriteMachineString(const char* key, const char* value, bool toConfigFile = false);

  // The first existing copy of a file: machine folder (when it differs from the data folder),
  // data folder, program folder. The name is looked up regardless of case: the exact spelling
  // first, else the first match in byte order; a name that several files match is logged as a
  // warning.
  std::optional<std::string> FindDataFile(const char* name) const;

 private:
  struct Files {
    std::string profile;
    std::string config;
    std::string section;
    bool fallback;
  };
  Files Snapshot() const;
  int Write(const char* key, const char* value, bool toConfigFile);

  mutable std::mutex mutex_;
  std::string machineDir_;
  std::string profilePath_;
  std::string configFile_;
  std::string baseConfigFile_;
  std::string section_ = "Settings";
  bool fallbackActive_ = false;
  bool machineDirDiffers_ = false;
  bool writesSuppressed_ = false;
};

// The settings of the machine in use, one per process.
CMachineSettings& GetMachineSettings();

// Makes another section of the machine settings current and restores the previous one when it
// goes out of scope.
class ScopedMachineSection {
 public:
  explicit ScopedMachineSection(const char* section)
      : m_previous(GetMachineSettings().GetMachineSection()) {
    GetMachineSettings().SetMachineSection(section);
  }
  ~ScopedMachineSection() { GetMachineSettings().SetMachineSection(m_previous.c_str()); }
  ScopedMachineSection(const ScopedMachineSection&) = delete;
  ScopedMachineSection& operator=(const ScopedMachineSection&) = delete;

 private:
  std::string m_previous;
};
