#pragma once
// A front sequencer over the scripted controller, a progress scope whose dialog is recorded (the
// user's Cancel can be pressed from inside a request), and host files in a fresh folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/testing/ScriptedController.h"
#include "VornControls/tools/ProgressScope.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {

using Bytes = std::vector<uint8_t>;

// Bytes 0, 1, 2, ... wrapping at 251, so that a block out of place shows.
inline Bytes Pattern(std::size_t n, uint8_t seed = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i + seed) % 251);
    return b;
}

inline void WriteHostFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProgramFilesTest : public ::testing::Test {
protected:
    ProgramFilesTest()
        : m_folder(vm::testing::MakeTempFolder("files")), m_installed(m_host) {
        auto controller = std::make_unique<ScriptedController>();
        m_controller = controller.get();
        m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(controller));
    }

    ScriptedController& Controller() { return *m_controller; }
    CICMFrontSequencer& Sequencer() { return *m_sequencer; }
    std::string Path(const char* name) const { return (m_folder / name).string(); }

    // The scope the operations report to; its dialog is recorded, not shown.
    CProgressScope* Progress() { return &m_progress; }
    // The bar positions and texts of the updates, without the dialog's own first ones.
    std::vector<int> Positions() const { return Tail(m_host.WindowCount() ? m_host.Window(0).positions : std::vector<int>{}); }
    std::vector<std::string> Texts() const {
        return Tail(m_host.WindowCount() ? m_host.Window(0).texts : std::vector<std::string>{});
    }
    // The user presses Cancel in the dialog.
    void ClickCancel() { m_host.ClickCancel(0); }
    // Presses Cancel when the n-th request (counted from 1) of the keyword arrives.
    void CancelAt(KeywordId keyword, int n) {
        Controller().intercept = [this, keyword, n, seen = 0](const ScriptedController::Request& r) mutable {
            if (r.keyword == keyword && ++seen == n) m_host.ClickCancel(0);
            return int16_t{0};
        };
    }
    // Answers the n-th request (counted from 1) of the keyword with a code.
    void FailAt(KeywordId keyword, int n, int16_t code) {
        Controller().intercept = [keyword, n, code, seen = 0](const ScriptedController::Request& r) mutable {
            return r.keyword == keyword && ++seen == n ? code : int16_t{0};
        };
    }

private:
    template <class T>
    static std::vector<T> Tail(std::vector<T> v) {
        if (!v.empty()) v.erase(v.begin());
        return v;
    }

    std::filesystem::path m_folder;
    RecordingToolsHost m_host;
    ScopedToolsWindowHost m_installed;
    CProgressScope m_progress{TRUE, "Transfer"};
    ScriptedController* m_controller = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_sequencer;
};

}  // namespace vm::vorn::testing
