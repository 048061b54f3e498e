#pragma once
// The progress of one long operation on the calling thread: the dialog appears with the first
// update (only when the scope shows progress at all), the program's main window is disabled while
// it is up, and both are put back when the scope ends. The operation stops when Update answers TRUE
// (the user asked to cancel) and reports 1053 "The function was cancelled by the user".
#include <memory>
#include <string>

#include "VornControls/tools/ProgressWindow.h"
#include "VornControls/tools/ZLVProgressDlg.h"
#include "platform/com/ComTypes.h"

namespace vm::vorn {

class CProgressScope {
public:
    // With show FALSE nothing is ever shown or disabled. caption may be null.
    CProgressScope(BOOL show, const char* caption);
    // Re-enables the main window it disabled (when that still exists) and removes the dialog.
    ~CProgressScope();
    CProgressScope(const CProgressScope&) = delete;
    CProgressScope& operator=(const CProgressScope&) = delete;

    // Makes the dialog when needed, then updates it (text null: "Progress : <percent>%"). TRUE when
    // the user has asked to cancel; FALSE without a dialog.
    BOOL Update(int percent, const char* text = nullptr);
    // Makes the dialog when needed, dispatches its waiting messages and answers its cancelled flag;
    // FALSE without a dialog.
    BOOL IsCancelled();

private:
    bool EnsureDialog();

    std::unique_ptr<CZLVProgressDlg> m_pDialog;
    BOOL m_bShow;
    std::string m_strCaption;
    HostWindow m_hDisabled = kNoHostWindow;
};

// A progress dialog for a fixed time: the parent is disabled, the bar runs from 0 towards 100 in
// steps of at most 50 ms while the calling thread's messages are dispatched, and the parent is
// enabled again. TRUE when the user did not cancel.
BOOL ShowTimedProgress(UINT textId, uint32_t durationMs, HostWindow parent);

}  // namespace vm::vorn
