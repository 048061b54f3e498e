#pragma once
// What the progress dialogs and the install-rights check need of the program around them: the
// window of a progress dialog (dialog 206, "Controller Progress": a centred text, a bar from 0 to
// 100 and a Cancel button), the calling thread's main window, and a message box.
//
// The dialogs keep their state and their messages on the thread that owns them; only their window
// lives elsewhere. By default it is drawn by the progress-window program beside the module, a
// process of its own, so it stays live while the thread that owns the dialog (often the program's
// user-interface thread) blocks in a long call. The control module installs a host that also knows
// the program's main window; tests install a recording one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vm::vorn {

// A window of the program around the module; 0 is none.
using HostWindow = std::uintptr_t;
inline constexpr HostWindow kNoHostWindow = 0;

class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetText(const std::string& text) = 0;
    // The bar's position, 0 to 100.
    virtual void SetPos(int percent) = 0;
    virtual void EnableCancel(bool enable) = 0;
    // Shows the window centred on the screen.
    virtual void Show() = 0;
};

class IToolsWindowHost {
public:
    virtual ~IToolsWindowHost() = default;
    // The calling thread's main window, or kNoHostWindow when it has none.
    virtual HostWindow MainWindow() = 0;
    virtual bool IsWindow(HostWindow window) = 0;
    // Nothing happens for a window that no longer exists.
    virtual void EnableWindow(HostWindow window, bool enable) = 0;
    virtual void RedrawWindow(HostWindow window) = 0;
    // A new, hidden progress window owned by `owner`; null when none can be made. `onCancel` runs on
    // any thread each time the user asks to cancel (the button, Escape or the close box).
    virtual std::unique_ptr<IProgressWindow> CreateProgressWindow(HostWindow owner,
                                                                  std::function<void()> onCancel) = 0;
    // A message box with an OK button.
    virtual void MessageBox(const std::string& text) = 0;
    // A message box with a warning icon and an OK button, without owner window, captioned as given.
    // A host that has no captions shows the caption in the text.
    virtual void ShowWarning(const std::string& text, const std::string& caption) { MessageBox(caption + ":\n" + text); }
};

// The host in use: the one installed, else the default (no main window, progress windows from the
// progress-window program, messages on the standard error stream).
IToolsWindowHost& GetToolsWindowHost();
// Installs a host (null: back to the default); it must outlive its use.
void SetToolsWindowHost(IToolsWindowHost* host);

// Installs a host for the life of the object and restores the previous one afterwards.
class ScopedToolsWindowHost {
public:
    explicit ScopedToolsWindowHost(IToolsWindowHost& host);
    ScopedToolsWindowHost(const ScopedToolsWindowHost&) = delete;
    ScopedToolsWindowHost& operator=(const ScopedToolsWindowHost&) = delete;
    ~ScopedToolsWindowHost();

private:
    IToolsWindowHost* m_previous;
};

// The progress-window program's file name, beside the module.
inline constexpr const char* kProgressWindowProgram = "VornProgress";

}  // namespace vm::vorn
