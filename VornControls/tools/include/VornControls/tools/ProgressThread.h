#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/com/ComTypes.h"

namespace vm::vorn {

// The progress of a long operation that the server runs, shown apart from the thread that waits
// for the server. The server's progress events reach it as posted messages (1029: wParam 0 and the
// percentage's bits, or wParam the stage code and the value's bits); every post answers whether the
// user has asked to cancel. This form keeps no window: it holds the last message posted and the
// cancel flag, which the window that shows it sets.
class CProgressThread {
public:
    static constexpr UINT kMsgProgress = 1029;

    CProgressThread() = default;
    virtual ~CProgressThread() = default;
    CProgressThread(const CProgressThread&) = delete;
    CProgressThread& operator=(const CProgressThread&) = delete;

    // Starts showing progress under the caption; TRUE when started.
    virtual BOOL Start(const std::string& caption);
    // Posts the percentage (a 32-bit float passed as its bits); the cancel flag, FALSE before Start.
    virtual BOOL PostPercent(uint32_t percentBits);
    // Posts a stage code with a value (a 32-bit float passed as its bits); the cancel flag.
    virtual BOOL PostStage(int16_t stage, uint32_t valueBits);
    // Ends showing progress.
    virtual void Stop();

    // The user's request to cancel, as the progress window reports it.
    void Cancel() { m_cancelled = true; }
    bool IsRunning() const { return m_running; }
    const std::string& Caption() const { return m_caption; }
    // The last message posted: wParam and lParam; posted counts every post.
    std::uintptr_t LastWParam() const { return m_lastWParam; }
    std::intptr_t LastLParam() const { return m_lastLParam; }
    int Posted() const { return m_posted; }

private:
    BOOL Post(std::uintptr_t wParam, std::intptr_t lParam);

    std::atomic<bool> m_cancelled{false};
    bool m_running = false;
    std::string m_caption;
    std::uintptr_t m_lastWParam = 0;
    std::intptr_t m_lastLParam = 0;
    int m_posted = 0;
};

}  // namespace vm::vorn
