// The debugger: the dispatch table whose every entry checks breakpoints and the stepping state
// before the real handler runs, the pause loop, breakpoints and the line lookup for code.
#include <array>

#include "common/vm/ImageFormat.h"
#include "common/vm/Opcodes.h"
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

namespace {

// vm_debug_dispatch reads the state before each instruction. Host commands set the step, continue
// and pause-request states; the dispatch itself turns a request into a step into, and a finished
// step out into kStopAtFirstLine.
enum DebugState : int {
    kFreeRun = 0,
    kPaused = 1,
    kPauseRequested = 2,
    kContinue = 3,
    kStepOver = 4,
    kStepInto = 5,
    kStepOut = 6,
    kStopAtFirstLine = 7,
    kRunToLine = 8,
};

constexpr uint32_t kLineBits = 0xFFFFFF;

bool IsReturn(uint32_t opcode) { return opcode == 31 || opcode == 32 || opcode == 224; }

}  // namespace

// Both depths are taken from the paused call level: a step over runs through anything deeper, a
// step out waits for a return below it. Clearing the run target means that a pause for another
// reason ends a run to a line.
void VirtualMachine::vm_pause() {
    m_pauseLine = vm_current_line(m_current);
    m_pauseIp = m_ip;
    m_pausedContext = static_cast<int32_t>(m_current);
    VMContext& c = Current();
    c.stepDepth = c.callDepth;
    m_stepOutDepth = c.callDepth;
    m_runTarget = 0;
    // Last: a host that reads the state as paused (status 21, from its own thread) reads the line
    // it is paused at, not the line the pause was asked on, and its step finds the pause set up.
    m_debugState.store(kPaused);
}

uint32_t VirtualMachine::BreakpointAt(uint32_t i) const {
    // The table grows down from the last word of program memory, oldest first.
    return m_memory[m_memory.size() - 1 - i];
}

// Gives -1 for no stop, 0 for the run target, and 1 or 2 for a breakpoint by its kind. The target
// is tested first and used up when met, so a line that is both target and breakpoint reports 0.
int VirtualMachine::vm_check_breakpoint(int32_t line) {
    const uint32_t count = m_breakpointCount.load();
    if (count == 0 && m_runTarget == 0) return -1;
    if (m_runTarget != 0 && line == m_runTarget) {
        m_runTarget = 0;
        return 0;
    }
    for (uint32_t i = count; i-- > 0;) {
        const uint32_t b = BreakpointAt(i);
        if (static_cast<int32_t>(b & kLineBits) == line) return (b >> 24) != 0 ? 2 : 1;
    }
    return -1;
}

// A line has at most one entry: adding it again replaces the word, which lets RemoveBreakpoint
// stop at its first match.
uint16_t VirtualMachine::vm_add_breakpoint(uint32_t word) {
    if (m_contexts.empty() || m_memory.empty()) return kErrNoHeap;
    const uint32_t last = static_cast<uint32_t>(m_memory.size() - 1);
    const uint32_t count = m_breakpointCount.load();
    for (uint32_t i = 0; i < count; ++i)
        if ((BreakpointAt(i) & kLineBits) == (word & kLineBits)) {
            m_memory[last - i] = word;
            return 0;
        }
    if (count + 1 > m_layout.breakpointCapacity) {
        if (const uint16_t e = DivideStacks(count + 1)) return e;
    }
    // The word is written before the count is raised, so a status read from the host's thread
    // never counts an entry that is not there yet.
    m_memory[last - count] = word;
    SetBreakpointCount(count + 1);
    return 0;
}

void VirtualMachine::RemoveBreakpoint(int32_t line) {
    const uint32_t last = static_cast<uint32_t>(m_memory.size() - 1);
    const uint32_t count = m_breakpointCount.load();
    for (uint32_t i = 0; i < count; ++i) {
        if (static_cast<int32_t>(BreakpointAt(i) & kLineBits) != line) continue;
        // Closes the gap, since entries are found by count alone. Removing entry 1 of 3 copies the
        // word at last - 2 to last - 1, and the count becomes 2.
        for (uint32_t j = i; j + 1 < count; ++j) m_memory[last - j] = m_memory[last - j - 1];
        SetBreakpointCount(count - 1);
        return;
    }
}

void VirtualMachine::SetBreakpointCount(uint32_t count) {
    m_layout.breakpointCount = count;
    m_breakpointCount.store(count);
}

uint16_t VirtualMachine::DivideStacks(uint32_t breakpoints) {
    // The stacks are divided again with the breakpoint words taken off the free words. Stacks
    // hold machine addresses (saved frame pointers, addresses of locals and temporaries), which
    // a move would leave pointing at the old place: stacks are only divided while every context
    // is empty, and a program that holds anything on a stack gets error 9 instead.
    const bool active = Active() && m_current < m_contexts.size();
    // The check below reads sp and fp from the contexts, so the running one's registers are saved
    // first, and loaded again once its stack has new bounds.
    if (active) SaveRegisters();
    for (const VMContext& c : m_contexts)
        if (c.sp != c.stackBase - 1 || c.fp != c.stackLast + 1) return kErrNoHeap;
    const uint64_t last = m_memory.size() - 1;
    const uint64_t stacks = m_layout.stacks;
    if (stacks == 0 || stacks + breakpoints > last + 1) return kErrNoHeap;
    // With 1000 words, stacks from 600 and one breakpoint, rest is 999 - 600 - 0 = 399.
    const uint64_t rest = last - stacks - (breakpoints - 1);
    const uint64_t tasks = m_taskCount;
    const uint64_t events = m_eventContexts;
    // A task gets about four times an event's share. With rest 399, two tasks and four events, a
    // task gets 1596 / 12 = 133 words and an event (399 - 266) / 4 = 33.
    const uint64_t taskStack = 4 * rest / (events + 4 * tasks);
    const uint64_t eventStack = events > 0 ? (rest - tasks * taskStack) / events : 0;
    if (taskStack == 0 || (events > 0 && eventStack == 0)) return kErrNoHeap;
    uint64_t free = stacks;
    for (size_t i = 0; i < m_contexts.size(); ++i) {
        VMContext& c = m_contexts[i];
        const uint64_t words = i < m_taskCount ? taskStack : eventStack;
        c.stackBase = static_cast<uint32_t>(free);
        c.stackLast = static_cast<uint32_t>(free + words - 1);
        c.sp = c.stackBase - 1;
        c.fp = c.stackLast + 1;
        free += words;
    }
    m_layout.taskStackWords = static_cast<uint32_t>(taskStack);
    m_layout.eventStackWords = static_cast<uint32_t>(eventStack);
    // Words lost to rounding go to the breakpoint table. In the example the stacks end at 997, so
    // the capacity is 2 and a second breakpoint needs no new division.
    m_layout.breakpointCapacity = static_cast<uint32_t>(last - free + 1);
    if (active) LoadRegisters(m_current);
    return 0;
}

// Gives 0 when no code lies at or after the line. The map's first match is taken, which is the
// nearest line only while the map ascends; the scan of the code keeps the smallest instead.
int32_t VirtualMachine::FirstLineWithCode(int32_t line) const {
    if (m_sections.lineCount > 0) {
        for (uint32_t i = 0; i < m_sections.lineCount; ++i) {
            const auto l = static_cast<int32_t>(m_memory[m_sections.lineMap + 1 + 2 * i]);
            if (l >= line) return l;
        }
        return 0;
    }
    // Without a line map: the line markers in the code, stepping over inline words.
    int32_t best = 0;
    for (uint32_t i = 0; i < m_sections.codeCount;) {
        const uint32_t word = m_memory[m_sections.codeBase + i];
        const uint32_t op = word >> 24;
        ++i;
        if (op == kOpLineMarker) {
            const auto l = static_cast<int32_t>(word & kOperandMask);
            if (l >= line && (best == 0 || l < best)) best = l;
        } else if (op == 24 || op == 39 || op == 222) {
            // Inline words must be skipped, or data with a marker's top byte would be taken for a
            // line.
            i += word & 0x7FFFFF;
        } else if (op == 29) {
            ++i;
        } else if (op == 33) {
            // One inline word follows, or two when bit 0x0800 of the first is set.
            if (i < m_sections.codeCount && (m_memory[m_sections.codeBase + i] & 0x0800) != 0) ++i;
            ++i;
        }
    }
    return best;
}

void VirtualMachine::vm_debug_dispatch(uint32_t word) {
    const int32_t line = vm_current_line(m_current);
    VMContext& c = Current();
    auto hit = [&] {
        const int kind = vm_check_breakpoint(line);
        if (kind < 0) return false;
        m_breakKind = kind;
        return true;
    };
    const int state = m_debugState.load();
    bool pause = false;
    if (m_pausedContext >= 0 && m_pausedContext != static_cast<int32_t>(m_current)) {
        // Another context than the paused one: only its breakpoints count.
        pause = hit();
    } else {
        switch (state) {
            case kFreeRun: pause = hit(); break;
            // The request does not pause here: it becomes a step into from this place, which
            // pauses at the next line, or when this same instruction comes round again.
            case kPauseRequested:
                m_pauseLine = line;
                m_pauseIp = m_ip;
                m_debugState.store(kStepInto);
                break;
            // Breakpoints are ignored until the line is left; otherwise the one just paused at
            // would stop the machine again at once.
            case kContinue:
                if (line != m_pauseLine) {
                    m_debugState.store(kFreeRun);
                    m_pausedContext = -1;
                    pause = hit();
                }
                break;
            case kStepOver:
                // Inside a deeper call only breakpoints pause. Back at the level, a new line does,
                // or a breakpoint met again at the paused instruction, as in a loop on one line.
                if (c.callDepth > c.stepDepth)
                    pause = hit();
                else
                    pause = line != m_pauseLine || (m_ip == m_pauseIp && hit());
                break;
            case kStepInto: pause = line != m_pauseLine || m_ip == m_pauseIp; break;
            case kStepOut:
                // At depth 0 there is no caller to return to, so the step out becomes a free run.
                if (c.callDepth >= m_stepOutDepth && m_stepOutDepth != 0)
                    pause = hit();
                else if (m_stepOutDepth == 0) {
                    m_debugState.store(kFreeRun);
                    m_pausedContext = -1;
                }
                break;
            case kStopAtFirstLine: pause = true; break;
            case kRunToLine:
                pause = hit();
                break;
            default: break;
        }
    }
    if (pause) vm_pause();
    // Paused: only host commands move on, until the state changes, the program stops or the
    // normal table comes back.
    while (m_debugState.load() == kPaused && m_run.load() && m_dispatch != VMOpcodeTable()) {
        if ((m_pending.load() & kHostCommandBit) != 0)
            vm_process_commands();
        else
            m_host.Idle();
    }
    // A stop taken during the pause also drops the instruction that was waiting.
    if (!m_run.load()) return;
    // The instruction paused on runs without a second check, so a step always moves past it.
    VMOpcodeTable()[word >> 24](*this, word);
    // The depth is read after the handler, when the return has lowered it; the pause then comes
    // before the next instruction.
    if (IsReturn(word >> 24) && m_debugState.load() == kStepOut && Current().callDepth < m_stepOutDepth)
        m_debugState.store(kStopAtFirstLine);
}

const VirtualMachine::Handler* VirtualMachine::DebugTable() {
    static const std::array<Handler, 256> table = [] {
        std::array<Handler, 256> t{};
        t.fill([](VirtualMachine& m, uint32_t word) { m.vm_debug_dispatch(word); });
        return t;
    }();
    return table.data();
}

// The debugger's host commands (11 to 20).
void VirtualMachine::DebugCommand(int32_t code, bool hasValue, int32_t value) {
    const bool running = m_run.load();
    const bool paused = running && m_debugState.load() == kPaused;
    // Steps are no breakpoint hits: without this, status 26 would still show the last breakpoint's
    // kind.
    if (code >= 14 && code <= 19) m_breakKind = 0;
    switch (code) {
        case 11:
            if (!hasValue) break;
            if (value != 0) {
                m_dispatch = DebugTable();
            } else {
                m_dispatch = RunTable();
                m_debugState.store(kFreeRun);
                m_pausedContext = -1;
            }
            break;
        case 12:
            if (hasValue) vm_add_breakpoint(static_cast<uint32_t>(value));
            break;
        case 13:
            if (hasValue) RemoveBreakpoint(value);
            break;
        case 14:
            if (paused) m_debugState.store(kStepOver);
            break;
        case 15:
            if (paused) {
                m_debugState.store(kStepInto);
            } else if (!running && m_idle.load()) {
                // Set only after the start succeeds, so that the program pauses before its first
                // instruction.
                if (vm_start_program() == 0) m_debugState.store(kStopAtFirstLine);
            }
            break;
        case 16:
            if (paused) m_debugState.store(kStepOut);
            break;
        case 17:
            if (paused && hasValue) {
                // A line without code moves on to the next that has some. With none left the
                // target is 0, and only breakpoints pause.
                m_runTarget = FirstLineWithCode(value);
                m_debugState.store(kRunToLine);
            }
            break;
        case 18:
            if (paused)
                m_debugState.store(kContinue);
            else if (!running && m_idle.load())
                vm_start_program();
            break;
        case 19:
            // A request while paused would overwrite the paused state and let the machine run on.
            if (running && m_debugState.load() != kPaused) m_debugState.store(kPauseRequested);
            break;
        case 20:
            // Only the count is cleared; the stacks and the table's capacity stay as they are.
            SetBreakpointCount(0);
            break;
        default:
            break;
    }
}

}  // namespace vm::vvm
