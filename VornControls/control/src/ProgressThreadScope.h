#pragma once
// The progress window of one member that runs on a thread of its own: started when the control
// shows progress, stopped and dropped on every way out. Stored in the control while it runs.
#include <bit>
#include <cstdint>
#include <memory>

#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/tools/ProgressThread.h"

namespace vm::vorn {

class ProgressThreadScope {
public:
    ProgressThreadScope(CVornControllerCtrl& control, const char* caption) : m_control(control) {
        if (!control.GetShowProgressDialogs()) return;
        auto thread = std::make_unique<CProgressThread>();
        thread->Start(caption);
        control.SetProgressThread(std::move(thread));
    }
    ~ProgressThreadScope() {
        if (CProgressThread* thread = m_control.GetProgressThread()) thread->Stop();
        m_control.SetProgressThread(nullptr);
    }
    ProgressThreadScope(const ProgressThreadScope&) = delete;
    ProgressThreadScope& operator=(const ProgressThreadScope&) = delete;

    // Posts the percent; true when the user asked to cancel.
    bool Post(float percent) {
        CProgressThread* thread = m_control.GetProgressThread();
        return thread && thread->PostPercent(std::bit_cast<uint32_t>(percent)) != FALSE;
    }

private:
    CVornControllerCtrl& m_control;
};

}  // namespace vm::vorn
