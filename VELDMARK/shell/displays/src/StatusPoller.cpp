/*
 * Runs a polling thread that updates the core's status, publishes positions and calls the hooks in
 * a fixed order: update, compare, refreshBars when due, atRest. After enough resting passes in a
 * row it slows down until a wake-up or the next bar refresh. The loop ends on the application's
 * exit event or on RequestStop, with a different end code for each.
 */
#include "VELDMARK/shell/displays/StatusPoller.h"

#include "VELDMARK/controller/ThreadCleanup.h"
#include "VELDMARK/core/CRunThread.h"
#include "VELDMARK/core/CtlCore.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"

StatusPoller::StatusPoller(veld::CtlCore* core, Hooks hooks)
    : core_(core),
      hooks_(std::move(hooks)),
      exit_(vm::sys::OpenNamedEvent(veld::kAppExitEventName, true, false)),
      wake_(std::make_unique<vm::sys::Event>(false, false)) {}

// The thread uses this object and its hooks, so it has to be joined before the members go.
StatusPoller::~StatusPoller() {
  RequestStop();
  if (thread_.Started()) thread_.Join();
}

bool StatusPoller::Start() {
  if (thread_.Started()) return false;
  if (!thread_.Start("StatusPoll", [this] { Loop(); }, vm::sys::Priority::Normal)) return false;
  return true;
}

void StatusPoller::Wake() { wake_->Set(); }

void StatusPoller::RequestStop() {
  // Stored before the event is set, so the thread woken by it finds the request.
  stopRequest_.store(true);
  wake_->Set();
}

bool StatusPoller::Join(std::uint32_t timeoutMs) { return !thread_.Started() || thread_.Join(timeoutMs); }

void StatusPoller::Loop() {
  // The thread runs at the highest priority once started (a hint the system may refuse).
  vm::sys::SetCurrentThreadPriority(vm::sys::Priority::Highest);
  veld::CThreadCleanupGuard cleanup;
  if (hooks_.started) hooks_.started();
  // Starting at the present tick makes the bars due in the first pass.
  std::uint32_t nextBars = vm::sys::TickCount();
  std::uint32_t restingPasses = 0;
  while (!exit_->IsSet()) {
    if (stopRequest_.load()) {
      stopped_.store(true);
      endCode_.store(kEndStopped);
      return;
    }
    // A wake-up since the last pass restarts the count of passes at rest.
    if (wake_->Wait(0)) restingPasses = 0;
    if (core_ != nullptr) {
      veld::ctl_update_status(core_);
      veld::ctl_poll(core_);
      veld::ctl_publish_positions(core_, 255);
      core_->refreshWanted.store(0);
    }
    if (hooks_.update) hooks_.update();
    if (hooks_.compare) hooks_.compare();
    const std::uint32_t now = vm::sys::TickCount();
    if (!vm::sys::TickIsAfter(nextBars, now)) {
      const bool running = core_ != nullptr && (veld::ctl_status(core_) & veld::kStRunning) != 0;
      nextBars = now + (running ? kBarsRunningMs : kBarsIdleMs);
      if (hooks_.refreshBars) hooks_.refreshBars();
    }
    passes_.fetch_add(1);
    restingPasses = hooks_.atRest && hooks_.atRest() ? restingPasses + 1 : 0;
    if (restingPasses < kPassesBeforeQuiet) {
      // The exit event ends the pause early.
      exit_->Wait(kPeriodMs);
      continue;
    }
    // At rest: the next pass comes with a wake-up, or when the bars are due.
    const std::uint32_t untilBars = vm::sys::TickIsAfter(nextBars, now) ? nextBars - now : 0;
    quiet_.store(true);
    const int woken = vm::sys::WaitAny({exit_.get(), wake_.get()}, untilBars > kPeriodMs ? untilBars : kPeriodMs);
    quiet_.store(false);
    // The wait may have used up the wake-up, so the check at the top of the loop cannot be relied
    // on to restart the count.
    if (woken == 1) restingPasses = 0;
  }
  endCode_.store(kEndAppExit);
}
