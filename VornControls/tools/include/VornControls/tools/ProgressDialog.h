#pragma once
// The progress dialog of a progress thread: fed by posted messages 1029 that carry a stage code and
// a 32-bit float, it turns them into its text and bar. Its cancel request only sets a flag, which
// the posting side reads back.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "VornControls/tools/ProgressWindow.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/MessageQueue.h"

namespace vm::vorn {

class CdlgProgress {
public:
    static constexpr UINT IDD = 206;
    static constexpr UINT kMsgProgress = 1029;  // first user message + 5

    // Text and caption both start as the caption.
    CdlgProgress(const std::string& caption, HostWindow parent);
    virtual ~CdlgProgress();
    CdlgProgress(const CdlgProgress&) = delete;
    CdlgProgress& operator=(const CdlgProgress&) = delete;

    // Makes the dialog's window (hidden) owned by `owner` and runs OnInitDialog. From now on the
    // dialog belongs to the calling thread: its messages arrive through that thread's queue.
    BOOL Create(HostWindow owner);
    void ShowWindow();
    void DestroyWindow();

    BOOL OnInitDialog();
    // Sets the cancelled flag and disables the Cancel button; the dialog stays.
    void OnCancel();
    // Message 1029: wParam 0 is a percent, else a stage code (signed 16-bit); lParam holds the
    // float's bits. Answers 0.
    std::intptr_t OnProgress(std::uintptr_t wParam, std::intptr_t lParam);

    // Any thread; a stale value only delays a cancel by one update.
    bool IsCancelled() const { return m_bCancelled.load(std::memory_order_relaxed); }
    // The dialog's name on its thread's queue (0 without a window).
    sys::MessageReceiver GetSafeHwnd() const { return m_receiver; }

    const std::string& GetText() const { return m_strText; }
    int GetPos() const { return m_nPos; }
    int GetLastStage() const { return m_nLastStage; }
    // Ended by a message that found the dialog cancelled: its window is gone.
    bool IsEnded() const { return m_bEnded; }

private:
    void SetText(std::string text);
    void SetPos(int percent);
    void EnableCancel(bool enable);
    void EndCancelled();

    std::unique_ptr<IProgressWindow> m_pWindow;
    int m_nPos = 0;
    std::string m_strText;
    std::string m_strCaption;
    std::atomic<bool> m_bCancelled{false};
    int m_nLastStage = -1;
    bool m_bEnded = false;
    std::shared_ptr<sys::MessageQueue> m_queue;
    sys::MessageReceiver m_receiver = sys::kNoReceiver;
};

}  // namespace vm::vorn
