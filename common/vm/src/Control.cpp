// The thread body and the host's way in: the wait for the start command, the load of
// "default.mex", the idle loop, the host commands (taken at once or queued for the machine's own
// thread) and the status items.
#include <string>

#include "common/vm/ImageFormat.h"
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

namespace {

enum NumberOfItem : uint32_t {
    kItemAxisMapWidth = 12,
    kItemInputBanks = 15,
    kItemBusBitmap = 25,
    kItemUnused28 = 28,
    kItemInputsPerBank = 38,
    kItemFlagBits = 41,
};
constexpr uint32_t kExtendedInputs = 2;

// "default.mex" with its NUL, packed four characters to a word, the first in the low byte.
std::vector<uint32_t> PackedName(const std::string& name, int32_t* length) {
    *length = static_cast<int32_t>(name.size() + 1);
    std::vector<uint32_t> words((name.size() + 4) / 4, 0);
    for (size_t i = 0; i < name.size(); ++i) words[i / 4] |= uint32_t{static_cast<uint8_t>(name[i])} << (8 * (i % 4));
    return words;
}

}  // namespace

// No program is loaded until a load succeeds.
VirtualMachine::VirtualMachine(VmHost& host) : m_host(host), m_loadStatus(kErrNotAvailable) {
    m_dispatch = VMOpcodeTable();
}

void VirtualMachine::Attach(std::span<uint32_t> memory, const MachineParameters& parameters) {
    m_memory = memory;
    m_parameters = parameters;
    {
        std::lock_guard<std::mutex> hold(m_controlLock);
        m_ringRead = m_ringWrite = 0;
    }
    m_dispatch = m_runTable = RunTable();
    m_flags = 0;
    m_idle.store(true);
}

void VirtualMachine::ReadControllerCounts() {
    auto numberOf = [&](uint32_t item) {
        std::vector<uint32_t> reply;
        const uint32_t args[] = {item};
        if (m_host.CallKeyword(kKeywordNumberOf, false, args, &reply) != 0 || reply.empty()) return 0u;
        return reply[0];
    };
    ControllerCounts c;
    c.inputBanks = numberOf(kItemInputBanks);
    c.axisMapWidth = numberOf(kItemAxisMapWidth);
    c.busBitmap = numberOf(kItemBusBitmap);
    numberOf(kItemUnused28);
    c.inputsPerBank = numberOf(kItemInputsPerBank);
    c.flagBits = numberOf(kItemFlagBits);
    // A bank count beyond what the machine's layout could ever hold is the controller's fault:
    // kept within the memory so that the layout refuses it with 9 rather than wrapping.
    if (c.inputBanks > m_memory.size()) c.inputBanks = static_cast<uint32_t>(m_memory.size());
    if (c.flagBits > 32 * m_memory.size()) c.flagBits = static_cast<uint32_t>(32 * m_memory.size());
    c.bankInputs.assign(c.inputBanks, c.inputsPerBank);
    if (c.inputsPerBank == 0) {
        for (uint32_t bank = 0; bank < c.inputBanks; ++bank) {
            std::vector<uint32_t> reply;
            const uint32_t args[] = {kExtendedInputs, bank};
            if (m_host.CallKeyword(kKeywordNumberOfExtended, false, args, &reply) == 0 && !reply.empty())
                c.bankInputs[bank] = reply[0];
        }
    }
    m_counts = std::move(c);
    m_countsRead = true;
}

void VirtualMachine::vm_main(std::span<uint32_t> memory, const MachineParameters& parameters) {
    Attach(memory, parameters);
    {
        std::lock_guard<std::mutex> hold(m_controlLock);
        m_threadEnded.store(false);
        m_start.store(false);
        m_reload.store(false);
        m_terminate.store(false);
        m_loading.store(false);
        // Between cycles from the first moment a host can reach the machine.
        m_threadRuns = true;
        m_awaitingStart = true;
    }
    m_host.InstallHooks(this);
    int32_t nameLength = 0;
    const std::vector<uint32_t> name = PackedName(kDefaultProgram, &nameLength);
    for (;;) {
        {
            // The start command wakes the thread; it never spins while it waits. A start given
            // during the last cycle was not kept for this one (a reload takes it back): only a
            // start given since the cycle ended, or since the reload that ended it, is taken.
            std::unique_lock<std::mutex> lock(m_controlLock);
            m_awaitingStart = true;
            m_wake.wait(lock, [&] { return m_start.load() || m_terminate.load(); });
            if (m_terminate.load()) break;
            m_awaitingStart = false;
            // From here until the load has ended the task count reads 0, and a run waits for the
            // load's end. The load is marked before the start is taken: the status items are read
            // without the control lock, and a read between the two would find neither and show
            // the last cycle's task count and statics.
            m_loading.store(true);
            m_start.store(false);
            m_reload.store(false);
            // The stops given until now (reloads, terminates and breaks) have done their work:
            // the run they stopped has ended, or the cycle ended before that run began, and the
            // file is read again. Left in the ring they would stop the next run at its first
            // instruction, even a run the host asked for before this cycle.
            DropStopCommands();
        }
        // The counts and the load call the controller's keywords. Under the control lock they
        // would wait for a caller that may itself wait for that lock (a host's keyword call that
        // stops the system sends a reload here): the loading flag alone marks the load, and the
        // only host command that waits for its end is a run, which waits on the condition.
        ReadControllerCounts();
        const uint16_t status = vm_load(nameLength, name, true);
        {
            std::lock_guard<std::mutex> hold(m_controlLock);
            // A run the host asked for between the cycles starts with the program just read; with
            // no program it cannot start, and the error status says why (before the load status
            // does: a host that sees the load's end sees that too).
            const bool run = !m_idle.load();
            if (run && status != 0) {
                m_errorCode = status;
                m_errorLine = -1;
                m_errorExtra = -1;
                m_idle.store(true);
            }
            m_loadStatus.store(status);
            m_loading.store(false);
            if (run && status == 0) {
                const int debug = m_debugState.load();
                vm_start_program();
                m_debugState.store(debug);
            } else if (!run && status == 0 && m_parameters.autoStart && (m_flags & kFlagAuto) != 0) {
                vm_start_program();
            }
            // The runs that wait for this load.
            m_wake.notify_all();
        }
        while (!m_reload.load() && !m_terminate.load()) {
            if (m_idle.load()) {
                // While idle, a command may touch what a load on another thread writes.
                std::unique_lock<std::mutex> lock(m_controlLock);
                QueuedCommand commands[kCommandRingWords];
                const size_t n = TakeCommands(commands);
                for (size_t i = 0; i < n; ++i) RunCommand(commands[i].code, commands[i].count, commands[i].value);
                // Nothing to run: the thread sleeps until a host command, a run, a reload or the
                // terminate wakes it (each comes under the control lock), rather than waking every
                // millisecond to look.
                m_wake.wait(lock, [&] { return !IdleWithNothingToDo(); });
            } else if (!m_terminate.load() && !m_reload.load()) {
                // A run taken while a reload ends this cycle waits for the next load (the reload
                // is set before such a run, so it is seen here once the run is).
                vm_schedule();
            }
        }
    }
    std::lock_guard<std::mutex> hold(m_controlLock);
    m_threadRuns = false;
    m_awaitingStart = false;
    m_idle.store(true);
    m_threadEnded.store(true);
    m_wake.notify_all();
}

uint16_t VirtualMachine::vm_control(int32_t code, int32_t count, const int32_t* values) {
    if (count < 0 || (count > 0 && values == nullptr)) return kErrCommandInvalid;
    std::unique_lock<std::mutex> lock(m_controlLock);
    // The machine's thread has ended, or ends now: nothing would take a command again.
    if (m_terminate.load()) return kErrNotAvailable;
    switch (code) {
        case kCommandStart:
            // Taken by the next cycle's wait when it comes after the cycle ended or after the
            // reload that ends it; a start during a cycle is not kept (its own start was taken).
            if (BetweenCycles()) {
                m_start.store(true);
                m_wake.notify_all();
            }
            break;
        case kCommandReload:
            // Ends the cycle; a start given before it was spent by the cycle it ends.
            m_start.store(false);
            m_reload.store(true);
            m_wake.notify_all();
            break;
        case kCommandTerminate:
            m_start.store(false);
            m_terminate.store(true);
            // A run asked for and not begun never will be.
            if (!m_schedulerActive.load()) m_idle.store(true);
            m_wake.notify_all();
            break;
        case kCommandRunTask:
            if (count != 1 || values[0] != 0) break;
            [[fallthrough]];
        case kCommandRun:
            // A run right after a start is for the program that start loads: it waits for the
            // load's end, and then runs that program or is refused with the load's status.
            m_wake.wait(lock, [&] { return !LoadComesFirst() || m_terminate.load(); });
            if (m_terminate.load()) return kErrNotAvailable;
            if (Active()) return kErrProgramRunning;
            // Idle: the program runs at once; between cycles (no start given yet) it runs with
            // the next cycle's program once that is loaded. Refused with the load's status when
            // no program is loaded.
            return vm_start_program();
        case kCommandMakeCurrent:
            return Active() ? kErrProgramRunning : kErrCommandInvalid;
        case kCommandBreakAbort:
        case kCommandBreakCancel:
            // A run asked for between the cycles, for the next cycle's program, is taken back. In
            // a cycle a run taken is stopped from the ring, at once if it has not begun.
            if (BetweenCycles() && !m_schedulerActive.load()) m_idle.store(true);
            if (!Active()) return 0;
            break;
        case kCommandLoad: {
            // The machine's own load of "default.mex" is under way.
            if (m_loading.load()) return kErrHostBusy;
            if (Active()) break;
            // The name is text: `count` bytes with its NUL, packed into the values.
            std::vector<uint32_t> words(static_cast<size_t>((count + 3) / 4));
            for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(values[i]);
            if (!m_countsRead) ReadControllerCounts();
            const uint16_t status = vm_load(count, words, true);
            m_loadStatus.store(status);
            return status;
        }
        default:
            break;
    }
    // A load's name is text: only its words travel in the ring.
    const int32_t words = code == kCommandLoad ? (count + 3) / 4 : count;
    return Queue(code, words, values);
}

// Under the control lock: the queued reloads, terminates and breaks are taken out of the ring,
// every other command stays in its order.
void VirtualMachine::DropStopCommands() {
    std::array<uint32_t, kCommandRingWords> kept{};
    uint32_t n = 0;
    while (m_ringRead != m_ringWrite) {
        const uint32_t head = m_ring[m_ringRead];
        const uint32_t words = 1 + (head & 0xFFFF);
        const auto code = static_cast<int32_t>(head >> 16);
        const bool stop = code == kCommandReload || code == kCommandTerminate || code == kCommandBreakAbort ||
                          code == kCommandBreakCancel;
        for (uint32_t i = 0; i < words; ++i) {
            if (!stop) kept[n++] = m_ring[m_ringRead];
            m_ringRead = (m_ringRead + 1) % kCommandRingWords;
        }
    }
    m_ring = kept;
    m_ringRead = 0;
    m_ringWrite = n;
    if (n == 0) m_pending.fetch_and(~kHostCommandBit);
}

// Under the control lock: true while the idle thread has nothing to take.
bool VirtualMachine::IdleWithNothingToDo() const {
    return m_idle.load() && m_ringRead == m_ringWrite && !m_reload.load() && !m_terminate.load();
}

// True while a start has been given for the next cycle and that cycle's load has not ended: a
// run waits for it, and the last program's task count and statics are gone.
bool VirtualMachine::LoadComesFirst() const { return m_start.load() || m_loading.load(); }

// Under the control lock: true while the machine's thread is between two cycles, waiting for a
// start, or a reload has ended its cycle (the thread is on its way to that wait). A machine
// driven without its thread has no cycles.
bool VirtualMachine::BetweenCycles() const { return m_threadRuns && (m_awaitingStart || m_reload.load()); }

// Under the control lock.
uint16_t VirtualMachine::Queue(int32_t code, int32_t count, const int32_t* values) {
    const uint32_t words = 1 + static_cast<uint32_t>(count);
    const uint32_t used = (m_ringWrite + kCommandRingWords - m_ringRead) % kCommandRingWords;
    // The write index may never reach the read index.
    if (words >= kCommandRingWords - used) return kErrCommandInvalid;
    m_ring[m_ringWrite] = static_cast<uint32_t>(code) << 16 | static_cast<uint32_t>(count);
    for (int32_t i = 0; i < count; ++i)
        m_ring[(m_ringWrite + 1 + static_cast<uint32_t>(i)) % kCommandRingWords] = static_cast<uint32_t>(values[i]);
    m_ringWrite = (m_ringWrite + words) % kCommandRingWords;
    m_pending.fetch_or(kHostCommandBit);
    m_wake.notify_all();
    return 0;
}

// Under the control lock: the queued commands in order, each with its first value.
size_t VirtualMachine::TakeCommands(QueuedCommand* out) {
    size_t n = 0;
    m_pending.fetch_and(~kHostCommandBit);
    while (m_ringRead != m_ringWrite) {
        const uint32_t head = m_ring[m_ringRead];
        const auto count = static_cast<int32_t>(head & 0xFFFF);
        const int32_t value = count > 0 ? static_cast<int32_t>(m_ring[(m_ringRead + 1) % kCommandRingWords]) : 0;
        out[n++] = {static_cast<int32_t>(head >> 16), count, value};
        m_ringRead = (m_ringRead + 1 + static_cast<uint32_t>(count)) % kCommandRingWords;
    }
    return n;
}

void VirtualMachine::vm_process_commands() {
    // Taken out under the lock, run without it (a stop sends keywords).
    QueuedCommand commands[kCommandRingWords];
    size_t n = 0;
    {
        std::lock_guard<std::mutex> hold(m_controlLock);
        n = TakeCommands(commands);
    }
    for (size_t i = 0; i < n; ++i) RunCommand(commands[i].code, commands[i].count, commands[i].value);
}

void VirtualMachine::RunCommand(int32_t code, int32_t count, int32_t value) {
    const bool hasValue = count >= 1;
    const bool task = hasValue && value >= 0 && static_cast<size_t>(value) < m_taskCount && !m_contexts.empty();
    switch (code) {
        case kCommandRunTask:
            if (task) vm_run_task(static_cast<uint16_t>(value));
            break;
        case kCommandStopTask:
            if (task) vm_stop_task(static_cast<uint16_t>(value));
            break;
        case kCommandSuspendTask:
            if (task) vm_suspend_task(static_cast<uint16_t>(value));
            break;
        case kCommandResumeTask:
            if (task) vm_resume_task(static_cast<uint16_t>(value));
            break;
        case kCommandBreakAbort:
        case kCommandBreakCancel:
            if (!hasValue && m_run.load()) {
                m_breakMessage = true;
                vm_stop_program(code == kCommandBreakAbort);
            }
            break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
            DebugCommand(code, hasValue, value);
            break;
        case kCommandReload:
        case kCommandTerminate:
            if (!hasValue) {
                m_nestedRun = false;
                m_startupRunning = false;
                m_run.store(false);
            }
            break;
        default:
            break;  // skipped with its values
    }
}

uint16_t VirtualMachine::vm_status(int32_t item, int32_t* word) {
    switch (item) {
        case 0: *word = static_cast<int32_t>(kImageFormat); return 0;
        case 1: *word = -43; return 0;
        case 2: *word = m_errorCode; return 0;
        case 3: *word = m_errorLine; return 0;
        case 4: *word = m_errorExtra; return 0;
        // Running from the moment a run is taken until it has ended: a host that waits for a
        // run to end does not find it ended before the machine's thread has begun it.
        case kStatusSchedulerActive: *word = Active() ? 1 : 0; return 0;
        case 6: {
            const size_t current = m_current;
            if (!m_run.load() || current >= m_contexts.size()) {
                *word = -1;
                return 0;
            }
            *word = LineAt(m_executingIp.load(std::memory_order_relaxed), m_contexts[current].line);
            return 0;
        }
        case 9: {
            // During a load the last load's status is not this program's, and the watch table is
            // being written: no statics yet, as the task count reads none.
            if (LoadComesFirst()) {
                *word = 0;
                return 0;
            }
            if (const uint16_t s = m_loadStatus.load()) return s;
            // The statics of the watch table.
            int32_t n = 0;
            uint32_t info[5];
            while (vm_watch_info(n, info) == 0) ++n;
            *word = n;
            return 0;
        }
        case 10: *word = 8; return 0;
        case kStatusTaskCount: *word = LoadComesFirst() ? 0 : static_cast<int32_t>(m_taskCount); return 0;
        case 13: *word = static_cast<int32_t>(m_sourceCrc.load()); return 0;
        case 14: *word = static_cast<int32_t>(m_parameters.status14); return 0;
        case 15: *word = m_parameters.maxTasks; return 0;
        case 16: *word = static_cast<int32_t>(m_parameters.status16); return 0;
        case 17: *word = static_cast<int32_t>(m_pending.load() & ~kHostCommandBit); return 0;
        case 18: *word = static_cast<int32_t>(m_active.load() & ~kHostCommandBit); return 0;
        case 19: *word = 1; return 0;
        case 20: *word = m_dispatch == RunTable() ? 0 : 1; return 0;
        case 21: *word = m_debugState.load() == 1 ? m_pauseLine : 0; return 0;
        case 22: *word = static_cast<int32_t>(m_breakpointCount.load()); return 0;
        case 25: {
            const int32_t paused = m_pausedContext;
            *word = m_debugState.load() == 1 && paused >= 0 && static_cast<size_t>(paused) < m_contexts.size()
                        ? m_contexts[static_cast<size_t>(paused)].callDepth
                        : 0;
            return 0;
        }
        case 26: {
            if (!m_run.load()) {
                *word = 0;
                return 0;
            }
            uint32_t v = 1u << 27;
            const int32_t paused = m_pausedContext;
            if (m_debugState.load() == 1) {
                v |= static_cast<uint32_t>(m_pauseLine) & 0xFFFFFF;
                if (paused >= 0 && static_cast<size_t>(paused) < m_contexts.size() &&
                    m_contexts[static_cast<size_t>(paused)].callDepth != 0)
                    v |= 0x40000000u;
                v |= static_cast<uint32_t>(m_breakKind & 3) << 24;
            }
            *word = static_cast<int32_t>(v);
            return 0;
        }
        case 27: *word = 6000; return 0;
        case kStatusThreadEnded: *word = m_threadEnded.load() ? 1 : 0; return 0;
        default: return kErrCommandInvalid;
    }
}

uint16_t VirtualMachine::vm_status_ex(int32_t item, int32_t count, const int32_t* values, int32_t* word) {
    if (count == 0) return vm_status(item, word);
    if (count != 1 || values == nullptr) return kErrCommandInvalid;
    const int32_t v = values[0];
    const bool loaded = m_loadStatus.load() == 0;
    switch (item) {
        case 7:
            if (v < 0 || static_cast<size_t>(v) >= m_taskCount) return kErrCommandInvalid;
            *word = m_contexts[static_cast<size_t>(v)].state;
            return 0;
        case 8: {
            const uint32_t size = static_cast<uint32_t>(m_memory.size());
            const ImageSections& s = m_sections;
            switch (v) {
                case 0: *word = static_cast<int32_t>(loaded ? size - s.end : size); return 0;
                case 1: *word = 0; return 0;
                case 2: *word = loaded ? static_cast<int32_t>(s.end - (s.constantCount + 1)) : 0; return 0;
                case 3: *word = loaded ? static_cast<int32_t>(s.imageWords - s.end) : 0; return 0;
                case 4: *word = loaded ? static_cast<int32_t>(s.constantCount) : 0; return 0;
                case 5: *word = loaded ? static_cast<int32_t>(m_layout.globalWords) : 0; return 0;
                default: return kErrCommandInvalid;
            }
        }
        case 12: {
            *word = -1;
            if (!m_run.load() || v < 0 || static_cast<size_t>(v) >= m_taskCount) return 0;
            const size_t context = v == 0 && m_handlerDepth > 0 ? m_current : static_cast<size_t>(v);
            if (m_contexts[context].state != kTaskStopped) *word = m_contexts[context].line;
            return 0;
        }
        case 23:
            if (v < 0 || static_cast<uint32_t>(v) >= m_breakpointCount.load()) return kErrCommandInvalid;
            *word = static_cast<int32_t>(BreakpointAt(static_cast<uint32_t>(v)));
            return 0;
        case 24: *word = FirstLineWithCode(v); return 0;
        default: return kErrCommandInvalid;
    }
}

}  // namespace vm::vvm
