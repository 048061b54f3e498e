#include "VornControls/tools/ProgressThread.h"

namespace vm::vorn {

BOOL CProgressThread::Start(const std::string& caption) {
    m_caption = caption;
    m_cancelled = false;
    m_running = true;
    return TRUE;
}

BOOL CProgressThread::Post(std::uintptr_t wParam, std::intptr_t lParam) {
    if (!m_running) return FALSE;
    m_lastWParam = wParam;
    m_lastLParam = lParam;
    ++m_posted;
    return m_cancelled ? TRUE : FALSE;
}

BOOL CProgressThread::PostPercent(uint32_t percentBits) { return Post(0, static_cast<std::intptr_t>(percentBits)); }

BOOL CProgressThread::PostStage(int16_t stage, uint32_t valueBits) {
    // The stage code travels sign-extended.
    return Post(static_cast<std::uintptr_t>(static_cast<std::intptr_t>(stage)), static_cast<std::intptr_t>(valueBits));
}

void CProgressThread::Stop() { m_running = false; }

}  // namespace vm::vorn
