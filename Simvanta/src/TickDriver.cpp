#include "Simvanta/TickDriver.h"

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

void RealTick::Run(sys::Event& stop) {
    uint64_t next = sys::NowMs() + kPeriodMs;
    for (;;) {
        const uint64_t now = sys::NowMs();
        if (stop.Wait(next > now ? static_cast<uint32_t>(next - now) : 0)) return;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (source_ != nullptr) tickOnce();
        }
        next += kPeriodMs;
        const uint64_t after = sys::NowMs();
        if (next + kPeriodMs < after) next = after + kPeriodMs;
    }
}

void ManualTick::Run(sys::Event& stop) { stop.Wait(); }

int ManualTick::advance(int n) {
    std::lock_guard<std::mutex> hold(mutex_);
    int ran = 0;
    for (; ran < n && source_ != nullptr; ++ran) tickOnce();
    return ran;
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
