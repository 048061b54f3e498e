/*
 * Shows progress while the calling thread works, either step by step through a scope object or for
 * a fixed time. The scope builds its dialog at the first Update or IsCancelled call and keeps the
 * main window disabled until its destructor runs. ShowTimedProgress has its own loop, which
 * handles messages between updates so that a cancel can come through.
 */
#include "VornControls/tools/ProgressScope.h"

#include <algorithm>

#include "VornControls/tools/MessagePump.h"
#include "platform/sys/Clock.h"

namespace vm::vorn {

CProgressScope::CProgressScope(BOOL show, const char* caption) : m_bShow(show), m_strCaption(caption ? caption : "") {}

CProgressScope::~CProgressScope() {
    IToolsWindowHost& host = GetToolsWindowHost();
    // The main window may have been closed during the work, so it is checked before it is enabled
    // again.
    if (m_hDisabled != kNoHostWindow && host.IsWindow(m_hDisabled)) host.EnableWindow(m_hDisabled, true);
    if (m_pDialog) m_pDialog->DestroyWindow();
}

bool CProgressScope::EnsureDialog() {
    if (m_pDialog) return true;
    // Without a dialog the callers return FALSE, which reads as "not cancelled", and the work goes
    // on.
    if (!m_bShow) return false;
    IToolsWindowHost& host = GetToolsWindowHost();
    const HostWindow main = host.MainWindow();
    m_hDisabled = main;
    if (main != kNoHostWindow) host.EnableWindow(main, false);
    m_pDialog = std::make_unique<CZLVProgressDlg>(0, main);
    m_pDialog->Create(main);
    m_pDialog->CenterWindow();
    m_pDialog->SetWindowText(m_strCaption);
    m_pDialog->ShowWindow();
    return true;
}

BOOL CProgressScope::Update(int percent, const char* text) {
    if (!EnsureDialog()) return FALSE;
    m_pDialog->Update(percent, text);
    return m_pDialog->IsCancelled();
}

BOOL CProgressScope::IsCancelled() {
    if (!EnsureDialog()) return FALSE;
    // Work that holds the thread leaves a cancel request waiting in the queue; it has to be
    // dispatched before the flag is read.
    PumpWaitingMessages();
    return m_pDialog->IsCancelled();
}

BOOL ShowTimedProgress(UINT textId, uint32_t durationMs, HostWindow parent) {
    IToolsWindowHost& host = GetToolsWindowHost();
    if (parent != kNoHostWindow) host.EnableWindow(parent, false);
    CZLVProgressDlg dialog(textId, parent);
    dialog.Create(kNoHostWindow);
    dialog.CenterWindow();
    dialog.ShowWindow();
    if (parent != kNoHostWindow) host.RedrawWindow(parent);
    uint32_t elapsed = 0;
    uint32_t last = sys::TickCount();
    while (elapsed < durationMs && !dialog.IsCancelled()) {
        // Rounds to the nearest percent: 500 of 3000 ms gives (100000 + 3000) / 6000 = 17. The
        // 64-bit factors keep long times from overflowing, and a duration of 0 skips the loop and
        // so the division.
        const auto percent = static_cast<int>((200ull * elapsed + durationMs) / (2ull * durationMs));
        dialog.Update(percent, nullptr);
        // Waits at most 50 ms and no longer than the time left: at 2980 of 3000 ms it is 20.
        WaitWithMessages(nullptr, std::min<uint32_t>(50, durationMs - elapsed));
        const uint32_t now = sys::TickCount();
        elapsed += sys::TickElapsed(last, now);
        last = now;
    }
    if (parent != kNoHostWindow) host.EnableWindow(parent, true);
    const BOOL cancelled = dialog.IsCancelled();
    dialog.DestroyWindow();
    return cancelled ? FALSE : TRUE;
}

}  // namespace vm::vorn
