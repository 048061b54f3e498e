#pragma once
// The progress of a long operation, shown by a dialog that runs on a thread of its own, so that it
// keeps up while the thread that started the operation blocks in a transfer. The operation posts
// percents or stages to it (message 1029) and reads the user's cancel request back from each post.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "VornControls/tools/ProgressDialog.h"
#include "VornControls/tools/ProgressWindow.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/Event.h"
#include "platform/sys/MessageQueue.h"
#include "platform/sys/Thread.h"

namespace vm::vorn {

class CProgressThread {
public:
    static constexpr uint32_t kStopWaitMs = 3000;

    CProgressThread();
    // Stops a thread that still runs.
    virtual ~CProgressThread();
    CProgressThread(const CProgressThread&) = delete;
    CProgressThread& operator=(const CProgressThread&) = delete;

    // Keeps the caption, takes the calling thread's main window as owner and starts the thread,
    // which makes and shows the dialog. TRUE when the thread was started.
    BOOL Start(const std::string& caption);
    // Sets the start event (a thread that has not begun yet ends at once without a dialog), asks
    // the thread to quit and waits up to 3000 ms; true when it has ended.
    bool Stop();
    // Without a dialog FALSE and nothing is posted; else posts message 1029 with stage 0 and the
    // float's bits and answers whether the user has asked to cancel.
    BOOL PostPercent(uint32_t percentBits);
    // The same with a stage code, which travels sign-extended.
    BOOL PostStage(int16_t stage, uint32_t valueBits);
    // The dialog's window, 0 without a dialog.
    sys::MessageReceiver GetDialogWindow() const;

private:
    void Run();
    BOOL Post(std::uintptr_t wParam, std::intptr_t lParam);

    HostWindow m_hOwner = kNoHostWindow;
    mutable std::mutex m_lock;
    std::shared_ptr<CdlgProgress> m_pDialog;  // under m_lock: other threads read it
    std::string m_strCaption;
    sys::Event m_startEvent{true, false};
    std::shared_ptr<sys::MessageQueue> m_queue;
    sys::Thread m_thread;
};

}  // namespace vm::vorn
