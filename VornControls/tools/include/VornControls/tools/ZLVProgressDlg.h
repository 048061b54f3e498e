#pragma once
// The progress dialog that lives on the thread that does the work and is pumped by it: each
// Update dispatches the thread's waiting messages (the window's cancel request among them), then
// moves the bar and sets the text.
#include <atomic>
#include <memory>
#include <string>

#include "VornControls/tools/ProgressWindow.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/MessageQueue.h"

namespace vm::vorn {

class CZLVProgressDlg {
public:
    static constexpr UINT IDD = 206;
    static constexpr UINT kMsgUpdate = 1059;  // first user message + 35
    static constexpr UINT kAnimationTimer = 123;
    static constexpr uint32_t kAnimationMs = 200;

    // The text comes from the module's string table (0: empty).
    CZLVProgressDlg(UINT textId, HostWindow parent);
    virtual ~CZLVProgressDlg();
    CZLVProgressDlg(const CZLVProgressDlg&) = delete;
    CZLVProgressDlg& operator=(const CZLVProgressDlg&) = delete;

    // Makes the dialog's window (hidden) owned by `owner` and runs OnInitDialog; the dialog belongs
    // to the calling thread from now on.
    BOOL Create(HostWindow owner);
    // The window centres itself when shown.
    void CenterWindow() {}
    void SetWindowText(const std::string& caption);
    void ShowWindow();
    void DestroyWindow();

    BOOL OnInitDialog();
    // Dispatches the waiting messages, moves the bar to the percent, sets the text (null: "Progress :
    // <percent>%"), and dispatches again.
    void Update(int percent, const char* text);
    // Loads the text, clears the cancelled flag, puts the bar at 0 and shows the text.
    void SetTextId(UINT textId);
    // Sets the cancelled flag; the dialog stays.
    void OnCancel();
    // Message 1059, posted by another thread: wParam the percent, lParam a std::string* that the
    // handler takes over (0: no text). Answers 0.
    std::intptr_t OnUpdateMessage(std::uintptr_t wParam, std::intptr_t lParam);
    void OnTimer(UINT id);

    // Any thread.
    BOOL IsCancelled() const { return m_bCancelled.load(std::memory_order_relaxed) ? TRUE : FALSE; }
    // Whether OnInitDialog starts the animation timer; cleared at construction.
    void SetAnimate(bool animate) { m_bAnimate = animate; }
    sys::MessageReceiver GetSafeHwnd() const { return m_receiver; }
    const std::string& GetText() const { return m_strText; }
    int GetPos() const { return m_nPos; }
    const std::string& GetResultText() const { return m_strResult; }
    bool IsEnded() const { return m_bEnded; }

private:
    void Show(int percent, const char* text);

    std::unique_ptr<IProgressWindow> m_pWindow;
    int m_nPos = 0;
    std::string m_strText;
    std::string m_strCancel = "Cancel";
    std::string m_strResult;
    bool m_bAnimate = false;
    std::atomic<bool> m_bCancelled{false};
    int m_nAnimation = 0;
    bool m_bEnded = false;
    std::shared_ptr<sys::MessageQueue> m_queue;
    sys::MessageReceiver m_receiver = sys::kNoReceiver;
};

// The module's string table; 0 and identifiers without a text give an empty text. No progress
// text is defined yet: the dialogs show their default text.
std::string LoadModuleString(UINT id);

}  // namespace vm::vorn
