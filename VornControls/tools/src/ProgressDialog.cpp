/*
 * Drives a progress window by messages. Create registers a receiver on the creating thread's
 * queue, and progress messages dispatched there change the remembered text and position and pass
 * them on to the window. A cancel request from the window is posted to the same queue and only
 * sets a flag; the next progress message then takes the window away. DestroyWindow, which the
 * destructor also runs, undoes Create.
 */
#include "VornControls/tools/ProgressDialog.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "VornControls/tools/MessagePump.h"

namespace vm::vorn {

namespace progress_detail {

// The last percent that stage 4 showed: one value for the whole module, not one per dialog.
std::atomic<int> g_lastStage4Percent{0};

// The float of a message as a whole percent (toward zero); a value that is not a number is 0.
int WholePercent(std::intptr_t bits) {
    // The message carries the float's raw bits, not a number to convert: 0x42480000 is 50.0f and
    // gives 50.
    const float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
    if (!std::isfinite(value)) return 0;
    // Converting a float outside the range of int is undefined, so both ends are clamped first. As
    // a float, 2147483647 rounds up to 2 to the power 31, which no longer fits; hence >= and not
    // >.
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(value);
}

std::string Format(const char* form, int value) {
    char text[48];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

}  // namespace progress_detail

CdlgProgress::CdlgProgress(const std::string& caption, HostWindow /*parent: Create names the owner*/)
    : m_strText(caption), m_strCaption(caption) {}

CdlgProgress::~CdlgProgress() { DestroyWindow(); }

BOOL CdlgProgress::Create(HostWindow owner) {
    // A dialog that still has its receiver cannot be created again; DestroyWindow has to come
    // first.
    if (m_receiver != sys::kNoReceiver) return FALSE;
    m_queue = sys::MessageQueue::Current();
    m_receiver = m_queue->AddReceiver([this](const sys::ThreadMessage& message) -> std::intptr_t {
        if (message.id == kMsgProgress) return OnProgress(message.wParam, message.lParam);
        if (message.id == sys::kThreadMsgCommand && message.wParam == kIdCancel) OnCancel();
        return 0;
    });
    // The window's cancel request arrives as the dialog's cancel command, on the dialog's thread.
    std::weak_ptr<sys::MessageQueue> queue = m_queue;
    // The callback holds the receiver's number and a weak reference to the queue but not the
    // dialog, so a late cancel request does not reach into a destroyed object or keep the queue
    // alive.
    const sys::MessageReceiver receiver = m_receiver;
    m_pWindow = GetToolsWindowHost().CreateProgressWindow(owner, [queue, receiver] {
        if (auto target = queue.lock()) target->Post({receiver, sys::kThreadMsgCommand, kIdCancel, 0});
    });
    return OnInitDialog();
}

void CdlgProgress::ShowWindow() {
    if (m_pWindow) m_pWindow->Show();
}

// A second call finds nothing left to undo, so an explicit call followed by the destructor does no
// harm.
void CdlgProgress::DestroyWindow() {
    m_pWindow.reset();
    if (m_queue && m_receiver != sys::kNoReceiver) m_queue->RemoveReceiver(m_receiver);
    m_receiver = sys::kNoReceiver;
    m_queue.reset();
}

BOOL CdlgProgress::OnInitDialog() {
    // Text and position set before Create are kept in the members and reach the window here.
    if (m_pWindow) {
        if (!m_strCaption.empty()) m_pWindow->SetTitle(m_strCaption);
        m_pWindow->SetText(m_strText);
        m_pWindow->SetPos(m_nPos);
    }
    return TRUE;
}

void CdlgProgress::OnCancel() {
    // The window stays open for now, with its button off so that the request is not repeated;
    // OnProgress closes it.
    m_bCancelled = true;
    EnableCancel(false);
}

void CdlgProgress::SetText(std::string text) {
    m_strText = std::move(text);
    if (m_pWindow) m_pWindow->SetText(m_strText);
}

void CdlgProgress::SetPos(int percent) {
    m_nPos = percent;
    if (m_pWindow) m_pWindow->SetPos(percent);
}

void CdlgProgress::EnableCancel(bool enable) {
    if (m_pWindow) m_pWindow->EnableCancel(enable);
}

// Only the window goes. The receiver stays registered, so later progress messages still arrive and
// update the members without being shown.
void CdlgProgress::EndCancelled() {
    m_bEnded = true;
    m_pWindow.reset();
}

// A wParam of 0 means a plain percentage; any other value is a stage code, and lParam holds a
// float in both cases.
std::intptr_t CdlgProgress::OnProgress(std::uintptr_t wParam, std::intptr_t lParam) {
    using progress_detail::Format;
    const int percent = progress_detail::WholePercent(lParam);
    if (wParam == 0) {
        // Forgets the stage, so that the next stage message sets its text again even if it repeats
        // the earlier code.
        m_nLastStage = -1;
        SetPos(percent);
        SetText(Format("Progress : %02d%%", percent));
        if (IsCancelled()) EndCancelled();
        return 0;
    }
    // Only the low 16 bits count, read as signed, which brings back a negative stage that was
    // widened when posted.
    const int stage = static_cast<int16_t>(wParam);
    switch (stage) {
        case 1:
            if (m_nLastStage != 1)
                SetText("Please power-cycle the controller; wait for the LEDs to turn off before restoring power.");
            break;
        case 2:
            if (m_nLastStage != 2) SetText("The controller is erasing flash");
            break;
        case 3:
            if (m_nLastStage != 3) SetText("Reading file information");
            break;
        case 4: {
            const int last = progress_detail::g_lastStage4Percent.load();
            // With the stored value at 0, a message of 0.7 becomes 0 percent and only enables the
            // button; position and text change once 1 percent arrives.
            if (last == 0) EnableCancel(true);
            if (percent != last) {
                progress_detail::g_lastStage4Percent.store(percent);
                SetPos(percent);
                SetText(Format("Progress : %d%%", percent));
            }
            break;
        }
        case 16:
            SetText("Stopping Vorn program");
            break;
        case 17:
            SetText("Erasing flash");
            break;
        case 18:
            SetPos(percent);
            SetText(Format("Progress : %d%%", percent));
            break;
        case 19:
            // Directly after stage 2 the erasing text is left in place.
            if (m_nLastStage != 2) SetText("Establishing contact with controller. This may take some time.");
            break;
        default:  // 5 to 15 and codes outside the table change nothing
            break;
    }
    // The flag is looked at after the stage has been handled, so a cancelled dialog still takes in
    // this message before its window goes.
    if (IsCancelled()) EndCancelled();
    m_nLastStage = stage;
    return 0;
}

}  // namespace vm::vorn
