/*
 * Shows progress in a window supplied by the tools window host and takes its input from the
 * message queue of the thread that calls Create. Updates, timer ticks and the cancel command all
 * arrive at one receiver. The dialog also works when the host supplies no window: position, text
 * and cancel state are still kept. DestroyWindow undoes Create and also runs from the destructor.
 */
#include "VornControls/tools/ZLVProgressDlg.h"

#include <cstdio>

#include "VornControls/tools/MessagePump.h"

namespace vm::vorn {

std::string LoadModuleString(UINT) { return {}; }

CZLVProgressDlg::CZLVProgressDlg(UINT textId, HostWindow /*parent: Create names the owner*/)
    : m_strText(LoadModuleString(textId)) {}

CZLVProgressDlg::~CZLVProgressDlg() { DestroyWindow(); }

BOOL CZLVProgressDlg::Create(HostWindow owner) {
    // A dialog that already has a receiver cannot be created again before DestroyWindow. The
    // handler below captures this, so the receiver must be removed before the object goes away.
    if (m_receiver != sys::kNoReceiver) return FALSE;
    m_queue = sys::MessageQueue::Current();
    m_receiver = m_queue->AddReceiver([this](const sys::ThreadMessage& message) -> std::intptr_t {
        switch (message.id) {
            case kMsgUpdate:
                return OnUpdateMessage(message.wParam, message.lParam);
            case sys::kThreadMsgTimer:
                OnTimer(static_cast<UINT>(message.wParam));
                return 0;
            case sys::kThreadMsgCommand:
                if (message.wParam == kIdCancel) OnCancel();
                return 0;
            default:
                return 0;
        }
    });
    // The cancel callback holds the queue weakly and never touches the dialog, so it does nothing
    // once the queue is gone. It posts a command instead of calling OnCancel, which leaves the
    // flag to be set during dispatch.
    std::weak_ptr<sys::MessageQueue> queue = m_queue;
    const sys::MessageReceiver receiver = m_receiver;
    m_pWindow = GetToolsWindowHost().CreateProgressWindow(owner, [queue, receiver] {
        if (auto target = queue.lock()) target->Post({receiver, sys::kThreadMsgCommand, kIdCancel, 0});
    });
    return OnInitDialog();
}

void CZLVProgressDlg::SetWindowText(const std::string& caption) {
    if (m_pWindow) m_pWindow->SetTitle(caption);
}

void CZLVProgressDlg::ShowWindow() {
    if (m_pWindow) m_pWindow->Show();
}

// Can be called repeatedly: a second call finds no window, receiver or queue left to release.
void CZLVProgressDlg::DestroyWindow() {
    m_pWindow.reset();
    if (m_queue && m_receiver != sys::kNoReceiver) m_queue->RemoveReceiver(m_receiver);
    m_receiver = sys::kNoReceiver;
    m_queue.reset();
}

BOOL CZLVProgressDlg::OnInitDialog() {
    m_nAnimation = 0;
    m_nPos = 0;
    if (m_pWindow) {
        m_pWindow->SetText(m_strText);
        m_pWindow->SetPos(0);
    }
    if (m_bAnimate && m_queue) m_queue->SetTimer(m_receiver, kAnimationTimer, kAnimationMs);
    return TRUE;
}

void CZLVProgressDlg::Show(int percent, const char* text) {
    m_nPos = percent;
    if (text) {
        m_strText = text;
    } else {
        char line[48];
        // The longest int needs 11 characters, so the line always fits: 11 for the prefix, 11 for
        // the number, the percent sign and the terminator make 24 of 48 bytes.
        std::snprintf(line, sizeof line, "Progress : %d%%", percent);
        m_strText = line;
    }
    if (m_pWindow) {
        m_pWindow->SetPos(percent);
        m_pWindow->SetText(m_strText);
    }
}

// Pumps before and after showing, so messages already waiting, a cancel among them, are handled
// around the change. Dispatching may enter this dialog again.
void CZLVProgressDlg::Update(int percent, const char* text) {
    // The text may belong to a message that the dispatching frees: it is copied first.
    const std::string kept = text ? std::string(text) : std::string();
    PumpWaitingMessages();
    Show(percent, text ? kept.c_str() : nullptr);
    PumpWaitingMessages();
}

void CZLVProgressDlg::SetTextId(UINT textId) {
    m_strText = LoadModuleString(textId);
    // Clearing the flag lets the same dialog serve another task after a cancel.
    m_bCancelled = false;
    m_nPos = 0;
    if (m_pWindow) {
        m_pWindow->SetPos(0);
        m_pWindow->SetText(m_strText);
    }
}

void CZLVProgressDlg::OnCancel() { m_bCancelled = true; }

std::intptr_t CZLVProgressDlg::OnUpdateMessage(std::uintptr_t wParam, std::intptr_t lParam) {
    // The message carries ownership of the heap string; unique_ptr frees it on every way out.
    const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
    Update(static_cast<int>(wParam), text ? text->c_str() : nullptr);
    return 0;
}

void CZLVProgressDlg::OnTimer(UINT id) {
    if (id != kAnimationTimer) return;
    // With the animation timer running, a cancel takes effect at the next tick: the timer stops,
    // the result is set and the window closes.
    if (m_bCancelled) {
        m_strResult = "Aborted";
        if (m_queue) m_queue->KillTimer(m_receiver, kAnimationTimer);
        m_bEnded = true;
        m_pWindow.reset();
        return;
    }
    // Cycles through 0, 20, 40, 60, 80 and 100 percent, then starts again at 0.
    Show((m_nAnimation % 6) * 100 / 5, nullptr);
    ++m_nAnimation;
}

}  // namespace vm::vorn
