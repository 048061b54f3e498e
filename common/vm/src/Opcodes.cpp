// VMOpcodeTable: the handler of each opcode. Each handler moves the instruction pointer itself:
// to the next word, or to a jump target; a wait stays on its instruction.
#include <array>

#include "common/vm/Format.h"
#include "common/vm/ImageFormat.h"
#include "common/vm/Opcodes.h"
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

namespace {

constexpr uint32_t kIllegalTerminals = 0x10000;
// The largest value a uint16_t holds, so a weight clamped to it in SetWeight survives the cast.
constexpr uint32_t kMaxWeight = 65535;

}  // namespace

// The result is false in every case, so a function returning bool can report an error and fail in
// one return statement.
bool VirtualMachine::Fault(uint16_t code) {
    vm_fatal_error(code);
    return false;
}

// The index counts from the start of the code section, not of memory. A target outside the section
// raises the error before m_ip is touched.
bool VirtualMachine::JumpTo(uint32_t codeIndex) {
    if (codeIndex >= m_sections.codeCount) {
        vm_fatal_error(kErrIndexRange);
        return false;
    }
    m_ip = m_sections.codeBase + codeIndex;
    return true;
}

// Only the top byte, the opcode, is printed: for the word FE000012 the text shows FE. m_ip is not
// advanced here.
void VirtualMachine::Illegal(uint32_t word) {
    char text[64];
    const size_t n = formatText(text, "Illegal instruction %X encountered\r\n", word >> 24);
    Print(kIllegalTerminals, std::string_view(text, n));
    vm_stop_program(true);
}

// Nested in VirtualMachine to reach its registers and memory, with static members so that handlers
// are plain function pointers taking the machine as an argument. A handler whose check, Pop or
// Push fails returns without advancing m_ip.
struct VirtualMachine::Ops {
    static void Nop(VirtualMachine& m, uint32_t) { ++m.m_ip; }

    static void Illegal(VirtualMachine& m, uint32_t word) { m.Illegal(word); }

    // Turns an index among the globals into an index into m_memory. On failure *address is left
    // unwritten, so callers use it only after a true result.
    static bool Global(VirtualMachine& m, uint32_t index, uint32_t* address) {
        if (index >= m.m_layout.globalWords) {
            m.vm_fatal_error(kErrIndexRange);
            return false;
        }
        *address = m.m_layout.globalData + index;
        return true;
    }

    static void PushGlobal(VirtualMachine& m, uint32_t word) {
        uint32_t address = 0;
        // The order of the && matters: the bounds check comes before the memory read, and m_ip
        // advances only once the push has succeeded.
        if (Global(m, word & kOperandMask, &address) && m.Push(m.m_memory[address])) ++m.m_ip;
    }

    static void PushGlobalAddress(VirtualMachine& m, uint32_t word) {
        uint32_t address = 0;
        if (Global(m, word & kOperandMask, &address) && m.Push(address)) ++m.m_ip;
    }

    static void PushConstant(VirtualMachine& m, uint32_t word) {
        const uint32_t index = word & kOperandMask;
        if (index >= m.m_sections.constantCount) {
            m.vm_fatal_error(kErrIndexRange);
            return;
        }
        // Constants start one word into their section: index 0 reads the word at constants + 1.
        if (m.Push(m.m_memory[m.m_sections.constants + 1 + index])) ++m.m_ip;
    }

    static void Jump(VirtualMachine& m, uint32_t word) { m.JumpTo(word & kOperandMask); }

    template <bool kWhenTrue>
    static void JumpIf(VirtualMachine& m, uint32_t word) {
        uint32_t value = 0;
        // The condition is popped whether or not the jump is taken, and the target is checked only
        // when it is taken.
        if (!m.Pop(&value)) return;
        if ((value != 0) == kWhenTrue)
            m.JumpTo(word & kOperandMask);
        else
            ++m.m_ip;
    }

    template <int kSign>
    static void AddOperand(VirtualMachine& m, uint32_t word) {
        // The top item is changed in place, so this needs one item on the stack but no room for
        // another. The stack grows upward from stackBase and must stay below m_fp.
        if (m.m_sp < m.Current().stackBase || m.m_sp >= m.m_fp) {
            m.vm_fatal_error(kErrStackUnderflow);
            return;
        }
        // The product is unsigned, so a kSign of -1 subtracts modulo 2^32: 5 minus 7 leaves
        // FFFFFFFE, which is -2 as a signed integer.
        m.m_memory[m.m_sp] += kSign * (word & kOperandMask);
        ++m.m_ip;
    }

    static VMContext* Task(VirtualMachine& m, uint32_t word) {
        const uint32_t n = word & kOperandMask;
        if (n >= m.m_taskCount) {
            m.vm_fatal_error(kErrIndexRange);
            return nullptr;
        }
        return &m.m_contexts[n];
    }

    template <bool kPriority>
    static void SetWeight(VirtualMachine& m, uint32_t word) {
        uint32_t value = 0;
        if (!m.Pop(&value)) return;
        VMContext* task = Task(m, word);
        if (task == nullptr) return;
        // Read as signed so that a negative value becomes 1, not the maximum: -1 and 0 give 1,
        // 70000 gives 65535.
        const auto v = static_cast<int32_t>(value);
        const auto weight = static_cast<uint16_t>(v <= 0 ? 1 : v > static_cast<int32_t>(kMaxWeight) ? kMaxWeight : v);
        (kPriority ? task->priority : task->slice) = weight;
        ++m.m_ip;
    }

    static void RunTask(VirtualMachine& m, uint32_t word) {
        const uint32_t n = word & kOperandMask;
        // Tested before Task, which would take this operand for a task number and check it against
        // m_taskCount.
        if (n == kRestartProgram) {
            // The whole program again, from its Startup block.
            m.m_run.store(false);
            m.m_idle.store(false);
            m.vm_reset_tasks();
            return;
        }
        if (Task(m, word) == nullptr) return;
        // A task started anew in the running context continues at its entry (registers reloaded).
        ++m.m_ip;
        m.vm_run_task(static_cast<uint16_t>(n));
    }

    static void StopTask(VirtualMachine& m, uint32_t word) {
        if (Task(m, word) == nullptr) return;
        ++m.m_ip;
        m.vm_stop_task(static_cast<uint16_t>(word & kOperandMask));
    }

    static void SuspendTask(VirtualMachine& m, uint32_t word) {
        if (Task(m, word) == nullptr) return;
        // Advanced before the call, so a task that suspends itself is already past this
        // instruction and does not suspend again when resumed.
        ++m.m_ip;
        m.vm_suspend_task(static_cast<uint16_t>(word & kOperandMask));
    }

    static void ResumeTask(VirtualMachine& m, uint32_t word) {
        if (Task(m, word) == nullptr) return;
        ++m.m_ip;
        m.vm_resume_task(static_cast<uint16_t>(word & kOperandMask));
    }

    static void TaskState(VirtualMachine& m, uint32_t word) {
        VMContext* task = Task(m, word);
        if (task != nullptr && m.Push(task->state)) ++m.m_ip;
    }

    static void GiveWay(VirtualMachine& m) {
        VMContext& c = m.Current();
        // A suspended task keeps its state, since marking it ready would undo the suspension.
        // While m_eventMaskDepth is not zero the state does not change at all.
        if (m.m_eventMaskDepth == 0 && c.state != kTaskSuspended) c.state = kTaskReady;
    }

    static void Yield(VirtualMachine& m, uint32_t) {
        ++m.m_ip;
        GiveWay(m);
    }

    // The end time may wrap past 2^32: then the wait first waits for the clock to wrap too. The
    // wrap is seen as the clock going back since the last check, so that an end at 2^32 itself,
    // or one the clock steps over as it wraps, still ends the wait.
    static void Wait(VirtualMachine& m, uint32_t) {
        VMContext& c = m.Current();
        const uint32_t now = m.m_vmMillis.load();
        // The first pass pops the duration and leaves m_ip here; later passes find the phase set
        // and only check the clock, so nothing is popped twice.
        if (c.waitPhase == kWaitNone) {
            uint32_t ms = 0;
            if (!m.Pop(&ms)) return;
            const uint32_t until = now + ms;
            c.waitUntil = static_cast<int32_t>(until);
            // With now at 4294967000 and ms at 1000, until wraps to 704. Without the separate
            // phase, now >= until would hold at once and the wait would end early. A wait of 0 ms
            // still gives way once and ends on a later pass.
            c.waitPhase = until < now ? kWaitForWrap : kWaitRunning;
        } else {
            const auto until = static_cast<uint32_t>(c.waitUntil);
            if (c.waitPhase == kWaitForWrap && now < c.waitSeen) c.waitPhase = kWaitRunning;
            // Not an else of the line above: the pass that sees the wrap may also be the one that
            // ends the wait, as when until is 0.
            if (c.waitPhase == kWaitRunning && now >= until) {
                c.waitPhase = kWaitNone;
                ++m.m_ip;
                return;
            }
            m.m_stillWaiting = true;
        }
        // Stored on each pass that does not end the wait, because the wrap test compares the clock
        // with the previous pass.
        c.waitSeen = now;
        GiveWay(m);
    }

    static void LineMarker(VirtualMachine& m, uint32_t word) {
        m.Current().line = static_cast<int32_t>(word & kOperandMask);
        ++m.m_ip;
    }

    static std::array<Handler, 256> MakeTable() {
        std::array<Handler, 256> t{};
        // Filled first so that an opcode without a handler reaches Illegal rather than a null
        // pointer.
        t.fill(&Illegal);
        t[kOpNop] = &Nop;
        for (int op = kOpNop235; op <= kOpNop238; ++op) t[static_cast<size_t>(op)] = &Nop;
        t[kOpPushGlobal] = &PushGlobal;
        t[kOpPushGlobalAddress] = &PushGlobalAddress;
        t[kOpPushConstant] = &PushConstant;
        t[kOpJump] = &Jump;
        t[kOpJumpIfTrue] = &JumpIf<true>;
        t[kOpJumpIfFalse] = &JumpIf<false>;
        t[kOpAddOperand] = &AddOperand<1>;
        t[kOpSubtractOperand] = &AddOperand<-1>;
        t[kOpSetPriority] = &SetWeight<true>;
        t[kOpSetSlice] = &SetWeight<false>;
        t[kOpRunTask] = &RunTask;
        t[kOpStopTask] = &StopTask;
        t[kOpSuspendTask] = &SuspendTask;
        t[kOpResumeTask] = &ResumeTask;
        t[kOpTaskState] = &TaskState;
        t[kOpYield] = &Yield;
        t[kOpWait] = &Wait;
        t[kOpLineMarker] = &LineMarker;
        InstallValueOps(t);
        InstallMemoryOps(t);
        InstallStringOps(t);
        InstallTerminalOps(t);
        InstallKeywordOps(t);
        return t;
    }
};

// Built on the first call and shared by all machines, which works because the handlers keep no
// state of their own. With 256 entries, an opcode byte cannot index past the end.
const VirtualMachine::Handler* VirtualMachine::VMOpcodeTable() {
    static const std::array<Handler, 256> table = Ops::MakeTable();
    return table.data();
}

}  // namespace vm::vvm
