/*
 * Runs a progress dialog on a thread of its own, so that a busy caller can report progress without
 * handling messages. Start launches Run, which adopts the queue made in the constructor, publishes
 * the dialog under the lock and dispatches messages until a quit arrives. Post succeeds only while
 * the dialog is published. Stop asks the thread to end and waits for it for a limited time.
 */
#include "VornControls/tools/ProgressThread.h"

namespace vm::vorn {

CProgressThread::CProgressThread() : m_queue(sys::MessageQueue::Create()) {}

CProgressThread::~CProgressThread() {
    if (m_thread.Started()) Stop();
}

BOOL CProgressThread::Start(const std::string& caption) {
    if (m_thread.Started()) return FALSE;
    m_strCaption = caption;
    m_hOwner = GetToolsWindowHost().MainWindow();
    return m_thread.Start("progress dialog", [this] { Run(); }) ? TRUE : FALSE;
}

bool CProgressThread::Stop() {
    // The event serves a Stop that comes before Run has built its dialog, and Run then leaves at
    // once; the quit message ends a loop that is already running.
    m_startEvent.Set();
    m_queue->PostQuit();
    return m_thread.Join(kStopWaitMs);
}

void CProgressThread::Run() {
    sys::MessageQueue::Adopt(m_queue);
    if (m_startEvent.IsSet()) {
        m_queue->Close();
        return;
    }
    auto dialog = std::make_shared<CdlgProgress>(m_strCaption, m_hOwner);
    dialog->Create(m_hOwner);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pDialog = dialog;
    }
    dialog->ShowWindow();
    sys::ThreadMessage message;
    while (m_queue->Get(message)) m_queue->Dispatch(message);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pDialog.reset();
    }
    m_queue->Close();
    dialog->DestroyWindow();
}

BOOL CProgressThread::Post(std::uintptr_t wParam, std::intptr_t lParam) {
    std::shared_ptr<CdlgProgress> dialog;
    sys::MessageReceiver receiver = sys::kNoReceiver;
    {
        // The dialog's name is read while it is published: its thread takes the dialog back under
        // this lock before it destroys the window.
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_pDialog) return FALSE;
        dialog = m_pDialog;
        receiver = m_pDialog->GetSafeHwnd();
    }
    m_queue->Post({receiver, CdlgProgress::kMsgProgress, wParam, lParam});
    // The shared pointer keeps the dialog object alive for this read even if its thread has let go
    // of it meanwhile. The answer need not reflect the message just posted.
    return dialog->IsCancelled() ? TRUE : FALSE;
}

BOOL CProgressThread::PostPercent(uint32_t percentBits) { return Post(0, static_cast<std::intptr_t>(percentBits)); }

BOOL CProgressThread::PostStage(int16_t stage, uint32_t valueBits) {
    // Going through intptr_t extends the sign; OnProgress cuts the value back to 16 bits and gets
    // the same stage.
    return Post(static_cast<std::uintptr_t>(static_cast<intptr_t>(stage)), static_cast<std::intptr_t>(valueBits));
}

sys::MessageReceiver CProgressThread::GetDialogWindow() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pDialog ? m_pDialog->GetSafeHwnd() : sys::kNoReceiver;
}

}  // namespace vm::vorn
