// The run-time areas behind the image, the stack split, and the contexts' start values.
#include "common/vm/ImageFormat.h"
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

namespace {

constexpr uint16_t kTerminalChannels = 16;

}  // namespace

// Hands out memory upward from freeWord: fixed areas, then stacks, then breakpoint room. It reads
// the task count, event context count, sections and handler tables, so vm_load_program and
// vm_prepare_events must have run first. On kErrNoHeap m_layout keeps its former contents.
uint16_t VirtualMachine::vm_layout_memory(uint32_t freeWord) {
    const uint32_t last = static_cast<uint32_t>(m_memory.size() - 1);
    uint64_t free = freeWord;
    bool fits = true;
    // Each area from the free pointer, below the last word of memory.
    auto take = [&](uint64_t words) {
        const uint64_t at = free;
        // Once one area fails to fit, fits stays false and later areas get offset 0, so a single
        // test after the last take is enough. The 64-bit sum keeps a huge globalWords from the
        // image from wrapping.
        if (free + words > last) fits = false;
        free += words;
        return static_cast<uint32_t>(fits ? at : 0);
    };
    const uint32_t banks = m_counts.inputBanks;
    const uint32_t flagWords = m_counts.flagWords();
    const uint64_t tasks = m_taskCount;
    const uint64_t events = m_eventContexts;
    MemoryLayout l;
    l.inputPending = take(banks);
    l.flagPending = take(flagWords);
    l.type2Enable = take(1);
    l.type8Enable = take(1);
    l.inputEnable = take(banks);
    l.flagEnable = take(flagWords);
    l.inputsPerBank = take(2 * uint64_t{banks} + (banks & 1));
    l.taskRecords = take(kContextWords * tasks);
    l.eventRecords = take(kContextWords * events);
    l.globalWords = m_memory[kImageGlobalWords];
    l.globalData = take(l.globalWords);
    if (!fits) return kErrNoHeap;

    // Each task stack S = R / (E / 4 + T); each event stack about a quarter of that.
    const uint64_t rest = last - free;
    // With 900 words left, two tasks and one event context, a task stack is 4 * 900 / 9 = 400
    // words and the event stack gets the remaining 100. The loader rejects an image without tasks,
    // so the divisor is not zero.
    const uint64_t taskStack = 4 * rest / (events + 4 * tasks);
    const uint64_t eventStack = events > 0 ? (rest - tasks * taskStack) / events : 0;
    if (taskStack == 0 || (events > 0 && eventStack == 0)) return kErrNoHeap;
    l.stacks = static_cast<uint32_t>(free);
    l.taskStackWords = static_cast<uint32_t>(taskStack);
    l.eventStackWords = static_cast<uint32_t>(eventStack);

    // Tasks come first and event contexts after them; vm_init_contexts relies on the same index
    // order.
    m_contexts.assign(m_taskCount + m_eventContexts, VMContext{});
    for (size_t i = 0; i < m_contexts.size(); ++i) {
        const uint64_t words = i < m_taskCount ? taskStack : eventStack;
        m_contexts[i].stackBase = static_cast<uint32_t>(free);
        m_contexts[i].stackLast = static_cast<uint32_t>(free + words - 1);
        free += words;
    }
    // Division remainders end up here, plus the last word of memory that take held back, so the
    // capacity is at least 1.
    l.breakpointCapacity = static_cast<uint32_t>(last - free + 1);
    l.breakpointCount = 0;
    m_breakpointCount.store(0);

    // The pending masks start clear; the enable masks say which sub-events have handlers.
    for (uint32_t w = l.inputPending; w < l.inputPending + banks; ++w) m_memory[w] = 0;
    for (uint32_t w = l.flagPending; w < l.flagPending + flagWords; ++w) m_memory[w] = 0;
    // Tells whether sub-event n, counted from 0, has a code address in the first block of entries
    // of its type.
    auto handled = [&](int type, uint32_t n) {
        const auto t = static_cast<size_t>(type);
        if (m_firstHandler[t] < 0 || n >= m_handlerCount[t]) return false;
        const uint32_t entry = m_memory[m_sections.events + 1 + static_cast<uint32_t>(m_firstHandler[t]) + n];
        return (entry & kOperandMask) != kNoHandler;
    };
    auto enableMask = [&](int type, uint32_t first) {
        uint32_t mask = 0;
        for (uint32_t bit = 0; bit < 32; ++bit)
            if (handled(type, first + bit)) mask |= 1u << bit;
        return mask;
    };
    m_memory[l.type2Enable] = enableMask(2, 0);
    m_memory[l.type8Enable] = enableMask(8, 0);
    uint32_t before = 0;
    for (uint32_t bank = 0; bank < banks; ++bank) {
        const uint32_t inputs = bank < m_counts.bankInputs.size() ? m_counts.bankInputs[bank] : 0;
        m_memory[l.inputsPerBank + bank] = inputs;
        // Handlers are numbered through the banks: with 16 inputs in bank 0 and 8 in bank 1, bank
        // 1 takes handlers 16 to 23 as bits 0 to 7, cut to 0xFF. Shifting by 32 would be
        // undefined, hence the separate full mask.
        m_memory[l.inputEnable + bank] = enableMask(7, before) & (inputs >= 32 ? ~0u : (1u << inputs) - 1);
        before += inputs;
    }
    for (uint32_t w = 0; w < flagWords; ++w) m_memory[l.flagEnable + w] = enableMask(17, 32 * w);
    m_layout = l;
    return 0;
}

uint16_t VirtualMachine::vm_init_contexts() {
    // The terminal channels that exist, each enabled.
    m_terminalMask = 0;
    for (uint16_t i = 0; i < kTerminalChannels; ++i) {
        const uint32_t mask[] = {1u << i};
        if (m_host.CallKeyword(kKeywordTerminalExists, true, mask) == 0) {
            m_host.CallKeyword(kKeywordTerminalEnable, true, mask);
            m_terminalMask |= mask[0];
        }
    }
    const uint32_t taskTerminals = m_host.TaskTerminals(m_terminalMask);
    m_defaultBus = 0;
    // Buses count from 1 and the lowest set bit wins: a bitmap of 0x0C gives bus 3, and no bit
    // among the low eight leaves 0.
    for (int bit = 0; bit < 8; ++bit)
        if ((m_counts.busBitmap & (1u << bit)) != 0) {
            m_defaultBus = bit + 1;
            break;
        }
    const uint32_t axisMap = m_counts.axisMapWidth < 32 ? (1u << m_counts.axisMapWidth) - 1 : ~0u;
    for (size_t i = 0; i < m_contexts.size(); ++i) {
        VMContext& c = m_contexts[i];
        // The stack bounds come from vm_layout_memory and must survive the reset of the context.
        const uint32_t stackBase = c.stackBase;
        const uint32_t stackLast = c.stackLast;
        c = VMContext{};
        c.stackBase = stackBase;
        c.stackLast = stackLast;
        // An empty stack: sp names the top word and grows up from the base, while frames grow down
        // from fp at the far end.
        c.sp = stackBase - 1;
        c.fp = stackLast + 1;
        // Event contexts get their address whenever a handler runs.
        c.ip = m_sections.codeBase + (i < m_taskCount ? m_memory[m_sections.tasks + 1 + i] : 0);
        c.axisMap = axisMap;
        c.terminals = taskTerminals;
        c.bus = m_defaultBus;
    }
    return 0;
}

}  // namespace vm::vvm
