// The controller's program machine under the orders two clients send it, on both roads a host has
// to the simulated controller: the server's simulated link (the controller inside the server
// program) and a card of the card driver's program that answers as the simulated controller. The
// host is a server object of this process; the second client is the controller control, which
// sends the program machine's own commands (its DoVornCommand members) through the server too.
//
// Each try starts from a machine that holds program A (it prints "[A]" and loops) and idles, sends
// one or two of store, load, start, run, stop, reload, break and terminate, back to back, and then
// takes the host's road to replace the program: stop the system, store B (it prints "ok" and ends),
// start the system and run. That run runs B, or is refused with a status that says why; which
// program ran is read from the controller's terminal and from the source checksum the machine
// reports, and the status items must say what is true.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Simvanta/Simvanta.h"
#include "VornControls/control/VornControllerIds.h"
#include "common/host/VornServer.h"
#include "common/vm/VirtualMachine.h"
#include "common/vm/testing/ImageAssembler.h"
#include "common/vm/testing/TextAssembler.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/HResult.h"
#include "platform/com/Variant.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/KilledDriver.h"
#include "v5VXLServer/links/TavrixPCI.h"
#include "v5VXLServer/testing/ServerProcess.h"

namespace {

using vm::com::Variant;
using vm::testing::Eventually;
using vm::vxl::testing::ServerProcess;
using vm::vxl::testing::Transact;

constexpr const char* kDriverService = "TavrixPci";
constexpr uint32_t kSourceA = 0xA11CE0A5u;
constexpr uint32_t kSourceB = 0xB0B0CAFEu;
const std::string kPrintedA = "[A]\r\n";
const std::string kPrintedB = "ok\r\n";
// The element of the controller's net data (keyword 1143) in which B counts its runs.
constexpr uint32_t kRunsOfB = 10;
// What a step of a try may take on a loaded computer (a few milliseconds here).
constexpr int kStepMs = 15000;

// Status items of the program machine.
enum Item : uint32_t {
    kLastError = 2,
    kRunning = 5,
    kLine = 6,
    kStatics = 9,
    kTasks = 11,
    kSourceChecksum = 13,
    kThreadEnded = 28,
};

std::vector<uint8_t> Assembled(const std::string& text, uint32_t sourceCrc) {
    vm::vvm::testing::ImageParts parts;
    std::string error;
    EXPECT_TRUE(vm::vvm::testing::AssembleText(text, &parts, &error)) << error;
    parts.platform = vm::simvanta::kPlatform;
    parts.sourceCrc = sourceCrc;
    return vm::vvm::testing::AssembleImage(parts);
}

// A: prints its mark once, then yields on line 5 until it is stopped.
std::vector<uint8_t> ProgramA() {
    return Assembled(".const mark \"[A]\" 5\n.line 4\n  pushca mark\n  print.s 0x01\n.line 5\nloop:\n  yield\n"
                     "  jump loop\n",
                     kSourceA);
}

// B: counts its run in the controller's net data, prints "ok" and ends.
std::vector<uint8_t> ProgramB() {
    return Assembled(".const ok \"ok\" 4\n.const element " + std::to_string(kRunsOfB) +
                         "\n.const one 1\n"
                         ".line 6\n  pushc element\n  pushc element\n  kw 1143\n  word 0x01004000\n  pushc one\n"
                         "  add.ii\n  kw 1143\n  word 0x01010000\n"
                         ".line 7\n  pushca ok\n  print.s 0x01\n  stop 0\n",
                     kSourceB);
}

std::vector<uint8_t> Broken(std::vector<uint8_t> image) {
    image.back() ^= 0x5A;  // its checksum no longer matches
    return image;
}

std::vector<uint8_t> Words(const std::vector<uint32_t>& list) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : list)
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return bytes;
}

int16_t Code(HRESULT hr) { return hr == S_OK ? 0 : vm::com::HResultToHostError(hr); }

// The host: a server object of this process on the road's link.
class Host {
public:
    Host(vm::host::VornServerDispid link) {
        EXPECT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   m_server.ReleaseAndGetVoidAddress()),
                  S_OK);
        if (m_server) EXPECT_EQ(vm::com::CallMethod(m_server.Get(), link, {Variant(SHORT{0}), Variant(SHORT{0})}), S_OK);
    }
    ~Host() {
        if (m_server) vm::com::CallMethod(m_server.Get(), vm::host::setNullLink, {});
    }
    bool Ready() const { return m_server.Get() != nullptr; }

    int16_t Command(const std::vector<uint32_t>& words) {
        return Code(Transact(m_server.Get(), 307, Words(words), 0, nullptr, true));
    }
    int16_t SystemState(uint32_t state) { return Code(Transact(m_server.Get(), 856, Words({state}), 0, nullptr, true)); }
    // Item `item`, or the status that refuses it (as a negative number).
    int32_t Status(uint32_t item) {
        std::vector<uint8_t> reply;
        const HRESULT hr = Transact(m_server.Get(), 605, Words({item}), 4, &reply);
        if (hr != S_OK) return -Code(hr);
        if (reply.size() != 4) return INT32_MIN;
        return reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24;
    }
    // The image as "default.mex" of the controller's file store (open, write, close); the status
    // of the first step that fails.
    int16_t Store(const std::vector<uint8_t>& image) {
        const std::vector<uint32_t> name = vm::vvm::testing::PackName("default.mex");
        std::vector<uint8_t> open = Words({12, name[0], name[1], name[2], 1, 1, static_cast<uint32_t>(image.size())});
        open.resize(80, 0);
        std::vector<uint8_t> reply;
        if (const int16_t e = Code(Transact(m_server.Get(), 860, open, 4, &reply))) return e;
        if (reply.size() != 4) return -1;
        const uint32_t handle = reply[0] | reply[1] << 8;
        std::vector<uint8_t> data = Words({handle, static_cast<uint32_t>(image.size())});
        data.insert(data.end(), image.begin(), image.end());
        if (const int16_t e = Code(Transact(m_server.Get(), 862, data, 0, nullptr, true))) return e;
        return Code(Transact(m_server.Get(), 861, Words({handle}), 0, nullptr, true));
    }
    // What the controller's terminal printed since the last look, added to `text`.
    void Read(std::string* text) {
        for (;;) {
            SHORT ch = 0;
            if (vm::com::CallMethod(m_server.Get(), vm::host::getSerialChar, {Variant::ByRef(VT_I2, &ch)}) != S_OK) return;
            *text += static_cast<char>(ch & 0xFF);
        }
    }
    // Element `element` of the controller's net data (keyword 1143), INT32_MIN when unread.
    int32_t Net(uint32_t element) {
        std::vector<uint8_t> reply;
        if (Transact(m_server.Get(), 1143, Words({element}), 4, &reply) != S_OK || reply.size() != 4) return INT32_MIN;
        return reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24;
    }
    int16_t SetNet(uint32_t element, int32_t value) {
        return Code(Transact(m_server.Get(), 1143, Words({element, static_cast<uint32_t>(value)}), 0, nullptr, true));
    }

private:
    vm::com::ComPtr<IDispatch> m_server;
};

// The second client: the controller control, through the server on the same road.
class Control {
public:
    Control(const char* link) {
        EXPECT_EQ(CoCreateInstance(CLSID_VornController, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   m_control.ReleaseAndGetVoidAddress()),
                  S_OK);
        if (!m_control) return;
        DISPID member = 0;
        EXPECT_EQ(vm::com::GetIDOfName(m_control.Get(), link, &member), S_OK);
        const HRESULT linked = std::string(link) == "SetSimvantaLink"
                                   ? vm::com::CallMethod(m_control.Get(), member, {})
                                   : vm::com::CallMethod(m_control.Get(), member, {Variant(SHORT{0}), Variant(SHORT{0})});
        EXPECT_EQ(linked, S_OK);
        EXPECT_EQ(vm::com::GetIDOfName(m_control.Get(), "DoVornCommand", &m_command), S_OK);
        EXPECT_EQ(vm::com::GetIDOfName(m_control.Get(), "DoVornCommandEx", &m_commandEx), S_OK);
    }
    bool Ready() const { return m_control.Get() != nullptr; }
    // The command's status as the control reports it (HRESULT of the member).
    HRESULT Command(int16_t code) { return vm::com::CallMethod(m_control.Get(), m_command, {Variant(SHORT{code})}); }
    HRESULT Load(const char* name) {
        return vm::com::CallMethod(m_control.Get(), m_commandEx, {Variant(SHORT{8}), Variant(name)});
    }

private:
    vm::com::ComPtr<IDispatch> m_control;
    DISPID m_command = 0;
    DISPID m_commandEx = 0;
};

// What a client sends before the host's road.
enum class Order { kStoreBroken, kLoad, kStart, kRun, kStop, kReload, kBreak, kTerminate };
constexpr Order kOrders[] = {Order::kStoreBroken, Order::kLoad,   Order::kStart, Order::kRun,
                             Order::kStop,        Order::kReload, Order::kBreak, Order::kTerminate};

const char* Name(Order o) {
    switch (o) {
        case Order::kStoreBroken: return "store a broken file";
        case Order::kLoad: return "load";
        case Order::kStart: return "start";
        case Order::kRun: return "run";
        case Order::kStop: return "system stop";
        case Order::kReload: return "reload";
        case Order::kBreak: return "break";
        case Order::kTerminate: return "terminate";
    }
    return "?";
}

struct Road {
    const char* name;
    vm::host::VornServerDispid hostLink;
    const char* controlLink;
    bool card;
    // The controller's terminal reaches the host's serial reads (the card's character buffer does
    // not carry the simulated controller's terminal).
    bool printsReachTheHost;
};

// The server program (and on the card's road the driver program it starts) for one try or more.
class Processes {
public:
    explicit Processes(const Road& road) : m_road(road) {
        if (m_road.card) vm::testing::KillServingDriver(kDriverService);
        m_server = std::make_unique<ServerProcess>(VXL_SERVER_PROGRAM);
    }
    ~Processes() {
        m_server.reset();
        if (m_road.card) vm::testing::KillServingDriver(kDriverService);
    }
    bool Started() const { return m_server->Started(); }

private:
    const Road& m_road;
    std::unique_ptr<ServerProcess> m_server;
};

// One try: the prefix of orders, then the host's road to program B (or to a broken B).
class Try {
public:
    Try(const Road& road, Host& host, Control& control) : m_road(road), m_host(host), m_control(control) {}

    // The machine runs A and idles after a break, as a host leaves it once its program ran.
    void HoldA() {
        ASSERT_TRUE(Eventually([&] { return m_host.Status(kRunning) == 0; }, kStepMs)) << "the machine answers";
        ASSERT_EQ(m_host.Store(ProgramA()), 0);
        ASSERT_EQ(m_host.SystemState(1), 0);
        ASSERT_EQ(m_host.SystemState(3), 0);
        ASSERT_EQ(m_host.Command({0, 0}), 0) << "A runs";
        std::string text;
        ASSERT_TRUE(Eventually([&] {
            if (!m_road.printsReachTheHost) return m_host.Status(kLine) == 5;
            m_host.Read(&text);
            return text == kPrintedA;
        }, kStepMs)) << text;
        ASSERT_EQ(m_host.Command({2, 0}), 0);
        ASSERT_TRUE(Eventually([&] {
            m_host.Read(&text);
            return m_host.Status(kRunning) == 0 && (!m_road.printsReachTheHost || text == kPrintedA + "Break at line 5\r\n");
        }, kStepMs)) << text;
        ASSERT_EQ(m_host.Status(kSourceChecksum), static_cast<int32_t>(kSourceA));
        ASSERT_EQ(m_host.SetNet(kRunsOfB, 0), 0);
    }

    void Send(Order o) {
        switch (o) {
            case Order::kStoreBroken: m_host.Store(Broken(ProgramA())); break;
            case Order::kLoad: m_control.Load("default.mex"); break;
            case Order::kStart: m_control.Command(21); break;
            case Order::kRun: m_control.Command(0); break;
            case Order::kStop: m_host.SystemState(1); break;
            case Order::kReload: m_control.Command(22); break;
            case Order::kBreak: m_control.Command(2); break;
            case Order::kTerminate: m_control.Command(23); break;
        }
        if (o == Order::kTerminate) m_terminated = true;
    }

    // The host's road: stop, store, start and run, each sent as soon as the last is answered.
    void Replace(bool broken) {
        std::string text;
        m_host.Read(&text);
        EXPECT_EQ(m_host.SystemState(1), 0) << "system stop";
        // A store while the machine reads the file (a load a start in the prefix began) is
        // refused as "File is in use" until that load has ended; the host stores it again.
        int16_t stored = 0;
        EXPECT_TRUE(Eventually([&] { return (stored = m_host.Store(broken ? Broken(ProgramB()) : ProgramB())) != 181; },
                               kStepMs));
        ASSERT_EQ(stored, 0) << "store";
        EXPECT_EQ(m_host.SystemState(3), 0) << "system start";
        const int16_t ran = m_host.Command({0, 0});
        if (m_terminated) {
            EXPECT_EQ(ran, vm::vvm::kErrNotAvailable) << "a run after the machine's thread was told to end";
            // The thread (of the lowest priority) ends as soon as it next runs.
            EXPECT_TRUE(Eventually([&] { return m_host.Status(kThreadEnded) == 1; }, kStepMs));
            ExpectNothingRuns(&text);
            return;
        }
        EXPECT_EQ(m_host.Status(kThreadEnded), 0);
        if (broken) {
            EXPECT_EQ(ran, vm::vvm::kErrChecksum) << "the run is refused with its load's failure";
            EXPECT_EQ(m_host.Status(kStatics), -vm::vvm::kErrChecksum) << "the load status";
            EXPECT_EQ(m_host.Status(kTasks), 0);
            const int32_t error = m_host.Status(kLastError);
            EXPECT_TRUE(error == 0 || error == vm::vvm::kErrChecksum) << error;
            ExpectNothingRuns(&text);
            return;
        }
        // B runs once from this run, or this run is refused because B runs already (a run a
        // client asked for before the system stop starts with the program the start loads).
        EXPECT_TRUE(ran == 0 || ran == vm::vvm::kErrProgramRunning) << ran;
        EXPECT_TRUE(Eventually([&] { return m_host.Status(kRunning) == 0 && m_host.Net(kRunsOfB) >= 1; }, kStepMs))
            << "B ran and ended";
        const int32_t runs = m_host.Net(kRunsOfB);
        EXPECT_TRUE(runs == 1 || (ran != 0 && runs == 2)) << runs << " runs of B";
        if (m_road.printsReachTheHost) {
            EXPECT_TRUE(Eventually([&] {
                m_host.Read(&text);
                return After(text).size() >= runs * kPrintedB.size();
            }, kStepMs));
            std::string printed;
            for (int32_t i = 0; i < runs; ++i) printed += kPrintedB;
            EXPECT_EQ(After(text), printed);
        }
        EXPECT_EQ(m_host.Status(kSourceChecksum), static_cast<int32_t>(kSourceB)) << "B is the program loaded";
        EXPECT_EQ(m_host.Status(kTasks), 1);
        EXPECT_EQ(m_host.Status(kStatics), 0);
        EXPECT_EQ(m_host.Status(kLine), -1);
        EXPECT_EQ(m_host.Status(kLastError), 0);
    }

private:
    void ExpectNothingRuns(std::string* text) {
        EXPECT_EQ(m_host.Status(kRunning), 0) << "nothing runs";
        EXPECT_EQ(m_host.Status(kLine), -1);
        EXPECT_EQ(m_host.Net(kRunsOfB), 0) << "B did not run";
        // Whatever the program machine answers, the controller's own keywords still do.
        EXPECT_EQ(m_host.SystemState(1), 0);
        m_host.Read(text);
        EXPECT_EQ(After(*text), "") << "nothing printed";
    }

    // What the terminal shows after the prefix's own output: A's mark and the message of a break
    // of A, which a run of A in the prefix prints, come before anything of B's and not after.
    static std::string After(const std::string& text) {
        static const std::string kBreak = "Break at line ";
        size_t at = 0;
        for (;;) {
            if (text.compare(at, kPrintedA.size(), kPrintedA) == 0) {
                at += kPrintedA.size();
            } else if (text.compare(at, kBreak.size(), kBreak) == 0 && text.find("\r\n", at) != std::string::npos) {
                at = text.find("\r\n", at) + 2;
            } else {
                return text.substr(at);
            }
        }
    }

    const Road& m_road;
    Host& m_host;
    Control& m_control;
    bool m_terminated = false;
};

// Each road is a suite of its own, so that the two run side by side.
class ProgramOrders : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(vm::com::RegisterServerLibrary(VM_VORNCONTROLS_LIBRARY), S_OK); }
    static void TearDownTestSuite() { vm::com::RegisterServerLibrary(VM_VORNCONTROLS_LIBRARY, true); }

    void RunOrders(const Road& road) {
        if (road.card) {
            ASSERT_TRUE(vm::kernel::RegisterDriverService(kDriverService, vm::vxl::kTavrixPCIInterfaceClass,
                                                          std::string("\"") + VM_TAVRIXPCI_PROGRAM +
                                                              "\" --idle-ms 3600000 --cards 1 --simvanta 0"));
        }
        // Every prefix of one or two orders, then the host's road to B; after the single orders
        // the road to a broken B as well.
        std::vector<std::vector<Order>> prefixes;
        for (Order a : kOrders) prefixes.push_back({a});
        for (Order a : kOrders)
            for (Order b : kOrders) prefixes.push_back({a, b});
        vm::com::ApartmentScope apartment;
        std::unique_ptr<Processes> processes;
        std::unique_ptr<Host> host;
        std::unique_ptr<Control> control;
        auto end = [&] {
            control.reset();
            host.reset();
            processes.reset();
        };
        size_t tries = 0;
        for (const bool broken : {false, true}) {
            for (const auto& prefix : prefixes) {
                if (broken && prefix.size() > 1) continue;
                ++tries;
                std::string what = broken ? "broken B after" : "B after";
                for (Order o : prefix) what += std::string(" ") + Name(o) + ",";
                SCOPED_TRACE(what);
                // A machine whose thread a terminate ended is gone with its process: the next try
                // has a fresh one, as has a try after one that failed.
                if (!processes) {
                    processes = std::make_unique<Processes>(road);
                    ASSERT_TRUE(processes->Started());
                    host = std::make_unique<Host>(road.hostLink);
                    ASSERT_TRUE(host->Ready());
                    control = std::make_unique<Control>(road.controlLink);
                    ASSERT_TRUE(control->Ready());
                }
                const int failedBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
                Try t(road, *host, *control);
                ASSERT_NO_FATAL_FAILURE(t.HoldA());
                for (Order o : prefix) t.Send(o);
                t.Replace(broken);
                const bool failed =
                    ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != failedBefore;
                if (failed || std::find(prefix.begin(), prefix.end(), Order::kTerminate) != prefix.end()) end();
            }
        }
        end();
        EXPECT_EQ(tries, std::size(kOrders) * (2 + std::size(kOrders)));
    }
};

class ProgramOrdersOnTheSimulatedLink : public ProgramOrders {};
class ProgramOrdersOnTheCard : public ProgramOrders {};

TEST_F(ProgramOrdersOnTheSimulatedLink, EveryOrderThenTheHostsRoad) {
    RunOrders({"simulated link", vm::host::setSimvantaLink, "SetSimvantaLink", false, true});
}

TEST_F(ProgramOrdersOnTheCard, EveryOrderThenTheHostsRoad) {
    RunOrders({"card", vm::host::setTavrixPCI1Link, "SetTavrixPCI1Link", true, false});
}

}  // namespace
