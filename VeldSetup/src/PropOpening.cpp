/*
 * Shows the machine being configured and lets the operator choose inches or millimetres. The unit
 * commands set g_bInchUnits at once, while m_nUnits is the page's own copy with the opposite
 * numbering, 0 for inches and 1 for millimetres. The sheet must have read the units before
 * OnInitDialog derives that copy.
 */
#include "VeldSetup/PropOpening.h"

#include <cstdio>

#include "VELDMARK/core/MachineSettings.h"
#include "VeldSetup/ConfigureSheet.h"
#include "VeldSetup/SetupApp.h"
#include "platform/ui/DataExchange.h"

namespace prop_opening_detail {

// The first snprintf only measures and the second writes; the + 1 makes room for the terminating
// zero. The arguments are passed as C strings, so the format may use only %s.
template <class... Texts>
std::string Format(const char* format, const Texts&... texts) {
  const int size = std::snprintf(nullptr, 0, format, texts.c_str()...);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, texts.c_str()...);
  return text;
}

// The last part of a folder path, without its trailing separator ("#Mill").
std::string FolderName(std::string folder) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // From "/vm/#Mill/" the loop leaves "/vm/#Mill", and the part after the last separator is
  // "#Mill". A name without separators comes back whole.
  const auto pos = folder.find_last_of("/\\");
  return pos == std::string::npos ? folder : folder.substr(pos + 1);
}

}  // namespace prop_opening_detail

using namespace prop_opening_detail;

CPropOpening::CPropOpening(CVeldSetupApp& app, CConfigureSheet& sheet)
    : vm::ui::PropertyPageModel(kCaption), app_(app), sheet_(sheet) {
  MapCommand(kIdInch, [] { g_bInchUnits = 1; });
  MapCommand(kIdMetric, [] { g_bInchUnits = 0; });
  // The machine is chosen at start-up only.
  MapCommand(kIdSelectMachine, [] {});
}

bool CPropOpening::OnInitDialog() {
  m_nUnits = g_bInchUnits == 1 ? 0 : 1;
  const bool result = vm::ui::PropertyPageModel::OnInitDialog();
  if (!app_.m_mgr.CheckControlsIni()) {
    // Recorded here as well, because hider_ may not be set.
    hidden_.insert(kIdSelectMachine);
    if (hider_) hider_(kIdSelectMachine);
  }
  Controls().SetText(kIdMachineText, MachineText());
  return result;
}

std::string CPropOpening::MachineText() const {
  CMultiMachineMgr& mgr = app_.m_mgr;
  ScopedMachineSection section("Settings");
  const CMachineSettings& machine = GetMachineSettings();
  const std::string serial = machine.GetMachineString("SN", "Unknown");
  const std::string description = machine.GetMachineString("Desc", "");
  // Without the controls file no machine is looked up, so the text has only the serial number and
  // description.
  if (!mgr.CheckControlsIni()) return Format("SN#: %s\nDesc: %s", serial, description);
  const std::string folder = FolderName(mgr.GetMachineFolder());
  const MachineIdent* current = mgr.FindCurrentMachine();
  if (current == nullptr) return "<none selected>";
  return Format("%s\nPath: %s\nSN#: %s\nDesc: %s", current->m_strDescription, folder, serial,
                description);
}

bool CPropOpening::OnSetActive() {
  sheet_.SetPalette(m_pPalette);
  if (firstActive_) {
    firstActive_ = false;
  } else {
    UpdateData(false);
  }
  return true;
}

void CPropOpening::DoDataExchange(vm::ui::DataExchange& dx) {
  vm::ui::ControlStore& controls = dx.Controls();
  if (dx.SaveAndValidate()) {
    // Only the metric button is read; when it is not checked, the units are inches.
    m_nUnits = controls.GetCheck(kIdMetric) != 0 ? 1 : 0;
  } else {
    controls.SetCheck(kIdInch, m_nUnits == 0 ? 1 : 0);
    controls.SetCheck(kIdMetric, m_nUnits == 1 ? 1 : 0);
  }
}
