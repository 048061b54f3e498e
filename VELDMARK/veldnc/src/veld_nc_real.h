#pragma once
// The real controller (control type 4) for veld-nc: which control type a machine folder names,
// and the controller double a run on it talks to.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/controller/CTVXServices.h"
#include "VELDMARK/controller/testing/MoveBufferTVXWrapper.h"

namespace veld::nc_tool {

// 4 when the folder's "CtlIdent.ini" declares control type 4 and not 0, else 0.
int MachineControlType(const std::filesystem::path& machine);

// What the real controller's road needs, in the stores and folders the VELD_* variables select, as
// an installer lays it out: the components of the program folder registered (the controller
// control, the compiler of the support program), the card driver registered with one
// second-generation card whose controller is the simulated one (a first-generation card
// throughServer, which the server's link reaches), and the card's firmware file (written by the
// build beside the program folder, in "firmware") in the data folder unless the machine folder
// holds one. False with the reason when any of it could not be done.
bool PrepareControllerRoad(const std::filesystem::path& machine, bool throughServer, std::string& error);

// The controller behind the manager: the recording controller with a move buffer, answering as
// the answers file says ("output NAME VALUES..." gives the values a call writes, one per call,
// the last one repeating; "result NAME CODE" its result; "app SECTION KEY VALUE" a setting of the
// application that the start reads, such as the control type it last started; "#" starts a
// comment).
class ControllerDouble : public CTVXServices {
 public:
  // False with a message naming the file and line on a line it does not understand.
  bool Load(const char* path, std::string& error);
  // Writes the answers' application settings and machine settings ("VELD4K.INI" of the machine
  // folder, a fresh copy of it) before the control starts.
  void WriteAppSettings() const;
  void WriteMachineSettings(const std::filesystem::path& machine) const;
  std::unique_ptr<ITVXWrapper> CreateControlWrapper() override;
  // The commands sent to the controller since `seen` (moves, outputs, the spindle), in order.
  std::vector<std::string> CommandsSince(std::size_t& seen) const;
  std::size_t CallCount() const { return wrapper_ != nullptr ? wrapper_->Calls().size() : 0; }

 private:
  std::map<std::string, std::deque<double>> outputs_;
  std::map<std::string, std::int32_t> results_;
  struct AppSetting {
    std::string section;
    std::string key;
    std::string value;
  };
  std::vector<AppSetting> appSettings_;
  std::vector<AppSetting> machineSettings_;
  // "probe AXIS TOUCH_Z CONTACT_BIT [nolatch]" and "home AXIS POSITION" lines.
  struct ProbeLine {
    bool set = false;
    int axis = 2;
    double touchZ = 0;
    int contactBit = 0;
    bool latches = true;
  };
  ProbeLine probe_;
  std::map<int, double> homes_;
  testing::MoveBufferTVXWrapper* wrapper_ = nullptr;  // owned by the manager
};

}  // namespace veld::nc_tool
