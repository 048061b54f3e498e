// The run thread.
#include "VELDMARK/core/CRunThread.h"

#include <chrono>
#include <thread>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/NcBlock.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"

namespace veld {

namespace {

constexpr uint32_t kPausedPollMs = 250;
constexpr uint32_t kRunningPollMs = 50;
constexpr int kLowBlocks = 10;
constexpr int kLowNodes = 8;
// A flat-out run offers the processor about once per this many microseconds, not once per step:
// a yield per step was most of an estimate's time. The clock is read once per 64 steps only, as
// reading it is not free either.
constexpr auto kVerifyYieldPeriod = std::chrono::microseconds(500);
constexpr unsigned kStepsPerClockRead = 64;

struct YieldPacer {
  unsigned steps = 0;
  std::chrono::steady_clock::time_point last;

  bool Due() {
    if (++steps < kStepsPerClockRead) return false;
    steps = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < kVerifyYieldPeriod) return false;
    last = now;
    return true;
  }
};

}  // namespace

CRunThread::CRunThread()
    : start_(std::make_unique<vm::sys::Event>(false, false)),
      exit_(vm::sys::OpenNamedEvent(kAppExitEventName, true, false)) {}

CRunThread::~CRunThread() { Shutdown(); }

CRunThread& GetRunThread() {
  static CRunThread thread;
  return thread;
}

bool CRunThread::Started() const { return thread_ != nullptr && thread_->Running(); }

void CRunThread::Wake(CtlCore* core) {
  std::lock_guard<std::mutex> hold(lock_);
  if (thread_ != nullptr && !thread_->Running()) thread_.reset();  // left after an exit
  if (thread_ == nullptr) {
    core_.store(core);
    thread_ = std::make_unique<vm::sys::Thread>();
    thread_->Start("RunThread", [this] { ThreadLoop(); }, vm::sys::Priority::Highest);
    return;
  }
  next_.store(core);
  start_->Set();
}

void CRunThread::Shutdown() {
  std::unique_ptr<vm::sys::Thread> thread;
  {
    std::lock_guard<std::mutex> hold(lock_);
    thread = std::move(thread_);
  }
  if (thread == nullptr) return;
  exit_->Set();
  thread->Join();
}

void CRunThread::ThreadLoop() {
  CtlRunHost& host = ctl_run_host();
  YieldPacer pacer;
  for (;;) {
    CtlCore* core = core_.load();
    if (core == nullptr) break;
    // 1: paused by the operator. The exit event also ends a pause, so a paused run cannot keep
    // the application from ending.
    bool leaving = false;
    while (ctl_status(core) & kStPaused) {
      if (exit_->Wait(kPausedPollMs)) {
        leaving = true;
        break;
      }
    }
    if (leaving) break;
    // A run held for good (a wait that is never met, a block the interpreter keeps back) must
    // not keep the application from ending either.
    if (exit_->IsSet()) break;
    // 2: one step.
    if (ctl_step(core) != 0) {
      const uint32_t status = ctl_status(core);
      if ((status & (kStInterpHeld | kStWaitAnswer)) != 0 || nc_block_free_count() < kLowBlocks ||
          ctl_node_free_count() < kLowNodes) {
        vm::sys::SleepMs(1);
      } else if ((status & kStVerify) && pacer.Due()) {
        // A verify or an estimate runs flat out; the other threads still get their turn.
        std::this_thread::yield();
      }
      if (host.KeyDown(kVkSpace) && host.KeyDown(kVkControl)) {
        ctl_set_status_code(core, kCtlOperatorStop);
        ctl_stop(core);
      }
      continue;
    }
    // 3: the run has ended. Once the UI thread has handled the end, a new run can start before
    // this thread sees the running bit clear; its start event ends the wait too, or the new run,
    // running already, would keep this thread waiting for good.
    host.ReportRunEnd(core);
    vm::sys::Event* events[] = {exit_.get(), start_.get()};
    int woken = vm::sys::kWaitTimeout;
    while ((ctl_status(core) & kStRunning) && woken == vm::sys::kWaitTimeout) {
      woken = vm::sys::WaitAny(events, kRunningPollMs);
    }
    core_.store(nullptr);
    if (woken == vm::sys::kWaitTimeout) woken = vm::sys::WaitAny(events);
    if (woken != 1) break;
    core_.store(next_.exchange(nullptr));
  }
}

}  // namespace veld
