// The tools' window host in a program with a user interface: the main window is the program's
// active window (or its visible main frame) as the user-interface thread sees it; progress windows
// come from the progress-window program beside the module, as they do in a program without one.
#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <map>
#include <mutex>

#include "VornControls/tools/ModuleFolder.h"
#include "VornControls/tools/ProgressWindow.h"
#include "VornControls/tools/ProgressWindowProcess.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

namespace vm::vorn {

namespace qt_host_detail {

bool OnUiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

class CQtToolsWindowHost final : public IToolsWindowHost {
public:
    CQtToolsWindowHost() { SetToolsWindowHost(this); }
    ~CQtToolsWindowHost() override {
        if (&GetToolsWindowHost() == this) SetToolsWindowHost(nullptr);
    }

    HostWindow MainWindow() override {
        // Only the user-interface thread has a main window: a worker's dialogs have no owner.
        if (!OnUiThread()) return kNoHostWindow;
        QWidget* window = QApplication::activeWindow();
        if (!window)
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && qobject_cast<QMainWindow*>(top)) {
                    window = top;
                    break;
                }
        if (!window) return kNoHostWindow;
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& [handle, known] : m_windows)
            if (known == window) return handle;
        const HostWindow handle = ++m_lastHandle;
        m_windows.emplace(handle, window);
        return handle;
    }

    bool IsWindow(HostWindow window) override { return !Find(window).isNull(); }

    void EnableWindow(HostWindow window, bool enable) override {
        OnWindow(window, [enable](QWidget* widget) { widget->setEnabled(enable); });
    }

    void RedrawWindow(HostWindow window) override {
        OnWindow(window, [](QWidget* widget) { widget->update(); });
    }

    std::unique_ptr<IProgressWindow> CreateProgressWindow(HostWindow, std::function<void()> onCancel) override {
        return CProgressWindowProcess::Start(GetModuleFolder() + kProgressWindowProgram, {}, std::move(onCancel));
    }

    void MessageBox(const std::string& text) override {
        if (OnUiThread()) {
            vm::ui::ShowMessageBox(nullptr, text, QCoreApplication::applicationName().toStdString(),
                                   vm::ui::MessageButtons::Ok, vm::ui::MessageIcon::Warning);
        } else {
            std::fprintf(stderr, "VornControls: %s\n", text.c_str());
        }
    }

    void ShowWarning(const std::string& text, const std::string& caption) override {
        if (OnUiThread()) {
            vm::ui::ShowMessageBox(nullptr, text, caption, vm::ui::MessageButtons::Ok, vm::ui::MessageIcon::Warning);
        } else {
            std::fprintf(stderr, "VornControls: %s: %s\n", caption.c_str(), text.c_str());
        }
    }

private:
    QPointer<QWidget> Find(HostWindow window) {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_windows.find(window);
        return found == m_windows.end() ? QPointer<QWidget>() : found->second;
    }

    // Widgets are touched on the user-interface thread only; other threads hand the work over.
    template <class F>
    void OnWindow(HostWindow window, F action) {
        QPointer<QWidget> widget = Find(window);
        if (widget.isNull()) return;
        if (OnUiThread()) {
            action(widget.data());
        } else if (auto* application = vm::ui::Application::Instance()) {
            application->Post([widget, action] {
                if (!widget.isNull()) action(widget.data());
            });
        }
    }

    std::mutex m_lock;
    std::map<HostWindow, QPointer<QWidget>> m_windows;
    HostWindow m_lastHandle = kNoHostWindow;
};

// Made when the module loads, so that every dialog of the module finds it.
CQtToolsWindowHost g_qtHost;

}  // namespace qt_host_detail

}  // namespace vm::vorn
