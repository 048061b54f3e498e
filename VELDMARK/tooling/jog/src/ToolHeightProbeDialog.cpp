// "Tool Height Sensor Setup": the sensor position, each tool's sensor offsets, and measuring the
// tools against the sensor with the lines the code-translation file gives meaning to.
#include "VELDMARK/tooling/jog/ToolHeightProbeDialog.h"

#include <cstdio>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/ToolHeightProbe.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "platform/ui/DataExchange.h"

namespace veld {
namespace {

// Manages the tool height sensor's position and each tool's offsets from it, and measures tools by
// running program lines through the host. Most actions work on m_nTool, which SelectTool sets
// before Refresh redraws the fields and buttons. The teaching actions run CDlgJogToolProbe and
// turn its captured position into a sensor position or an offset. OnTimer locks the controls while
// a program runs and keeps the stop input in step with the sensor. Changes set m_bChanged, and
// Done saves only if it is set.
constexpr int kProbeTimerId = 1122;

int Box(const std::string& text, MbButtons buttons = MbButtons::Ok) {
  MessageBoxRequest request;
  request.text = text;
  request.buttons = buttons;
  request.icon = buttons == MbButtons::Ok ? MbIcon::Information : MbIcon::Question;
  return GetUiPort().MessageBox(request);
}

bool Ask(const std::string& text) { return Box(text, MbButtons::YesNo) == IDYES; }

// The format must hold exactly one integer conversion. Longer text is cut to the buffer.
std::string Format(const char* format, int n) {
  char text[128];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// The controls locked while a program runs. EnableAll ignores their individual conditions, so
// these have to be applied again after unlocking.
constexpr int kAllControls[] = {kIdcProbeToolList, kIdcInsertTool, kIdcTeachSensor, kIdcGotoSensor, kIdcSensorOffsets,
                                kIdcProbeTool,     kIdcProbeAll,   vm::ui::kIdOk};

}  // namespace

bool CDlgTeachOffsetPrompt::OnInitDialog() {
  const bool shown = DialogModel::OnInitDialog();
  Controls().Enable(kIdUseOffsets, m_bOffsetsAllowed != 0);
  return shown;
}

// Each choice closes the prompt with its own id, which SensorOffsets then switches on.
bool CDlgTeachOffsetPrompt::OnCommand(int id) {
  if (id == kIdUseOffsets || id == kIdUseCenterline || id == kIdManual) {
    EndDialog(id);
    return true;
  }
  return DialogModel::OnCommand(id);
}

CDlgToolHeightProbe::CDlgToolHeightProbe(CtlCore* core, ToolProbeHost& host, ProbeLatch* latch)
    : CDlgBase(kIddToolHeightProbe), m_pCore(core), m_pProbeData(&GetToolHeightProbe()), m_pTVX(latch), host_(host) {
  m_pProbeData->GetSensorInfo(m_ptSensor);
}

CDlgToolHeightProbe::~CDlgToolHeightProbe() { Destroy(); }

bool CDlgToolHeightProbe::Running() const { return m_pCore != nullptr && (ctl_status(m_pCore) & kStRunning) != 0; }

// Converts stored lengths for display and program lines: 25.4 millimetres to the inch when the
// core's units are metric, so 2 becomes 50.8.
double CDlgToolHeightProbe::UnitFactor() const { return m_pCore != nullptr && m_pCore->units != 0 ? 25.4 : 1.0; }

bool CDlgToolHeightProbe::LastRunOk() const {
  const int status = ctl_last_run_status();
  return status == 0 || status == 1;
}

// Passes 3 only for the tool sensor while it is off, otherwise 0. It reads m_bSensorOn, so that
// field must be updated before the call.
void CDlgToolHeightProbe::SetStopSwitch(int input) {
  if (m_pTVX == nullptr) return;
  const bool sensor = input == kInputToolSensor;
  m_pTVX->SetStopSwitch(input, sensor && m_bSensorOn == 0 ? 3 : 0);
}

// Lists the defined tools from number 1 up. With a tool changer ready, tools without a station are
// left out.
bool CDlgToolHeightProbe::OnInitDialog() {
  for (int id : {kIdcSensorX, kIdcSensorY, kIdcOffsetX, kIdcOffsetY}) AddSmartEdit(id, SEF_LENGTH, 0);
  AddSmartEdit(kIdcOffsetAngle, SEF_ANGLE, 0);
  const bool shown = CDlgBase::OnInitDialog();
  m_bServoSpindle = m_pTVX != nullptr && m_pTVX->SpindleUsesAxis() ? 1 : 0;
  std::shared_ptr<CToolLibrary> library = GetToolLibrary();
  m_pLibrary = library.get();
  m_listTools.clear();
  const bool changer = m_pCore != nullptr && m_pCore->atc != nullptr && m_pCore->atc->IsReadyForRun();
  for (int n = 1; m_pLibrary != nullptr && n < m_pLibrary->m_nToolCount; ++n) {
    const CTool& tool = m_pLibrary->GetTool(n);
    if (!tool.IsDefined() || (changer && tool.m_nStation <= 0)) continue;
    m_listTools.push_back(n);
  }
  int current = m_pCore != nullptr ? m_pCore->currentTool : 0;
  bool listed = false;
  for (int n : m_listTools) listed = listed || n == current;
  // Prefers the tool in the spindle, then the first in the list, and uses -1 when the list is
  // empty.
  SelectTool(listed ? current : (m_listTools.empty() ? -1 : m_listTools.front()));
  const bool defined = m_pProbeData->IsSensorDefined();
  Controls().Enable(kIdcGotoSensor, defined);
  Controls().Enable(kIdcSensorOffsets, defined);
  m_nTimer = kProbeTimerId;
  SetStopSwitch(kInputToolSensor);
  return shown;
}

void CDlgToolHeightProbe::DoDataExchange(vm::ui::DataExchange& dx) {
  DDX_SmartValue(dx, kIdcSensorX, m_ptSensor[0]);
  DDX_SmartValue(dx, kIdcSensorY, m_ptSensor[1]);
  DDX_SmartValue(dx, kIdcOffsetX, m_dOffsetX);
  DDX_SmartValue(dx, kIdcOffsetY, m_dOffsetY);
  DDX_SmartValue(dx, kIdcOffsetAngle, m_dAngle);
}

// Only records which controls are hidden, and does not touch the controls themselves.
void CDlgToolHeightProbe::Show(int id, bool shown) {
  if (shown) hidden_.erase(id);
  else hidden_.insert(id);
}

// A tool that is not in the list gives index -1 but still becomes m_nTool.
void CDlgToolHeightProbe::SelectTool(int tool) {
  m_nTool = tool;
  int index = -1;
  for (std::size_t i = 0; i < m_listTools.size(); ++i) {
    if (m_listTools[i] == tool) index = static_cast<int>(i);
  }
  Controls().SetSelection(kIdcProbeToolList, index);
  Refresh();
}

// Rebuilds the tool's fields and buttons from its record. It must run after anything that changes
// the record, the selected tool or the tool in the spindle.
void CDlgToolHeightProbe::Refresh() {
  ToolProbeRecord record;
  const bool has = m_nTool > 0 && m_pProbeData->GetToolRecord(m_nTool, &record);
  m_dOffsetX = has ? record.xOffset : 0;
  m_dOffsetY = has ? record.yOffset : 0;
  const bool orient = has && (record.flags & kProbeOrient) != 0;
  // The record holds a fraction of a turn, so 0.25 is shown as 90 degrees. Without the orient flag
  // the angle is shown as 0 and its field hidden.
  m_dAngle = orient ? record.orientation * 360.0 : 0;
  UpdateData(false);
  Show(kIdcOffsetLabels, has);
  Show(kIdcOffsetX, has);
  Show(kIdcOffsetY, has);
  Show(kIdcOffsetAngle, orient);
  Show(kIdcNotApplicable, has && !orient);
  Show(kIdcOffsetsUndefined, !has);
  const bool running = Running();
  const bool inSpindle = m_pCore != nullptr && m_pCore->currentTool == m_nTool;
  Controls().SetText(kIdcInsertTool, Format("Insert Tool %d", m_nTool));
  Controls().Enable(kIdcInsertTool, m_nTool >= 0 && !running && !inSpindle);
  Controls().SetText(kIdcProbeTool, Format("&Probe Tool %d", m_nTool));
  // Probing needs a record, so a tool without defined offsets cannot be probed from here.
  Controls().Enable(kIdcProbeTool, has && !running);
  Controls().SetText(kIdcSensorOffsets, Format("&Tool %d Sensor Offset...", m_nTool));
  host_.Refresh();
}

void CDlgToolHeightProbe::EnableAll(bool enabled) {
  for (int id : kAllControls) Controls().Enable(id, enabled);
}

void CDlgToolHeightProbe::OnTimer() {
  const int running = Running() ? 1 : 0;
  // Acts only when a run starts or ends, so the controls are not reset on every tick.
  if (running != m_bLocked) {
    m_bLocked = running;
    EnableAll(running == 0);
    if (running == 0) {
      // EnableAll has just enabled everything, so the buttons that need a defined sensor or a
      // suitable tool are set again.
      const bool defined = m_pProbeData->IsSensorDefined();
      Controls().Enable(kIdcGotoSensor, defined);
      Controls().Enable(kIdcSensorOffsets, defined);
      Refresh();
      SetStopSwitch(kInputToolSensor);
    }
  }
  const int on = (m_pTVX != nullptr ? m_pTVX->SensorOn() : host_.CapsLockOn()) ? 1 : 0;
  if (on != m_bSensorOn) {
    // Stored before SetStopSwitch, which chooses its value from it.
    m_bSensorOn = on;
    if (running == 0) SetStopSwitch(kInputToolSensor);
    host_.ShowSensor(on != 0);
  }
}

// Returns true only when m_nTool really is in the spindle. With ask false the tool is loaded
// without a question, as ProbeAll needs after its single confirmation.
bool CDlgToolHeightProbe::EnsureToolInSpindle(bool ask) {
  if (Running() || m_pCore == nullptr || m_nTool < 0) return false;
  if (m_pCore->currentTool == m_nTool) return true;
  if (ask && !Ask(Format("Tool %d must be inserted first.\nInsert it now?", m_nTool))) return false;
  host_.LoadTool(m_nTool);
  Refresh();
  // Checked again after LoadTool, because the load may not have taken place.
  return m_pCore->currentTool == m_nTool;
}

void CDlgToolHeightProbe::Insert() {
  if (Running() || m_pCore == nullptr || m_pCore->currentTool == m_nTool) return;
  if (Ask(Format("Insert Tool %d?", m_nTool))) {
    host_.LoadTool(m_nTool);
    Refresh();
  }
}

void CDlgToolHeightProbe::Probe() {
  if (!ctl_require_homed(m_pCore)) return;
  ToolProbeRecord record;
  // The record is checked first, so a tool without offsets is not loaded for nothing.
  if (!m_pProbeData->GetToolRecord(m_nTool, &record) || !EnsureToolInSpindle(true)) return;
  if (host_.RunLines({"G131.2"})) {
    m_bChanged = 1;
    Refresh();
  }
}

// Probes the selected tool first, then the rest in station order with a changer or in number order
// without one. Tools that are unlisted or have no record are skipped.
void CDlgToolHeightProbe::ProbeAll() {
  if (Running() || m_pCore == nullptr || (ctl_status(m_pCore) & kStHomed) == 0) {
    if (!Running()) ctl_require_homed(m_pCore);
    return;
  }
  CATC* atc = m_pCore->atc;
  const bool changer = atc != nullptr && atc->IsReadyForRun();
  const char* intro = changer ? "This will go through all of the tools specified to be in the ATC and will update\n"
                              : "This will go through all tools defined in your tool library and will update\n";
  if (!Ask(std::string(intro) +
           "their tool length offsets by probing them against the tool height sensor.\n\nTools that have not had "
           "their Offset defined will be skipped.\n\nDo you want to proceed?")) {
    return;
  }
  // Remembered because SelectTool changes m_nTool in the loop, and this tool must not be probed
  // twice.
  const int first = m_nTool;
  Probe();
  if (!LastRunOk()) return;
  std::string done = std::to_string(first);
  std::vector<int> order;
  if (changer) {
    for (int s = 0; s < atc->StationCount(); ++s) order.push_back(atc->GetStationTool(s));
  } else {
    // Starts at 0 although the list starts at 1. The listed test below drops tool 0.
    for (int n = 0; m_pLibrary != nullptr && n < m_pLibrary->m_nToolCount; ++n) order.push_back(n);
  }
  bool interrupted = false;
  for (int tool : order) {
    ToolProbeRecord record;
    bool listed = false;
    for (int n : m_listTools) listed = listed || n == tool;
    if (tool == first || !listed || !m_pProbeData->GetToolRecord(tool, &record)) continue;
    // Both calls that follow work on m_nTool, so the tool has to be selected first.
    SelectTool(tool);
    // A tool that did not reach the spindle is passed over and the others still get their turn,
    // whereas a failed run ends the whole loop.
    if (!EnsureToolInSpindle(false)) continue;
    Probe();
    if (!LastRunOk()) {
      interrupted = true;
      break;
    }
    // Added only after a good run, so an interrupted series names just the finished tools.
    // Starting with 5 and then doing 3 gives "5, 3".
    done += ", " + std::to_string(tool);
  }
  Box((interrupted ? "Probing Interrupted after updating tools: " : "Updated Tool Offsets for tools: ") + done);
  m_bChanged = 1;
}

void CDlgToolHeightProbe::GotoSensor() {
  if (Running()) return;
  if (!Ask("This will perform a RAPID move first to Z0,\nthen to the Sensor's location (in X & Y).\n\nAre you sure you want "
           "to do this?")) {
    return;
  }
  if (!m_pProbeData->IsSensorDefined()) {
    Box("Sensor Position Not Defined");
    return;
  }
  char xy[96];
  std::snprintf(xy, sizeof xy, "G53X%.6lfY%.6lf\r\n", m_ptSensor[0] * UnitFactor(), m_ptSensor[1] * UnitFactor());
  // Z goes to machine zero on a line of its own before X and Y move, so the tool does not cross
  // the table at its working height.
  host_.RunLines({"G53Z0\r\n", xy});
}

void CDlgToolHeightProbe::SensorOffsets() {
  if (Running() || !ctl_require_homed(m_pCore)) return;
  ToolProbeRecord record;
  const bool has = m_pProbeData->GetToolRecord(m_nTool, &record);
  CDlgTeachOffsetPrompt prompt;
  // Existing offsets can be kept only if the tool has some, and a centreline record has none.
  prompt.m_bOffsetsAllowed = has && (record.flags & kProbeCentreline) == 0 ? 1 : 0;
  switch (host_.RunTeachPrompt(prompt)) {
    case kIdUseCenterline: {
      const bool offsets = has && (record.flags & kProbeCentreline) == 0;
      // The question comes only when real offsets would be lost. A tool without a record or
      // already on the centreline is set directly.
      if (offsets && !Ask("Reset Offsets for this tool to probe on the tool's centerline?")) return;
      m_pProbeData->SetToolRecord(m_nTool, ToolProbeRecord{kProbeCentreline, 0, 0, 0});
      m_bChanged = 1;
      Refresh();
      break;
    }
    case kIdManual:
      TeachOffsets();
      break;
    // Keeping the offsets or cancelling leaves the record as it is.
    default:
      break;
  }
}

// Moves the loaded tool over the sensor, lets the operator jog it into contact and stores how far
// that contact lies from the sensor position.
void CDlgToolHeightProbe::TeachOffsets() {
  if (Running() || !ctl_require_homed(m_pCore) || !EnsureToolInSpindle(true)) return;
  char xy[96];
  std::snprintf(xy, sizeof xy, "G53X%.6lfY%.6lf\r\n", m_ptSensor[0] * UnitFactor(), m_ptSensor[1] * UnitFactor());
  std::vector<std::string> lines = {"G53Z0\r\n", xy};
  if (m_bServoSpindle != 0) lines.emplace_back("G131.2Q99\r\n");
  if (!host_.RunLines(lines) || !LastRunOk()) return;
  ToolProbeRecord record;
  const bool has = m_pProbeData->GetToolRecord(m_nTool, &record);
  // Without a panel the dialog takes its speeds from the profile, and the speed picked there is
  // not passed back.
  CDlgJogToolProbe jog(m_pCore, nullptr, m_pTVX);
  jog.m_strCaption = "Define Tool Height and Sensor Offsets";
  jog.m_strHeading = m_bServoSpindle != 0 ? "Position spindle as necessary and jog tool to sensor" : "Jog tool to sensor";
  jog.m_bCaptureSpindle = 1;
  // These are only starting values for display. OK is enabled by a contact, which has replaced X
  // and Y by then.
  jog.m_dX = has ? record.xOffset : 0;
  jog.m_dY = has ? record.yOffset : 0;
  jog.m_dSpindleRevs = has ? record.orientation : 0;
  if (host_.RunJogToSensor(jog) != vm::ui::kIdOk) return;
  uint8_t flags = 0;
  if (m_bServoSpindle != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "Should the spindle be rotated to %g degrees when measuring this tool?",
                  jog.m_dSpindleRevs * 360.0);
    // The angle is stored either way, and only this flag makes it count.
    if (Ask(text)) flags |= kProbeOrient;
  }
  // Offsets are contact minus sensor: touching at X 2.10 with the sensor at 2.00 stores 0.10.
  m_pProbeData->SetToolRecord(m_nTool, ToolProbeRecord{flags, jog.m_dX - m_ptSensor[0], jog.m_dY - m_ptSensor[1], jog.m_dSpindleRevs});
  m_bChanged = 1;
  Refresh();
}

void CDlgToolHeightProbe::TeachSensor() {
  if (Running() || !ctl_require_homed(m_pCore)) return;
  CDlgJogToolProbe jog(m_pCore, nullptr, m_pTVX);
  jog.m_strCaption = "Teach Tool Height Sensor Position";
  jog.m_strHeading = "To locate sensor, jog to it and touch it with the tool";
  // Here the third value is the Z position rather than the spindle angle.
  jog.m_bCaptureSpindle = 0;
  jog.m_dX = m_ptSensor[0];
  jog.m_dY = m_ptSensor[1];
  jog.m_dZ = m_ptSensor[2];
  if (host_.RunJogToSensor(jog) != vm::ui::kIdOk) return;
  char text[128];
  // Converted for the question only. The stored position stays unconverted.
  std::snprintf(text, sizeof text, "Set Tool Height Sensor Position to ( %.4lf, %.4lf )?", jog.m_dX * UnitFactor(),
                jog.m_dY * UnitFactor());
  if (!Ask(text)) return;
  const double sensor[3] = {jog.m_dX, jog.m_dY, jog.m_dZ};
  m_pProbeData->SetSensorInfo(sensor);
  // The dialog's copy must follow the stored position, because GotoSensor and TeachOffsets build
  // their moves from it.
  for (int i = 0; i < 3; ++i) m_ptSensor[i] = sensor[i];
  UpdateData(false);
  Box("Repositioning the Tool Height Sensor requires re-calibrating all tools.\nYou should now probe all tools to "
      "insure proper offsets are assigned.");
  m_bChanged = 1;
  // The sensor now has a position, so the actions that depend on it become available.
  Controls().Enable(kIdcGotoSensor, true);
  Controls().Enable(kIdcSensorOffsets, true);
}

// The library is saved along with the probe data, since probing updates the tools' length offsets.
// Records set earlier are already in the shared probe data, whether or not this runs.
void CDlgToolHeightProbe::Done() {
  if (m_bChanged != 0) {
    m_pProbeData->Save();
    if (m_pLibrary != nullptr) m_pLibrary->Save(GetToolLibraryPath());
  }
  EndDialog(vm::ui::kIdOk);
}

void CDlgToolHeightProbe::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  m_nTimer = 0;
  if (m_pTVX != nullptr) m_pTVX->SetStopSwitch(kInputStopSwitch, 0);
}

bool CDlgToolHeightProbe::OnCommand(int id) {
  switch (id) {
    case kIdcProbeToolList: {
      const int index = Controls().GetSelection(kIdcProbeToolList);
      // The selection may be -1 or out of range, and then the current tool stays.
      if (index >= 0 && index < static_cast<int>(m_listTools.size())) SelectTool(m_listTools[index]);
      return true;
    }
    case kIdcInsertTool: Insert(); return true;
    case kIdcTeachSensor: TeachSensor(); return true;
    case kIdcGotoSensor: GotoSensor(); return true;
    case kIdcSensorOffsets: SensorOffsets(); return true;
    case kIdcProbeTool: Probe(); return true;
    case kIdcProbeAll: ProbeAll(); return true;
    case vm::ui::kIdOk: Done(); return true;
    default: return CDlgBase::OnCommand(id);
  }
}

}  // namespace veld
