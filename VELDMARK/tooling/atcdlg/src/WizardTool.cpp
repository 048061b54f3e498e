// The tool setup wizard's pages.
#include "VELDMARK/tooling/atcdlg/WizardTool.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/ToolingStrings.h"

namespace veld {

namespace wizard_detail {

// Drives the tool setup wizard as a page model. Next and Back choose a page from the stored
// options and flags, and Go leaves the old page before Activate sets up the new one. A page button
// runs a tool change line through the host, and m_bCycle blocks navigation until OnCycleTimer
// finds the core stopped. The chosen tool's height is zeroed for measuring, and kWizPendingRestore
// marks that m_dSavedHeight must return unless a new height is stored. Cancel settles the library,
// by saving or reloading it, and closes the model; Finish goes through it too.
constexpr double kMillimetresPerInch = 25.4;
constexpr int kLineBlanks = 20;

bool IsJogPage(int page) { return page == kWizMoveRef || page == kWizMoveTool; }

std::string Formatted(int id, int value) {
  RegisterToolingStrings();
  char text[256];
  std::snprintf(text, sizeof text, LoadResString(id), value);
  return text;
}

}  // namespace wizard_detail

using namespace wizard_detail;

std::string WizToolChangeLine(int tool, const char* marker) {
  return "M6T" + std::to_string(tool) + std::string(kLineBlanks, ' ') + marker;
}

// Four decimals in millimetres, five in inches, then trailing zeros go: 1.5 inches gives 38.1 in
// metric and 1.5 otherwise, and 2 inches gives 2.
std::string WizLengthText(double inches, bool metric) {
  char text[64];
  if (metric) {
    std::snprintf(text, sizeof text, "%.4lf", inches * kMillimetresPerInch);
  } else {
    std::snprintf(text, sizeof text, "%.5lf", inches);
  }
  std::string s = text;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative length such as -0.000001 inch prints as -0.00000 and is trimmed to -0.
  if (s == "-0") s = "0";
  return s;
}

int WizardHost::RunLine(CtlCore* core, const std::string& line) {
  const char* const lines[] = {line.c_str()};
  return core != nullptr ? ctl_run_text_lines(core, lines, 1, false) : 0;
}

CWizardTool::CWizardTool(CtlCore* core, WizardHost& host) : m_pCore(core), m_host(host) {
  // The last page starts on "I'm done setting up tools, for now".
  m_aOption[kWizComplete] = 1;
}

// Puts back a height still pending when the wizard is destroyed without Cancel.
CWizardTool::~CWizardTool() { SetTool(0); }

bool CWizardTool::Metric() const { return m_pCore != nullptr && m_pCore->units == 1; }

double CWizardTool::ToolLength(int tool) const { return m_pCore != nullptr ? ctl_tool_length(m_pCore, tool) : 0; }

// The work offset is applied again after the library changes, so that the core's offset follows
// the new height.
void CWizardTool::SetHeight(int tool, double height) {
  if (std::shared_ptr<CToolLibrary> library = GetToolLibrary()) library->SetToolHeight(tool, height);
  if (m_pCore != nullptr) ctl_apply_work_offset(m_pCore);
}

void CWizardTool::SetTool(int tool) {
  // The saved height belongs to the old tool, so it is restored before m_nTool changes.
  if ((m_dwFlags & kWizPendingRestore) != 0) {
    SetHeight(m_nTool, m_dSavedHeight);
    m_dwFlags &= ~kWizPendingRestore;
  }
  m_nTool = tool;
}

std::uint32_t CWizardTool::ChangeFlags(std::uint32_t mask, bool set) {
  if (set) {
    m_dwFlags |= mask;
  } else {
    m_dwFlags &= ~mask;
  }
  return m_dwFlags;
}

void CWizardTool::Start() { Go(kWizWelcome); }

void CWizardTool::Go(int page) {
  // Leave looks at m_nPage, so it runs before the number changes. A negative number means that no
  // page is open yet.
  if (m_nPage >= 0) Leave();
  m_nPage = page;
  Activate();
}

void CWizardTool::Leave() {
  if (IsJogPage(m_nPage)) m_host.LeaveJogPage();
}

void CWizardTool::Activate() {
  m_bPageButton = false;
  switch (m_nPage) {
    case kWizWelcome:
      m_nButtons = kWizButtonNext;
      break;
    case kWizInsertRef:
    case kWizRemoveRef:
      m_nButtons = kWizButtonBack;
      m_bPageButton = true;
      break;
    case kWizMoveRef:
    case kWizMoveTool:
      m_nButtons = kWizButtonBack | kWizButtonNext;
      m_host.EnterJogPage();
      break;
    case kWizSelectTool:
      // The list is built once and skips tool 0. An empty library leaves the item at -1, which
      // Next refuses.
      if (!m_bToolsFilled) {
        m_bToolsFilled = true;
        if (std::shared_ptr<CToolLibrary> library = GetToolLibrary()) {
          for (int n = 1; n < library->m_nToolCount; ++n) {
            if (library->GetTool(n).IsDefined()) m_tools.push_back(n);
          }
        }
        m_nToolItem = m_tools.empty() ? -1 : 0;
      }
      m_nButtons = kWizButtonBack | kWizButtonNext;
      // Returning to the selection abandons an unfinished measurement and restores that tool's
      // height.
      SetTool(0);
      break;
    case kWizInsertTool:
      m_nButtons = kWizButtonBack;
      m_bPageButton = true;
      // The Z display now measures the tool's tip from the reference height.
      SetHeight(m_nTool, 0);
      break;
    case kWizComplete:
      m_nButtons = kWizButtonBack | (m_aOption[kWizComplete] == 0 ? kWizButtonNext : kWizButtonFinish);
      break;
    default:
      m_nButtons = kWizButtonBack | kWizButtonNext;
      break;
  }
}

void CWizardTool::ChooseOption(int option) {
  if (m_nPage < 0) return;
  m_aOption[m_nPage] = option;
  // Only the last page's buttons depend on its option: 0 offers Next, anything else Finish.
  if (m_nPage == kWizComplete) Activate();
}

void CWizardTool::SelectToolItem(int index) {
  if (index >= 0 && index < static_cast<int>(m_tools.size())) m_nToolItem = index;
}

bool CWizardTool::ChangerRefuses() {
  CATC* atc = m_pCore != nullptr ? m_pCore->atc : nullptr;
  // Only an operational changer can refuse; without one the tool is changed without this check.
  return atc != nullptr && atc->IsOperational() && !atc->CheckReadyForRun();
}

void CWizardTool::PressPageButton() {
  if (m_bCycle || ChangerRefuses()) return;
  switch (m_nPage) {
    case kWizInsertRef:
      RegisterToolingStrings();
      StartCycle(LoadResString(2186), WizToolChangeLine(0, kWizInsertMarker));
      break;
    case kWizRemoveRef:
      RegisterToolingStrings();
      StartCycle(LoadResString(2187), WizToolChangeLine(0, kWizRemoveMarker));
      break;
    case kWizInsertTool:
      StartCycle(Formatted(2188, m_nTool), WizToolChangeLine(m_nTool, kWizInsertMarker));
      break;
    default:
      break;
  }
}

void CWizardTool::StartCycle(const std::string& status, const std::string& line) {
  // The page is locked before the line is run, so Next, Back and Cancel do nothing until EndCycle.
  m_nButtons = 0;
  m_bCancelEnabled = false;
  m_bPageButton = false;
  m_bCycle = true;
  m_host.SetMessageText(status);
  m_host.RunLine(m_pCore, line);
}

bool CWizardTool::OnCycleTimer() {
  if (!m_bCycle) return false;
  // An error during the change is the run's to report: the page waits until the core stops.
  if (m_pCore != nullptr && (ctl_status(m_pCore) & kStRunning) != 0) return true;
  EndCycle();
  return false;
}

void CWizardTool::EndCycle() {
  m_bCycle = false;
  m_nButtons = kWizButtonBack | kWizButtonNext;
  CATC* atc = m_pCore != nullptr ? m_pCore->atc : nullptr;
  // With a changer ready but another tool current in the core, neither Back nor Next is offered
  // and Cancel is the way out. A changer that is not null implies that the core is not null
  // either.
  if (m_nPage == kWizInsertTool && atc != nullptr && atc->IsReadyForRun() && m_pCore->currentTool != m_nTool) {
    m_nButtons = 0;
  }
  m_bCancelEnabled = true;
  m_host.ActivateWizard();
}

void CWizardTool::Next() {
  if (m_bCycle || m_bClosed) return;
  switch (m_nPage) {
    case kWizWelcome:
      // The flag lets Back from the tool selection return to the reference pages or straight to
      // the welcome page.
      ChangeFlags(kWizDefineReference, m_aOption[kWizWelcome] == 0);
      Go(m_aOption[kWizWelcome] == 0 ? kWizRefOptions : kWizSelectTool);
      return;
    case kWizRefOptions:
      // A reference tool that is already in skips the insert page, and the flag makes Back skip it
      // as well.
      if (m_aOption[kWizRefOptions] != 0) ChangeFlags(kWizReferenceInserted, true);
      Go(m_aOption[kWizRefOptions] == 0 ? kWizInsertRef : kWizMoveRef);
      return;
    case kWizInsertRef: {
      CATC* atc = m_pCore != nullptr ? m_pCore->atc : nullptr;
      if (atc != nullptr && atc->IsOperational()) {
        const int state = atc->GetSpindleToolState();
        // A spindle without a sensor cannot prove that a tool is clamped, so it passes too. Any
        // other state keeps the page and offers its button again.
        if (state != kSpindleClamped && state != kSpindleNoSensor) {
          RegisterToolingStrings();
          MessageBoxRequest request;
          request.text = LoadResString(2185);
          request.icon = MbIcon::Error;
          GetUiPort().MessageBox(request);
          m_nButtons = kWizButtonBack;
          m_bPageButton = true;
          return;
        }
      }
      Go(kWizMoveRef);
      return;
    }
    case kWizMoveRef:
      if (m_host.ZeroPosition()) m_host.Beep();
      Go(kWizRemoveRef);
      return;
    case kWizSelectTool: {
      if (m_nToolItem < 0) return;
      const int tool = m_tools[m_nToolItem];
      SetTool(tool);
      // The height is saved before Go, because activating the insert page sets it to 0. The flag
      // follows SetTool, which would otherwise restore a height for the wrong tool.
      SaveHeight(ToolLength(tool));
      ChangeFlags(kWizPendingRestore, true);
      Go(kWizInsertTool);
      return;
    }
    case kWizMoveTool: {
      if (m_pCore == nullptr) return;
      ctl_update_status(m_pCore);
      double position[4] = {};
      ctl_get_positions(m_pCore, position);
      // The tool's present length is added to the Z position less the total offset: length 0,
      // position 2 and offset 0.5 give 1.5.
      const double height = ToolLength(m_nTool) + position[2] - m_pCore->totalOffset[2];
      // The limit applies in both directions and to the value in inches; only the question shows
      // millimetres. Any answer but yes stays on the page.
      if (std::fabs(height) > kWizHeightLimit) {
        RegisterToolingStrings();
        char text[256];
        std::snprintf(text, sizeof text, LoadResString(2027), Metric() ? height * kMillimetresPerInch : height);
        MessageBoxRequest request;
        request.text = text;
        request.buttons = MbButtons::YesNo;
        request.icon = MbIcon::Question;
        request.defaultButton = 1;
        if (GetUiPort().MessageBox(request) != IDYES) return;
      }
      SetHeight(m_nTool, height);
      // Cleared once the new height is stored, or the next SetTool would overwrite it with the
      // saved one.
      ChangeFlags(kWizPendingRestore, false);
      ChangeFlags(kWizLibraryChanged, true);
      Go(kWizComplete);
      return;
    }
    case kWizComplete:
      if (m_aOption[kWizComplete] != 0) return;
      ChangeFlags(kWizMoreTools, true);
      Go(kWizSelectTool);
      return;
    // The remaining pages follow each other in number order, up to the last.
    default:
      if (m_nPage + 1 < kWizPageCount) Go(m_nPage + 1);
      return;
  }
}

void CWizardTool::Back() {
  if (m_bCycle || m_bClosed || m_nPage <= kWizWelcome) return;
  switch (m_nPage) {
    case kWizMoveRef:
      Go((m_dwFlags & kWizReferenceInserted) != 0 ? kWizRefOptions : kWizInsertRef);
      return;
    case kWizSelectTool:
      if ((m_dwFlags & kWizMoreTools) != 0) {
        Go(kWizComplete);
      } else {
        Go((m_dwFlags & kWizDefineReference) != 0 ? kWizRefSet : kWizWelcome);
      }
      return;
    case kWizComplete:
      // Going back to measure again zeroes the height and marks it pending. m_dSavedHeight still
      // holds the value from before the tool was selected, so cancelling now returns to that.
      SetHeight(m_nTool, 0);
      ChangeFlags(kWizPendingRestore, true);
      Go(kWizMoveTool);
      return;
    default:
      Go(m_nPage - 1);
      return;
  }
}

void CWizardTool::Finish() {
  if (m_nPage != kWizComplete || m_aOption[kWizComplete] == 0) return;
  // Tells Cancel to save without asking.
  ChangeFlags(kWizFinished, true);
  Cancel();
}

void CWizardTool::Cancel() {
  if (m_bClosed || m_bCycle) return;
  // Restored before the library is saved, so that the temporary 0 does not reach the file.
  if ((m_dwFlags & kWizPendingRestore) != 0) {
    SetHeight(m_nTool, m_dSavedHeight);
    m_dwFlags &= ~kWizPendingRestore;
  }
  if ((m_dwFlags & kWizLibraryChanged) != 0) {
    bool keep = (m_dwFlags & kWizFinished) != 0;
    if (!keep) {
      RegisterToolingStrings();
      MessageBoxRequest request;
      request.text = LoadResString(2189);
      request.buttons = MbButtons::YesNo;
      request.icon = MbIcon::Question;
      // Only an explicit no discards the heights; any other result saves them.
      keep = GetUiPort().MessageBox(request) != IDNO;
    }
    const std::string path = GetToolLibraryPath();
    if (keep) {
      if (std::shared_ptr<CToolLibrary> library = GetToolLibrary()) library->Save(path);
    } else {
      // The heights stored in this run go: the library is read again from its file.
      auto library = std::make_shared<CToolLibrary>();
      // If the file cannot be read, the library in memory stays in use.
      if (library->Load(path)) SetToolLibrary(library, path);
    }
  }
  // A reload may have changed the heights, so the offset is worked out again.
  if (m_pCore != nullptr) ctl_apply_work_offset(m_pCore);
  Leave();
  m_bClosed = true;
}

std::string CWizardTool::CompleteText() const { return Formatted(2146, m_nTool); }

std::string CWizardTool::LengthText() const { return WizLengthText(ToolLength(m_nTool), Metric()); }

}  // namespace veld
