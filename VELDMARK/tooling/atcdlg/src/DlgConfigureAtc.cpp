// "Configure ATC": the tool in each station and which station's tool is in the spindle; and
// "Select Tool For Station".
#include <algorithm>

#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/ToolingStrings.h"
#include "VELDMARK/tooling/atcdlg/AtcDialogs.h"

namespace veld {

namespace configure_atc_detail {

// Edits a working copy of the station table, which the caller fetches through Configuration or
// Tool. Each handler of CDlgATCCfg changes the members first and then calls Sync, which writes
// them to the controls. nSpindleChoice holds station + 1, with 0 for a spindle tool that belongs
// to no station. IndexOf falls back to entry 0 when the tool is not in the list.
int IndexOf(const std::vector<int>& entries, int tool) {
  auto it = std::find(entries.begin(), entries.end(), tool);
  return it == entries.end() ? 0 : static_cast<int>(it - entries.begin());
}

void Tell(int textId) {
  RegisterToolingStrings();
  MessageBoxRequest request;
  request.text = LoadResString(textId);
  request.icon = MbIcon::Error;
  GetUiPort().MessageBox(request);
}

}  // namespace configure_atc_detail

using configure_atc_detail::IndexOf;

// The clamp keeps the station count within the fixed arrays that the loops index.
CDlgATCCfg::CDlgATCCfg(CATC& atc, const AtcConfiguration& config)
    : m_atc(atc), m_nStations(std::clamp(config.stations, 0, kAtcMaxStations)) {
  for (int i = 0; i < m_nStations; ++i) m_aStationTool[i] = config.stationTool[i];
  // A spindle station of -1 becomes 0 and station 2 becomes 3; Configuration takes the 1 off
  // again.
  nSpindleChoice = config.spindleStation + 1;
  // Read once for enabling the controls; OnOK asks for the state again.
  m_nState = atc.GetSpindleToolState();
  bNoSensor = m_nState == kSpindleNoSensor;
  MapCommand(kIdcToolInSpindleCheck, [this] { OnToolInSpindle(); });
  MapCommand(kIdcToolPlugIn, [this] { OnNoStationInSpindle(); });
  MapCommand(kIdcSpindleEmpty, [this] { OnNoStationInSpindle(); });
}

bool CDlgATCCfg::OnInitDialog() {
  vm::ui::DialogModel::OnInitDialog();
  m_bNoStation = nSpindleChoice == 0 && m_nState != kSpindleEmpty;
  SelectStation(0);
  return true;
}

int CDlgATCCfg::StationTool(int station) const {
  return station >= 0 && station < m_nStations ? m_aStationTool[station] : 0;
}

// The combo is rebuilt for each station because its entries depend on the station. An index out of
// range leaves the selection as it was.
void CDlgATCCfg::SelectStation(int station) {
  if (station < 0 || station >= m_nStations) return;
  m_nSelected = station;
  m_combo = StationComboEntries(station);
  m_nComboSel = IndexOf(m_combo, m_aStationTool[station]);
  m_bInSpindle = nSpindleChoice == station + 1;
  Sync();
}

void CDlgATCCfg::ChooseComboEntry(int index) {
  if (m_nSelected < 0 || index < 0 || index >= static_cast<int>(m_combo.size())) return;
  m_nComboSel = index;
  // Stores the tool, not the index, in the copy at once. Clearing the station chosen for the
  // spindle does not reset nSpindleChoice; OnOK catches that case for a clamped spindle.
  m_aStationTool[m_nSelected] = m_combo[index];
  Sync();
}

bool CDlgATCCfg::NoStationEnabled() const { return m_nState != kSpindleEmpty; }

// Entry 0 does not qualify, so a station must have a tool picked before it can be marked as the
// one in the spindle.
bool CDlgATCCfg::InSpindleEnabled() const {
  return NoStationEnabled() && m_nComboSel > 0 && m_nComboSel < static_cast<int>(m_combo.size());
}

void CDlgATCCfg::OnToolInSpindle() {
  if (m_nSelected < 0 || m_aStationTool[m_nSelected] == 0) return;
  nSpindleChoice = m_nSelected + 1;
  m_bInSpindle = true;
  m_bNoStation = false;
  Sync();
}

// Shared by the plug-in and the empty choice; Sync checks both from the same flag.
void CDlgATCCfg::OnNoStationInSpindle() {
  nSpindleChoice = 0;
  m_bNoStation = true;
  m_bInSpindle = false;
  Sync();
}

void CDlgATCCfg::Sync() {
  vm::ui::ControlStore& c = Controls();
  c.SetSelection(kIdcStationList, m_nSelected);
  c.SetSelection(kIdcStationToolCombo, m_nComboSel);
  c.SetCheck(kIdcToolInSpindleCheck, m_bInSpindle ? 1 : 0);
  c.SetCheck(kIdcToolPlugIn, m_bNoStation ? 1 : 0);
  c.SetCheck(kIdcSpindleEmpty, m_bNoStation ? 1 : 0);
  c.Enable(kIdcToolInSpindleCheck, InSpindleEnabled());
  c.Enable(kIdcToolPlugIn, NoStationEnabled());
  c.Enable(kIdcSpindleEmpty, NoStationEnabled());
}

// Only a clamped spindle is checked: the choice must be in range, and a chosen station must hold a
// tool. A choice of 0 passes. On an error the dialog stays open with the edits kept.
void CDlgATCCfg::OnOK() {
  if (m_atc.GetSpindleToolState() == kSpindleClamped) {
    if (nSpindleChoice < 0 || nSpindleChoice > m_nStations) {
      configure_atc_detail::Tell(2170);
      return;
    }
    if (nSpindleChoice > 0 && m_aStationTool[nSpindleChoice - 1] == 0) {
      configure_atc_detail::Tell(2171);
      return;
    }
  }
  EndDialog(vm::ui::kIdOk);
}

AtcConfiguration CDlgATCCfg::Configuration() const {
  AtcConfiguration config;
  config.stations = m_nStations;
  for (int i = 0; i < m_nStations; ++i) config.stationTool[i] = m_aStationTool[i];
  config.spindleStation = nSpindleChoice - 1;
  return config;
}

CDlgATCStationTool::CDlgATCStationTool(int station, int tool) : m_nStation(station), m_nTool(tool) {}

bool CDlgATCStationTool::OnInitDialog() {
  vm::ui::DialogModel::OnInitDialog();
  m_entries = StationComboEntries(m_nStation);
  m_nSel = IndexOf(m_entries, m_nTool);
  Controls().SetSelection(kIdcStationToolPick, m_nSel);
  return true;
}

// An index outside the list keeps the earlier pick.
void CDlgATCStationTool::Choose(int index) {
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return;
  m_nSel = index;
  Controls().SetSelection(kIdcStationToolPick, m_nSel);
}

// Gives 0 when nothing valid is selected, for example with an empty list.
int CDlgATCStationTool::Tool() const {
  return m_nSel >= 0 && m_nSel < static_cast<int>(m_entries.size()) ? m_entries[m_nSel] : 0;
}

}  // namespace veld
