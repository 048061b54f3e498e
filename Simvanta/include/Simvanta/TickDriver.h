#pragma once
// What drives the housekeeper's 8 ms tick. RealTick keeps the period on the process clock (the
// server's controller); ManualTick runs ticks on the caller of advance() and TurboTick ticks back
// to back — both for tests that host the controller in their own process. No client of the
// server selects or advances the tick.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/sys/Event.h"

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
    // How many of the coming ticks may run late: ticks that change nothing but what a reader sees
    // only after the driver's CatchUp (nothing moves, runs, waits or is due in them). 0 while the
    // next tick must run on its time.
    virtual uint32_t QuietTicks() { return 0; }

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
    // Called before anything outside the tick reads or changes the controller: runs the ticks put
    // off until now, and the next tick on its time. Drivers that put off no tick do nothing.
    // Not on a thread that holds a lock a tick takes (the command server's threads).
    virtual void CatchUp() {}
    // The same catch-up for a request that may change nothing (a read): the ticks put off or
    // missed until now run, and a housekeeper that sleeps past deadlines sleeps on (KeepOnTime
    // after the request tells whether it may).
    virtual void MakeUp() { CatchUp(); }
    // Called after something outside the tick changed the controller: the housekeeper makes up the
    // ticks it put off and runs the next one on its time. Any thread, the housekeeper's too.
    virtual void Wake() {}
    // Called after a keyword ran: its changes have their next tick on time. A housekeeper that
    // waits for its next deadline already keeps it, unwoken; one that sleeps past deadlines sleeps
    // on while the controller stays quiet that long, and is woken as by Wake otherwise. Any
    // thread that holds no lock a tick takes.
    virtual void KeepOnTime() { Wake(); }
    // Called by a keyword that waits for the tick's answer (a drive's handshake or mode): the
    // ticks whose deadlines have passed run now on the caller, when the housekeeper has not had
    // its turn yet (a loaded computer can keep a woken thread off the processor for hundreds of
    // milliseconds, and the keyword would wait that long for each tick it needs); nothing while
    // the housekeeper ticks. Drivers whose ticks do not keep the process clock do nothing. Not on
    // a thread that holds a lock a tick takes.
    virtual void RunDue() {}

protected:
    // Runs one tick and, when the tick signalled the profiler, waits for that profiler pass.
    // The caller holds mutex_ and source_ is set.
    void tickOnce();
    std::mutex mutex_;
    std::condition_variable changed_;
    TickSource* source_ = nullptr;
};

// Deadlines 8 ms apart on the process clock; the housekeeper does not make up a backlog (a stalled
// process). While the controller is quiet the thread sleeps through up to kMaxQuietTicks deadlines
// and then, or at a CatchUp, runs every tick it put off, in order: the clocks, counters and timers
// come out as if each tick had run on its deadline. A request (MakeUp) and a keyword that waits
// for the tick (RunDue) find the same: the deadlines a housekeeper kept off the processor missed
// run first, up to kMaxQuietTicks of them.
class RealTick final : public TickDriver {
public:
    static constexpr uint32_t kMaxQuietTicks = 125;
    // The first deadline is a period after the attach (and again after the housekeeper's start).
    void Attach(TickSource* source) override;
    void Run(sys::Event& stop) override;
    void CatchUp() override;
    void MakeUp() override;
    void Wake() override;
    void KeepOnTime() override;
    void RunDue() override;
    // The process-clock time the housekeeper sleeps until, every earlier deadline served (0 while
    // it ticks).
    uint64_t WaitingUntil() const { return waitingUntil_.load(); }

private:
    // Every tick whose deadline is not after `now`. The caller holds mutex_.
    void makeUp(uint64_t now);
    // The tick of the next deadline when it is not after `now`; a backlog is not made up. The
    // caller holds mutex_.
    void tickWhenDue(uint64_t now);
    // For a request or a keyword's wait: every deadline up to `now` has its tick, whether the
    // housekeeper slept through it or was kept from it. The caller holds mutex_.
    void bringUpToDate(uint64_t now);
    sys::Event wake_{false, false};
    // Under mutex_: the next deadline, and the thread sleeping past deadlines.
    uint64_t next_ = 0;
    bool deferring_ = false;
    // Set by Wake: the next tick runs on its deadline.
    std::atomic<bool> onTime_{false};
    std::atomic<uint64_t> waitingUntil_{0};
};

// Ticks only when a test asks, on the test's thread.
class ManualTick final : public TickDriver {
public:
    void Run(sys::Event& stop) override;
    // Runs n ticks; answers how many ran (0 while no controller is attached).
    int advance(int n);
    // How many of the coming ticks the controller lets run late (0 while none is attached).
    uint32_t quietTicks();
    // True while the firmware's own keyword client waits for a reply or a request slot: its
    // time-out counts controller time, which only advance() gives (false while none is attached).
    bool firmwareCallWaiting();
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
