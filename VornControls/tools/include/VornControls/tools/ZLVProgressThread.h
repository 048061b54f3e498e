#pragma once
// A pumped progress dialog given a thread of its own: other threads feed it by message 1059.
#include <memory>
#include <mutex>
#include <string>

#include "VornControls/tools/ZLVProgressDlg.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/Event.h"
#include "platform/sys/MessageQueue.h"
#include "platform/sys/Thread.h"

namespace vm::vorn {

class CZLVProgressThread {
public:
    static constexpr uint32_t kStartWaitMs = 1000;

    // Makes the thread object and its thread, then waits up to 1000 ms, dispatching the calling
    // thread's messages, until the thread has shown its dialog. Null when the thread cannot start.
    static std::unique_ptr<CZLVProgressThread> Start(UINT textId);
    // Asks the thread to quit and waits for it.
    ~CZLVProgressThread();
    CZLVProgressThread(const CZLVProgressThread&) = delete;
    CZLVProgressThread& operator=(const CZLVProgressThread&) = delete;

    // Posts message 1059 to the dialog with the percent and a copy of the text (null: the default
    // text); false without a dialog.
    bool Post(int percent, const char* text);
    void Quit();
    // The dialog's cancelled flag; FALSE without a dialog.
    BOOL IsCancelled() const;

private:
    explicit CZLVProgressThread(UINT textId);
    void Run();

    mutable std::mutex m_lock;
    CZLVProgressDlg* m_pDialog = nullptr;  // under m_lock: it goes only after being cleared
    UINT m_nTextId;
    sys::Event m_startEvent{true, false};
    std::shared_ptr<sys::MessageQueue> m_queue;
    sys::Thread m_thread;
};

}  // namespace vm::vorn
