// The terminal control attached to the real controller control: the server's receive event
// travels through the controller control's events to the terminal, which reads the characters
// back through the control and the server, and sends typed characters the same way.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "VornControls/terminal/VornTerminalCtrl.h"
#include "common/host/VornServer.h"

namespace vm::vorn::testing {
namespace {

// A server whose controller terminal holds characters to read and takes typed ones.
class TerminalServer : public ControllerServerDouble {
public:
    std::string pending;
    std::string typed;
    SHORT usage = 0;

    HRESULT getSerialChar(SHORT* c) override {
        if (pending.empty()) return vm::com::HostErrorToHResult(1056);  // "The receive buffer is empty"
        *c = static_cast<uint8_t>(pending.front());
        pending.erase(0, 1);
        return S_OK;
    }
    HRESULT setSerialChar(SHORT c) override {
        typed += static_cast<char>(c);
        return S_OK;
    }
    HRESULT getSerialBufferUsage(SHORT* used) override {
        *used = usage;
        return S_OK;
    }
    HRESULT getICMChannel(SHORT* channel) override {
        *channel = 0;
        return S_OK;
    }
};

TEST(TerminalEndToEnd, ServerCharactersReachTheScreenAndTypedOnesTheServer) {
    ControlFixture f;
    auto server = vm::com::MakeObject<TerminalServer>();
    f.server = server;
    // The server has no terminal receive event: the terminal takes the serial one.
    f.server->installResults[19] = vm::com::HostErrorToHResult(66);
    f.LinkToServer();

    auto terminal = vm::com::MakeObject<CVornTerminalCtrl>();
    terminal->SetVornControllerMember(f.Dispatch());
    ASSERT_TRUE(terminal->IsAttached());
    EXPECT_FALSE(terminal->UsesTerminalEvents());

    server->pending = "Vorn> ";
    server->Fire(vm::host::SerialReceiveEventHandler);
    EXPECT_EQ(terminal->GetTerminalText(), "Vorn>");
    EXPECT_TRUE(server->pending.empty());

    terminal->OnChar('?');
    EXPECT_EQ(server->typed, "?");

    // Detached, the server's events no longer reach the terminal.
    terminal->SetClientSite(nullptr);
    EXPECT_FALSE(terminal->IsAttached());
    server->pending = "late";
    server->Fire(vm::host::SerialReceiveEventHandler);
    EXPECT_EQ(terminal->GetTerminalText(), "Vorn>");
    terminal = nullptr;
}

}  // namespace
}  // namespace vm::vorn::testing
