#include "HostedController.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Simvanta/PackedText.h"
#include "Simvanta/testing/HostKeywords.h"
#include "common/vm/VirtualMachine.h"

namespace vm::simvanta::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kStartLimit{10};

}  // namespace

HostedController::HostedController(Ticks ticks) : m_tickingHost(ticks == Ticks::kManualTickingHost) {
    SimvantaOptions options;
    const auto manual = std::make_shared<ManualTick>();
    const bool byHand = ticks != Ticks::kReal;
    options.tick = byHand ? std::shared_ptr<TickDriver>(manual) : std::make_shared<RealTick>();
    if (byHand) m_manual = manual;
    m_controller = std::make_unique<CSimvanta>(options);
    // The start (command 21) comes with the first tick: the thread looks for "default.mex" (none).
    if (byHand) manual->advance(1);
    // Until the start is taken the load status (item 9) is still the one of no load at all; a
    // program loaded before it would be replaced by that start's load (a load sent during it
    // answers busy, and Load sends it again).
    std::vector<uint32_t> reply;
    const auto start = Clock::now();
    while (Host(605, false, {9}, &reply) == vm::vvm::kErrNotAvailable) {
        if (Clock::now() - start > kStartLimit) {
            std::fprintf(stderr, "the controller's program machine does not start\n");
            break;
        }
        std::this_thread::yield();
    }
}

uint16_t HostedController::Host(uint16_t keyword, bool write, const std::vector<uint32_t>& args,
                                std::vector<uint32_t>* reply) {
    if (!m_tickingHost) return testing::HostKeyword(*m_controller, keyword, write, args, reply);
    std::atomic<bool> answered{false};
    uint16_t status = 0;
    std::thread call([&] {
        status = testing::HostKeyword(*m_controller, keyword, write, args, reply);
        answered.store(true);
    });
    // A tick each millisecond while a firmware call waits, as the real tick paces it (its reply
    // may still come in time); nothing while none waits.
    while (!answered.load()) {
        if (m_manual->firmwareCallWaiting()) {
            m_manual->advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            std::this_thread::yield();
        }
    }
    call.join();
    return status;
}

int32_t HostedController::Status(uint32_t item) {
    std::vector<uint32_t> reply;
    if (Host(605, false, {item}, &reply) != 0 || reply.empty()) return -1;
    return static_cast<int32_t>(reply[0]);
}

bool HostedController::Load(const std::vector<uint8_t>& image, const std::string& file) {
    if (const uint16_t e = testing::StoreFile(*m_controller, file, image); e != 0) {
        std::fprintf(stderr, "file store: %u\n", e);
        return false;
    }
    std::vector<uint32_t> name((file.size() + 4) / 4, 0);
    text_pack(file, name.data(), 0);
    std::vector<uint32_t> load{8, static_cast<uint32_t>(file.size() + 1)};
    load.insert(load.end(), name.begin(), name.end());
    // A load on the machine's own thread (the start's) answers busy until it has ended.
    uint16_t e;
    while ((e = Host(307, true, load)) == vm::vvm::kErrHostBusy) std::this_thread::yield();
    if (e != 0) {
        std::fprintf(stderr, "load: %u\n", e);
        return false;
    }
    return true;
}

double HostedController::Run(double limitSeconds, const std::function<void()>& meanwhile) {
    const auto start = Clock::now();
    const auto limit = std::chrono::duration<double>(limitSeconds);
    if (Host(307, true, {0, 0}) != 0) return -1;
    // Active from the moment the run is taken.
    while (Status(5) == 1) {
        if (meanwhile) meanwhile();
        std::this_thread::yield();
        if (Clock::now() - start > limit) {
            for (uint32_t t = 0; t < 4; ++t) {
                std::vector<uint32_t> r;
                Host(646, false, {7, 1, t}, &r);
                std::fprintf(stderr, "task %u state %d\n", t, r.empty() ? -1 : static_cast<int>(r[0]));
            }
            return -1;
        }
    }
    if (meanwhile) meanwhile();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string HostedController::Drain() {
    std::string text;
    int16_t ch = 0;
    while (m_controller->GetSerialChar(&ch) == 0) text += static_cast<char>(ch);
    return text;
}

}  // namespace vm::simvanta::bench
