/*
 * Runs a progress dialog on a thread and queue of its own, so it keeps responding while the caller
 * works. Start launches the thread and waits for its start event, Post sends updates, and Quit
 * ends the message loop. m_lock guards m_pDialog, which is set only while the dialog can take
 * updates.
 */
#include "VornControls/tools/ZLVProgressThread.h"

#include "VornControls/tools/MessagePump.h"

namespace vm::vorn {

std::unique_ptr<CZLVProgressThread> CZLVProgressThread::Start(UINT textId) {
    std::unique_ptr<CZLVProgressThread> thread(new CZLVProgressThread(textId));
    if (!thread->m_thread.Start("progress dialog", [raw = thread.get()] { raw->Run(); })) return nullptr;
    WaitWithMessages(&thread->m_startEvent, kStartWaitMs);
    return thread;
}

CZLVProgressThread::CZLVProgressThread(UINT textId) : m_nTextId(textId), m_queue(sys::MessageQueue::Create()) {}

CZLVProgressThread::~CZLVProgressThread() {
    // The loop must be told to quit first, or the join would wait for it.
    Quit();
    m_thread.Join();
}

void CZLVProgressThread::Run() {
    // Must precede Create, which registers the dialog with the current thread's queue.
    sys::MessageQueue::Adopt(m_queue);
    CZLVProgressDlg dialog(m_nTextId, kNoHostWindow);
    dialog.Create(kNoHostWindow);
    dialog.CenterWindow();
    dialog.ShowWindow();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pDialog = &dialog;
    }
    m_startEvent.Set();
    sys::ThreadMessage message;
    while (m_queue->Get(message)) m_queue->Dispatch(message);
    {
        // Once the pointer is null under the lock, no further Post can enqueue a text, so the
        // drain below meets all that remain.
        std::lock_guard<std::mutex> hold(m_lock);
        m_pDialog = nullptr;
    }
    m_queue->Close();
    // Texts of updates that were never handled.
    while (m_queue->Peek(message))
        if (message.id == CZLVProgressDlg::kMsgUpdate) delete reinterpret_cast<std::string*>(message.lParam);
    dialog.DestroyWindow();
}

bool CZLVProgressThread::Post(int percent, const char* text) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_pDialog) return false;
    // A posted copy belongs to the message and is freed by OnUpdateMessage or by the drain in Run;
    // if posting fails it is freed here.
    auto* copy = text ? new std::string(text) : nullptr;
    const bool posted = m_queue->Post({m_pDialog->GetSafeHwnd(), CZLVProgressDlg::kMsgUpdate,
                                       static_cast<std::uintptr_t>(percent), reinterpret_cast<std::intptr_t>(copy)});
    if (!posted) delete copy;
    return posted;
}

void CZLVProgressThread::Quit() { m_queue->PostQuit(); }

BOOL CZLVProgressThread::IsCancelled() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pDialog && m_pDialog->IsCancelled() ? TRUE : FALSE;
}

}  // namespace vm::vorn
