// Task control: what the run, stop, suspend and resume instructions and host commands do to the
// contexts, and the stop of the whole program.
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

// Empties the task's stack: fp just above the last word means no locals, sp just below the base no
// values. The entry point is the task's offset in the table, whose entries begin one word in.
void VirtualMachine::ResetTask(size_t n) {
    VMContext& c = m_contexts[n];
    c.fp = c.stackLast + 1;
    c.sp = c.stackBase - 1;
    c.waitPhase = kWaitNone;
    c.ip = m_sections.codeBase + m_memory[m_sections.tasks + 1 + n];
    c.state = n == 0 ? kTaskRunning : kTaskReady;
    // For the current task the live registers must follow, or the next SaveRegisters would
    // overwrite the reset with the old position.
    if (n == m_current) LoadRegisters(n);
}

void VirtualMachine::vm_run_task(uint16_t n) {
    if (n >= m_taskCount) return;
    if (n == 0) {
        vm_reset_tasks();
        vm_reset_events();
        // A run of task 0 ends the startup code; RunStart had left the events unattached for it.
        if (m_startupRunning) {
            m_host.AttachEvents(m_registered);
            m_eventsAttached = true;
            m_startupRunning = false;
        }
        m_nestedRun = false;
        // Set before ResetTask, which loads the registers only for the current task.
        m_current = 0;
    } else {
        if (n == m_current) {
            m_eventEnable = 0xFFFFFFFFu;
            m_eventMaskDepth = 0;
        }
        // Other tasks do not start while task 0 is stopped.
        if (m_contexts[0].state == kTaskStopped) return;
    }
    ResetTask(n);
}

void VirtualMachine::vm_stop_task(uint16_t n) {
    if (n >= m_taskCount) return;
    if (n > 0) {
        if (n == m_current) {
            m_eventEnable = 0xFFFFFFFFu;
            // The scheduler changes no task while the mask depth is above 0, so a stopped task
            // would keep its turn.
            m_eventMaskDepth = 0;
        }
        m_contexts[n].state = kTaskStopped;
        return;
    }
    // Stopping task 0 ends the whole run.
    m_nestedRun = false;
    m_startupRunning = false;
    m_run.store(false);
    for (size_t t = 0; t < m_taskCount; ++t) m_contexts[t].state = kTaskStopped;
}

void VirtualMachine::vm_suspend_task(uint16_t n) {
    if (n >= m_taskCount) return;
    VMContext& c = m_contexts[n];
    // Blocked and stopped tasks are left as they are.
    if (c.state == kTaskRunning || c.state == kTaskReady) c.state = kTaskSuspended;
}

void VirtualMachine::vm_resume_task(uint16_t n) {
    if (n >= m_taskCount) return;
    VMContext& c = m_contexts[n];
    if (c.state == kTaskSuspended) c.state = kTaskReady;
}

// Only the contexts are written; vm_run_task follows with ResetTask(0) to load the registers.
void VirtualMachine::vm_reset_tasks() {
    for (size_t t = 0; t < m_taskCount; ++t) {
        VMContext& c = m_contexts[t];
        c.state = t == 0 ? kTaskRunning : kTaskStopped;
        c.fp = c.stackLast + 1;
        c.sp = c.stackBase - 1;
        c.waitPhase = kWaitNone;
        c.ip = m_sections.codeBase + m_memory[m_sections.tasks + 1 + t];
    }
    m_eventEnable = 0xFFFFFFFFu;
    m_eventMaskDepth = 0;
}

void VirtualMachine::vm_stop_program(bool fatal) {
    // Tested before m_run is cleared, so a repeated stop does not send the keyword again.
    if (m_run.load()) m_host.CallKeyword(fatal ? kKeywordAbort : kKeywordCancelAll, true, {});
    m_nestedRun = false;
    m_startupRunning = false;
    m_run.store(false);
    // The second bound covers a fatal error raised before any context exists.
    for (size_t t = 0; t < m_taskCount && t < m_contexts.size(); ++t) m_contexts[t].state = kTaskStopped;
    m_eventMaskDepth = 0;
}

}  // namespace vm::vvm
