// The server's lifetime with its own class: objects keep the module's count, and the module ends
// five seconds (plus the final pause) after the last object went, on a clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/com/remote/LocalServer.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/sys/Clock.h"
#include "v5VXLServer/server/ServerClass.h"
#include "v5VXLServer/server/ServerModule.h"

namespace vm::vxl {
namespace {

bool Soon(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

class ServerLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_module = std::make_unique<com::remote::LocalServerModule>(
            std::vector<com::remote::LocalServerClass>{ServerClassEntry()});
        CServerModule::Attach(m_module.get());
        m_runner = std::thread([this] {
            m_exit = m_module->Run();
            m_ended = true;
        });
        ASSERT_TRUE(Soon([&] { return std::filesystem::exists(com::remote::SocketPathForClass(CLSID_v5VornServer)); }));
    }
    void TearDown() override {
        m_module->Quit();
        Soon([&] {
            m_clock.Advance(1000000);
            return m_ended.load();
        });
        if (m_runner.joinable()) m_runner.join();
        CServerModule::Attach(nullptr);
    }

    // Creates an object of the class as the class factory does, and releases it.
    void CreateAndRelease() {
        const auto entry = ServerClassEntry();
        IDispatch* object = nullptr;
        ASSERT_EQ(entry.create(IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
        EXPECT_EQ(m_module->LockCount(), 1);
        const auto before = m_module->IdleCountdowns();
        object->Release();
        ASSERT_TRUE(Soon([&] { return m_module->IdleCountdowns() > before; }));
        m_clock.WaitForWaiters(1);
    }

    sys::ManualClock m_clock{1000};
    sys::ScopedClock m_scoped{m_clock};
    std::unique_ptr<com::remote::LocalServerModule> m_module;
    std::thread m_runner;
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_exit{-1};
};

TEST_F(ServerLifetimeTest, AnotherObjectWithinFiveSecondsKeepsTheServerWhichEndsFiveSecondsAndThePauseAfterTheLast) {
    CreateAndRelease();
    m_clock.Advance(4000);
    CreateAndRelease();  // within the five seconds: the wait starts again
    m_clock.Advance(4999);
    EXPECT_FALSE(m_module->Suspended());
    m_clock.Advance(1);
    ASSERT_TRUE(Soon([&] { return m_module->Suspended(); }));
    m_clock.WaitForWaiters(1);  // the final pause
    m_clock.Advance(999);
    EXPECT_FALSE(m_ended);
    m_clock.Advance(1);
    m_runner.join();
    EXPECT_EQ(m_exit, 0);
}

TEST_F(ServerLifetimeTest, ServerNeverUsedKeepsRunning) {
    m_clock.Advance(60000);
    EXPECT_FALSE(m_module->Suspended());
    EXPECT_EQ(m_module->IdleCountdowns(), 0u);
}

}  // namespace
}  // namespace vm::vxl
