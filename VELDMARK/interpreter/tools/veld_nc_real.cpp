// The real controller (control type 4) for veld-nc: which control type a machine folder names,
// and the controller double a run on it talks to.

#include "veld_nc_real.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "common/components/Components.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"
#include "veld_nc_control_trace.h"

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

namespace {

// A sensor further than this from home is no place on the demonstration machines (the driver takes
// up to 1e9 counts).
constexpr double kMaxToolSensorCounts = 1e8;

// Where the machine behind the card has its tool-height sensor, for its driver: the encoder counts
// of the Z motor from where Z homes to where the tool touches, from the sensor's Z in the machine's
// tool library (HeightSensorPosition) and Z's steps per unit. Nothing when the machine has no
// sensor position.
std::optional<std::string> ToolSensorCounts(const std::filesystem::path& machine) {
  const auto tools = vm::sys::FindNoCase(machine, "QRZTools.INI");
  const auto settings = vm::sys::FindNoCase(machine, "VELD4K.INI");
  if (!tools || !settings) return std::nullopt;
  // Read as the tool library reads the sensor's place and the controller's configuration the
  // steps per unit of the axes.
  double sensor[3];
  const std::string place = vm::profile::GetProfileString(*tools, "Tools", "HeightSensorPosition");
  if (std::sscanf(place.c_str(), "%lf,%lf,%lf", &sensor[0], &sensor[1], &sensor[2]) != 3) return std::nullopt;
  const std::string steps = vm::profile::GetProfileString(*settings, "TVXConfig", "SPU");
  const char* at = steps.c_str();
  double spu = 0;
  for (int axis = 0; axis < 3; ++axis) {
    char* end = nullptr;
    spu = std::strtod(at, &end);
    if (end == at) return std::nullopt;
    at = end;
  }
  const double counts = -sensor[2] * std::fabs(spu);
  if (!std::isfinite(counts) || std::fabs(counts) > kMaxToolSensorCounts) return std::nullopt;
  return std::to_string(std::lround(counts));
}

}  // namespace

bool PrepareControllerRoad(const std::filesystem::path& machine, bool throughServer, std::string& error) {
  namespace fs = std::filesystem;
  std::string messages;
  if (vm::components::RegisterComponents(false, &messages) != 0) {
    error = messages;
    return false;
  }
  if (!TraceControlCallsIfAsked(error)) return false;
  // The driver serves the card, its controller answering as the simulated one, from the first
  // opener on, and ends by itself a few seconds after the last.
  const fs::path driver = vm::sys::ProgramFolder() / "TAVRIXPCI";
  std::string why;
  std::vector<std::string> arguments = {"--register", "--cards", throughServer ? "1" : "2", "--simvanta", "0"};
  if (const auto sensor = ToolSensorCounts(machine)) {
    arguments.push_back("--tool-sensor");
    arguments.push_back(*sensor);
  }
  const auto code = vm::sys::RunProcess(driver, arguments, &why);
  if (code != 0) {
    error = driver.string() + ": the card driver could not be registered" + (code ? "" : ": " + why);
    return false;
  }
  constexpr const char* kFirmware = "TVXPCI2.CHX";
  if (vm::sys::FindNoCase(machine, kFirmware)) return true;
  const fs::path built = vm::sys::ProgramFolder().parent_path() / "firmware" / kFirmware;
  const fs::path installed = fs::path(GetDataFolder()) / kFirmware;
  std::error_code ec;
  if (!fs::exists(installed, ec) && (!CreateDirectoryPath(GetDataFolder()) ||
                                     !fs::copy_file(built, installed, fs::copy_options::overwrite_existing, ec))) {
    error = "the card's firmware file " + built.string() + " could not be put into " + GetDataFolder() +
            (ec ? ": " + ec.message() : "");
    return false;
  }
  return true;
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
    } else if (kind == "machine" && words >> name) {
      // The value is the rest of the line (map lines hold several numbers).
      std::string key;
      std::string value;
      if (!(words >> key) || !std::getline(words >> std::ws, value) || value.empty()) kind.clear();
      machineSettings_.push_back({name, key, value});
    } else if (kind == "probe") {
      std::string latch;
      if (!(words >> probe_.axis >> probe_.touchZ >> probe_.contactBit)) kind.clear();
      probe_.set = true;
      probe_.latches = !(words >> latch && latch == "nolatch");
    } else if (kind == "home") {
      int axis = 0;
      double position = 0;
      if (!(words >> axis >> position)) kind.clear();
      homes_[axis] = position;
    } else {
      kind.clear();
    }
    if (kind.empty()) {
      error = std::string(path) + ":" + std::to_string(number) +
              ": expected \"output NAME VALUES\", \"result NAME CODE\", \"app SECTION KEY VALUE\", \"machine SECTION KEY VALUE\", "
              "\"probe AXIS TOUCH_Z BIT [nolatch]\" or \"home AXIS POSITION\"";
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

void ControllerDouble::WriteMachineSettings(const std::filesystem::path& machine) const {
  if (machineSettings_.empty()) return;
  const auto profile = vm::sys::FindNoCase(machine, "VELD4K.INI");
  const std::filesystem::path file = profile ? *profile : machine / "VELD4K.INI";
  for (const AppSetting& setting : machineSettings_) {
    vm::profile::WriteProfileString(file, setting.section, setting.key, setting.value);
  }
}

std::unique_ptr<ITVXWrapper> ControllerDouble::CreateControlWrapper() {
  auto w = std::make_unique<testing::MoveBufferTVXWrapper>();
  for (const auto& [name, values] : outputs_) w->SetOutput(name, values);
  for (const auto& [name, rc] : results_) w->SetResult(name, rc);
  if (probe_.set) w->SetProbe(probe_.axis, probe_.touchZ, probe_.contactBit, probe_.latches);
  for (const auto& [axis, position] : homes_) w->SetHomePosition(axis, position);
  wrapper_ = w.get();
  return w;
}

std::vector<std::string> ControllerDouble::CommandsSince(std::size_t& seen) const {
  static const char* const kCommands[] = {
      "PutMoveBufferID", "SetFeedrateMode", "SetSpeed", "SetContouring", "SetVectorA", "SetHelixA",
      "SetCircleA",      "GO",              "setOUTx",  "PutRemoteOutX", "SetPCAuxOutput", "PutRelay",
      "EnableDrive",     "DisableDrive",    "SetMoveR", "setHOME",       "setStopSwitchMode", "COMMSWrite"};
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
