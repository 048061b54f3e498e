/*
 * Runs the three-page configuration sheet and carries its settings between the pages and the
 * files. DoModal adds the pages, reads the values, hands the sheet to the installed runner, passes
 * the result to the Options page and, only on OK, writes the values back. The units travel through
 * the global g_bInchUnits, while the other values live in the General page's m_values. They are
 * spread over the machine profile, the tool library and the settings file, so a section or profile
 * switch frames each group of reads and writes.
 */
#include "VeldSetup/ConfigureSheet.h"

#include <algorithm>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/ScopedAppProfile.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VeldSetup/SetupApp.h"
#include "VeldSetup/SetupStrings.h"
#include "platform/ui/Message.h"

namespace configure_sheet_detail {

// The function-local static is built on first use, so SetRunner works even when called while other
// statics are being initialised.
CConfigureSheet::Runner& SheetRunner() {
  static CConfigureSheet::Runner runner;
  return runner;
}

}  // namespace configure_sheet_detail

using namespace configure_sheet_detail;

CConfigureSheet::CConfigureSheet(CVeldSetupApp& app, std::string caption, int startPage)
    : vm::ui::PropertySheetModel(std::move(caption)), app_(app), startPage_(startPage), welcome_(app, *this), options_(app) {}

void CConfigureSheet::SetRunner(Runner runner) { SheetRunner() = std::move(runner); }

// Returns the earlier palette so that a caller can restore it. Only the pointer is stored, so the
// palette must outlive its use here.
const CConfigureSheet::Palette* CConfigureSheet::SetPalette(const Palette* palette) {
  const Palette* previous = palette_;
  palette_ = palette;
  return previous;
}

int CConfigureSheet::DoModal() {
  palette_ = nullptr;
  // Pages are added once; a second DoModal finds them in place and does not list them twice.
  if (PageCount() == 0) {
    AddPage(&welcome_);
    AddPage(&general_);
    AddPage(&options_);
  }
  // Must come before the runner: the opening page copies g_bInchUnits when its dialog starts.
  ReadValues();
  // With no runner set the sheet counts as cancelled, so WriteValues is skipped.
  const int result = SheetRunner() ? SheetRunner()(*this) : vm::ui::kIdCancel;
  OnSheetDestroy(result);
  if (result == vm::ui::kIdOk) WriteValues();
  return result;
}

void CConfigureSheet::OnSheetDestroy(int result) {
  // DoModal calls this in every case, so if the sheet was already destroyed while running, the
  // first result stands.
  if (sheetDestroyed_) return;
  sheetDestroyed_ = true;
  // The page needs the result before OnDestroy, which commits its panels according to it.
  options_.OnSheetResult(result == vm::ui::kIdOk);
  options_.OnDestroy();
}

void CConfigureSheet::ReadValues() {
  CMachineSettings& machine = GetMachineSettings();
  GeneralSettings& values = general_.m_values;
  machine.SetMachineSection("Settings");
  values.lFactor = machine.GetMachineReal("DefaultLFactor", -1.0);
  values.runFeed = machine.GetMachineReal("DefaultRunFeed", 10.0);
  values.arcDeviation = machine.GetMachineReal("MaxArcRadiiDif", 0.002);
  machine.SetMachineSection(nullptr);
  g_bInchUnits = machine.GetMachineInt("Units", 0) == 0 ? 1 : 0;
  {
    // The inner block ends the redirect to the tool library before the settings file takes its
    // place.
    ScopedAppProfile tools(app_.m_strToolLibrary);
    values.shaftHeight = ProfileReadDouble("Tools", "ShaftHeight", 1.0);
  }
  ScopedAppProfile settings(app_.m_strSettingsFile);
  CAppProfile& profile = GetAppProfile();
  values.runOffline = profile.GetProfileInt("Settings", "RunOffline", 0) != 0 ? 1 : 0;
  values.maxSubs = profile.GetProfileInt("FlowCtl", "MaxSubs", 20);
  values.maxSubDepth = profile.GetProfileInt("FlowCtl", "MaxSubDepth", 20);
  values.decimals = profile.GetProfileInt("Defaults", "ValueDispPrec", 4);
}

void CConfigureSheet::WriteValues() {
  const GeneralSettings& values = general_.m_values;
  CMachineSettings& machine = GetMachineSettings();
  // A value that cannot be written must not pass as saved: the files are named afterwards.
  std::vector<std::string> failing;
  auto check = [&failing](bool written, const std::string& file) {
    // A file is listed once however many of its values fail: three failed writes to the machine
    // profile give one line.
    if (!written && std::find(failing.begin(), failing.end(), file) == failing.end()) {
      failing.push_back(file);
    }
  };
  const std::string profile = machine.GetMachineProfilePath();
  machine.SetMachineSection("Settings");
  check(machine.WriteMachineReal("DefaultLFactor", values.lFactor) != 0, profile);
  check(machine.WriteMachineReal("DefaultRunFeed", values.runFeed) != 0, profile);
  check(machine.WriteMachineReal("MaxArcRadiiDif", values.arcDeviation) != 0, profile);
  check(machine.WriteMachineInt("Units", g_bInchUnits == 1 ? 0 : 1) != 0, profile);
  machine.SetMachineSection(nullptr);
  {
    ScopedAppProfile tools(app_.m_strToolLibrary);
    check(ProfileWriteDouble("Tools", "ShaftHeight", values.shaftHeight), app_.m_strToolLibrary);
  }
  {
    ScopedAppProfile settings(app_.m_strSettingsFile);
    CAppProfile& file = GetAppProfile();
    const std::string& name = app_.m_strSettingsFile;
    check(file.WriteProfileInt("Settings", "RunOffline", values.runOffline ? 1 : 0), name);
    check(file.WriteProfileInt("FlowCtl", "MaxSubs", values.maxSubs), name);
    check(file.WriteProfileInt("FlowCtl", "MaxSubDepth", values.maxSubDepth), name);
    check(file.WriteProfileInt("Defaults", "ValueDispPrec", values.decimals), name);
  }
  if (failing.empty()) return;
  veld::MessageBoxRequest request;
  request.text = LoadResString(IDS_CANNOT_FIND_FILES);
  for (const std::string& file : failing) request.text += "\n-> " + file;
  request.icon = veld::MbIcon::Error;
  veld::GetUiPort().MessageBox(request);
}
