// The housekeeper's 8 ms tick: the controller clock, the simulated inputs, the controller-wide
// checks (error output, emergency actions, timer event, event sources), the module steps, the
// running state with its axis cycles and profiler wake-ups, and the outputs. The module steps are
// entries of FirmwareTickHooks that their modules fill; an idle controller only reads a few
// words here.
#include "Simvanta/Errors.h"
#include "Simvanta/Events.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/SystemState.h"

using namespace vm::simvanta;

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
    } else if (m_startFlag.load()) {
        m_tickModeFlags.store(static_cast<uint16_t>((flags & ~kTickStartRequested) | kTickRunning));
        m_activeGroups.store(m_configuredGroups.load());
        m_hooks.callCommand(kVmStart);
    }

    if (hooks.outputs) hooks.outputs();
    if (hooks.captureStep) hooks.captureStep();
    if (hooks.sentinelStep) hooks.sentinelStep();
}
