// The program VXLServer5500 as its own process: the register and unregister switches, activation
// by a client, calls through the dispatch interface, and the end about five seconds (plus the
// one-second pause) after the last object was released.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/host/VornServer.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Guid.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"

namespace {

using vm::testing::Eventually;

using vm::profile::Hive;
using vm::profile::RegKey;

const std::string kClassKey = "CLSID\\{101E4264-FE2F-463c-9F30-212C6F18E17F}";

// Runs the program to its end and gives its exit code. When there is no code to report, the result
// is -1, so the callers' comparison with 0 fails just as it does for an error exit.
int RunProgram(const std::filesystem::path& program, std::vector<std::string> args) {
    const auto code = vm::sys::RunProcess(program, std::move(args));
    return code ? *code : -1;
}

// Looks for the LocalServer32 subkey, not just the class key, because that entry is what names the
// program to start for the class.
bool Registered() { return RegKey::Exists(Hive::ClassesRoot, kClassKey + "\\LocalServer32"); }

TEST(ServerProgramSwitches, RegisterAndUnregisterAfterDashOrSlashInAnyCase) {
    struct Case {
        std::string registerSwitch, unregisterSwitch;
    };
    // The rounds build on each other: each must leave the class unregistered, or the next round's
    // check after registering would prove nothing.
    for (const Case& c :
         {Case{"/RegServer", "/UnregServer"}, Case{"-regserver", "-UNREGSERVER"}, Case{"/rEgSeRvEr", "-unRegServer"}}) {
        ASSERT_EQ(RunProgram(VXL_SERVER_PROGRAM, {c.registerSwitch}), 0) << c.registerSwitch;
        ASSERT_TRUE(Registered()) << c.registerSwitch;
        auto local = RegKey::Open(Hive::ClassesRoot, kClassKey + "\\LocalServer32");
        EXPECT_EQ(local->GetString(""), std::optional<std::string>(VXL_SERVER_PROGRAM));
        auto progId = RegKey::Open(Hive::ClassesRoot, "VXLServer5500.VornServer.1");
        ASSERT_TRUE(progId);
        EXPECT_EQ(progId->GetString(""), std::optional<std::string>("Vorn Server Build 5500"));
        // COM finds a program's application id through a key named after its executable file; the
        // AppID value there holds the id.
        auto appId = RegKey::Open(Hive::ClassesRoot, "AppID\\VXLServer5500.EXE");
        ASSERT_TRUE(appId);
        EXPECT_EQ(appId->GetString("AppID"), std::optional<std::string>("{43330CB9-D32F-4e25-95FA-684FA359F921}"));

        ASSERT_EQ(RunProgram(VXL_SERVER_PROGRAM, {c.unregisterSwitch}), 0) << c.unregisterSwitch;
        EXPECT_FALSE(Registered()) << c.unregisterSwitch;
        // This is the ProgID without a version, while the one read above ends in .1.
        EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, "VXLServer5500.VornServer"));
        EXPECT_TRUE(RegKey::Exists(Hive::ClassesRoot, "CLSID"));  // never removed
    }
}

TEST(ServerProgramSwitches, ProgramPathWithDashOrSlashBeforeTheSwitchStillRegisters) {
    // Both folder names contain a dash and the path contains slashes, so a switch search that took
    // the program's own path for arguments would stop at "-b" or "-y" and miss the real switch.
    const auto folder = vm::testing::MakeTempFolder("a-b") / "x-y";
    std::filesystem::create_directories(folder);
    const auto link = folder / "VXLServer5500";
    std::filesystem::create_symlink(VXL_SERVER_PROGRAM, link);
    ASSERT_EQ(RunProgram(link, {"/RegServer"}), 0);
    EXPECT_TRUE(Registered());
    ASSERT_EQ(RunProgram(link, {"-UnregServer"}), 0);
    EXPECT_FALSE(Registered());
}

TEST(ServerProgramSwitches, RegisterSwitchFollowedByMoreTextRunsTheServerInstead) {
    // Started without waiting, since a server that keeps serving would hold RunProgram until it
    // ended.
    auto server = vm::sys::Process::Start(VXL_SERVER_PROGRAM, {"/RegServer", "now"});
    ASSERT_TRUE(server);
    const auto socket = vm::com::remote::SocketPathForClass(CLSID_v5VornServer);
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(socket); }));
    // Asked only after the socket has appeared, when a run that merely registers would not have
    // got this far.
    EXPECT_FALSE(server->TryWait().has_value());  // serving, not registering
    EXPECT_FALSE(Registered());
    server->Kill();
    server->Wait();
}

TEST(ServerProgramLifetime, ObjectsComeAndGoAndTheServerEndsAboutFiveSecondsAfterTheLastRelease) {
    vm::com::remote::InstallLocalActivator();
    ASSERT_EQ(RunProgram(VXL_SERVER_PROGRAM, {"/RegServer"}), 0);
    // Started as the activator would start it, so the test knows the process (a socket left by a
    // killed server of an earlier test is not taken for it).
    std::filesystem::remove(vm::com::remote::SocketPathForClass(CLSID_v5VornServer));
    auto server = vm::sys::Process::Start(VXL_SERVER_PROGRAM, {"-Embedding"});
    ASSERT_TRUE(server);
    // Activation has to wait for the socket, so that it meets this process and not a second one.
    ASSERT_TRUE(
        Eventually([&] { return std::filesystem::exists(vm::com::remote::SocketPathForClass(CLSID_v5VornServer)); }));

    vm::com::ComPtr<IDispatch> first;
    ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               first.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(vm::com::CallMethod(first.Get(), vm::host::setNullLink, {}), S_OK);
    // The server now holds no object, which starts its countdown; the creation below has to call
    // that off.
    first = nullptr;

    // Created again at once: the same process serves it, and its calls answer as they should.
    vm::com::ComPtr<IDispatch> second;
    ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               second.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_FALSE(server->TryWait().has_value());
    vm::com::CallError error;
    // The -1 is refused as a card number. Host error 1047 comes back wrapped in an HRESULT, while
    // its text arrives separately in the CallError.
    EXPECT_EQ(vm::com::CallMethod(second.Get(), vm::host::setTavrixPCI1Link,
                                  {vm::com::Variant(SHORT(0)), vm::com::Variant(SHORT(-1))}, nullptr, &error),
              vm::com::HostErrorToHResult(1047));
    EXPECT_EQ(error.description, "The card number was out of range");

    // Read before the release, so the measured time cannot come out shorter than the server's real
    // delay.
    const auto released = std::chrono::steady_clock::now();
    second = nullptr;
    ASSERT_TRUE(Eventually([&] { return server->TryWait().has_value(); }));
    const auto lived =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released).count();
    // At least 5900 ms: five seconds plus the one-second pause, less 100 ms of tolerance.
    EXPECT_GE(lived, 5000 + 1000 - 100);
    // Below 10000 ms, which leaves four seconds for polling and a slow machine.
    EXPECT_LT(lived, 5000 + 1000 + 4000);
    EXPECT_EQ(RunProgram(VXL_SERVER_PROGRAM, {"/UnregServer"}), 0);
}

}  // namespace
