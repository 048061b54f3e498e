/*
 * Sets up a temporary machine folder and points the process-wide machine settings, application
 * profile and user interface port at it for as long as a MachineScope lives. ReadAxisLists reads
 * through those same settings, so it needs a live scope. As the state is shared, two scopes must
 * not overlap: the first to end clears it for both.
 */
#include "MachineScope.h"

#include <fstream>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {

namespace fs = std::filesystem;

MachineScope::MachineScope(const fs::path& profile) : m_folder(vm::testing::MakeTempFolder("machine")) {
  // These copies throw when the source is missing, which ends the construction before any shared
  // setting is touched.
  fs::copy_file(profile, m_folder / "Mill.INI");
  fs::copy_file(VM_TAVRIXPCI_FIRMWARE_FILE, m_folder / "TVXPCI2.CHX");
  const fs::path support = profile.parent_path() / "Support.vrn";
  if (fs::exists(support)) fs::copy_file(support, m_folder / "Support.vrn");
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // name is handed on below.
  std::ofstream(m_folder / "VELDMARK.ini") << "[Settings]\nLastCtlType=3\n";
  GetMachineSettings().SetMachineDir(m_folder.string().c_str());
  GetMachineSettings().SetMachineProfileName("Mill");
  GetMachineSettings().SetMachineSection(nullptr);
  GetAppProfile().SetProfileName((m_folder / "VELDMARK.ini").string());
  SetUiPort(&m_ui);
}

MachineScope::~MachineScope() {
  // The port holds the address of m_ui, which dies right after this body, so it is withdrawn here.
  SetUiPort(nullptr);
  GetAppProfile().SetProfileName("");
  GetMachineSettings().SetMachineDir(nullptr);
}

void ReadAxisLists(CTVX& tvx) {
  TVXConfigBlock block;
  tvx.GetConfig(block);
  // Set after GetConfig, which would otherwise overwrite it.
  block.iNumAxes = tvx.NumAllAxes();
  const struct {
    const char* key;
    float* values;
  } lists[] = {{"SPU", block.fSPU},     {"KP", block.fKP},       {"KI", block.fKI},
               {"KD", block.fKD},       {"Accel", block.fAccel}, {"Decel", block.fDecel},
               {"FollowErr", block.fFollowErr}};
  ScopedMachineSection inConfig("TVXConfig");
  for (const auto& list : lists) {
    const auto numbers = CTVX::ParseNumberList(GetMachineSettings().GetMachineString(list.key, ""), 8);
    // A list shorter than kAxes leaves the remaining axes at the values GetConfig gave.
    for (size_t i = 0; i < numbers.size() && i < TVXConfigBlock::kAxes; ++i)
      list.values[i] = static_cast<float>(numbers[i]);
  }
  // "InMapN" and "OutMapN": the first logical input or output, a number not used, then the entries
  // from there on.
  const struct {
    const char* prefix;
    std::int32_t* map;
  } maps[] = {{"InMap", block.iInMap}, {"OutMap", block.iOutMap}};
  for (const auto& map : maps) {
    for (int line = 0; line < 50; ++line) {
      const std::string key = map.prefix + std::to_string(line);
      const auto numbers = CTVX::ParseNumberList(GetMachineSettings().GetMachineString(key.c_str(), ""), 52);
      for (size_t k = 2; k < numbers.size(); ++k) {
        // The numbers 16, 0, 5, 6 put 5 in entry 16 and 6 in entry 17; a later line overwrites
        // entries it shares with an earlier one.
        const size_t entry = static_cast<size_t>(numbers[0]) + k - 2;
        if (entry < TVXConfigBlock::kMapEntries) map.map[entry] = static_cast<std::int32_t>(numbers[k]);
      }
    }
  }
  tvx.SetConfig(block);
}

}  // namespace veld::testing
