// The real controller (control type 4) for veld-nc: which control type a machine folder names,
// and the controller double a run on it talks to.

#include "veld_nc_real.h"

#include <fstream>
#include <sstream>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Files.h"

namespace veld::nc_tool {

int MachineControlType(const std::filesystem::path& machine) {
  const auto ident = vm::sys::FindNoCase(machine, "CtlIdent.ini");
  if (!ident) return kCtlTypeSimulation;
  bool real = false;
  for (const std::string& section : vm::profile::GetProfileSectionNames(*ident)) {
    if (vm::sys::EqualsNoCase(section, "ControlType0")) return kCtlTypeSimulation;
    if (vm::sys::EqualsNoCase(section, "ControlType4")) real = true;
  }
  return real ? kCtlTypeReal : kCtlTypeSimulation;
}

bool ControllerDouble::Load(const char* path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = std::string(path) + ": cannot open";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind) || kind[0] == '#') continue;
    std::string name;
    if (kind == "output" && words >> name) {
      double v;
      while (words >> v) outputs_[name].push_back(v);
    } else if (kind == "app" && words >> name) {
      std::string key;
      std::string value;
      if (!(words >> key >> value)) kind.clear();
      appSettings_.push_back({name, key, value});
    } else if (kind == "result" && words >> name) {
      std::int32_t rc = 0;
      if (!(words >> rc)) kind.clear();
      results_[name] = rc;
    } else {
      kind.clear();
    }
    if (kind.empty()) {
      error = std::string(path) + ":" + std::to_string(number) +
              ": expected \"output NAME VALUES\", \"result NAME CODE\" or \"app SECTION KEY VALUE\"";
      return false;
    }
  }
  return true;
}

void ControllerDouble::WriteAppSettings() const {
  if (appSettings_.empty()) return;
  // A fresh data folder does not hold the application's settings file yet.
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(GetAppProfile().GetProfileName()).parent_path(), error);
  for (const AppSetting& setting : appSettings_) {
    GetAppProfile().WriteProfileString(setting.section.c_str(), setting.key.c_str(), setting.value.c_str());
  }
}

std::unique_ptr<ITVXWrapper> ControllerDouble::CreateControlWrapper() {
  auto w = std::make_unique<testing::MoveBufferTVXWrapper>();
  for (const auto& [name, values] : outputs_) w->SetOutput(name, values);
  for (const auto& [name, rc] : results_) w->SetResult(name, rc);
  wrapper_ = w.get();
  return w;
}

std::vector<std::string> ControllerDouble::CommandsSince(std::size_t& seen) const {
  static const char* const kCommands[] = {
      "PutMoveBufferID", "SetFeedrateMode", "SetSpeed", "SetContouring", "SetVectorA", "SetHelixA",
      "SetCircleA",      "GO",              "setOUTx",  "PutRemoteOutX", "SetPCAuxOutput", "PutRelay",
      "EnableDrive",     "DisableDrive"};
  std::vector<std::string> out;
  if (wrapper_ == nullptr) return out;
  const std::vector<std::string> calls = wrapper_->Calls();
  for (; seen < calls.size(); ++seen) {
    for (const char* name : kCommands) {
      const std::string prefix = std::string(name) + "(";
      if (calls[seen].compare(0, prefix.size(), prefix) == 0) out.push_back(calls[seen]);
    }
  }
  return out;
}

}  // namespace veld::nc_tool
