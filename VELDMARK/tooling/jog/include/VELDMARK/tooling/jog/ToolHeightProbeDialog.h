#pragma once
// "Tool Height Sensor Setup" as a model: teaching the sensor position, the per-tool sensor
// offsets, moving to the sensor, and measuring one tool or all tools with NC lines handed to the
// core. CDlgTeachOffsetPrompt asks how a tool's offsets are to be defined. The window
// (JogWidgets.h) is modeless; the program runs it through RunToolHeightProbeDialog.
#include <set>
#include <string>
#include <vector>

#include "VELDMARK/tooling/jog/JogDialogs.h"
#include "platform/ui/DialogModel.h"

namespace veld {

class CToolHeightProbe;
class CToolLibrary;

inline constexpr int kIddToolHeightProbe = 5102;
inline constexpr int kIddTeachOffsetPrompt = 5104;

inline constexpr int kIdcProbeToolList = 1146;
inline constexpr int kIdcInsertTool = 1571;
inline constexpr int kIdcSensorX = 1577;
inline constexpr int kIdcSensorY = 1578;
inline constexpr int kIdcTeachSensor = 1568;
inline constexpr int kIdcGotoSensor = 1574;
inline constexpr int kIdcOffsetX = 1579;
inline constexpr int kIdcOffsetY = 1437;
inline constexpr int kIdcOffsetAngle = 1438;
inline constexpr int kIdcSensorOffsets = 1569;
inline constexpr int kIdcProbeTool = 1573;
inline constexpr int kIdcProbeAll = 1572;
inline constexpr int kIdcNotApplicable = 1587;
inline constexpr int kIdcOffsetsUndefined = 1588;
inline constexpr int kIdcOffsetLabels = 1589;  // the captions of the offset fields
inline constexpr int kIdUseOffsets = 1584;
inline constexpr int kIdUseCenterline = 1583;
inline constexpr int kIdManual = 1585;

// Logical inputs of the controller manager: the sensor and the machine's stop switch.
inline constexpr int kInputToolSensor = 118;
inline constexpr int kInputStopSwitch = 116;

class CDlgTeachOffsetPrompt : public vm::ui::DialogModel {
 public:
  bool OnInitDialog() override;
  bool OnCommand(int id) override;
  int m_bOffsetsAllowed = 0;
};

// What the probe window needs of the program.
class ToolProbeHost {
 public:
  virtual ~ToolProbeHost() = default;
  // Runs the lines on the core (ctl_run_text_lines) and, when they were accepted, waits while
  // the core runs, handling the window's messages; false when they were refused.
  virtual bool RunLines(const std::vector<std::string>& lines) = 0;
  // LoadSpindleTool, then the wait.
  virtual void LoadTool(int tool) = 0;
  virtual int RunJogToSensor(CDlgJogToolProbe& dialog) = 0;
  virtual int RunTeachPrompt(CDlgTeachOffsetPrompt& prompt) = 0;
  // Caps Lock: the sensor without a controller.
  virtual bool CapsLockOn() { return false; }
  virtual void ShowSensor(bool on) { (void)on; }
  virtual void Refresh() {}
};

class CDlgToolHeightProbe : public CDlgBase {
 public:
  CDlgToolHeightProbe(CtlCore* core, ToolProbeHost& host, ProbeLatch* latch = nullptr);
  ~CDlgToolHeightProbe() override;

  bool OnInitDialog() override;
  bool OnCommand(int id) override;
  void OnTimer();
  void Refresh();
  void SelectTool(int tool);
  bool EnsureToolInSpindle(bool ask);
  void Insert();
  void Probe();
  void ProbeAll();
  void GotoSensor();
  void SensorOffsets();
  void TeachOffsets();
  void TeachSensor();
  void Done();
  // The window is gone: the stop switch is the machine's again.
  void Destroy();
  bool Shown(int id) const { return hidden_.count(id) == 0; }
  bool Running() const;
  const std::vector<int>& ListedTools() const { return m_listTools; }

  CToolLibrary* m_pLibrary = nullptr;
  CtlCore* m_pCore;
  CToolHeightProbe* m_pProbeData;
  int m_bLocked = 0;
  int m_nTimer = 0;
  int m_bSensorOn = 0;
  ProbeLatch* m_pTVX;
  int m_nTool = -1;
  int m_bChanged = 0;
  int m_bServoSpindle = 0;
  double m_ptSensor[3] = {};
  double m_dOffsetX = 0;
  double m_dOffsetY = 0;
  double m_dAngle = 0;
  std::vector<int> m_listTools;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;

 private:
  void Show(int id, bool shown);
  void SetStopSwitch(int input);
  double UnitFactor() const;
  bool LastRunOk() const;
  void EnableAll(bool enabled);

  ToolProbeHost& host_;
  std::set<int> hidden_;
  bool destroyed_ = false;
};

}  // namespace veld
