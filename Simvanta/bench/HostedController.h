#pragma once
// A simulated controller driven as a host drives it, for the timed runs of its program machine:
// keywords through the host transaction, a compiled program written into the file store and
// loaded with command 8, runs started with command 0 and followed by the scheduler's status.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Simvanta/Simvanta.h"
#include "Simvanta/TickDriver.h"

namespace vm::simvanta::bench {

class HostedController {
public:
    // The controller on a hand-driven tick (started with its first tick), or on the real 8 ms
    // tick as a controller runs; started and idle. kManualTickingHost is the hand-driven tick
    // whose hand goes on ticking while a host keyword waits for the firmware's own keyword calls
    // (below), as the controller's time goes on while a host waits.
    enum class Ticks { kManual, kManualTickingHost, kReal };
    explicit HostedController(Ticks ticks = Ticks::kManual);

    // A keyword as the host sends it (the host transaction, as the server's link does). With
    // kManualTickingHost the keyword goes on a thread of its own, and this thread ticks while the
    // firmware's keyword client waits for a reply or a free request slot: a firmware call that
    // holds the command server until its time-out in controller time, with the host's request
    // waiting for room in the full command queue, would otherwise wait for a tick that this
    // thread, waiting for its request, never gives.
    uint16_t Host(uint16_t keyword, bool write, const std::vector<uint32_t>& args, std::vector<uint32_t>* reply = nullptr);
    // Item `item` of the machine's status (keyword 605); -1 when it does not answer.
    int32_t Status(uint32_t item);
    // The image as the file `file` of the store, loaded with command 8.
    bool Load(const std::vector<uint8_t>& image, const std::string& file);
    // Command 0, then `meanwhile` while the scheduler runs, until it is idle again: the wall time
    // in seconds, or -1 when the run does not start or does not end within `limitSeconds`.
    double Run(double limitSeconds, const std::function<void()>& meanwhile = {});
    // What the program printed since the last call (the host's serial characters).
    std::string Drain();

    CSimvanta& controller() { return *m_controller; }
    // One tick of the hand-driven tick; nothing on the real one.
    void Tick() {
        if (m_manual) m_manual->advance(1);
    }

private:
    std::shared_ptr<ManualTick> m_manual;
    bool m_tickingHost = false;
    std::unique_ptr<CSimvanta> m_controller;
};

}  // namespace vm::simvanta::bench
