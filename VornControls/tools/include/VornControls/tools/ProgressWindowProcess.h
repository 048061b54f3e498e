#pragma once
// A progress window drawn by a program of its own, fed over its standard input: it stays live
// whatever the thread that owns the dialog is doing. The user's cancel requests come back on the
// program's output and reach onCancel on a reader thread of this object.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VornControls/tools/ProgressWindow.h"
#include "platform/sys/Files.h"
#include "platform/sys/Process.h"
#include "platform/sys/Thread.h"

namespace vm::vorn {

class CProgressWindowProcess final : public IProgressWindow {
public:
    // Null when the program cannot be started.
    static std::unique_ptr<CProgressWindowProcess> Start(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args,
                                                         std::function<void()> onCancel);
    // Ends the program's input, which closes the window and ends the program.
    ~CProgressWindowProcess() override;

    void SetTitle(const std::string& title) override;
    void SetText(const std::string& text) override;
    void SetPos(int percent) override;
    void EnableCancel(bool enable) override;
    void Show() override;

    // Whether the program has closed its output (it ended or lost its display).
    bool Ended() const;

private:
    CProgressWindowProcess(sys::Process process, sys::UniqueFd channel, std::function<void()> onCancel);
    void Send(const std::string& line);
    void ReadReplies();

    sys::Process m_process;
    sys::UniqueFd m_channel;
    std::function<void()> m_onCancel;
    mutable std::mutex m_lock;
    bool m_ended = false;
    sys::Thread m_reader;
};

}  // namespace vm::vorn
