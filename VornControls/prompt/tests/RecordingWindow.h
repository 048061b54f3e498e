#pragma once
// The host machine's window, as a record of what it was told, with no keys typed.
#include <string>
#include <string_view>

#include "VornControls/prompt/HostMachine.h"

namespace vm::vorn::testing {

struct RecordingWindow final : CHostPromptWindow {
    bool OutputCharacter(char c) override {
        text += c;
        return true;
    }
    bool WriteText(std::string_view written) override {
        text += written;
        return true;
    }
    bool ClearWindow() override { return true; }
    void Beep() override {}
    int TakePendingKey() override { return 0; }
    std::string text;
};

}  // namespace vm::vorn::testing
