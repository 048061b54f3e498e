// Program events: the firmware's raise and clear hooks, the service between instructions by
// priority, the dispatch of one type to its handler entries, and the nested run of a handler on
// an event context.
#include "common/vm/ImageFormat.h"
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

namespace {

// These numbers are bit positions in the pending and active masks as well as arguments of raise
// and clear. The types without a constant here (4 and 13, for example) carry no detail words.
constexpr int kTypeError = 1;
constexpr int kType2 = 2;
constexpr int kTypeInputs = 7;
constexpr int kType8 = 8;
constexpr int kTypeValue = 10;
constexpr int kTypeFlags = 17;
// The type must lie below 32 for the shift to be defined; raise and clear check its range before
// they call this.
constexpr uint32_t kBit(int type) { return 1u << type; }
// Codes in these two ranges keep the axis of their error record; for other codes the dispatch
// stores -1 instead.
constexpr bool IsAxisError(int32_t code) { return (code >= 10000 && code <= 10032) || (code >= 20000 && code <= 20002); }

}  // namespace

// Latches an event for a later dispatch. The detail bits are filtered by the program's enable
// words, and a raise with no enabled bit left returns before the type becomes pending. Nothing
// runs here: vm_service_events picks the type up between instructions.
void VirtualMachine::vm_event_raise(int type, int32_t a, int32_t b) {
    if (type < 0 || type >= kEventTypeCount || m_contexts.empty()) return;
    const uint32_t bit = kBit(type);
    // Types 1, 2, 4 and 13 are dropped while their own handler runs. Type 8 is still recorded
    // then, and the running dispatch loop takes the new bits.
    const bool active = (m_active.load() & bit) != 0;
    std::lock_guard<std::mutex> hold(m_eventLock);
    switch (type) {
        case 1:
        case 4:
        case 13:
            if (active) return;
            break;
        case kType2:
        case kType8: {
            if (active && type == kType2) return;
            const uint32_t enabled = m_memory[type == kType2 ? m_layout.type2Enable : m_layout.type8Enable];
            // For types 2 and 8 the argument a is a mask: a = 6 with an enable word of 4 records
            // bit 2 alone.
            const uint32_t bits = static_cast<uint32_t>(a) & enabled;
            if (bits == 0) return;
            (type == kType2 ? m_type2Pending : m_type8Pending) |= bits;
            break;
        }
        case kTypeInputs:
            if (a >= 0 && static_cast<uint32_t>(a) < m_counts.inputBanks) {
                // For inputs, a is the bank and b the mask of inputs within that bank.
                const uint32_t bits = static_cast<uint32_t>(b) & m_memory[m_layout.inputEnable + static_cast<uint32_t>(a)];
                if (bits == 0) return;
                m_memory[m_layout.inputPending + static_cast<uint32_t>(a)] |= bits;
            }
            break;
        case kTypeValue:
            m_type10Value = a;
            break;
        case kTypeFlags:
            if (a >= 0 && static_cast<uint32_t>(a) / 32 < m_counts.flagWords()) {
                // For flags, a is a flag number: 37 becomes word 1, bit 5.
                const uint32_t word = static_cast<uint32_t>(a) / 32;
                const uint32_t flag = 1u << (static_cast<uint32_t>(a) % 32);
                if ((m_memory[m_layout.flagEnable + word] & flag) == 0) return;
                m_memory[m_layout.flagPending + word] |= flag;
            }
            break;
        default:
            break;
    }
    // The type bit is set last, so that a dispatch that sees it also finds the detail bits. It is
    // an atomic update because the dispatch clears type bits without holding the event lock.
    m_pending.fetch_or(bit);
}

// Withdraws pending events, in whole (a = -1) or in part. The type bit falls only when no detail
// bit remains; types without detail words lose it at once.
void VirtualMachine::vm_event_clear(int type, int32_t a, int32_t b) {
    if (type < 0 || type >= kEventTypeCount || m_contexts.empty()) return;
    const uint32_t bit = kBit(type);
    std::lock_guard<std::mutex> hold(m_eventLock);
    bool left = false;
    if (type == kType2 || type == kType8) {
        uint32_t& bits = type == kType2 ? m_type2Pending : m_type8Pending;
        // Here a is a mask: with bits 1 and 2 pending, a = 2 leaves bit 2, so the type stays
        // pending.
        bits = a == -1 ? 0 : bits & ~static_cast<uint32_t>(a);
        left = bits != 0;
    } else if (type == kTypeInputs || type == kTypeFlags) {
        const bool inputs = type == kTypeInputs;
        const uint32_t words = inputs ? m_counts.inputBanks : m_counts.flagWords();
        const uint32_t base = inputs ? m_layout.inputPending : m_layout.flagPending;
        if (a == -1) {
            for (uint32_t w = 0; w < words; ++w) m_memory[base + w] = 0;
        } else if (inputs && a >= 0 && static_cast<uint32_t>(a) < words && b >= 0 && b < 32) {
            // For inputs b is a single bit number from 0 to 31, unlike the mask that the raise
            // takes.
            m_memory[base + static_cast<uint32_t>(a)] &= ~(1u << b);
        } else if (!inputs && a >= 0 && static_cast<uint32_t>(a) / 32 < words) {
            m_memory[base + static_cast<uint32_t>(a) / 32] &= ~(1u << (static_cast<uint32_t>(a) % 32));
        }
        for (uint32_t w = 0; w < words; ++w) left |= m_memory[base + w] != 0;
    }
    if (!left) m_pending.fetch_and(~bit);
}

// Between ordinary instructions the whole priority list may be served; a running handler passes a
// smaller limit.
void VirtualMachine::ServiceEvents() { vm_service_events(m_sections.priorityCount); }

// Walks the priority list from the front, up to but not including the limit. Host commands come
// first, even while the program is not running.
void VirtualMachine::vm_service_events(uint32_t limit) {
    if ((m_pending.load() & kHostCommandBit) != 0) vm_process_commands();
    if (!m_run.load()) return;
    for (uint32_t pos = 0; pos < limit && pos < m_sections.priorityCount; ++pos) {
        // Read again at each position, because a handler that just ran may have raised or cleared
        // events. Active types are left out, so a type does not interrupt itself.
        const uint32_t ready = m_pending.load() & ~m_active.load() & m_eventEnable & ~kHostCommandBit;
        if (ready == 0) return;
        // The word at the start of the table is skipped; the entries follow it.
        const uint32_t mask = m_memory[m_sections.priorities + 1 + pos];
        // An entry must name exactly one type: 0x80 & 0x7F is 0 and gives type 7, while 0x88 &
        // 0x87 is not 0 and the entry is passed over.
        if ((mask & ready) == 0 || (mask & (mask - 1)) != 0) continue;
        const int type = __builtin_ctz(mask);
        // While their dispatch is off, input and flag events wait pending.
        if (m_dispatchDisabled && (type == kTypeInputs || type == kTypeFlags)) continue;
        vm_dispatch_event(type);
        if (!m_run.load()) return;
    }
}

void VirtualMachine::vm_dispatch_event(int type) {
    const uint32_t bit = kBit(type);
    // Cleared before the handlers run, so that a raise during the dispatch sets the bit again and
    // is not lost.
    m_pending.fetch_and(~bit);
    m_active.fetch_or(bit);
    // Takes one pending bit of a word under the event lock: its number, or -1 when none is left.
    auto takeBit = [&](uint32_t* word) {
        // Raise and clear change the same words under this lock; without it one side could
        // overwrite the other's bits.
        std::lock_guard<std::mutex> hold(m_eventLock);
        if (*word == 0) return -1;
        // The lowest number goes first: a word of binary 1010 yields 1, then 3.
        const int n = __builtin_ctz(*word);
        *word &= ~(1u << n);
        return n;
    };
    switch (type) {
        case kTypeError: {
            bool ran = false;
            // With the error registers in use, the handler runs once per queued record, and each
            // run sees its own code, line and axis.
            if ((m_flags & kFlagErrorRegisters) != 0) {
                int32_t code = 0, line = 0, axis = 0;
                while (m_run.load() && m_host.TakeErrorRecord(&code, &line, &axis)) {
                    m_errorCode = code;
                    m_errorLine = line;
                    m_errorExtra = IsAxisError(code) ? axis : -1;
                    vm_run_handler(type, 0);
                    ran = true;
                }
            }
            // Without a record the handler still runs once, and the registers keep their earlier
            // values.
            if (!ran && m_run.load()) vm_run_handler(type, 0);
            break;
        }
        case kType2:
        case kType8:
            // The run state is tested before a bit is taken, so a stop leaves the remaining bits
            // pending.
            for (int n; m_run.load() && (n = takeBit(type == kType2 ? &m_type2Pending : &m_type8Pending)) >= 0;)
                vm_run_handler(type, static_cast<uint32_t>(n));
            break;
        case kTypeInputs: {
            // Handler entries are numbered through all banks: after a first bank of 16 inputs, bit
            // 3 of bank 1 is entry 19.
            uint32_t before = 0;
            for (uint32_t bank = 0; bank < m_counts.inputBanks && m_run.load(); ++bank) {
                for (int n; m_run.load() && (n = takeBit(&m_memory[m_layout.inputPending + bank])) >= 0;)
                    vm_run_handler(type, before + static_cast<uint32_t>(n));
                before += m_memory[m_layout.inputsPerBank + bank];
            }
            break;
        }
        case kTypeFlags:
            for (uint32_t w = 0; w < m_counts.flagWords() && m_run.load(); ++w)
                for (int n; m_run.load() && (n = takeBit(&m_memory[m_layout.flagPending + w])) >= 0;)
                    vm_run_handler(type, 32 * w + static_cast<uint32_t>(n));
            break;
        default:
            vm_run_handler(type, 0);
            break;
    }
    // Reached after a stop as well; a bit left set would block this type from then on.
    m_active.fetch_and(~bit);
}

// Runs one handler entry to its end on a context of its own, nested inside the interrupted
// instruction stream. Entries without a handler, or with an offset beyond the code, return without
// effect.
void VirtualMachine::vm_run_handler(int type, uint32_t entry) {
    const auto t = static_cast<size_t>(type);
    if (m_firstHandler[t] < 0 || entry >= m_handlerCount[t]) return;
    const uint32_t word = m_memory[m_sections.events + 1 + static_cast<uint32_t>(m_firstHandler[t]) + entry];
    const uint32_t handler = word & kOperandMask;
    if (handler == kNoHandler || handler >= m_sections.codeCount) return;
    // When the event contexts are used up the handler is skipped, and the event bit already taken
    // is gone.
    if (m_handlerDepth >= m_eventContexts) return;

    // Must precede the switch: the LoadRegisters at the end restores the interrupted context from
    // what is saved here.
    SaveRegisters();
    const size_t interrupted = m_current;
    // Event contexts lie behind the task contexts: with 4 tasks the first handler uses index 4,
    // one that interrupts it index 5.
    const size_t index = m_taskCount + m_handlerDepth;
    ++m_handlerDepth;
    VMContext& c = m_contexts[index];
    // A handler inherits axes, bus and terminals from task 0, whichever task it interrupted.
    const VMContext& task0 = m_contexts[0];
    c.implicitIndex = task0.implicitIndex;
    c.bus = task0.bus;
    c.terminals = task0.terminals;
    c.axisMap = task0.axisMap;
    c.timerBase = task0.timerBase;
    // An empty stack has its pointer one below the base.
    c.sp = c.stackBase - 1;
    c.fp = c.stackLast + 1;
    c.callDepth = 0;
    c.stepDepth = 0;
    c.waitPhase = kWaitNone;
    c.state = kTaskRunning;
    c.ip = m_sections.codeBase + handler;
    LoadRegisters(index);
    // The height of the empty stack. The two pushes below raise it by two, and the handler's
    // return brings it back here, which ends the loop in RunHandlerBody.
    const uint32_t base = m_sp;
    // The outermost handler alone sets and clears the nested flag; an inner one that cleared it
    // would end the loops around it.
    const bool outer = m_handlerDepth == 1;
    if (outer) m_nestedRun = true;
    // The return frame: the handler's own return ends it.
    const bool completed = Push(m_fp) && Push(m_ip) && RunHandlerBody(type, base);
    c.state = kTaskStopped;
    if (m_handlerDepth > 0) --m_handlerDepth;
    // A restart of the program inside the handler (or its end) leaves nothing to go back to.
    if (!completed && (!m_run.load() || !m_nestedRun)) return;
    if (outer) m_nestedRun = false;
    LoadRegisters(interrupted);
}

// Executes until the stack is back at the base. False means that the program stopped or the nested
// run was called off, and the caller must not assume a finished handler.
bool VirtualMachine::RunHandlerBody(int type, uint32_t base) {
    // The handler's own position is the exclusive limit: position 3 admits positions 0 to 2, and a
    // type missing from the list (negative) admits none.
    const int32_t position = m_priorityPosition[static_cast<size_t>(type)];
    const uint32_t limit = position < 0 ? 0 : static_cast<uint32_t>(position);
    while (m_sp != base) {
        if (!m_run.load() || !m_nestedRun) return false;
        // Reset before each step, so that the host idles only when this very step reports that it
        // waits.
        m_stillWaiting = false;
        Execute();
        if (m_stillWaiting) m_host.Idle();
        // Only events of a higher priority interrupt a handler.
        if ((m_pending.load() & m_interruptMask[static_cast<size_t>(type)]) != 0) vm_service_events(limit);
    }
    return true;
}

}  // namespace vm::vvm
