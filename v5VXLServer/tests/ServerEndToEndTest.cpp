// The whole route a client's request takes: this test is the client process, the server program
// runs as its own process, and the PCI link there reaches a simulated card of the card driver's
// program.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Simvanta/Simvanta.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/vm/Opcodes.h"
#include "common/vm/VirtualMachine.h"
#include "common/vm/testing/ImageAssembler.h"
#include "common/host/VornServer.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/PtyPair.h"
#include "v5VXLServer/links/TavrixPCI.h"
#include "v5VXLServer/testing/ServerProcess.h"
#include "v5VXLServer/testing/ScriptedZbp2Controller.h"

namespace {

using vm::testing::Eventually;

using vm::com::Variant;

using vm::vxl::testing::ServerProcess;
using vm::vxl::testing::Transact;

// The simulated controller of a server started while the holder lives ticks back to back (the
// test-only setting), for a test that needs many ticks; every other test runs it on the real
// 8 ms tick its users get. The setting goes when the holder ends, so no later test inherits it.
class TurboTickForThisTest {
public:
    TurboTickForThisTest()
        : m_key(vm::profile::RegKey::Create(vm::profile::Hive::CurrentUser, vm::simvanta::kSimvantaRegistryKey)) {
        m_set = m_key && m_key->SetString(vm::simvanta::kTestTurboTickValue, "1");
    }
    ~TurboTickForThisTest() {
        if (m_key) m_key->DeleteValue(vm::simvanta::kTestTurboTickValue);
    }
    TurboTickForThisTest(const TurboTickForThisTest&) = delete;
    TurboTickForThisTest& operator=(const TurboTickForThisTest&) = delete;
    bool Set() const { return m_set; }

private:
    std::optional<vm::profile::RegKey> m_key;
    bool m_set = false;
};

// The words of a request, each in four bytes, the low byte first.
std::vector<uint8_t> Words(const std::vector<uint32_t>& list) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : list)
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return bytes;
}

// Status item `item` of the program machine (keyword 605), -1 when it is refused.
int32_t MachineStatus(IDispatch* server, uint32_t item) {
    std::vector<uint8_t> reply;
    if (Transact(server, 605, Words({item}), 4, &reply) != S_OK || reply.size() != 4) return -1;
    return reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24;
}

// The image stored as `name` in the controller's file store (open, write, close).
void StoreFile(IDispatch* server, const std::vector<uint32_t>& name, const std::vector<uint8_t>& image) {
    std::vector<uint8_t> open = Words({12, name[0], name[1], name[2], 1, 1, static_cast<uint32_t>(image.size())});
    open.resize(80, 0);
    std::vector<uint8_t> reply;
    ASSERT_EQ(Transact(server, 860, open, 4, &reply), S_OK);
    ASSERT_EQ(reply.size(), 4u);
    const uint32_t handle = reply[0] | reply[1] << 8;
    std::vector<uint8_t> data = Words({handle, static_cast<uint32_t>(image.size())});
    data.insert(data.end(), image.begin(), image.end());
    ASSERT_EQ(Transact(server, 862, data, 0, nullptr, true), S_OK);
    ASSERT_EQ(Transact(server, 861, Words({handle}), 0, nullptr, true), S_OK);
}

TEST(ServerEndToEnd, ClientRequestsReachTheSimulatedCardThroughTheServerProcess) {
    ASSERT_TRUE(vm::kernel::RegisterDriverService("TavrixPci", vm::vxl::kTavrixPCIInterfaceClass,
                                                  std::string("\"") + VM_TAVRIXPCI_PROGRAM +
                                                      "\" --idle-ms 400 --cards 1,1"));
    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());

    {
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setTavrixPCI1Link, {Variant(SHORT{0}), Variant(SHORT{0})}),
                  S_OK);

        // A read the card answers: its reply comes back into the client's array.
        std::vector<uint8_t> reply;
        ASSERT_EQ(Transact(server.Get(), 5, {0x44, 0x33, 0x22, 0x11}, 4, &reply), S_OK);
        EXPECT_EQ(reply, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
        // The build keyword answers the card's build (5500 unless configured).
        reply.clear();
        ASSERT_EQ(Transact(server.Get(), 0, {}, 4, &reply), S_OK);
        ASSERT_EQ(reply.size(), 4u);
        EXPECT_EQ(reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24, 5500);
        // A keyword the card refuses: its own error comes back as the call's host error.
        EXPECT_EQ(Transact(server.Get(), 358, {3, 0, 0, 0}, 4, &reply), vm::com::HostErrorToHResult(66));

        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
}

// The simulated controller in the server's own process, on its real tick, idle between the
// client's reads.
TEST(ServerEndToEnd, AClientReadsTheSimulatedControllerThroughTheServerProcess) {
    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        vm::com::ComPtr<IDispatch> first;
        vm::com::ComPtr<IDispatch> second;
        for (auto* server : {&first, &second}) {
            ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                       server->ReleaseAndGetVoidAddress()),
                      S_OK);
            ASSERT_EQ(vm::com::CallMethod(server->Get(), vm::host::setSimvantaLink, {Variant(SHORT{0}), Variant(SHORT{0})}),
                      S_OK);
        }
        const struct {
            uint16_t keyword;
            uint32_t value;
        } reads[] = {{0, 5600}, {369, 12}};
        for (IDispatch* server : {first.Get(), second.Get()}) {
            for (const auto& r : reads) {
                std::vector<uint8_t> reply;
                ASSERT_EQ(Transact(server, r.keyword, {}, 4, &reply), S_OK) << r.keyword;
                ASSERT_EQ(reply.size(), 4u);
                EXPECT_EQ(static_cast<uint32_t>(reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24), r.value);
            }
        }
        // A keyword the controller lacks: "Function not available" as the call's host error.
        std::vector<uint8_t> reply;
        EXPECT_EQ(Transact(first.Get(), 5, {1, 0, 0, 0}, 4, &reply), static_cast<HRESULT>(0x80040242));
        SHORT type = 0;
        EXPECT_EQ(vm::com::CallMethod(first.Get(), vm::host::getControllerType, {Variant::ByRef(VT_I2, &type)}), S_OK);
        EXPECT_EQ(type, 12);
        EXPECT_EQ(vm::com::CallMethod(first.Get(), vm::host::doDeviceOpen, {}), vm::com::HostErrorToHResult(1062));

        // The last simulated link goes and a new one comes: the same controller answers.
        EXPECT_EQ(vm::com::CallMethod(first.Get(), vm::host::setNullLink, {}), S_OK);
        EXPECT_EQ(vm::com::CallMethod(second.Get(), vm::host::setNullLink, {}), S_OK);
        ASSERT_EQ(vm::com::CallMethod(first.Get(), vm::host::setSimvantaLink, {Variant(SHORT{0}), Variant(SHORT{0})}),
                  S_OK);
        ASSERT_EQ(Transact(first.Get(), 0, {}, 4, &reply), S_OK);
        EXPECT_EQ(reply, (std::vector<uint8_t>{0xE0, 0x15, 0, 0}));
    }
    EXPECT_TRUE(process.Stop());
}

// A client stores a program as "default.mex" in the simulated controller's file store, has the
// program virtual machine load it (command 8) and run it (command 4 with value 0), and reads its
// status items (the controller in the server's process, ticking back to back for the test).
TEST(ServerEndToEnd, AClientLoadsAndRunsAProgramOnTheSimulatedController) {
    TurboTickForThisTest turbo;
    ASSERT_TRUE(turbo.Set());
    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setSimvantaLink, {Variant(SHORT{0}), Variant(SHORT{0})}),
                  S_OK);
        auto status = [&](uint32_t item) { return MachineStatus(server.Get(), item); };

        // Three tasks: task 0 starts the others and all three yield in loops.
        vm::vvm::testing::ImageParts parts;
        parts.code = {vm::vvm::Instruction(vm::vvm::kOpRunTask, 1), vm::vvm::Instruction(vm::vvm::kOpRunTask, 2),
                      vm::vvm::Instruction(vm::vvm::kOpYield), vm::vvm::Instruction(vm::vvm::kOpJump, 2)};
        parts.tasks = {0, 2, 2};
        const std::vector<uint8_t> image = vm::vvm::testing::AssembleImage(parts);
        const std::vector<uint32_t> name = vm::vvm::testing::PackName("default.mex");
        ASSERT_NO_FATAL_FAILURE(StoreFile(server.Get(), name, image));

        // The machine answers once its thread has installed its hooks; nothing runs yet. Its own
        // load at the controller's start may not have begun: a host's load before it would be
        // read again by it (the task count reads 0 meanwhile), so the host waits until the load
        // status (item 9) is no longer the one of no load at all. A host's load during that load
        // is refused as busy (99), and the host asks again.
        ASSERT_TRUE(Eventually([&] { return status(5) == 0; }));
        ASSERT_TRUE(Eventually([&] {
            std::vector<uint8_t> statics;
            return Transact(server.Get(), 605, Words({9}), 4, &statics) != vm::com::HostErrorToHResult(66);
        }));
        HRESULT loaded = E_FAIL;
        ASSERT_TRUE(Eventually([&] {
            loaded = Transact(server.Get(), 307, Words({8, 12, name[0], name[1], name[2]}), 0, nullptr, true);
            return loaded != vm::com::HostErrorToHResult(99);
        }));
        ASSERT_EQ(loaded, S_OK);
        // The machine's thread loads it: the task count reads 0 until that load has ended (item 9
        // reads no statics during a load too, so the wait above may end while the controller's
        // own load of the same file still runs).
        EXPECT_TRUE(Eventually([&] { return status(11) == 3; })) << "tasks of the loaded program";
        ASSERT_EQ(Transact(server.Get(), 307, Words({4, 1, 0}), 0, nullptr, true), S_OK);
        EXPECT_TRUE(Eventually([&] { return status(5) == 1; })) << "the scheduler runs";
        EXPECT_EQ(Transact(server.Get(), 307, Words({0, 0}), 0, nullptr, true), vm::com::HostErrorToHResult(125))
            << "already running";
        // A break stops it again.
        ASSERT_EQ(Transact(server.Get(), 307, Words({2, 0}), 0, nullptr, true), S_OK);
        EXPECT_TRUE(Eventually([&] { return status(5) == 0; }));
        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
}

// A start of the program machine (command 21) sent while the machine idles after its load, then a
// run in each form a host sends one ({0, 0}; {0, 1, 0} as the controller control's run member
// sends it; {4, 1, 0}): the start is not kept for the machine's next cycle, so the run goes to the
// program the machine holds, or is refused with its load's failure when that load failed. The
// process that holds the controller keeps serving: the server's on its simulated link, the card
// driver's on a card that answers as the simulated controller.
TEST(ServerEndToEnd, AStartThenARunRunsTheLoadedProgramOrIsRefusedAndNoProcessEnds) {
    TurboTickForThisTest turbo;
    ASSERT_TRUE(turbo.Set());
    ASSERT_TRUE(vm::kernel::RegisterDriverService("TavrixPci", vm::vxl::kTavrixPCIInterfaceClass,
                                                  std::string("\"") + VM_TAVRIXPCI_PROGRAM +
                                                      "\" --idle-ms 400 --cards 1 --simvanta 0"));
    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());

    vm::vvm::testing::ImageParts parts;
    parts.code = {vm::vvm::Instruction(vm::vvm::kOpYield), vm::vvm::Instruction(vm::vvm::kOpJump, 0)};
    parts.lineMap = {{5, 0}};
    parts.tasks = {0};
    const std::vector<uint8_t> program = vm::vvm::testing::AssembleImage(parts);
    std::vector<uint8_t> broken = program;
    broken.back() ^= 0x5A;  // its checksum no longer matches
    const std::vector<uint32_t> name = vm::vvm::testing::PackName("default.mex");
    const std::vector<uint32_t> start = {21, 0}, reload = {22, 0}, breakRun = {2, 0};
    const struct {
        const char* what;
        std::vector<uint32_t> words;
    } runs[] = {{"run", {0, 0}}, {"run with value 0", {0, 1, 0}}, {"run task 0", {4, 1, 0}}};
    const struct {
        const char* name;
        vm::host::VornServerDispid link;
    } roads[] = {{"simulated link", vm::host::setSimvantaLink}, {"card", vm::host::setTavrixPCI1Link}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), road.link, {Variant(SHORT{0}), Variant(SHORT{0})}), S_OK);
        IDispatch* s = server.Get();
        auto command = [&](const std::vector<uint32_t>& words) { return Transact(s, 307, Words(words), 0, nullptr, true); };
        ASSERT_TRUE(Eventually([&] { return MachineStatus(s, 5) == 0; })) << "the machine answers";

        // The system stopped and started again: the machine loads the program and idles with it.
        ASSERT_NO_FATAL_FAILURE(StoreFile(s, name, program));
        ASSERT_EQ(command(reload), S_OK);
        ASSERT_EQ(command(start), S_OK);
        ASSERT_TRUE(Eventually([&] { return MachineStatus(s, 11) == 1; })) << "loaded";
        for (const auto& run : runs) {
            SCOPED_TRACE(run.what);
            ASSERT_EQ(command(start), S_OK);
            ASSERT_EQ(command(run.words), S_OK);
            EXPECT_TRUE(Eventually([&] { return MachineStatus(s, 6) == 5; })) << "its line 5 runs";
            ASSERT_EQ(command(breakRun), S_OK);
            ASSERT_TRUE(Eventually([&] { return MachineStatus(s, 5) == 0; })) << "stopped";
        }

        // A program whose load fails: the next cycle finds no program (the starts above were
        // not kept for it: it has a start of its own), and each run after a start answers why.
        ASSERT_NO_FATAL_FAILURE(StoreFile(s, name, broken));
        ASSERT_EQ(command(reload), S_OK);
        ASSERT_EQ(command(start), S_OK);
        HRESULT failed = S_OK;
        ASSERT_TRUE(Eventually([&] {
            std::vector<uint8_t> statics;
            failed = Transact(s, 605, Words({9}), 4, &statics);
            return FAILED(failed);
        })) << "the load fails";
        EXPECT_EQ(failed, vm::com::HostErrorToHResult(vm::vvm::kErrChecksum));
        for (const auto& run : runs) {
            SCOPED_TRACE(run.what);
            ASSERT_EQ(command(start), S_OK);
            EXPECT_EQ(command(run.words), failed) << "refused with the load's failure";
            EXPECT_EQ(MachineStatus(s, 5), 0) << "nothing runs";
        }
        std::vector<uint8_t> reply;
        ASSERT_EQ(Transact(s, 0, {}, 4, &reply), S_OK) << "the controller's program still serves";
        EXPECT_EQ(vm::com::CallMethod(s, vm::host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
}

// The host's simulated inputs reach the controller's tick in the server's process and come back
// through its keywords (the controller on its real tick, which the client's calls race).
TEST(ServerEndToEnd, AClientFeedsTheSimulatedInputsAndReadsThemBackThroughKeywords) {
    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setSimvantaLink, {Variant(SHORT{0}), Variant(SHORT{0})}),
                  S_OK);
        const struct {
            SHORT kind, index;
            LONG value;
        } inputs[] = {{0, 0, 0x5A5}, {1, 1, 16384}, {2, 0, 5000}};
        for (const auto& in : inputs)
            ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::updateHardware,
                                          {Variant(in.kind), Variant(in.index), Variant(in.value)}),
                      S_OK);
        // One word of a keyword with one index argument.
        auto read = [&](uint16_t keyword, uint8_t index, uint32_t* word) {
            std::vector<uint8_t> reply;
            if (Transact(server.Get(), keyword, {index, 0, 0, 0}, 4, &reply) != S_OK || reply.size() != 4) return false;
            *word = static_cast<uint32_t>(reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24);
            return true;
        };
        auto asFloat = [](uint32_t w) {
            float f;
            std::memcpy(&f, &w, sizeof f);
            return f;
        };
        uint32_t word = 0;
        EXPECT_TRUE(Eventually([&] { return read(256, 0, &word) && word == 0x5A5; })) << "InState of bank 0: " << word;
        // Half scale with at most 8 counts of noise.
        EXPECT_TRUE(Eventually([&] { return read(7, 1, &word) && std::abs(asFloat(word) - 50.0f) < 0.03f; }))
            << "ADC 1: " << asFloat(word);
        EXPECT_TRUE(Eventually([&] { return read(156, 0, &word) && asFloat(word) == 5000.0f; }))
            << "Encoder 0: " << asFloat(word);
        EXPECT_EQ(Transact(server.Get(), 7, {2, 0, 0, 0}, 4, nullptr), vm::com::HostErrorToHResult(4))
            << "no analog input 2";
        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
}

// A client stops the axes, sets up axis 0 as a servo axis on encoder 0 and analog output 0 in
// the order the controller requires, starts them, enables its drive, feeds encoder counts and
// reads the axis back (the controller in the server's process, on its real tick).
TEST(ServerEndToEnd, AClientConfiguresAServoAxisEnablesItAndReadsItsPosition) {
    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setSimvantaLink, {Variant(SHORT{0}), Variant(SHORT{0})}),
                  S_OK);
        auto bytes = [](std::initializer_list<int32_t> words) {
            std::vector<uint8_t> out;
            for (int32_t w : words)
                for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * b)));
            return out;
        };
        auto write = [&](uint16_t keyword, std::initializer_list<int32_t> words) {
            return Transact(server.Get(), keyword, bytes(words), 0, nullptr, true);
        };
        auto read = [&](uint16_t keyword, uint32_t* word) {
            std::vector<uint8_t> reply;
            if (Transact(server.Get(), keyword, bytes({0}), 4, &reply) != S_OK || reply.size() != 4) return false;
            *word = static_cast<uint32_t>(reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24);
            return true;
        };
        auto asFloat = [](uint32_t w) {
            float f;
            std::memcpy(&f, &w, sizeof f);
            return f;
        };
        ASSERT_EQ(write(856, {1}), S_OK) << "stop";
        const struct {
            uint16_t keyword;
            const char* name;
        } maps[] = {{844, "AxisPosEncoder"}, {694, "AxisVelEncoder"}, {871, "AxisDAC"}};
        EXPECT_EQ(write(97, {0, 1}), vm::com::HostErrorToHResult(197)) << "no position encoder yet";
        for (const auto& m : maps) ASSERT_EQ(write(m.keyword, {0, 0}), S_OK) << m.name;
        ASSERT_EQ(write(97, {0, 1}), S_OK) << "Config 1";
        ASSERT_EQ(write(856, {3}), S_OK) << "start";
        ASSERT_EQ(write(140, {0, 1}), S_OK) << "DriveEnable";
        EXPECT_EQ(write(97, {0, 5}), vm::com::HostErrorToHResult(196)) << "Config while the axes run";

        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::updateHardware, {Variant(SHORT{2}), Variant(SHORT{0}), Variant(LONG{400})}),
                  S_OK);
        uint32_t word = 0;
        EXPECT_TRUE(Eventually([&] { return read(373, &word) && asFloat(word) == 400.0f; })) << "Pos: " << asFloat(word);
        ASSERT_TRUE(read(206, &word));
        EXPECT_EQ(asFloat(word), -400.0f) << "FolError: the demand stayed at 0";
        ASSERT_TRUE(read(140, &word));
        EXPECT_EQ(word, 1u) << "DriveEnable: within the following-error limit";
        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
}

// The serial route: the server program (which inherits the test's COM 4, a pseudo-terminal) runs
// ICM in ZBP2 frames to a scripted controller at the line's far end in this process.
TEST(ServerEndToEnd, AClientReadsTheFirmwareBuildOfAControllerOnASerialLine) {
    vm::testing::PtyPair pty;
    vm::testing::ScopedComPort com4(4, pty.Device());
    vm::vxl::testing::CScriptedZbp2Controller controller(pty.Master());
    controller.SetBuild(5563);
    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setSerialControllerLink,
                                      {Variant(SHORT{2}), Variant(SHORT{3}), Variant(SHORT{4}), Variant(LONG{9600}),
                                       Variant(true)}),
                  S_OK);
        std::vector<uint8_t> reply;
        ASSERT_EQ(Transact(server.Get(), 0, {}, 4, &reply), S_OK);
        ASSERT_EQ(reply.size(), 4u);
        EXPECT_EQ(reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24, 5563);
        ASSERT_EQ(controller.Requests().size(), 1u);
        EXPECT_EQ(controller.CommandFrames()[0][4], 3);  // node 3 on the line
        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
}

// Starts a client program that holds an object of its own, linked to `card` (a number, or
// "simvanta"), in `folder`.
struct EventClient {
    std::filesystem::path folder;
    std::optional<vm::sys::Process> process;

    explicit EventClient(int card) : EventClient(std::to_string(card)) {}
    explicit EventClient(const std::string& card) : folder(vm::testing::MakeTempFolder("client")) {
        process = vm::sys::Process::Start(VXL_EVENT_CLIENT_PROGRAM, {card, folder.string()});
    }
    bool Ready() const { return std::filesystem::exists(folder / "ready"); }
    // Has the client write `element` on its card ("write") or only wait for the event of that
    // element ("expect"); true when the comms event of that element reached it. The command file
    // appears whole, so the client never reads half of it.
    // "arrived", "missing", or why there is no answer.
    std::string Step(int step, const std::string& verb, int element) {
        if (!vm::sys::ReplaceFileContent(folder / ("cmd" + std::to_string(step)), verb + " " + std::to_string(element)))
            return "command not written";
        const auto ack = folder / ("ack" + std::to_string(step));
        // Longer than the client's own 20 s wait for the event, so that "missing" is heard.
        if (!Eventually([&] { return std::filesystem::exists(ack) || process->TryWait(); }, 40000))
            return "no answer";
        if (!std::filesystem::exists(ack)) return "client ended with " + std::to_string(process->Wait());
        std::string outcome;
        std::ifstream(ack) >> outcome;
        return outcome;
    }
    std::vector<std::string> Events() const {
        std::vector<std::string> lines;
        std::ifstream in(folder / "events");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    int Quit() {
        vm::sys::ReplaceFileContent(folder / "quit", "");
        return process ? process->Wait() : -1;
    }
};

std::string CommsEvent(int data) { return std::to_string(vm::host::CommsEventHandler) + " " + std::to_string(data); }

TEST(ServerEndToEnd, TwoClientProcessesEachReceiveOnlyTheEventsOfTheirOwnObject) {
    ASSERT_TRUE(vm::kernel::RegisterDriverService("TavrixPci", vm::vxl::kTavrixPCIInterfaceClass,
                                                  std::string("\"") + VM_TAVRIXPCI_PROGRAM +
                                                      "\" --idle-ms 400 --cards 1,1"));
    ServerProcess server(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(server.Started());

    {
        // Each client's object links to a card of its own; both install the comms event handler.
        EventClient a(0);
        EventClient b(1);
        ASSERT_TRUE(a.process && b.process);
        ASSERT_TRUE(Eventually([&] { return a.Ready() && b.Ready(); }));

        // The clients take turns, so that an event sent to the wrong client has arrived there
        // before that client's next turn ends.
        EXPECT_EQ(a.Step(1, "write", 1), "arrived");
        EXPECT_EQ(b.Step(1, "write", 3), "arrived");
        EXPECT_EQ(a.Step(2, "write", 2), "arrived");
        EXPECT_EQ(b.Step(2, "write", 4), "arrived");
        EXPECT_EQ(a.Events(), (std::vector<std::string>{CommsEvent(1), CommsEvent(2)}));
        EXPECT_EQ(b.Events(), (std::vector<std::string>{CommsEvent(4), CommsEvent(8)}));
        EXPECT_EQ(a.Quit(), 0);
        EXPECT_EQ(b.Quit(), 0);
    }
    EXPECT_TRUE(server.Stop());
}

// Two clients on one card: each installed handler gets every event of the card, also those the
// other client's writes cause, and one client leaving takes nothing from the other.
TEST(ServerEndToEnd, TwoClientsOnOneCardBothReceiveItsEvents) {
    ASSERT_TRUE(vm::kernel::RegisterDriverService("TavrixPci", vm::vxl::kTavrixPCIInterfaceClass,
                                                  std::string("\"") + VM_TAVRIXPCI_PROGRAM +
                                                      "\" --idle-ms 400 --cards 1,1"));
    ServerProcess server(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(server.Started());

    {
        EventClient a(0);
        EventClient b(0);
        ASSERT_TRUE(a.process && b.process);
        ASSERT_TRUE(Eventually([&] { return a.Ready() && b.Ready(); }));

        EXPECT_EQ(a.Step(1, "write", 1), "arrived");
        EXPECT_EQ(b.Step(1, "expect", 1), "arrived");
        EXPECT_EQ(b.Step(2, "write", 2), "arrived");
        EXPECT_EQ(a.Step(2, "expect", 2), "arrived");
        EXPECT_EQ(b.Quit(), 0);
        EXPECT_EQ(a.Step(3, "write", 3), "arrived");
        EXPECT_EQ(a.Events(), (std::vector<std::string>{CommsEvent(1), CommsEvent(2), CommsEvent(4)}));
        EXPECT_EQ(a.Quit(), 0);
    }
    EXPECT_TRUE(server.Stop());
}

// The simulated controller's events, terminal and files, as a client process of the server sees
// them (the controller in the server's process, on its real tick).
TEST(ServerEndToEnd, AClientOfTheSimulatedControllerGetsItsEventsTerminalTextAndFiles) {
    ServerProcess server(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(server.Started());
    {
        EventClient client("simvanta");
        ASSERT_TRUE(client.process);
        ASSERT_TRUE(Eventually([&] { return client.Ready() || client.process->TryWait(); }));
        ASSERT_TRUE(client.Ready());
        EXPECT_EQ(client.Step(1, "pend", 0x1234), "arrived");
        EXPECT_EQ(client.Step(2, "pend", 77), "arrived");
        EXPECT_EQ(client.Events(), (std::vector<std::string>{CommsEvent(0x1234), CommsEvent(77)}));
        EXPECT_EQ(client.Step(3, "timer", 40), "arrived");
        EXPECT_EQ(client.Step(4, "print", 300), "arrived");
        EXPECT_EQ(client.Step(5, "file", 10000), "arrived");
        EXPECT_EQ(client.Quit(), 0);
    }
    EXPECT_TRUE(server.Stop());
}

// A contour of two lines and an arc on two local axes of the simulated controller: a client of the
// server process loads it, starts it with GO and reads the positions, the buffer status and the
// last retired move while it runs, until the buffer is empty (the controller ticking back to back,
// so the client's reads find the contour where a GO of its own holds it, not where it passes).
// A client's keyword writes and one-word reads through a server object's link.
struct KeywordClient {
    IDispatch* server;
    static std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> bytes;
        for (uint32_t w : words)
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
        return bytes;
    }
    HRESULT write(uint16_t keyword, std::initializer_list<uint32_t> args) const {
        return Transact(server, keyword, Bytes(args), 0, nullptr, true);
    }
    std::optional<uint32_t> read(uint16_t keyword, std::initializer_list<uint32_t> args) const {
        std::vector<uint8_t> reply;
        if (Transact(server, keyword, Bytes(args), 4, &reply) != S_OK || reply.size() != 4) return std::nullopt;
        return static_cast<uint32_t>(reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24);
    }
};

TEST(ServerEndToEnd, AClientRunsAContourOfMovesOnTheSimulatedController) {
    TurboTickForThisTest turbo;
    ASSERT_TRUE(turbo.Set());
    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setSimvantaLink, {Variant(SHORT{0}), Variant(SHORT{0})}),
                  S_OK);
        auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
        const KeywordClient client{server.Get()};
        auto write = [&](uint16_t keyword, std::initializer_list<uint32_t> args) { return client.write(keyword, args); };
        auto read = [&](uint16_t keyword, uint32_t axis) {
            return keyword == 856 ? client.read(keyword, {}) : client.read(keyword, {axis});
        };
        auto pos = [&](uint32_t axis) { return std::bit_cast<float>(read(373, axis).value_or(0)); };

        ASSERT_EQ(write(856, {1}), S_OK);
        for (uint32_t axis : {0u, 1u}) {
            ASSERT_EQ(write(816, {axis, 0, 125}), S_OK);
            ASSERT_EQ(write(816, {axis, 1, 125}), S_OK);
            ASSERT_EQ(write(97, {axis, 5}), S_OK);
        }
        ASSERT_EQ(write(856, {3}), S_OK);
        ASSERT_TRUE(Eventually([&] { return (read(856, 0).value_or(0) & 2) != 0; })) << "the system runs";
        for (uint32_t axis : {0u, 1u}) ASSERT_EQ(write(140, {axis, 1}), S_OK) << "drive enable of axis " << axis;

        ASSERT_EQ(write(426, {0, f(4000)}), S_OK) << "Speed";
        ASSERT_EQ(write(343, {0, 8}), S_OK);
        ASSERT_EQ(write(101, {0, 1}), S_OK) << "contouring";
        ASSERT_EQ(write(340, {0, 1}), S_OK);
        ASSERT_EQ(write(506, {2, 0, 1, f(5000), f(0)}), S_OK);
        ASSERT_EQ(write(340, {0, 2}), S_OK);
        ASSERT_EQ(write(90, {0, 1, f(0), f(2000), f(90)}), S_OK);
        EXPECT_EQ(read(344, 0).value_or(0) & 8, 0u) << "loaded";
        EXPECT_EQ(pos(0), 0.0f) << "waiting for GO";
        ASSERT_EQ(write(218, {1, 0}), S_OK);
        // Loaded after GO, the last line waits for a GO of its own: however fast the controller
        // ticks, the client finds the contour stopped on its way, at the arc's end.
        ASSERT_EQ(write(340, {0, 3}), S_OK);
        ASSERT_EQ(write(506, {2, 0, 1, f(0), f(3000)}), S_OK);

        // Read while it runs: the positions move along the contour, the identifiers count up. The
        // identifier is read after the position and the status, so that it is at least as new.
        uint32_t lastId = 0;
        bool idLastOnly = true;
        auto poll = [&](float x, float y, bool idle) {
            const bool there = std::fabs(pos(0) - x) < 0.5f && std::fabs(pos(1) - y) < 0.5f &&
                               ((read(344, 0).value_or(0) & 8) != 0) == idle;
            const uint32_t id = read(341, 0).value_or(99);
            idLastOnly = idLastOnly && id >= lastId;
            lastId = id;
            return there;
        };
        ASSERT_TRUE(Eventually([&] { return poll(7000.0f, 2000.0f, false) && lastId == 2; }))
            << "the line and the arc run and the last line waits in the buffer; x " << pos(0) << " y " << pos(1) << " last "
            << lastId;
        ASSERT_EQ(write(218, {1, 0}), S_OK);
        const bool done = Eventually([&] { return poll(7000.0f, 5000.0f, true); });
        ASSERT_TRUE(done) << "the buffer empties at the contour's end; x " << pos(0) << " y " << pos(1);
        EXPECT_EQ(lastId, 3u) << "the last move retired";
        EXPECT_TRUE(idLastOnly) << "MoveBufferIDLast never goes back";
        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
}

// Gearing through the server: axis 1 follows encoder 0 at 2 counts per count while the client
// feeds the encoder through the simulated hardware.
TEST(ServerEndToEnd, AClientGearsAnAxisToAnEncoderItFeeds) {
    TurboTickForThisTest turbo;
    ASSERT_TRUE(turbo.Set());
    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setSimvantaLink, {Variant(SHORT{0}), Variant(SHORT{0})}),
                  S_OK);
        auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
        const KeywordClient client{server.Get()};
        auto write = [&](uint16_t keyword, std::initializer_list<uint32_t> args) { return client.write(keyword, args); };
        auto read = [&](uint16_t keyword, std::initializer_list<uint32_t> args) { return client.read(keyword, args); };
        auto pos = [&] { return std::bit_cast<float>(read(373, {1}).value_or(0)); };
        auto feed = [&](int32_t count) {
            return vm::com::CallMethod(server.Get(), vm::host::updateHardware, {Variant(SHORT{2}), Variant(SHORT{0}), Variant(LONG{count})});
        };

        ASSERT_EQ(write(856, {1}), S_OK);
        ASSERT_EQ(write(816, {1, 0, 125}), S_OK);
        ASSERT_EQ(write(816, {1, 1, 125}), S_OK);
        ASSERT_EQ(write(97, {1, 5}), S_OK);
        ASSERT_EQ(write(856, {3}), S_OK);
        ASSERT_TRUE(Eventually([&] { return (read(856, {}).value_or(0) & 2) != 0; })) << "the system runs";
        ASSERT_EQ(write(140, {1, 1}), S_OK) << "drive enable";
        ASSERT_EQ(feed(0), S_OK);
        ASSERT_EQ(write(305, {1, 1}), S_OK) << "MasterSource: an encoder";
        ASSERT_EQ(write(303, {1, 0}), S_OK) << "MasterChannel";
        ASSERT_EQ(write(210, {1, f(2)}), S_OK) << "Follow";
        // The gearing takes the encoder's value at its first sample: let two samples pass.
        const uint32_t loaded = read(463, {}).value_or(0);
        ASSERT_TRUE(Eventually([&] { return read(463, {}).value_or(0) - loaded >= 16; }));
        EXPECT_EQ(std::bit_cast<float>(read(210, {1}).value_or(0)), 2.0f) << "Follow reads the ratio";
        ASSERT_EQ(feed(400), S_OK);
        EXPECT_TRUE(Eventually([&] { return pos() == 800.0f; })) << "Pos of axis 1: " << pos();
        ASSERT_EQ(feed(250), S_OK);
        EXPECT_TRUE(Eventually([&] { return pos() == 500.0f; })) << "back with the encoder: " << pos();
        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
}

// A client captures an axis's position and its demand while the axis moves on the simulated
// controller, triggered when the position rises through a value, and reads the samples back in
// user units with block reads from the oldest sample (the controller ticking back to back).
TEST(ServerEndToEnd, AClientCapturesAMovingAxisAroundItsTriggerAndReadsItBackInUserUnits) {
    TurboTickForThisTest turbo;
    ASSERT_TRUE(turbo.Set());
    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setSimvantaLink, {Variant(SHORT{0}), Variant(SHORT{0})}),
                  S_OK);
        const KeywordClient client{server.Get()};
        auto write = [&](uint16_t keyword, std::initializer_list<uint32_t> args) { return client.write(keyword, args); };
        auto word = [&](uint16_t keyword, std::initializer_list<uint32_t> args) { return client.read(keyword, args); };
        // A reply of `words` words, little-endian.
        auto read = [&](uint16_t keyword, std::initializer_list<uint32_t> args, uint16_t words) {
            std::vector<uint8_t> reply;
            std::vector<uint32_t> out;
            if (Transact(server.Get(), keyword, KeywordClient::Bytes(args), static_cast<uint16_t>(4 * words), &reply) != S_OK)
                return out;
            for (size_t at = 0; at + 4 <= reply.size(); at += 4)
                out.push_back(reply[at] | reply[at + 1] << 8 | reply[at + 2] << 16 | static_cast<uint32_t>(reply[at + 3]) << 24);
            return out;
        };
        auto F = [](float v) { return std::bit_cast<uint32_t>(v); };

        // Axis 0: a local axis of 2 counts per user unit.
        ASSERT_EQ(write(856, {1}), S_OK);
        ASSERT_EQ(write(816, {0, 0, 125}), S_OK);
        ASSERT_EQ(write(816, {0, 1, 125}), S_OK);
        ASSERT_EQ(write(97, {0, 5}), S_OK);
        ASSERT_EQ(write(813, {0, F(2.0f)}), S_OK) << "PosScaleFactor";
        ASSERT_EQ(write(856, {3}), S_OK);
        ASSERT_TRUE(Eventually([&] { return (word(856, {}).value_or(0) & 2) != 0; })) << "the system runs";
        ASSERT_EQ(write(140, {0, 1}), S_OK) << "DriveEnable";
        ASSERT_EQ(write(426, {0, F(2000.0f)}), S_OK) << "Speed";

        // Channel 0 the position, channel 1 its demand; 50 points, 10 of them before the trigger,
        // which fires when the position rises through 100 uu.
        ASSERT_EQ(write(85, {0, 3}), S_OK);
        ASSERT_EQ(write(540, {0, 0}), S_OK);
        ASSERT_EQ(write(85, {1, 5}), S_OK);
        ASSERT_EQ(write(540, {1, 0}), S_OK);
        ASSERT_EQ(write(745, {400}), S_OK) << "CaptureDuration";
        ASSERT_EQ(write(902, {80}), S_OK) << "CapturePreTriggerDuration";
        ASSERT_EQ(write(913, {0, 1}), S_OK) << "CaptureTriggerSource";
        ASSERT_EQ(write(897, {0, 0}), S_OK) << "CaptureTriggerChannel";
        ASSERT_EQ(write(912, {0, 4}), S_OK) << "CaptureTriggerMode: rising";
        ASSERT_EQ(write(899, {0, F(100.0f)}), S_OK) << "CaptureTriggerValue";
        ASSERT_EQ(write(75, {4}), S_OK) << "CaptureCommand: duration mode";
        ASSERT_TRUE(Eventually([&] { return word(938, {}) == 2u; })) << "waiting for the trigger";

        ASSERT_EQ(write(337, {0, F(1000.0f)}), S_OK) << "MoveA";
        ASSERT_EQ(write(218, {1, 0}), S_OK) << "DoGo";
        ASSERT_TRUE(Eventually([&] { return word(938, {}) == 0u; })) << "the capture ends";
        const std::vector<uint32_t> geometry = read(83, {}, 2);
        ASSERT_EQ(geometry.size(), 2u);
        EXPECT_EQ(geometry[0], 50u) << "points of each channel";
        EXPECT_LT(geometry[1], 50u) << "the oldest sample's place in the ring, which turned while waiting";

        // Each channel in blocks of 16, from the oldest sample, following the next-point word.
        auto upload = [&](uint32_t channel) {
            std::vector<float> samples;
            int32_t next = 0;
            for (int guard = 0; next != -1 && guard < 10; ++guard) {
                const std::vector<uint32_t> reply = read(78, {channel, static_cast<uint32_t>(next), 16}, 16 + 3);
                // The reply has the length asked for; n samples of it are valid.
                if (reply.size() < 3 || reply[0] > 16 || reply.size() < 3 + reply[0]) return std::vector<float>{};
                for (size_t i = 3; i < 3 + reply[0]; ++i) samples.push_back(std::bit_cast<float>(reply[i]));
                next = static_cast<int32_t>(reply[1]);
            }
            return samples;
        };
        const std::vector<float> position = upload(0);
        const std::vector<float> demand = upload(1);
        ASSERT_EQ(position.size(), 50u);
        ASSERT_EQ(demand.size(), 50u);
        EXPECT_LT(position[8], 100.0f);
        EXPECT_GE(position[9], 100.0f) << "point 10 is the trigger's sample";
        EXPECT_LE(position[9], 100.0f + (position[10] - position[9])) << "in user units: one tick's travel past the value at most";
        for (size_t i = 1; i < position.size(); ++i) {
            EXPECT_GE(position[i], position[i - 1]) << i;
            EXPECT_GE(demand[i], demand[i - 1]) << i;
        }
        const float step = position[10] - position[9];
        EXPECT_GT(step, 0.0f);
        EXPECT_NEAR(position.back() - position[9], 40 * step, 1.0f) << "40 ticks at full speed after the trigger";
        const std::optional<uint32_t> point = word(804, {0, 10});
        ASSERT_TRUE(point.has_value());
        EXPECT_EQ(std::bit_cast<float>(*point), position[9]) << "CapturePoint counts from 1";
        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
}

}  // namespace
