#pragma once
// The tooling module as the core reaches it (CtlTooling): the plain changer and the changer
// classes by their `ATCType` names, the changer's operations the core calls, the M6 handler the
// changer factories register, and the tool library. Install one with ctl_set_tooling at start-up.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VELDMARK/core/CtlServices.h"

namespace veld {

class ToolingServices : public CtlTooling {
 public:
  using ChangerFactory = std::function<CATC*()>;

  // Knows the changer classes of this module: "XTSim", the four-station changers ("4Station",
  // "4StationLPT" and the real controller's default), "TableMount", "ManualDrawbar", the
  // dual-table "CustDualTable" and the controller-driven XT changers "20StationTurret" and
  // "12StationTurret".
  ToolingServices();

  // Makes `name` (an `ATCType` value, compared without regard to case) create a changer of a
  // class; a later entry of the same name replaces the earlier one.
  void AddChangerClass(std::string name, ChangerFactory factory);

  CATC* CreatePlainChanger() override;
  bool Attach(CATC* atc, CtlCore* core) override;
  bool IsOperational(const CATC* atc) override;
  std::string GetConfigFileName(const CATC* atc) override;
  void DeleteChanger(CATC* atc) override;
  CATC* CreateChanger(const char* atcType) override;
  // The changer's M6 handler for a changer a factory made; the interpreter's own M6 handling
  // for none.
  CtlCustomCodeHandler ToolChangeHandler(CATC* atc) override;
  void SetHomingWaiver(CATC* atc, bool on) override;
  bool WaivesHoming(const CATC* atc) override;
  bool IsReadyForRun(const CATC* atc) override;
  bool CheckNotOpen(CATC* atc, CtlCore* core) override;
  bool CheckNotClosed(CATC* atc, CtlCore* core) override;
  bool CheckReadyForRun(CATC* atc) override;
  int StationCount(const CATC* atc) override;
  int GetStationTool(const CATC* atc, int station) override;
  void SetStationTool(CATC* atc, int station, int tool) override;
  void ClearStations(CATC* atc) override;
  int GetState(const CATC* atc) override;
  void ReloadState(CATC* atc) override;
  // The XT changers (and the simulated one) serve the real controller's changer command blocks.
  CtlSerialChanger* SerialChanger(CATC* atc) override;
  void SetCurrentStation(CATC* atc, int station) override;
  int ToolLibrarySize() override;
  bool GetTool(int number, CtlToolInfo* out) override;
  // The tool-height sensor of GetToolHeightProbe and the heights in the tool library.
  bool GetSensorInfo(double position[3]) override;
  bool GetToolSensorRecord(int tool, double offsets[2], double* orientation, bool* orient) override;
  bool IsSensorDefined() override;
  void SetToolHeight(int tool, double height) override;
  // The tool-life monitor, the oxygen-sensor monitor and the thinning worksheet's probing codes,
  // each when the machine enables it.
  void InstallAddOns(CtlCore* core) override;

 private:
  std::vector<std::pair<std::string, ChangerFactory>> classes_;
};

}  // namespace veld
