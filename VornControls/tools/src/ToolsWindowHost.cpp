/*
 * Holds the process-wide host through which the tools reach windows, messages and progress
 * displays. While no host is set, a fallback without windows of its own writes messages to stderr.
 */
#include <atomic>
#include <cstdio>

#include "VornControls/tools/ModuleFolder.h"
#include "VornControls/tools/ProgressWindow.h"
#include "VornControls/tools/ProgressWindowProcess.h"

namespace vm::vorn {

namespace host_detail {

// A program without windows of its own: progress windows come from the progress-window program.
class CDefaultToolsWindowHost final : public IToolsWindowHost {
public:
    HostWindow MainWindow() override { return kNoHostWindow; }
    bool IsWindow(HostWindow) override { return false; }
    void EnableWindow(HostWindow, bool) override {}
    void RedrawWindow(HostWindow) override {}
    std::unique_ptr<IProgressWindow> CreateProgressWindow(HostWindow, std::function<void()> onCancel) override {
        return CProgressWindowProcess::Start(GetModuleFolder() + kProgressWindowProgram, {}, std::move(onCancel));
    }
    void MessageBox(const std::string& text) override { std::fprintf(stderr, "VornControls: %s\n", text.c_str()); }
    void ShowWarning(const std::string& text, const std::string& caption) override {
        std::fprintf(stderr, "VornControls: %s: %s\n", caption.c_str(), text.c_str());
    }
};

// Atomic, so that threads can read and replace the pointer without a lock. It does not own the
// host, which must live as long as it is in use here.
std::atomic<IToolsWindowHost*> g_host{nullptr};

}  // namespace host_detail

IToolsWindowHost& GetToolsWindowHost() {
    // Built on the first call; C++ makes this initialization thread-safe.
    static host_detail::CDefaultToolsWindowHost fallback;
    IToolsWindowHost* host = host_detail::g_host.load();
    return host ? *host : fallback;
}

// A null pointer brings the fallback back.
void SetToolsWindowHost(IToolsWindowHost* host) { host_detail::g_host.store(host); }

ScopedToolsWindowHost::ScopedToolsWindowHost(IToolsWindowHost& host) : m_previous(host_detail::g_host.load()) {
    SetToolsWindowHost(&host);
}

// Nested scopes must end in reverse order, or an outer host would be restored wrongly.
ScopedToolsWindowHost::~ScopedToolsWindowHost() { SetToolsWindowHost(m_previous); }

}  // namespace vm::vorn
