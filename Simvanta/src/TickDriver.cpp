#include "Simvanta/TickDriver.h"

#include <algorithm>
#include <thread>

#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"

namespace vm::simvanta {

void TickDriver::Attach(TickSource* source) {
    std::lock_guard<std::mutex> hold(mutex_);
    source_ = source;
    changed_.notify_all();
}

void TickDriver::Detach() {
    std::lock_guard<std::mutex> hold(mutex_);
    source_ = nullptr;
    changed_.notify_all();
}

void TickDriver::tickOnce() {
    const uint64_t before = source_->ProfilerSignals();
    source_->RunTick();
    const uint64_t after = source_->ProfilerSignals();
    if (after != before) source_->WaitForProfilerPass(after);
}

void RealTick::Attach(TickSource* source) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        next_ = sys::NowMs() + kPeriodMs;
    }
    TickDriver::Attach(source);
}

void RealTick::Run(sys::Event& stop) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        next_ = sys::NowMs() + kPeriodMs;
    }
    for (;;) {
        uint64_t wakeAt;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            const bool mayDefer = source_ != nullptr && !onTime_.load();
            const uint32_t quiet = mayDefer ? std::min(source_->QuietTicks(), kMaxQuietTicks) : 0;
            deferring_ = quiet > 0;
            wakeAt = next_ + uint64_t{quiet} * kPeriodMs;
            waitingUntil_.store(wakeAt);
        }
        const uint64_t now = sys::NowMs();
        sys::Event* const events[] = {&stop, &wake_};
        if (sys::WaitAny(events, wakeAt > now ? static_cast<uint32_t>(wakeAt - now) : 0) == 0) return;
        std::lock_guard<std::mutex> hold(mutex_);
        waitingUntil_.store(0);
        const uint64_t at = sys::NowMs();
        if (deferring_) {
            makeUp(at);
            deferring_ = false;
        } else {
            tickWhenDue(at);
        }
    }
}

void RealTick::tickWhenDue(uint64_t now) {
    if (next_ > now) return;
    // Cleared first: a Wake while the tick runs asks for the next one too.
    onTime_.store(false);
    if (source_ != nullptr) tickOnce();
    next_ += kPeriodMs;
    const uint64_t after = sys::NowMs();
    if (next_ + kPeriodMs < after) next_ = after + kPeriodMs;
}

void RealTick::RunDue() {
    {
        // A housekeeper that holds the clock ticks now, or is about to: its tick is the one awaited.
        std::unique_lock<std::mutex> hold(mutex_, std::try_to_lock);
        if (!hold.owns_lock()) return;
        if (!deferring_) {
            bringUpToDate(sys::NowMs());
            return;
        }
    }
    // Asleep past deadlines: the ticks put off run, and the housekeeper wakes to keep the next.
    CatchUp();
}

void RealTick::CatchUp() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!deferring_) {
            // The housekeeper waits for the next deadline already: it keeps it, with no wake-up
            // (a host's every request would otherwise cost the housekeeper a turn).
            onTime_.store(true);
            return;
        }
        makeUp(sys::NowMs());
        deferring_ = false;
    }
    Wake();
}

void RealTick::Wake() {
    onTime_.store(true);
    // The housekeeper's wait is over: it waits again for the next deadline.
    waitingUntil_.store(0);
    wake_.Set();
}

void RealTick::MakeUp() {
    std::lock_guard<std::mutex> hold(mutex_);
    bringUpToDate(sys::NowMs());
}

void RealTick::KeepOnTime() {
    {
        // Busy: a tick runs now (perhaps on this very thread), and the wake-up is the safe answer.
        std::unique_lock<std::mutex> hold(mutex_, std::try_to_lock);
        if (hold.owns_lock()) {
            if (!deferring_) {
                onTime_.store(true);
                return;
            }
            // Asleep past deadlines: the sleep stands when the controller is quiet at least as long
            // from the next deadline on (the sleep's end makes up the ticks between).
            const uint32_t quiet = source_ != nullptr ? std::min(source_->QuietTicks(), kMaxQuietTicks) : 0;
            const uint64_t until = waitingUntil_.load();
            if (until != 0 && next_ + uint64_t{quiet} * kPeriodMs >= until) return;
        }
    }
    Wake();
}

void RealTick::bringUpToDate(uint64_t now) {
    if (source_ == nullptr) return;
    if (deferring_) {
        makeUp(now);
        return;
    }
    // Deadlines the housekeeper missed while it waited for the processor, in order; a backlog
    // longer than the longest quiet sleep (a process that was stopped) is dropped, as the
    // housekeeper drops it.
    for (uint32_t n = 0; next_ <= now; ++n) {
        if (n == kMaxQuietTicks) {
            next_ = now + kPeriodMs;
            return;
        }
        onTime_.store(false);
        tickOnce();
        next_ += kPeriodMs;
    }
}

void RealTick::makeUp(uint64_t now) {
    for (; next_ <= now; next_ += kPeriodMs)
        if (source_ != nullptr) tickOnce();
}

void ManualTick::Run(sys::Event& stop) { stop.Wait(); }

int ManualTick::advance(int n) {
    std::lock_guard<std::mutex> hold(mutex_);
    int ran = 0;
    for (; ran < n && source_ != nullptr; ++ran) tickOnce();
    return ran;
}

uint32_t ManualTick::quietTicks() {
    std::lock_guard<std::mutex> hold(mutex_);
    return source_ != nullptr ? source_->QuietTicks() : 0;
}

bool ManualTick::firmwareCallWaiting() {
    std::lock_guard<std::mutex> hold(mutex_);
    return source_ != nullptr && source_->FirmwareCallWaiting();
}

void TurboTick::Run(sys::Event& stop) {
    while (!stop.IsSet()) {
        bool paced = false;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (source_ == nullptr) return;
            tickOnce();
            ++ticks_;
            paced = source_->FirmwareCallWaiting();
        }
        changed_.notify_all();
        if (paced)
            stop.Wait(1);
        else
            std::this_thread::yield();
    }
}

uint64_t TurboTick::ticks() {
    std::lock_guard<std::mutex> hold(mutex_);
    return ticks_;
}

bool TurboTick::run_until(const std::function<bool()>& done, uint64_t maxTicks) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t start = ticks_;
    for (;;) {
        const uint64_t seen = ticks_;
        const bool attached = source_ != nullptr;
        lock.unlock();
        if (done()) return true;
        if (!attached || seen - start >= maxTicks) return done();
        lock.lock();
        changed_.wait(lock, [&] { return ticks_ != seen || source_ == nullptr; });
    }
}

}  // namespace vm::simvanta
