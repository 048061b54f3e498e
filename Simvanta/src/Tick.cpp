// The housekeeper's 8 ms tick: the controller clock, the simulated inputs, the controller-wide
// checks (error output, emergency actions, timer event, event sources), the module steps, the
// running state with its axis cycles and profiler wake-ups, and the outputs. The module steps are
// entries of FirmwareTickHooks that their modules fill; an idle controller only reads a few
// words here.
#include <thread>

#include "ProgramMachine.h"
#include "Simvanta/Errors.h"
#include "Simvanta/Events.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/SystemState.h"

using namespace vm::simvanta;

namespace {
// The bits of the controller's error and warning words that the tick acts on while an error is
// active: the error event (1), the emergency stop (4), the stop of the system (16).
constexpr int32_t kTickErrorActions = 1 | 4 | 16;
}  // namespace

void CSimvanta::RunTick() {
    const uint16_t flags = m_tickModeFlags.load();
    if (flags == 0 || (flags & kTickSimulates) != 0) {
        m_controllerTimeMs.fetch_add(TickDriver::kPeriodMs);
        if ((flags & kTickSimulates) != 0) {
            if (VmTickHook* hook = m_hooks.tick.load()) hook(TickDriver::kPeriodMs);
        }
        uint16_t ms = static_cast<uint16_t>(m_controllerMsInSecond.load() + TickDriver::kPeriodMs);
        if (ms >= 1000) {
            ms = static_cast<uint16_t>(ms - 1000);
            m_controllerSeconds.fetch_add(1);
        }
        m_controllerMsInSecond.store(ms);
    }
    if ((flags & kTickSimulates) != 0) SimulateTick();

    if (TerminalOutputCount() > 0) {
        std::shared_ptr<vm::sys::Event> terminal;
        {
            std::lock_guard<std::mutex> hold(m_eventLock);
            terminal = m_hExternalEvent[0];
        }
        if (terminal) terminal->Set();
    }
}

void CSimvanta::RunDueTick() {
    if (m_profilerMutex.HeldByCurrentThread() || m_atomicMutex.HeldByCurrentThread() ||
        m_VMLServerMutex.HeldByCurrentThread())
        return;
    m_tick->RunDue();
}

uint32_t CSimvanta::QuietTicks() {
    // A tick that would start the system, print, or serve a waiting call or request runs on time.
    const uint16_t flags = m_tickModeFlags.load();
    if (m_hostTransactions.load() != 0 || FirmwareCallWaiting() || HostRequestWaiting() || TerminalOutputCount() > 0)
        return 0;
    if (m_startFlag.load() && (flags & kTickRunning) == 0) return 0;
    // A program runs on the machine's clock, which the tick advances.
    const vm::vvm::VirtualMachine& machine = m_machine->machine();
    if (machine.RunFlag() || !machine.IdleFlag()) return 0;
    if ((flags & kTickSimulates) == 0) return UINT32_MAX;
    if (m_profilerPendingMask.load() != 0 || !events::NothingPending()) return 0;
    const TickHooks& hooks = FirmwareTickHooks();
    // An active error keeps the tick while its tick acts: the controller-wide actions (the error
    // event, the emergency stop of the axes, the stop of the system) and an error output that does
    // not show it yet. An error that only stands (an aborted axis the machine does not use) does
    // not; nor does a cleared one once the error output shows that.
    const bool errorActive = errors::HasActiveError();
    if (errorActive && ((errors::ControllerErrorWord() | errors::ControllerWarningWord()) & kTickErrorActions) != 0)
        return 0;
    if (hooks.errorOutputShows != nullptr && !hooks.errorOutputShows(errorActive)) return 0;
    for (bool (*still)() : {hooks.axesStill, hooks.movesStill, hooks.camBoxStill, hooks.pulsesStill, hooks.captureStill})
        if (still != nullptr && !still()) return 0;
    // Quiet up to the tick that raises the timer event: tick k reads the clock 8k ms on.
    const uint32_t due = events::TimerDueIn(m_controllerTimeMs.load());
    if (due == UINT32_MAX) return UINT32_MAX;
    return due == 0 ? 0 : (due - 1) / TickDriver::kPeriodMs;
}

bool CSimvanta::TakeSystemStart(uint16_t flags) {
    if ((flags & kTickSimulates) == 0 || (flags & kTickRunning) != 0 || !m_startFlag.load()) return false;
    // Counted before the flags say running: a run that finds them so waits for this start.
    m_systemStartsTaking.fetch_add(1);
    // Only from the flags read by the caller: a system stop written since then (the host's state
    // 1) stands, and the start is not taken; nor is a start that the tick or a run took first.
    uint16_t seen = flags;
    const bool taken =
        m_tickModeFlags.compare_exchange_strong(seen, static_cast<uint16_t>((flags & ~kTickStartRequested) | kTickRunning));
    if (taken) {
        m_activeGroups.store(m_configuredGroups.load());
        m_hooks.callCommand(kVmStart);
    }
    m_systemStartsTaking.fetch_sub(1);
    return taken;
}

void CSimvanta::TakeSystemStartBeforeRun() {
    if (TakeSystemStart(TickModeFlags())) return;
    // The tick takes it now: the run comes after its start (a few instructions, or the program
    // machine's command lock for as long as a host's load holds it).
    while (m_systemStartsTaking.load() != 0) std::this_thread::yield();
}

void CSimvanta::SimulateTick() {
    const TickHooks& hooks = FirmwareTickHooks();
    if (hooks.simulatedInputs) hooks.simulatedInputs();

    // Error output and emergency actions.
    if (errors::HasActiveError()) {
        if (hooks.errorOutput) hooks.errorOutput(true);
        const int32_t errorWord = errors::ControllerErrorWord();
        if ((errorWord & 4) != 0) {
            if (auto stop = FirmwareAxisHooks().emergencyStop) stop();
        }
        if ((errorWord & 16) != 0 && (m_tickModeFlags.load() & kTickRunning) != 0) system::Stop();
        if (((errorWord | errors::ControllerWarningWord()) & 1) != 0) events::Raise(kEventError, 0, 0);
    } else if (hooks.errorOutput) {
        hooks.errorOutput(false);
    }

    const uint32_t now = m_controllerTimeMs.load();
    events::TimerStep(now);
    events::SourcesStep();

    if (hooks.camBoxStep) hooks.camBoxStep();
    if (hooks.outputPulseExpiry) hooks.outputPulseExpiry();
    events::DeliverOne();

    const uint16_t flags = m_tickModeFlags.load();
    if ((flags & kTickRunning) != 0) {
        if (hooks.axisCycles) hooks.axisCycles();
        if (m_startFlag.load()) m_activeGroups.store(m_configuredGroups.load());
        const uint32_t due = hooks.dueGroups ? hooks.dueGroups(m_activeGroups.load()) : 0;
        if (due != 0) {
            m_profilerPendingMask.fetch_or(due);
            ProfilerEvent();
        }
    } else {
        TakeSystemStart(flags);
    }

    if (hooks.outputs) hooks.outputs();
    if (hooks.captureStep) hooks.captureStep();
    if (hooks.sentinelStep) hooks.sentinelStep();
}
