/*
 * Connects the worksheet window with the core: it registers the custom codes, starts parts,
 * records probe values and carries out page steps. One process-wide collector holds the samples
 * and the window. Work from the run thread is posted to the UI thread, and the posted tasks look
 * the collector up when they run instead of holding a window pointer. A page step makes the
 * program wait, so it has to end in a release, given here or left to the confirm page.
 */
#include "VELDMARK/tooling/odrisk/OdriskResults.h"

#include <ctime>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlDriverTable.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/odrisk/ResultsPages.h"

namespace veld {

namespace odrisk_detail {

constexpr int kStopOperator = 2;  // "Operator Requested Stop"
constexpr const char* kAskSamePart = "The previous part was not completed.  Is this still that part?";
constexpr const char* kAskSavePrevious = "Would you like to save the results for the previous part?";

int Close(CtlCore* core) { return GetOdriskResults().OnClose(core); }

int Ask(const char* text, MbButtons buttons) { return ShowMessageBox(text, buttons, MbIcon::Question); }

}  // namespace odrisk_detail

using namespace odrisk_detail;

OdriskResults& GetOdriskResults() {
  static OdriskResults results;
  return results;
}

ProbeFrame CurrentProbeFrame(const CtlCore* core) {
  ProbeFrame frame;
  if (core == nullptr) return frame;
  frame.workOffsetZ = core->totalOffset[2];
  frame.metric = core->units != 0;
  return frame;
}

OdriskResults::~OdriskResults() = default;

int OdriskResults::Install(CtlCore* core) {
  if (GetMachineSettings().GetMachineInt("EnableOdriskCustom", 0) == 0) return 0;
  m_pCore = core;
  ctl_add_custom_code(core, 0, kOdriskPageCode, &odrisk_page_code);
  ctl_add_custom_code(core, 0, kOdriskProbeCode, &odrisk_probe_code);
  // Were Close stored as its own predecessor, OnClose would call itself without end; hence the
  // comparison before the slot is replaced.
  CtlDriverTable* table = core != nullptr ? core->driver : nullptr;
  // A second initialisation of the same table keeps the chain it has.
  if (table != nullptr && ctl_slot<kSlotClose>(table) != &Close) m_pfnPrevClose = ctl_set_slot<kSlotClose>(table, &Close);
  m_bInstalled = true;
  return 0;
}

// The core pointer is cleared before the earlier close operation runs, and probe frames taken from
// then on fall back to zero offset and inches. Without an earlier operation the answer is 1.
int OdriskResults::OnClose(CtlCore* core) {
  // The window stays (it is the UI thread's); only the collector lets go of it.
  if (m_pWnd != nullptr) m_retired.push_back(std::move(m_pWnd));
  m_bInstalled = false;
  m_pCore = nullptr;
  return m_pfnPrevClose != nullptr ? m_pfnPrevClose(core) : 1;
}

void OdriskResults::DestroyWindows() {
  m_retired.clear();
  m_pWnd.reset();
}

long OdriskResults::ShowWindow(bool show) {
  if (m_pWnd == nullptr && m_pHost != nullptr) m_pWnd = m_pHost->CreateWorksheet(m_samples);
  if (m_pWnd == nullptr) return kOdriskFail;
  if (m_pWnd->IsVisible() != show) m_pWnd->Show(show);
  m_pWnd->ScheduleRefresh();
  return 0;
}

// Only a part that has samples and is not finished leads to questions. Yes keeps the samples and
// still loads the template; No offers to save and then starts afresh; Cancel sets a stop status on
// the core, which the check below turns into an early return before samples or template are
// touched.
long OdriskResults::StartPart(const std::string& page) {
  ShowWindow(true);
  if (m_pWnd != nullptr) m_pWnd->BringToTop();
  bool newPart = true;
  if (!m_samples.IsEmpty() && !m_samples.IsFinished()) {
    const int same = Ask(kAskSamePart, MbButtons::YesNoCancel);
    if (same == IDYES) {
      newPart = false;
    } else if (same == IDCANCEL) {
      if (m_pCore != nullptr) ctl_set_status_code(m_pCore, kStopOperator);
    } else if (Ask(kAskSavePrevious, MbButtons::YesNo) == IDYES && m_pWnd != nullptr) {
      m_pWnd->SaveResults();
    }
  }
  if (m_pCore != nullptr && ctl_status_code(m_pCore) != 0) return 0;
  if (newPart) {
    ProbePartStart start;
    start.startTime = std::time(nullptr);
    start.frame = CurrentProbeFrame(m_pCore);
    start.partProgram = m_pHost != nullptr ? m_pHost->RunningProgramPath() : std::string();
    m_samples.Reset(start);
  }
  // A new part has already begun by now, so values can be recorded even when no window could be
  // made.
  if (m_pWnd == nullptr) return kOdriskFail;
  const long result = m_pWnd->LoadTemplate(page.empty() ? kWorksheetTemplate : page);
  m_pWnd->ScheduleRefresh();
  return result;
}

void OdriskResults::AddSample(int point, double z) {
  // Recorded at once on the calling thread, so the refresh posted afterwards already finds the
  // value.
  m_samples.RecordValue(point, z, CurrentProbeFrame(m_pCore));
  // The window is the UI thread's: the refresh is asked there.
  GetUiPort().Post([] {
    if (OdriskWorksheet* wnd = GetOdriskResults().Worksheet()) wnd->ScheduleRefresh();
  });
}

void OdriskResults::PostShowWindow() {
  GetUiPort().Post([] { GetOdriskResults().ShowWindow(true); });
}

void OdriskResults::PostPageStep(int kind, std::string text) {
  if (!GetUiPort().Post([kind, text = std::move(text)] { GetOdriskResults().RunPageStep(kind, text); })) {
    // Nobody can show the step: the program must not wait for it forever.
    LogPrintf(LOG_WARNING, "Thinning worksheet: step %d could not reach the window", kind);
    m_samples.ReleaseStep();
  }
}

void OdriskResults::RunPageStep(int kind, const std::string& text) {
  switch (kind) {
    case kPageStartPart:
      StartPart(text);
      m_samples.ReleaseStep();
      break;
    case kPageConfirm:
      // The page releases the step when the operator acts on it (or when it is missing).
      ShowWindow(true);
      if (m_pWnd != nullptr) {
        m_pWnd->ShowConfirmPage(text);
      } else {
        m_samples.ReleaseStep();
      }
      break;
    case kPageStatus:
      // An unchanged message causes no refresh, but the step is released either way.
      if (m_samples.SetStatusMessage(text) && m_pWnd != nullptr) m_pWnd->ScheduleRefresh();
      m_samples.ReleaseStep();
      break;
    case kPageShow:
    default:
      ShowWindow(true);
      m_samples.ReleaseStep();
      break;
  }
}

}  // namespace veld
