#pragma once
// What a controller start of the manager needs around it: a machine folder with the profile
// "Mill.INI" (and the support program beside it), the card's firmware file, the application
// profile of a previous run on the same controller type, and a user interface that answers every
// question; and the axis lists and input and output maps of the profile, read into the manager's
// configuration block.

#include <filesystem>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/ScriptedUiPort.h"

namespace veld::testing {

class MachineScope {
 public:
  explicit MachineScope(const std::filesystem::path& profile);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;
  const ScriptedUiPort& Ui() const { return m_ui; }
  const std::filesystem::path& Folder() const { return m_folder; }

 private:
  std::filesystem::path m_folder;
  ScriptedUiPort m_ui;
};

// The axis lists and the input and output maps of the profile's [TVXConfig] section, as the
// machine's configuration loader reads them into the block that the start sends.
void ReadAxisLists(CTVX& tvx);

}  // namespace veld::testing
