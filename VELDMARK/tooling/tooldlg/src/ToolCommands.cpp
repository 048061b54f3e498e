// "Select Tool For Use" and the "&Tools" commands that run the tool dialogs.
#include <cstdio>

#include "ToolBox.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/widgets/ModalRunner.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/tooldlg/ToolDialogs.h"

namespace veld {

// Pads the number to two digits: tool 3 named Drill gives "(T03) Drill", and tool 100 gives
// "(T100) ".
std::string ToolLine(int number, const CTool& tool) {
  char text[32];
  std::snprintf(text, sizeof text, "(T%02d) ", number);
  return text + tool.m_strDesc;
}

CDlgSelTool::CDlgSelTool(const CToolLibrary& library, bool metric) : m_library(library), m_bMetric(metric) {}

// m_tools maps rows of the combo to tool numbers, because undefined tools are left out. With tools
// 0, 1 and 4 defined, row 2 is tool 4. If the current tool is undefined, row 0 is selected.
bool CDlgSelTool::OnInitDialog() {
  const bool shown = DialogModel::OnInitDialog();
  if (m_nTool >= 0 && m_nTool < m_library.m_nToolCount) {
    m_strCurrent = ToolLine(m_nTool, m_library.GetTool(m_nTool));
    Controls().SetText(kIdcSelCurrentText, m_strCurrent);
  }
  m_tools.clear();
  int selected = 0;
  for (int n = 0; n < m_library.m_nToolCount; ++n) {
    if (!m_library.GetTool(n).IsDefined()) continue;
    if (n == m_nTool) selected = static_cast<int>(m_tools.size());
    m_tools.push_back(n);
  }
  OnSelect(selected);
  return shown;
}

void CDlgSelTool::OnSelect(int index) {
  if (index < 0 || index >= static_cast<int>(m_tools.size())) return;
  Controls().SetSelection(kIdcSelToolCombo, index);
  Controls().SetText(kIdcSelToolText, m_library.GetTool(m_tools[index]).FormatDescription(m_bMetric));
}

bool CDlgSelTool::OnCommand(int id) {
  if (id == kIdcSelToolCombo) {
    OnSelect(Controls().GetSelection(kIdcSelToolCombo));
    return true;
  }
  // The button's id becomes the dialog's result, by which SelectToolCommand tells the two apart.
  // Without a valid row m_nTool keeps its value.
  if (id == kIdSelectTool || id == kIdInsertTool) {
    const int index = Controls().GetSelection(kIdcSelToolCombo);
    if (index >= 0 && index < static_cast<int>(m_tools.size())) m_nTool = m_tools[index];
    EndDialog(id);
    return true;
  }
  return DialogModel::OnCommand(id);
}

// Edits a copy, so a cancelled dialog leaves the application's library alone. After OK the library
// is replaced first, because the checks that follow must see the new tools: the current tool may
// have become undefined, and the stations may have changed. The work offset is applied after the
// current tool is settled.
bool EditToolLibrary(CtlCore* core, ModalRunner& runner) {
  std::shared_ptr<CToolLibrary> library = GetToolLibrary();
  if (core == nullptr || library == nullptr) return false;
  CDlgTools dialog(core, &runner);
  dialog.m_library.CopyFrom(*library);
  if (runner.DoModal(dialog) != vm::ui::kIdOk) return false;
  const int before = core->currentTool;
  library->CopyFrom(dialog.m_library);
  library->Save(GetToolLibraryPath());
  if (!ctl_tool_valid(core, core->currentTool)) core->currentTool = 0;
  if (core->atc != nullptr && core->atc->IsReadyForRun()) core->atc->ValidateToolStations();
  ctl_apply_work_offset(core);
  // Compared with the number from before the edit, so the warning appears just when the fallback
  // to tool 0 changed it.
  if (core->currentTool != before) ToolBox(kTextCurrentToolChanged, MbButtons::Ok, MbIcon::Warning);
  return true;
}

// Returns false if the dialog was cancelled, the question was declined or nothing had to change.
bool SelectToolCommand(CtlCore* core, ModalRunner& runner, bool (*configureAtc)(CtlCore*)) {
  std::shared_ptr<CToolLibrary> library = GetToolLibrary();
  if (core == nullptr || library == nullptr) return false;
  CDlgSelTool dialog(*library, core->units != 0);
  dialog.m_nTool = core->currentTool;
  const int result = runner.DoModal(dialog);
  if (result == vm::ui::kIdCancel || result == 0) return false;
  if (result == kIdSelectTool) {
    // With a ready changer the current tool is not simply overwritten here. The user is asked and
    // sent to the changer's configuration, whose result is returned.
    if (core->atc != nullptr && core->atc->IsReadyForRun()) {
      if (dialog.m_nTool == core->currentTool) return false;
      if (!AskYes(kTextUseConfigureAtc)) return false;
      return configureAtc != nullptr && configureAtc(core);
    }
    core->currentTool = dialog.m_nTool;
    ctl_apply_work_offset(core);
    return true;
  }
  char line[32];
  // Insert runs a tool change as program text, for example "M06 T2", and leaves currentTool alone
  // here.
  std::snprintf(line, sizeof line, "M06 T%d", dialog.m_nTool);
  const char* lines[] = {line};
  ctl_run_text_lines(core, lines, 1, false);
  return true;
}

}  // namespace veld
