#pragma once
// A window host for tests: records what the dialogs do with their windows and the program's main
// window, and plays the user's cancel click. Dialog threads write while the test reads, so every
// access goes through the host's lock, and a test can wait for a condition without sleeping.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "VornControls/tools/ProgressWindow.h"

namespace vm::vorn::testing {

struct ProgressWindowRecord {
    HostWindow owner = kNoHostWindow;
    std::vector<std::string> titles;
    std::vector<std::string> texts;      // every text set, in order
    std::vector<int> positions;          // every bar position set, in order
    std::vector<bool> cancelEnabled;     // every enable or disable of the Cancel button
    int shows = 0;
    bool destroyed = false;
    std::function<void()> onCancel;
};

// A warning box shown with ShowWarning.
struct WarningRecord {
    std::string caption;
    std::string text;
};

class RecordingToolsHost final : public IToolsWindowHost {
public:
    // The main window MainWindow() answers (0: none); it exists and is enabled.
    explicit RecordingToolsHost(HostWindow mainWindow = kNoHostWindow);

    HostWindow MainWindow() override;
    bool IsWindow(HostWindow window) override;
    void EnableWindow(HostWindow window, bool enable) override;
    void RedrawWindow(HostWindow window) override;
    std::unique_ptr<IProgressWindow> CreateProgressWindow(HostWindow owner, std::function<void()> onCancel) override;
    void MessageBox(const std::string& text) override;
    void ShowWarning(const std::string& text, const std::string& caption) override;

    // --- for the test ---
    // A copy of the record of the n-th progress window made.
    ProgressWindowRecord Window(std::size_t index) const;
    std::size_t WindowCount() const;
    // The user presses Cancel in the n-th window.
    void ClickCancel(std::size_t index);
    // The main window goes away.
    void CloseMainWindow();
    bool MainWindowEnabled() const;
    std::vector<std::pair<HostWindow, bool>> Enables() const;
    std::vector<HostWindow> Redraws() const;
    std::vector<std::string> Messages() const;
    std::vector<WarningRecord> Warnings() const;
    // Waits until `condition` holds, checking it again after each change; false after a generous
    // safety bound, which only a broken test reaches.
    bool WaitFor(const std::function<bool(const RecordingToolsHost&)>& condition) const;

private:
    class RecordedWindow;
    friend class RecordedWindow;
    void Changed();

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    uint64_t m_generation = 0;
    HostWindow m_main;
    bool m_mainExists = true;
    bool m_mainEnabled = true;
    std::vector<std::shared_ptr<ProgressWindowRecord>> m_windows;
    std::vector<std::pair<HostWindow, bool>> m_enables;
    std::vector<HostWindow> m_redraws;
    std::vector<std::string> m_messages;
    std::vector<WarningRecord> m_warnings;
};

}  // namespace vm::vorn::testing
