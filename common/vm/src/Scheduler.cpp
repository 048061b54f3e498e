// Running a program: the start, the cooperative scheduler over the tasks, the line lookup, the
// reset of the events at each run, and the fatal error that ends a run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/vm/ImageFormat.h"
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

namespace {

constexpr uint32_t kErrorClearArgs[2][2] = {{2, 0xFFFFFFFFu}, {1, 0xFFFFFFFFu}};
constexpr uint32_t kEligible = kTaskRunning | kTaskReady;
// Instructions a host's lone task runs between two calls of LoneTaskRan.
constexpr uint32_t kLoneTaskBurst = 1024;

}  // namespace

uint32_t VirtualMachine::vm_tick(uint32_t ms) { return m_vmMillis.fetch_add(ms) + ms; }

void VirtualMachine::SaveRegisters() {
    VMContext& c = Current();
    c.ip = m_ip;
    c.sp = m_sp;
    c.fp = m_fp;
}

void VirtualMachine::LoadRegisters(size_t context) {
    m_switching = true;
    m_current = context;
    const VMContext& c = m_contexts[context];
    m_ip = c.ip;
    m_sp = c.sp;
    m_fp = c.fp;
    m_switching = false;
}

uint16_t VirtualMachine::vm_start_program() {
    if (const uint16_t status = m_loadStatus.load()) return status;
    vm_init_contexts();
    // The machine's reset: no events pending but the host's commands, and no error in the log.
    m_dispatchDisabled = false;
    m_debugState.store(0);
    m_pausedContext = -1;
    m_breakKind = 0;
    m_runTarget = 0;
    m_inputOwner = 0;
    m_inputText.clear();
    m_degrees = std::atan2(1.0, 1.0) / 45;
    m_radians = 1 / m_degrees;
    m_characterCase = static_cast<int>(m_flags & kFlagCharacterCase);
    m_echoMask = 0xFFFFFFFFu;
    m_pending.fetch_and(kHostCommandBit);
    m_active.store(0);
    for (const auto& args : kErrorClearArgs) m_host.CallKeyword(kKeywordErrorClear, true, args);
    m_idle.store(false);
    // The idle thread sleeps until a run wakes it (the callers hold the control lock or are the
    // machine's own thread).
    m_wake.notify_all();
    return 0;
}

void VirtualMachine::vm_reset_events() {
    for (const auto& args : kErrorClearArgs) m_host.CallKeyword(kKeywordErrorClear, true, args);
    m_type10Value = -1;
    if (!m_contexts.empty()) {
        for (uint32_t b = 0; b < m_counts.inputBanks; ++b) m_memory[m_layout.inputPending + b] = 0;
        for (uint32_t w = 0; w < m_counts.flagWords(); ++w) m_memory[m_layout.flagPending + w] = 0;
    }
    m_pending.fetch_and(kHostCommandBit);
    m_active.store(0);
    m_errorCode = 0;
    m_errorExtra = -1;
    m_errorLine = -1;
}

size_t VirtualMachine::SelectTask(std::span<VMContext> tasks, size_t previousWinner) {
    size_t winner = previousWinner;
    bool found = false;
    uint32_t best = 0;
    for (size_t t = 0; t < tasks.size(); ++t) {
        VMContext& c = tasks[t];
        if ((c.state & kEligible) == 0) continue;
        ++c.waitRounds;
        const uint32_t score = uint32_t{c.priority} * c.waitRounds;
        // A later task must score higher; on equal scores the higher priority wins, so that the
        // share of the processor follows the priorities whatever the tasks' numbers.
        if (!found || score > best || (score == best && c.priority > tasks[winner].priority)) {
            best = score;
            winner = t;
            found = true;
        }
    }
    return winner;
}

void VirtualMachine::RunStart() {
    m_idle.store(true);
    m_run.store(true);
    m_current = 0;
    m_contexts[0].state = kTaskRunning;
    LoadRegisters(0);
    m_eventMaskDepth = 0;
    m_handlerDepth = 0;
    vm_reset_events();
    if ((m_startup & kStartupPresent) != 0) {
        m_startupRunning = true;
        m_eventEnable = 0;
        m_ip = m_sections.codeBase + (m_startup & kOperandMask);
    } else {
        m_startupRunning = false;
        m_eventEnable = 0xFFFFFFFFu;
        m_host.AttachEvents(m_registered);
        m_eventsAttached = true;
    }
}

void VirtualMachine::vm_schedule() {
    // No program was started (a run taken for a load that failed leaves none): nothing runs.
    if (m_contexts.empty()) {
        m_idle.store(true);
        return;
    }
    m_schedulerActive.store(true);
    {
        std::lock_guard<std::mutex> hold(m_replyLock);
        m_repliesWaiting = 0;
        m_replies.assign(m_contexts.size(), KeywordReply{});
        for (VMContext& c : m_contexts) {
            c.requestId = 0;
            c.reply = nullptr;
        }
    }
    m_credits.store(kRequestCredits);
    for (;;) {
        RunStart();
        m_lastWinner = 0;
        // Quiet turns in a row: a turn whose task only waited, or that had nothing to run. When
        // every task has had one, the machine gives the processor away for a moment.
        size_t quiet = 0;
        const size_t tasks = m_taskCount;
        while (m_run.load()) {
            if (tasks == 1) {
                m_progress = false;
                // A lone task blocked by a keyword call that found no request slot tries again:
                // no other task will ever be chosen in its place.
                if (Current().state == kTaskBlocked) Current().state = kTaskRunning;
                if ((Current().state & kEligible) != 0) {
                    Execute();
                    // While the task runs on and nothing else asks for the machine, the next
                    // instructions follow at once: the checks below would find nothing to do.
                    uint32_t n = 1;
                    auto goesOn = [&] {
                        return n < kLoneTaskBurst && m_progress && Current().state == kTaskRunning &&
                               m_pending.load(std::memory_order_relaxed) == 0 && m_run.load(std::memory_order_relaxed);
                    };
                    while (goesOn()) {
                        // Plain instructions first, each counted as one below.
                        uint32_t budget = kLoneTaskBurst - n;
                        if (m_parameters.hostBindings)
                            budget = std::min(budget, m_loneTaskRun + 1 < kLoneTaskBurst ? kLoneTaskBurst - 1 - m_loneTaskRun : 0);
                        if (const uint32_t ran = RunPlain(budget); ran != 0) {
                            n += ran;
                            if (m_parameters.hostBindings) m_loneTaskRun += ran;
                            if (!goesOn()) break;
                        }
                        if (m_parameters.hostBindings && ++m_loneTaskRun >= kLoneTaskBurst) break;
                        m_progress = false;
                        Execute();
                        ++n;
                    }
                }
                if (m_pending.load() != 0) ServiceEvents();
                if (m_parameters.hostBindings) {
                    // A host's lone task waits through Idle; while it runs, the host hears of it
                    // every kLoneTaskBurst instructions, not after each one.
                    if (!m_progress) {
                        m_loneTaskRun = 0;
                        m_host.Idle();
                    } else if (++m_loneTaskRun >= kLoneTaskBurst) {
                        m_loneTaskRun = 0;
                        m_host.LoneTaskRan();
                    }
                } else if (!m_progress && m_repliesWaiting.load() == 0) {
                    // A reply that came during the instruction's own wait is taken at once.
                    m_host.Idle();
                }
                continue;
            }
            m_progress = false;
            for (uint32_t n = 0, slice = Current().slice; n < slice; ++n) {
                if (m_pending.load() != 0) ServiceEvents();
                if (!m_run.load() || (Current().state & kTaskRunning) == 0) break;
                if (const uint32_t ran = RunPlain(slice - n); ran != 0) {
                    n += ran;
                    if (n == slice) break;
                    if (m_pending.load() != 0) ServiceEvents();
                    if (!m_run.load() || (Current().state & kTaskRunning) == 0) break;
                }
                Execute();
            }
            if (!m_run.load()) break;
            if (m_parameters.hostBindings) m_host.TimeSliceEnded();
            quiet = m_progress ? 0 : quiet + 1;
            if (quiet >= tasks) {
                quiet = 0;
                if (m_repliesWaiting.load() == 0) m_host.Idle();
            }
            if (m_eventMaskDepth != 0) continue;
            VMContext& current = Current();
            // The task that just had its turn starts counting again, even when its turn ended
            // blocked: two tasks blocked for request credits would otherwise out-score, turn about,
            // the tasks holding the credits with their replies waiting, for thousands of rounds.
            current.waitRounds = 0;
            const size_t winner = SelectTask(std::span<VMContext>(m_contexts.data(), tasks), m_lastWinner);
            m_lastWinner = winner;
            if (winner != m_current) {
                if ((current.state & (kTaskRunning | kTaskBlocked)) != 0) current.state = kTaskReady;
                SaveRegisters();
                LoadRegisters(winner);
                Current().state = kTaskRunning;
            } else if ((current.state & (kTaskReady | kTaskBlocked)) != 0) {
                current.state = kTaskRunning;
            }
        }
        if (m_eventsAttached) {
            m_host.DetachEvents();
            m_eventsAttached = false;
        }
        // A run request (or the restart instruction) while the run wound down starts it again.
        if (!m_idle.load()) continue;
        break;
    }
    {
        // Replies that no instruction took: their requests are over with the run.
        std::lock_guard<std::mutex> hold(m_replyLock);
        for (VMContext& c : m_contexts) {
            c.requestId = 0;
            c.reply = nullptr;
        }
        m_repliesWaiting = 0;
    }
    if (m_breakMessage) {
        const std::string text = "Break at line " + std::to_string(vm_current_line(m_current)) + "\r\n";
        m_host.PrintText(m_contexts[0].terminals, text);
        m_breakMessage = false;
    }
    m_schedulerActive.store(false);
}

int32_t VirtualMachine::LineAt(uint32_t ip, int32_t cached) const {
    const uint32_t pairs = m_sections.lineCount;
    if (pairs == 0) return cached;
    const uint32_t index = ip - m_sections.codeBase;
    auto lineOf = [&](uint32_t i) { return static_cast<int32_t>(m_memory[m_sections.lineMap + 1 + 2 * i]); };
    auto codeOf = [&](uint32_t i) { return m_memory[m_sections.lineMap + 2 + 2 * i]; };
    if (index < codeOf(0)) return lineOf(0);
    // The last pair whose code index does not exceed the instruction's.
    uint32_t lo = 0;
    uint32_t hi = pairs - 1;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo + 1) / 2;
        if (codeOf(mid) <= index)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lineOf(lo);
}

int32_t VirtualMachine::vm_current_line(size_t context) {
    if (context >= m_contexts.size()) return -1;
    VMContext& c = m_contexts[context];
    if (m_sections.lineCount == 0 || m_switching) return c.line;
    c.line = LineAt(context == m_current ? m_ip : c.ip, c.line);
    return c.line;
}

void VirtualMachine::vm_fatal_error(uint16_t code, int32_t extra) {
    const int32_t line = m_contexts.empty() ? -1 : vm_current_line(m_current);
    m_errorCode = code;
    m_errorLine = line;
    m_errorExtra = extra;
    m_host.LogError(code, extra == -1 ? 107 : 100, extra, line);
    if (m_parameters.hostBindings) {
        // The host's form, without the line; the codes 500 to 502 stop without a message.
        m_errorExtra = -1;
        if (code < 500 || code > 502) {
            const std::string text = "Error " + std::to_string(code) + ": " + m_host.ErrorText(code) + "\r\n";
            m_host.PrintText(m_contexts.empty() ? 0 : Current().terminals, text);
        }
        vm_stop_program(true);
        return;
    }
    std::string text = "\r\nError " + std::to_string(code);
    const std::string known = m_host.ErrorText(code);
    text += ": " + (known.empty() ? std::string("Error text unavailable") : known);
    if (line != -1) text += " on line " + std::to_string(line);
    text += "\r\n";
    m_host.PrintText(m_contexts.empty() ? 0 : Current().terminals, text);
    vm_stop_program(true);
}

}  // namespace vm::vvm
