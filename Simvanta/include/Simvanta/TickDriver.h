#pragma once
// What drives the housekeeper's 8 ms tick. RealTick keeps the period on the process clock (the
// server's controller); ManualTick runs ticks on the caller of advance() and TurboTick ticks back
// to back — both for tests that host the controller in their own process. No client of the
// server selects or advances the tick.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vm::sys {
class Event;
}

namespace vm::simvanta {

// The controller as its tick driver sees it.
class TickSource {
public:
    // One tick body and what the housekeeper does after it.
    virtual void RunTick() = 0;
    // How many times the profiler was signalled so far, and a wait until the profiler finished the
    // pass that the signal numbered `signal` asked for.
    virtual uint64_t ProfilerSignals() const = 0;
    virtual void WaitForProfilerPass(uint64_t signal) = 0;
    // True while the firmware's own keyword client waits for a reply: its time-out counts
    // controller time, so a driver that ticks faster than real time paces itself meanwhile.
    virtual bool FirmwareCallWaiting() const { return false; }

protected:
    ~TickSource() = default;
};

class TickDriver {
public:
    static constexpr uint32_t kPeriodMs = 8;
    virtual ~TickDriver() = default;
    // On the housekeeper thread: Attach before it reports running, Run until `stop` is set, then
    // Detach (which waits for a tick that runs on another thread to end).
    virtual void Attach(TickSource* source);
    virtual void Run(sys::Event& stop) = 0;
    virtual void Detach();

protected:
    // Runs one tick and, when the tick signalled the profiler, waits for that profiler pass.
    // The caller holds mutex_ and source_ is set.
    void tickOnce();
    std::mutex mutex_;
    std::condition_variable changed_;
    TickSource* source_ = nullptr;
};

// Deadlines 8 ms apart on the process clock; a backlog (a stalled process) is not made up.
class RealTick final : public TickDriver {
public:
    void Run(sys::Event& stop) override;
};

// Ticks only when a test asks, on the test's thread.
class ManualTick final : public TickDriver {
public:
    void Run(sys::Event& stop) override;
    // Runs n ticks; answers how many ran (0 while no controller is attached).
    int advance(int n);
};

// Ticks back to back on the housekeeper thread, yielding the processor between ticks (and
// waiting a millisecond between ticks while the firmware's own keyword client waits, so that its
// time-out does not pass before the reply could come).
class TurboTick final : public TickDriver {
public:
    void Run(sys::Event& stop) override;
    // Waits until `done` answers true (checked after every tick, on the caller's thread) or
    // maxTicks more ticks ran; answers done() at the end.
    bool run_until(const std::function<bool()>& done, uint64_t maxTicks);
    uint64_t ticks();

private:
    uint64_t ticks_ = 0;
};

}  // namespace vm::simvanta
