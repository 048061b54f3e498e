/*
 * Records what dialogs do to their windows and lets a test watch it from another thread. Window
 * calls change the shared records under the host's lock and then call Changed, which advances a
 * generation counter and wakes WaitFor. The test reads copies through the accessors, so it never
 * holds references into data that a dialog thread may be changing.
 */
#include "VornControls/tools/testing/RecordingToolsHost.h"

#include <chrono>

namespace vm::vorn::testing {

// Refers to the host without owning it, so the host must outlive its windows. The record is shared
// with the host and can still be read after the window is destroyed.
class RecordingToolsHost::RecordedWindow final : public IProgressWindow {
public:
    RecordedWindow(RecordingToolsHost& host, std::shared_ptr<ProgressWindowRecord> record)
        : m_host(host), m_record(std::move(record)) {}
    ~RecordedWindow() override {
        Record([](ProgressWindowRecord& r) { r.destroyed = true; });
    }
    void SetTitle(const std::string& title) override {
        Record([&](ProgressWindowRecord& r) { r.titles.push_back(title); });
    }
    void SetText(const std::string& text) override {
        Record([&](ProgressWindowRecord& r) { r.texts.push_back(text); });
    }
    void SetPos(int percent) override {
        Record([&](ProgressWindowRecord& r) { r.positions.push_back(percent); });
    }
    void EnableCancel(bool enable) override {
        Record([&](ProgressWindowRecord& r) { r.cancelEnabled.push_back(enable); });
    }
    void Show() override {
        Record([](ProgressWindowRecord& r) { ++r.shows; });
    }

private:
    // The inner scope ends the lock before Changed is called, because Changed locks the same
    // non-recursive mutex and would otherwise deadlock.
    template <class F>
    void Record(F change) {
        {
            std::lock_guard<std::mutex> hold(m_host.m_lock);
            change(*m_record);
        }
        m_host.Changed();
    }
    RecordingToolsHost& m_host;
    std::shared_ptr<ProgressWindowRecord> m_record;
};

RecordingToolsHost::RecordingToolsHost(HostWindow mainWindow) : m_main(mainWindow) {}

HostWindow RecordingToolsHost::MainWindow() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_mainExists ? m_main : kNoHostWindow;
}

bool RecordingToolsHost::IsWindow(HostWindow window) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the main window counts as existing; any other handle, and the main one after
    // CloseMainWindow, gives false.
    return window != kNoHostWindow && window == m_main && m_mainExists;
}

void RecordingToolsHost::EnableWindow(HostWindow window, bool enable) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_enables.emplace_back(window, enable);
        // Every call is logged above, but the enabled state follows only calls for the main window
        // while it exists.
        if (window == m_main && m_mainExists) m_mainEnabled = enable;
    }
    Changed();
}

void RecordingToolsHost::RedrawWindow(HostWindow window) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_redraws.push_back(window);
    }
    Changed();
}

std::unique_ptr<IProgressWindow> RecordingToolsHost::CreateProgressWindow(HostWindow owner,
                                                                          std::function<void()> onCancel) {
    // The record is filled before it enters m_windows, so this part needs no lock: no other thread
    // can see it yet.
    auto record = std::make_shared<ProgressWindowRecord>();
    record->owner = owner;
    record->onCancel = std::move(onCancel);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_windows.push_back(record);
    }
    Changed();
    return std::make_unique<RecordedWindow>(*this, record);
}

void RecordingToolsHost::MessageBox(const std::string& text) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.push_back(text);
    }
    Changed();
}

void RecordingToolsHost::ShowWarning(const std::string& text, const std::string& caption) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_warnings.push_back(WarningRecord{caption, text});
    }
    Changed();
}

std::vector<WarningRecord> RecordingToolsHost::Warnings() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_warnings;
}

ProgressWindowRecord RecordingToolsHost::Window(std::size_t index) const {
    std::lock_guard<std::mutex> hold(m_lock);
    // An index past the end gives a default record, so a waiting condition may ask for a window
    // that has not been created yet.
    return index < m_windows.size() ? *m_windows[index] : ProgressWindowRecord{};
}

std::size_t RecordingToolsHost::WindowCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_windows.size();
}

void RecordingToolsHost::ClickCancel(std::size_t index) {
    std::function<void()> onCancel;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A destroyed or unknown window has nothing to click, so the callback stays empty and the
        // call does nothing.
        if (index < m_windows.size() && !m_windows[index]->destroyed) onCancel = m_windows[index]->onCancel;
    }
    // Runs without the lock, since the callback may call back into the host and would block on the
    // mutex.
    if (onCancel) onCancel();
}

void RecordingToolsHost::CloseMainWindow() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_mainExists = false;
}

bool RecordingToolsHost::MainWindowEnabled() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_mainEnabled;
}

std::vector<std::pair<HostWindow, bool>> RecordingToolsHost::Enables() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_enables;
}

std::vector<HostWindow> RecordingToolsHost::Redraws() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_redraws;
}

std::vector<std::string> RecordingToolsHost::Messages() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_messages;
}

bool RecordingToolsHost::WaitFor(const std::function<bool(const RecordingToolsHost&)>& condition) const {
    // The deadline is fixed once for the whole wait; changes that do not meet the condition do not
    // extend it.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        // The condition reads through the accessors, which take the lock themselves.
        const uint64_t seen = m_generation;
        // The generation is noted before unlocking, so a change made while the condition runs is
        // not lost. If it goes from 7 to 8 meanwhile, the wait below sees 8 against 7 and returns
        // at once for another check.
        hold.unlock();
        const bool met = condition(*this);
        hold.lock();
        if (met) return true;
        if (!m_changed.wait_until(hold, bound, [&] { return m_generation != seen; })) return false;
    }
}

// Must be called without the lock held. The counter changes under the mutex so that a waiter
// cannot test it, miss the change and then sleep through the notification.
void RecordingToolsHost::Changed() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_generation;
    }
    m_changed.notify_all();
}

}  // namespace vm::vorn::testing
