/*
 * Connects the shared machine code to this application by implementing its host interface. Calls
 * are passed on to the application profile, the machine settings, the running core, the UI port
 * and the expression evaluators. The host keeps no state of its own, so answers reflect those
 * services at the time of the call. One instance serves the whole process.
 */
#include "VELDMARK/core/VeldMachinesHost.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/EvalExpression.h"
#include "common/machines/SmartEditSite.h"

namespace {

class VeldMachinesHost final : public CMachinesHost {
 public:
  std::string DataFolder() override { return GetDataFolder(); }

  int GetProfileInt(const char* section, const char* key, int defaultValue) override {
    return GetAppProfile().GetProfileInt(section, key, defaultValue);
  }

  bool WriteProfileInt(const char* section, const char* key, int value) override {
    return GetAppProfile().WriteProfileInt(section, key, value);
  }

  long GetDisplayPrecision(const char* key, long defaultValue) override {
    // Built from the profile name on each call, so a change of profile takes effect at the next
    // read.
    const CIniFile profile(GetAppProfile().GetProfileName().c_str(), "Defaults");
    return profile.ReadInt("Defaults", key, defaultValue);
  }

  void SetMachine(const std::string& folder, const std::string& config) override {
    CMachineSettings& settings = GetMachineSettings();
    // The folder must be set first, because a bare config name below is joined to the folder read
    // back from the settings.
    settings.SetMachineDir(folder.c_str());
    if (config.empty()) {
      settings.SetMachineConfigFile(nullptr);
      return;
    }
    // A bare name is the machine folder's file (the folder is current while the core starts).
    const std::string full =
        std::filesystem::path(config).is_absolute() ? config : settings.GetMachineDir() + config;
    settings.SetMachineConfigFile(full.c_str());
  }

  SmartEditMachine Machine() override {
    SmartEditMachine machine;
    // Without a core, the units, axis count and letters keep the defaults of the structure; the
    // DPI is filled in either way.
    if (const veld::CtlCore* core = veld::ctl_get_core()) {
      machine.metric = core->units != 0;
      machine.axisCount = core->axisCount;
      std::copy(std::begin(core->axisLetters), std::end(core->axisLetters), machine.axisLetters);
    }
    machine.dpi = GetMachineSettings().GetMachineReal("DPI", 1.0);
    return machine;
  }

  void ShowMessage(const std::string& text) override {
    veld::MessageBoxRequest request;
    request.text = text;
    veld::GetUiPort().MessageBox(request);
  }

  // Each evaluator rewrites the text itself; rewriting it here first would upper-case the function
  // codes and make every function an invalid character.
  double Evaluate(const std::string& text, bool reduced, int* error) override {
    // Text of exactly the maximum length is still evaluated. Longer text gives 0 with an error
    // code, so the error pointer must not be null.
    if (text.size() > static_cast<std::size_t>(veld::kEvalMaxText)) {
      *error = veld::kEvalMissingNumbers;
      return 0;
    }
    return reduced ? veld::EvalReducedExpression(text.c_str(), error) : veld::EvalExpression(text.c_str(), error);
  }

  std::string ErrorText(int code) override { return veld::GetStringTableEntry(code); }

  bool FindResource(int id, const char* type, std::vector<std::uint8_t>& bytes) override {
    // The leading :: picks the global function; without it the name would find this method, which
    // would call itself without end.
    return ::FindResource(id, type, bytes);
  }
};

}  // namespace

namespace veld {

CMachinesHost& GetVeldMachinesHost() {
  // Built on the first call, which the language makes safe between threads, and kept until the
  // program exits, so callers may hold the reference but must not delete it.
  static VeldMachinesHost host;
  return host;
}

}  // namespace veld
