// The run thread.
#include "VELDMARK/core/CRunThread.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/NcBlock.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"

namespace veld {

namespace {

// Bounds of the waits below. Each wait also ends at once on the core's wake event (a pause, hold
// or awaited answer ended, a status code, the run's end) or the exit event; the bound only makes
// sure a wake-up missed by some path costs a moment, never the run. While the run is held or the
// block pools are low, the machine has to move on first, and nothing signals that: the controller
// is polled through the step once per kMachinePollMs (a sleep on the process clock, so that a
// clock driven by hand moves on too), or at once when the wake event has come.
constexpr uint32_t kPausedWaitMs = 250;
constexpr uint32_t kRunEndWaitMs = 50;
constexpr uint32_t kMachinePollMs = 1;
constexpr int kLowBlocks = 10;
constexpr int kLowNodes = 8;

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
  for (;;) {
    CtlCore* core = core_.load();
    if (core == nullptr) break;
    vm::sys::Event* const wake = core->runWake.get();
    // 1: paused by the operator. The exit event also ends a pause, so a paused run cannot keep
    // the application from ending.
    bool leaving = false;
    while (ctl_status(core) & kStPaused) {
      if (vm::sys::WaitAny({exit_.get(), wake}, kPausedWaitMs) == 0) {
        leaving = true;
        break;
      }
    }
    if (leaving) break;
    // A run held for good (a wait that is never met, a block the interpreter keeps back) must
    // not keep the application from ending either.
    if (exit_->IsSet()) break;
    // 2: one step. A verify or an estimate runs flat out: the scheduler shares the processor.
    if (ctl_step(core) != 0) {
      const uint32_t status = ctl_status(core);
      if ((status & (kStInterpHeld | kStWaitAnswer)) != 0 || nc_block_free_count() < kLowBlocks ||
          ctl_node_free_count() < kLowNodes) {
        if (vm::sys::WaitAny({wake}, 0) == vm::sys::kWaitTimeout) vm::sys::SleepMs(kMachinePollMs);
      }
      // A verify run or an estimate moves nothing: Esc or its progress box's Stop button ends it
      // too.
      const bool checking = (status & kStVerify) != 0;
      if ((host.KeyDown(kVkSpace) && host.KeyDown(kVkControl)) ||
          (checking && (ctl_check_progress_step(core) || host.KeyDown(kVkEscape)))) {
        ctl_set_status_code(core, kCtlOperatorStop);
        ctl_stop(core);
      }
      continue;
    }
    ctl_check_progress_end();
    // 3: the run has ended. Once the UI thread has handled the end, a new run can start before
    // this thread sees the running bit clear; its start event ends the wait too, or the new run,
    // running already, would keep this thread waiting for good.
    host.ReportRunEnd(core);
    int woken = vm::sys::kWaitTimeout;
    while ((ctl_status(core) & kStRunning) && woken == vm::sys::kWaitTimeout) {
      woken = vm::sys::WaitAny({exit_.get(), start_.get(), wake}, kRunEndWaitMs);
      if (woken == 2) woken = vm::sys::kWaitTimeout;  // look at the running bit again
    }
    core_.store(nullptr);
    if (woken == vm::sys::kWaitTimeout) woken = vm::sys::WaitAny({exit_.get(), start_.get()});
    if (woken != 1) break;
    core_.store(next_.exchange(nullptr));
  }
}

}  // namespace veld
