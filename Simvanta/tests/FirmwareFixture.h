#pragma once
// A controller with the firmware's keyword table on a hand-driven tick, spoken to as the host
// (transactions, node 0) or as the firmware's own client (internal calls, node 0x80), with stand-in
// axes for the services that act on axes. Header-only; each test program includes it once.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Simvanta/Errors.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/PackedText.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/testing/HostKeywords.h"
#include "common/vm/VirtualMachine.h"
#include "platform/testing/Eventually.h"

namespace fixture {

using namespace vm::simvanta;

// The word of a float argument.
inline uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// Axes 0 to 63 that the tests configure: each with an error record, a fault-reset count and an
// enabled flag.
struct StandInAxes {
    std::array<bool, kMaxAxes> configured{};
    std::array<bool, kMaxAxes> enabled{};
    std::array<AxisErrorRecord, kMaxAxes> records{};
    std::array<int, kMaxAxes> faultResets{};
    int stops = 0;
    int emergencyStops = 0;
    // What the I/O modules told the axes: input event bits per bank, feedback positions written.
    std::array<uint32_t, 24> pendingInputs{};
    std::vector<std::array<int32_t, 4>> feedbackSets;

    static StandInAxes& Get() {
        static StandInAxes axes;
        return axes;
    }
    void install(std::initializer_list<int> axes) {
        *this = StandInAxes{};
        for (int a : axes) {
            configured[static_cast<size_t>(a)] = true;
            records[static_cast<size_t>(a)].setDefaults();
        }
        AxisHooks& h = FirmwareAxisHooks();
        h.errorRecord = [](int a) { return Get().configured[static_cast<size_t>(a)] ? &Get().records[static_cast<size_t>(a)] : nullptr; };
        h.configured = [](int a) { return Get().configured[static_cast<size_t>(a)]; };
        h.faultReset = [](int a) { ++Get().faultResets[static_cast<size_t>(a)]; };
        h.anyEnabled = [] {
            for (bool e : Get().enabled)
                if (e) return true;
            return false;
        };
        h.stopAll = [] { ++Get().stops; };
        h.enabled = [](int a) { return Get().enabled[static_cast<size_t>(a)]; };
        h.pendingInputs = [](int bank, uint32_t bits) { Get().pendingInputs[static_cast<size_t>(bank)] |= bits; };
        h.feedbackPositionSet = [](int axis, int source, int channel, int32_t counts) {
            Get().feedbackSets.push_back({axis, source, channel, counts});
        };
        h.emergencyStop = [] { ++Get().emergencyStops; };
    }
    static void uninstall() { FirmwareAxisHooks() = AxisHooks{}; }
};

class FirmwareTest : public ::testing::Test {
protected:
    // A test may set options (a noise seed) before this runs.
    void SetUp() override {
        options.tick = tick;
        c = std::make_unique<CSimvanta>(options);
    }
    void TearDown() override {
        c.reset();
        StandInAxes::uninstall();
        FirmwareTickHooks() = TickHooks{};
        FirmwareResetHooks() = ResetHooks{};
        FirmwareLatchHooks() = LatchHooks{};
    }

    // A keyword from the host: its status, and its reply data in *reply.
    uint16_t Host(uint16_t keyword, bool write, const std::vector<uint32_t>& args, std::vector<uint32_t>* reply = nullptr) {
        return vm::simvanta::testing::HostKeyword(*c, keyword, write, args, reply);
    }
    uint16_t Read(uint16_t keyword, const std::vector<uint32_t>& args, std::vector<uint32_t>* reply) {
        return Host(keyword, false, args, reply);
    }
    // One word read; -99 stands for a refusal.
    int32_t Word(uint16_t keyword, const std::vector<uint32_t>& args = {}) {
        std::vector<uint32_t> reply;
        if (Read(keyword, args, &reply) != 0 || reply.empty()) return -99;
        return static_cast<int32_t>(reply[0]);
    }
    uint16_t Write(uint16_t keyword, const std::vector<uint32_t>& args) { return Host(keyword, true, args); }
    // The same from the firmware's own client (node 0x80).
    uint16_t Internal(uint16_t keyword, bool write, const std::vector<uint32_t>& args, std::vector<uint32_t>* reply = nullptr) {
        return c->InternalCall(keyword, write ? 0x81 : 0x80, args, reply);
    }

    // The host's wait is real time while the tick is the test's: on a starved machine the
    // command server can take longer than the controller's usual second, and a transaction that
    // timed out reads as an empty reply. No test here times a transaction out.
    static SimvantaOptions PatientOptions() {
        SimvantaOptions patient;
        patient.hostWaitMs = 30000;
        return patient;
    }

    // The file through the file keywords, as a host writes it.
    uint16_t StoreFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        return vm::simvanta::testing::StoreFile(*c, name, bytes);
    }
    std::string Terminal() {
        std::string text;
        int16_t ch = 0;
        while (c->GetSerialChar(&ch) == 0) text.push_back(static_cast<char>(ch & 0xFF));
        return text;
    }
    // Ticks (each one 8 ms of controller time) until `done`, at most `limit`; no tick while the
    // firmware's own client waits for a reply, as the paced tick of a server would not either.
    bool TickUntil(const std::function<bool()>& done, int limit = 20000) {
        for (int i = 0; i < limit;) {
            if (done()) return true;
            if (c->InternalCallWaiting()) {
                std::this_thread::yield();
                continue;
            }
            tick->advance(1);
            ++i;
        }
        return done();
    }
    // Until the stored program is loaded with `tasks` tasks. The machine loads on a thread of its
    // own once the start's tick has run, and no tick drives that load: the wait is on the load.
    bool WaitForLoad(int32_t tasks) {
        return vm::testing::Eventually([&] { return Word(605, {vm::vvm::kStatusTaskCount}) == tasks; });
    }
    // Until `done`, with the tick running meanwhile (one tick a pass, none while the firmware's
    // own client waits for a reply), for at most `limitMs` of real time. A program runs on the
    // machine's low-priority thread: a count of ticks would race that thread, not wait for it.
    bool RunUntil(const std::function<bool()>& done, int limitMs = 60000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            if (!c->InternalCallWaiting()) tick->advance(1);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return done();
    }
    std::shared_ptr<ManualTick> tick = std::make_shared<ManualTick>();
    SimvantaOptions options = PatientOptions();
    std::unique_ptr<CSimvanta> c;
};

}  // namespace fixture
