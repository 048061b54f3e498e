// The machine as a host runs it beside a controller instead of inside one (the control module's
// command prompt): keyword calls become ICM transactions built from the operand stack in the
// host's own forms and answered at once, terminal and key statuses stop the program, the task
// state reads as stopped, paused or running, and no program event is ever dispatched.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/vm/ImageFormat.h"
#include "common/vm/Opcodes.h"
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

// Nested in the machine so that its static handlers can reach private state. They share one
// convention: m_ip moves on only when the instruction is finished, so a handler that returns
// early, to wait or after an error, leaves it pointing at the same instruction.
struct VirtualMachine::HostOps {
    // These bits are tested in the flags word of a decoded call. They can occur together, so the
    // handlers mask out the pair they ask about.
    static constexpr uint32_t kRetryOnFull = 0x01;
    static constexpr uint32_t kTaskAxes = 0x02;
    static constexpr uint32_t kPerAxis = 0x10;
    static constexpr uint32_t kStringForm = 0x20;
    static constexpr uint32_t kResultWanted = 0x40;
    static constexpr uint8_t kRead = 128;
    static constexpr uint8_t kWrite = 129;
    // Values of a call's kind: 2 and 3 choose a request layout of their own, while the others
    // decide which word, if any, leads the request.
    static constexpr uint32_t kFirstAxis = 1;
    static constexpr uint32_t kAxisArray = 2;
    static constexpr uint32_t kLeadingAxes = 3;
    static constexpr uint32_t kFirstContext = 4;
    static constexpr uint32_t kSecondContext = 5;
    static constexpr uint32_t kZeroWord = 6;
    static constexpr size_t kStringReplyWords = 64;
    static constexpr size_t kMaxStringRequest = 64;
    static constexpr uint16_t kNoKey = 38;           // "Terminal buffer empty"
    static constexpr uint16_t kNoKeyTerminal = 127;  // no terminal of the mask answers a key
    static constexpr uint32_t kInputBankItem = 5;

    // The host reads the two counts signed: a negative count takes no words.
    struct Call : KeywordCallWords {
        int32_t e = 0;  // argument words
        int32_t f = 0;  // value words
        uint32_t Words() const { return static_cast<uint32_t>(std::max(e, 0) + std::max(f, 0)); }
    };

    // The task's base axes a bit pattern selects: bit k is the (k+1)-th axis of the task's mask;
    // counting stops at the first bit beyond the task's axes.
    static std::vector<uint32_t> SelectedAxes(uint32_t axisMap, uint32_t pattern) {
        // A mask of binary 1101 gives the base axes 0, 2 and 3; pattern binary 110 then selects
        // the second and third, axes 2 and 3.
        std::vector<uint32_t> base;
        for (uint32_t bit = 0; bit < 32; ++bit)
            if ((axisMap & (1u << bit)) != 0) base.push_back(bit);
        std::vector<uint32_t> axes;
        for (uint32_t k = 0; k < 32; ++k) {
            if ((pattern & (1u << k)) == 0) continue;
            if (k >= base.size()) break;
            axes.push_back(base[k]);
        }
        return axes;
    }

    // A pattern with every bit set selects the whole mask, in ascending order.
    static std::vector<uint32_t> BaseAxes(uint32_t axisMap) { return SelectedAxes(axisMap, 0xFFFFFFFFu); }

    // The counts are narrowed to signed bytes here, so 0xFF becomes -1. On false nothing has been
    // filled in for use, and the caller just returns.
    static bool Decode(VirtualMachine& m, uint32_t word, Call* call) {
        if (!m.DecodeKeywordCall(word, call)) return false;
        call->e = static_cast<int8_t>(call->indexWords);
        call->f = static_cast<int8_t>(call->valueWords);
        return true;
    }

    // The leading word of the plain and string forms, when the form has one.
    static void LeadingWord(const VMContext& c, uint32_t form, std::vector<uint32_t>* request) {
        switch (form) {
            // A task without axes still sends a leading word, as 0, so the words after it keep
            // their places.
            case kFirstAxis: {
                const std::vector<uint32_t> axes = BaseAxes(c.axisMap);
                request->push_back(axes.empty() ? 0 : axes.front());
                break;
            }
            case kFirstContext: request->push_back(static_cast<uint32_t>(c.implicitIndex)); break;
            case kSecondContext: request->push_back(static_cast<uint32_t>(c.bus)); break;
            case kZeroWord: request->push_back(0); break;
            default: break;
        }
    }

    // The stack words of the call, deepest first; for the string form with a value, the string
    // counts as its character words and its length.
    static bool StackWords(VirtualMachine& m, const Call& call, uint32_t* words) {
        // Held in 64 bits so that adding the string's words and comparing with the stack depth
        // cannot wrap.
        uint64_t total = call.Words();
        if ((call.flags & (kPerAxis | kStringForm)) == kStringForm && call.f > 0) {
            uint32_t length = 0, first = 0;
            if (!m.PeekString(&length, &first)) return false;
            // The string spans its first character word up to the length word on top: first = 10
            // with the top at 12 makes 3 words, to which the argument words are added.
            total = static_cast<uint64_t>(std::max(call.e, 0)) + (m.m_sp - first + 1);
        }
        // The right side is the number of words on the task's stack; it is 0 when the pointer
        // stands one below the base. Checking it here lets the callers subtract the count without
        // going below the base.
        if (total > uint64_t{m.m_sp} + 1 - m.Current().stackBase) {
            m.vm_fatal_error(kErrStackUnderflow);
            return false;
        }
        *words = static_cast<uint32_t>(total);
        return true;
    }

    // One transaction; the status, with the reply in *reply.
    static uint16_t Send(VirtualMachine& m, const Call& call, uint8_t writeFlag, std::span<const uint32_t> request,
                         size_t replyWords, std::vector<uint32_t>* reply) {
        // The per-axis loop reuses one vector, so an earlier answer must not remain in it.
        reply->clear();
        return m.m_host.TransmitCall(call.keyword, writeFlag, request, replyWords, reply);
    }

    // A status other than 0: a marked call answered 59 waits and repeats; anything else stops.
    static void Failed(VirtualMachine& m, const Call& call, uint16_t status) {
        if (!m.m_run.load()) return;  // the binding has stopped the machine itself
        // Waiting needs no further bookkeeping: stack and m_ip are untouched, so the same
        // instruction runs again later.
        if (status == kErrMoveBufferFull && (call.flags & kRetryOnFull) != 0) {
            m.m_stillWaiting = true;
            VMContext& c = m.Current();
            // A suspended task stays suspended; setting it ready here would undo the pause.
            if (c.state != kTaskSuspended) c.state = kTaskReady;
            return;
        }
        m.vm_fatal_error(status);
    }

    // Sends one write for each selected axis. The words leave the stack and m_ip advances after
    // the last axis has been answered with 0, so a wait in between can resume.
    static void PerAxis(VirtualMachine& m, const Call& call, uint32_t stackWords) {
        VMContext& c = m.Current();
        const std::vector<uint32_t> axes = SelectedAxes(c.axisMap, call.third);
        const uint32_t from = m.m_sp + 1 - stackWords;
        const uint32_t e = static_cast<uint32_t>(std::max(call.e, 0));
        const uint32_t f = static_cast<uint32_t>(std::max(call.f, 0));
        std::vector<uint32_t> reply;
        // Starts at the axis where an earlier attempt had to wait. With axes 0, 2 and 3 and a full
        // buffer at the second, axisStep is 1 and axis 0 is not sent twice.
        for (size_t i = c.axisStep; i < axes.size(); ++i) {
            uint32_t value = 0;
            if (e > 0) {
                // With argument words present, their first word goes to each axis alike.
                value = m.m_memory[from];
            } else if (f > 0) {
                // Otherwise the axes take the values in turn, and the last value serves the rest:
                // 2 values for 3 axes are used as first, second, second.
                value = m.m_memory[from + std::min<uint32_t>(static_cast<uint32_t>(i), f - 1)];
            }
            const uint32_t request[] = {axes[i], value};
            const uint16_t status = Send(m, call, kWrite, request, 0, &reply);
            if (status != 0) {
                // A repeated call resumes at this axis; a failed one leaves nothing behind.
                c.axisStep = static_cast<uint16_t>(i);
                Failed(m, call, status);
                // On a failure that does not wait, the step must go back to 0, or the next call of
                // this task would start in the middle of its axes.
                if (!m.m_stillWaiting) c.axisStep = 0;
                return;
            }
        }
        c.axisStep = 0;
        m.m_sp -= stackWords;
        m.m_ip += call.length;
    }

    // Decodes the call, measures its stack words, builds the request for its kind, sends it and
    // pushes the result if one is wanted. The words stay on the stack until the status is 0,
    // because a retry builds the same request from them again.
    static void KeywordCall(VirtualMachine& m, uint32_t word) {
        Call call;
        if (!Decode(m, word, &call)) return;
        if ((call.flags & (kPerAxis | kStringForm)) == (kPerAxis | kStringForm) &&
            call.kind != kAxisArray && call.kind != kLeadingAxes) {
            m.m_ip += call.length;
            return;
        }
        uint32_t stackWords = 0;
        // Measured before anything is sent, so an underflow stops the program without a
        // transaction.
        if (!StackWords(m, call, &stackWords)) return;
        if (call.redirections != 0) {
            // A call for another node (a redirection): nothing is sent.
            m.m_sp -= stackWords;
            return m.vm_fatal_error(kErrNotAvailable);
        }
        if (call.kind != kAxisArray && call.kind != kLeadingAxes && (call.flags & kPerAxis) != 0)
            return PerAxis(m, call, stackWords);

        const VMContext& c = m.Current();
        // Index of the deepest word of the call. With no stack words it points just above the top,
        // and the copy loops then read nothing.
        const uint32_t from = m.m_sp + 1 - stackWords;
        std::vector<uint32_t> request;
        uint8_t writeFlag = kWrite;
        size_t replyWords = 0;
        const bool stringForm = call.kind != kAxisArray && call.kind != kLeadingAxes && (call.flags & kStringForm) != 0;
        if (call.kind == kAxisArray) {
            // The request is the number of axes, the axes, then one value for each of them; the
            // argument words are not sent.
            if ((call.flags & kTaskAxes) != 0 && call.f > 0) {
                const std::vector<uint32_t> axes = SelectedAxes(c.axisMap, call.third);
                const uint32_t f = static_cast<uint32_t>(call.f);
                const uint32_t values = from + static_cast<uint32_t>(std::max(call.e, 0));
                request.push_back(static_cast<uint32_t>(axes.size()));
                request.insert(request.end(), axes.begin(), axes.end());
                const uint32_t m2 = static_cast<uint32_t>(axes.size());
                // Surplus values are dropped from the front: 5 values for 3 axes start at index 2.
                // With too few, the last is repeated: 2 values for 3 axes give indices 0, 1, 1.
                const uint32_t first = f >= m2 ? f - m2 : 0;
                for (uint32_t i = 0; i < m2; ++i) request.push_back(m.m_memory[values + std::min(first + i, f - 1)]);
            } else if ((call.flags & kTaskAxes) != 0) {
                // Without values the request names the task's axes and their number, and the stack
                // words are not part of it.
                const std::vector<uint32_t> axes = BaseAxes(c.axisMap);
                request.push_back(static_cast<uint32_t>(axes.size()));
                request.insert(request.end(), axes.begin(), axes.end());
            } else {
                // Here the leading count is that of the argument words, although the value words
                // follow them as well.
                request.push_back(static_cast<uint32_t>(call.e));
                for (uint32_t w = 0; w < stackWords; ++w) request.push_back(m.m_memory[from + w]);
            }
        } else if (call.kind == kLeadingAxes) {
            if ((call.flags & kTaskAxes) != 0) {
                const std::vector<uint32_t> axes = BaseAxes(c.axisMap);
                // At most as many axes as the call asks for; a task with fewer sends those it has.
                for (uint32_t i = 0; i < call.extra && i < axes.size(); ++i) request.push_back(axes[i]);
            }
            for (uint32_t w = 0; w < stackWords; ++w) request.push_back(m.m_memory[from + w]);
        } else if (stringForm) {
            // The order is the leading word, the argument words and then the text. A call without
            // value words is a read, and its text comes back in the reply.
            LeadingWord(c, call.kind, &request);
            const uint32_t e = static_cast<uint32_t>(std::max(call.e, 0));
            for (uint32_t w = 0; w < e; ++w) request.push_back(m.m_memory[from + w]);
            if (call.f > 0) {
                writeFlag = kWrite;
                // The text as the controller takes it: its length with the terminator, then its
                // characters, with a zero word when they fill their words exactly.
                const uint32_t length = m.m_memory[m.m_sp];
                // The characters lie directly below the length word. A length of 5 takes 2 words
                // and is sent as 6; a length of 8 fills 2 words and needs the extra zero word for
                // its terminator.
                const uint32_t charWords = (length + 3) / 4;
                request.push_back(length + 1);
                for (uint32_t w = m.m_sp - charWords; w < m.m_sp; ++w) request.push_back(m.m_memory[w]);
                if (length % 4 == 0) request.push_back(0);
            } else {
                writeFlag = kRead;
            }
            // The limit counts the whole request with its leading and argument words, so 63 words
            // is the largest that goes out.
            if (request.size() >= kMaxStringRequest) return m.vm_fatal_error(kErrStringOverflow);
            if (writeFlag == kRead) replyWords = kStringReplyWords;
        } else {
            LeadingWord(c, call.kind, &request);
            for (uint32_t w = 0; w < stackWords; ++w) request.push_back(m.m_memory[from + w]);
            // The plain form turns from a write into a read of one word when the program wants a
            // result.
            if ((call.flags & kResultWanted) != 0) {
                writeFlag = kRead;
                replyWords = 1;
            }
        }

        std::vector<uint32_t> reply;
        const uint16_t status = Send(m, call, writeFlag, request, replyWords, &reply);
        if (status != 0) return Failed(m, call, status);
        // From here on the call has been carried out and its operands can go; this must come
        // before the push, which reuses their place.
        m.m_sp -= stackWords;
        // The second test keeps out forms that asked for no reply, such as a string write with the
        // result flag set.
        if ((call.flags & kResultWanted) != 0 && replyWords != 0) {
            if (stringForm) {
                std::string text;
                if (!reply.empty()) {
                    // The first reply word announces the length, but the words actually received
                    // bound it: a reply of 3 words holds at most 8 characters.
                    const size_t count = std::min<size_t>(reply[0], 4 * (reply.size() - 1));
                    for (size_t i = 0; i < count; ++i) {
                        // Characters are packed lowest byte first: character 5 comes from reply
                        // word 2, shifted right by 8.
                        const char ch = static_cast<char>(reply[1 + i / 4] >> (8 * (i % 4)));
                        if (ch == '\0') break;
                        text.push_back(ch);
                    }
                }
                if (!m.PushString(text)) return;
            } else if (!m.Push(reply.empty() ? 0 : reply[0])) {
                return;
            }
        }
        m.m_ip += call.length;
    }

    // ---- Terminals: a status the host answers stops the program ----
    static bool Status(VirtualMachine& m, uint16_t status) {
        if (status == 0) return true;
        // A host call may already have stopped the machine; a second error is not raised on top of
        // that.
        if (m.m_run.load()) m.vm_fatal_error(status);
        return false;
    }

    // The low byte selects the action. A nonzero second byte means that the terminal mask lies on
    // top of the stack, above the action's own operands, so it is popped first.
    static void Control(VirtualMachine& m, uint32_t word) {
        const uint32_t action = word & 0xFF;
        uint32_t mask = m.Current().terminals;
        if (((word >> 8) & 0xFF) != 0 && !m.Pop(&mask)) return;
        uint16_t status = 0;
        switch (action) {
            // With an empty mask there is no terminal to address, and the action succeeds without
            // a call.
            case 0: status = mask != 0 ? m.m_host.TerminalCall(mask, kKeywordClearScreen, true, {}) : 0; break;
            case 1: m.Print(mask, "\a"); break;
            case 2: m.Print(mask, "\r"); break;
            case 3: {
                uint32_t column = 0, row = 0;
                // The column was pushed last and comes off first, while the terminal call takes
                // the row first.
                if (!m.Pop(&column) || !m.Pop(&row)) return;
                const uint32_t args[] = {row, column};
                status = mask != 0 ? m.m_host.TerminalCall(mask, kKeywordLocate, true, args) : 0;
                break;
            }
            case 4: {
                uint32_t row = 0;
                if (!m.Pop(&row)) return;
                const uint32_t args[] = {row, 0};
                status = mask != 0 ? m.m_host.TerminalCall(mask, kKeywordClearLine, true, args) : 0;
                break;
            }
            case 5: m.Print(mask, "\r\n"); break;
            default: break;
        }
        // The run state is tested as well because Print returns no status here; after a stop the
        // instruction pointer stays where it is.
        if (!m.m_run.load() || !Status(m, status)) return;
        ++m.m_ip;
    }

    // InKey (mode 1) and ReadKey (mode 2) over the mask; mode 0 the last key read.
    static void KeyRead(VirtualMachine& m, uint32_t word) {
        const uint32_t mode = word & 0xFF;
        uint32_t mask = m.Current().terminals;
        const bool maskOnStack = ((word >> 8) & 0xFF) != 0;
        if (maskOnStack) {
            // The mask is looked at but not removed, so a read that stops the program leaves the
            // stack as it was.
            const uint32_t* top = m.Top();
            if (top == nullptr) return;
            mask = *top;
        }
        VMContext& c = m.Current();
        int key = 0;
        if (mode == 0) {
            key = c.lastKey;
        } else {
            std::vector<uint32_t> reply;
            const uint16_t keyword = mode == 2 ? kKeywordReadKey : kKeywordInKey;
            // An empty mask is answered without the host. InKey treats this as no key, while
            // ReadKey gets a status that stops the program.
            uint16_t status = mask != 0 ? m.m_host.TerminalCall(mask, keyword, false, {}, &reply)
                                        : (mode == 2 ? kNoKeyTerminal : kNoKey);
            // A success without data counts as no key, which also guards the access to reply[0]
            // below.
            if (status == 0 && reply.empty()) status = kNoKey;
            // No key is a normal result for InKey alone; for ReadKey it is an error like the
            // others.
            if (status != 0 && !(mode == 1 && status == kNoKey)) {
                Status(m, status);
                return;
            }
            if (status == 0) {
                key = static_cast<int>(reply[0] & 0xFF);
                // Case setting 0 turns letters into capitals ('a' is 97, less 32 is 65, 'A') and 1
                // into small letters; other settings leave the key alone.
                if (m.m_characterCase == 0 && key >= 'a' && key <= 'z') key -= 32;
                if (m.m_characterCase == 1 && key >= 'A' && key <= 'Z') key += 32;
                // The last key outlives empty reads, so mode 0 still returns it afterwards.
                if (key != 0) c.lastKey = static_cast<uint16_t>(key);
            }
        }
        // The mask comes off just before the result goes on, so the two share one stack place.
        if (maskOnStack) --m.m_sp;
        // No key is reported as 0 or as -1, depending on the machine's InKey flag.
        const uint32_t result = key != 0 ? static_cast<uint32_t>(key) : (m.m_flags & kFlagInKeyMode) != 0 ? 0 : 0xFFFFFFFFu;
        if (m.Push(result)) ++m.m_ip;
    }

    // ---- Tasks and system values ----
    static void TaskState(VirtualMachine& m, uint32_t word) {
        const uint32_t n = word & kOperandMask;
        // The bound is the number of tasks: event contexts lie behind them in the same array and
        // must not be readable as tasks.
        if (n >= m.m_taskCount) return m.vm_fatal_error(kErrIndexRange);
        const uint16_t state = m.m_contexts[n].state;
        // Shows 0 for stopped, 2 for suspended and 1 for the other states, so a task that is ready
        // but waiting also counts as running.
        const uint32_t shown = state == kTaskStopped ? 0 : state == kTaskSuspended ? 2 : 1;
        if (m.Push(shown)) ++m.m_ip;
    }

    // System value 5 (the pending inputs of a bank) reads 0: the host has no inputs.
    static void PushItem(VirtualMachine& m, uint32_t word) {
        // Other items go to the shared table's handler for the same opcode. The host's own table
        // would lead straight back here.
        if ((word & 0xFF) != kInputBankItem) return m.VMOpcodeTable()[word >> 24](m, word);
        uint32_t bank = 0;
        // The bank number is popped although it is not used, so that the stack ends at the same
        // height as with a real answer.
        if (m.Pop(&bank) && m.Push(0)) ++m.m_ip;
    }

    // Steps over the instruction without touching the dispatch state, as there is nothing to
    // switch on this side.
    static void EventDispatch(VirtualMachine& m, uint32_t) { ++m.m_ip; }

    // Starts from a full copy of the shared table and replaces selected entries, so an opcode not
    // named here behaves as it does in the controller.
    static std::array<Handler, 256> MakeTable() {
        std::array<Handler, 256> t{};
        const Handler* shared = VMOpcodeTable();
        std::copy(shared, shared + 256, t.begin());
        t[33] = &KeywordCall;
        t[65] = &Control;
        t[73] = &KeyRead;
        t[kOpTaskState] = &TaskState;
        t[154] = &PushItem;
        t[156] = &EventDispatch;
        return t;
    }
};

const VirtualMachine::Handler* VirtualMachine::HostOpcodeTable() {
    // Built once on the first call and kept for the life of the program, so the returned pointer
    // stays valid.
    static const std::array<Handler, 256> table = HostOps::MakeTable();
    return table.data();
}

// The binding parameter alone decides which of the two tables the machine runs with.
const VirtualMachine::Handler* VirtualMachine::RunTable() const {
    return m_parameters.hostBindings ? HostOpcodeTable() : VMOpcodeTable();
}

}  // namespace vm::vvm
