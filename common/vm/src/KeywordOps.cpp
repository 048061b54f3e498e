// The keyword call (a program's way to the controller's keyword table, sent as the host sends its
// requests, with two request credits), the system items and the event-mask instruction.
#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "common/vm/ImageFormat.h"
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

namespace {

// Kinds of implicit argument, matched in Arguments against bits 16 to 19 of the instruction's
// first word; a kind not listed adds nothing.
constexpr uint32_t kKindAxis = 1;
constexpr uint32_t kKindAxisList = 2;
constexpr uint32_t kKindTaskAxes = 3;
constexpr uint32_t kKindIndex = 4;
constexpr uint32_t kKindBus = 5;
constexpr uint32_t kKindNode = 6;

// Bits of the flags byte in the call's second word. The two kFlag values further down go to the
// host instead, where bit 0 tells a write from a read.
constexpr uint32_t kRetryOnFull = 0x01;
constexpr uint32_t kThirdWord = 0x08;
constexpr uint32_t kPerAxis = 0x10;
constexpr uint32_t kStringForm = 0x20;
constexpr uint32_t kResultWanted = 0x40;
constexpr uint8_t kFlagRead = 0x80;
constexpr uint8_t kFlagWrite = 0x81;

// Bits of the pending event mask; the error bit also matches entry 1 of the registered events in
// vm_raise_error.
constexpr uint32_t kErrorEventBit = 1u << 1;
constexpr uint32_t kInputEventBit = 1u << 7;
constexpr uint32_t kInputBankItem = 5;

// Logical axis n (0-based) of a task: the n-th set bit of its axis map.
bool PhysicalAxis(uint32_t axisMap, uint32_t logical, uint32_t* physical) {
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((axisMap & (1u << bit)) == 0) continue;
        // The count drops by one at each set bit. For map 0x16 (bits 1, 2 and 4) logical axis 1
        // passes bit 1 and stops at bit 2. When the map has too few bits, *physical is left as it
        // was.
        if (logical-- == 0) {
            *physical = bit;
            return true;
        }
    }
    return false;
}

}  // namespace

// The base version makes the call at once and hands the reply over before it returns, so the
// waiting context can finish in the same step. A failed call still returns 0 here, because its
// status travels in the reply. The reply lock must be free on entry, as vm_keyword_reply takes it.
uint16_t VmHost::SendRequest(VirtualMachine& machine, uint32_t requestId, uint16_t keyword, uint8_t flags,
                             std::span<const uint32_t> args) {
    std::vector<uint32_t> reply;
    const uint16_t status = CallKeyword(keyword, (flags & 1) != 0, args, &reply);
    machine.vm_keyword_reply(requestId, status, reply);
    return 0;
}

bool VmHost::TakeErrorRecord(int32_t*, int32_t*, int32_t*) { return false; }

// Matches a reply to the context that waits for it and stores it in the slot of the same index.
// The result is false when no context waits under that number.
bool VirtualMachine::vm_keyword_reply(uint32_t requestId, uint16_t status, std::span<const uint32_t> words) {
    std::lock_guard<std::mutex> hold(m_replyLock);
    // Number 0 marks a context without a request, so it must not match one; the slots are indexed
    // like the contexts and need the same count.
    if (requestId == 0 || m_replies.size() != m_contexts.size()) return false;
    for (size_t i = m_contexts.size(); i-- > 0;) {
        VMContext& c = m_contexts[i];
        // A context that already holds a reply is passed over, so the words cannot change while
        // Step reads them without the lock.
        if (c.requestId != requestId || c.reply != nullptr) continue;
        m_replies[i].status = status;
        m_replies[i].words.assign(words.begin(), words.end());
        c.reply = &m_replies[i];
        // Lets CompleteOthers see without the lock whether a scan of the contexts is worth making.
        m_repliesWaiting.fetch_add(1);
        return true;
    }
    return false;
}

// Splits the two or three words of a call into their fields without moving m_ip. The length is
// known only after the second word is read, hence two tests against the end of the code.
bool VirtualMachine::DecodeKeywordCall(uint32_t word, KeywordCallWords* call) {
    const uint64_t end = uint64_t{m_sections.codeBase} + m_sections.codeCount;
    if (uint64_t{m_ip} + 2 > end) {
        vm_fatal_error(kErrIndexRange);
        return false;
    }
    const uint32_t w1 = m_memory[m_ip + 1];
    call->keyword = static_cast<uint16_t>(word & 0xFFFF);
    call->kind = (word >> 16) & 0xF;
    // The shift brings bits 20 to 23 to the top and the signed shift back extends them, so 0xF
    // becomes -1.
    call->redirections = static_cast<int32_t>(word << 8) >> 28;
    // For example 0x01024000 means 1 index word, 2 value words, flags 0x40 (a result is wanted)
    // and extra 0.
    call->indexWords = w1 >> 24;
    call->valueWords = (w1 >> 16) & 0xFF;
    call->flags = (w1 >> 8) & 0xFF;
    call->extra = w1 & 0xFF;
    call->length = (call->flags & kThirdWord) != 0 ? 3 : 2;
    if (uint64_t{m_ip} + call->length > end) {
        vm_fatal_error(kErrIndexRange);
        return false;
    }
    call->third = call->length == 3 ? m_memory[m_ip + 2] : 0;
    return true;
}

// The instruction handlers. A keyword call is spread over several runs of the same instruction:
// m_ip and the arguments on the stack stay put until Complete, so each run decodes the call again
// and goes on from the request number, reply, axisStep and deferredError kept in the context.
struct VirtualMachine::KeywordOps {
    using Call = KeywordCallWords;

    static bool PerAxis(const Call& call) { return (call.flags & kPerAxis) != 0; }
    static bool Strings(const Call& call) { return (call.flags & kStringForm) != 0; }

    // The string values of a per-axis string write, deepest first: {first character word,
    // length} each; *words = the stack words they take. A fatal 3108 when the stack is short.
    static bool StringValues(VirtualMachine& m, uint32_t count, std::vector<std::pair<uint32_t, uint32_t>>* spans,
                             uint32_t* words) {
        const uint32_t base = m.Current().stackBase;
        uint64_t at = m.m_sp;
        spans->assign(count, {0, 0});
        // On the stack a string has its length above its characters, so the walk goes down from
        // the top and fills the spans from the last to the first.
        for (uint32_t i = count; i-- > 0;) {
            if (at < base) break;
            const uint32_t length = m.m_memory[at];
            const uint64_t characterWords = (uint64_t{length} + 3) / 4;
            if (at < base + characterWords) break;
            (*spans)[i] = {static_cast<uint32_t>(at - characterWords), length};
            // Steps over the characters and the length word: a string of 5 characters takes 2 + 1
            // = 3 words.
            at -= characterWords + 1;
            if (i == 0) {
                *words = static_cast<uint32_t>(m.m_sp - at);
                return true;
            }
        }
        // Without values the loop does not run at all, which is a success that takes no stack
        // words.
        if (count == 0) {
            *words = 0;
            return true;
        }
        m.vm_fatal_error(kErrStackUnderflow);
        return false;
    }

    // Stack words of the call's arguments: a string value counts as its words and length.
    static bool StackWords(VirtualMachine& m, const Call& call, uint32_t* words) {
        uint32_t plain = call.indexWords + call.valueWords;
        uint64_t total = plain;
        if (PerAxis(call) && Strings(call)) {
            std::vector<std::pair<uint32_t, uint32_t>> spans;
            uint32_t valueWords = 0;
            if (!StringValues(m, call.valueWords, &spans, &valueWords)) return false;
            total = uint64_t{call.indexWords} + valueWords;
        } else if (Strings(call) && call.valueWords > 0) {
            uint32_t length = 0, first = 0;
            if (!m.PeekString(&length, &first)) return false;
            // The string counts as one of the value words, so that one is replaced by its real
            // size: 1 index word and a string of 5 characters give 2 - 1 + 3 = 4.
            total = plain - 1 + (m.m_sp - first + 1);
        }
        // Checked before anything is copied or popped, since the argument builders and Complete
        // count down from the stack top by this total.
        if (total > uint64_t{m.m_sp} + 1 - m.Current().stackBase) {
            m.vm_fatal_error(kErrStackUnderflow);
            return false;
        }
        *words = static_cast<uint32_t>(total);
        return true;
    }

    // The request's arguments: the implicit ones, then the stack words (a string as its
    // character count with the terminator, then its characters).
    static void Arguments(VirtualMachine& m, const Call& call, uint32_t stackWords, std::vector<uint32_t>* args) {
        const VMContext& c = m.Current();
        uint32_t axis = 0;
        switch (call.kind) {
            case kKindAxis:
                // The lowest axis of the map; an empty map is tested first because __builtin_ctz
                // is undefined for 0.
                args->push_back(c.axisMap == 0 ? 0 : static_cast<uint32_t>(__builtin_ctz(c.axisMap)));
                break;
            case kKindAxisList: {
                // Without a third word each logical axis of the task is taken. With axis map 0x16
                // and third word 0x5, logical axes 0 and 2 become physical 1 and 4, and the
                // arguments are 2, 1, 4.
                const uint32_t logical = (call.flags & kThirdWord) != 0 ? call.third : 0xFFFFFFFFu;
                std::vector<uint32_t> axes;
                for (uint32_t n = 0; n < 32; ++n)
                    if ((logical & (1u << n)) != 0 && PhysicalAxis(c.axisMap, n, &axis)) axes.push_back(axis);
                args->push_back(static_cast<uint32_t>(axes.size()));
                args->insert(args->end(), axes.begin(), axes.end());
                break;
            }
            case kKindTaskAxes:
                // A logical axis the task lacks is sent as 0, so the number of arguments stays
                // equal to the extra field.
                for (uint32_t n = 0; n < call.extra; ++n) args->push_back(PhysicalAxis(c.axisMap, n, &axis) ? axis : 0);
                break;
            case kKindIndex: args->push_back(static_cast<uint32_t>(c.implicitIndex)); break;
            case kKindBus: args->push_back(static_cast<uint32_t>(c.bus)); break;
            case kKindNode: args->push_back(0); break;
            default: break;
        }
        // The deepest argument word; copying upward from here keeps the order in which the words
        // were pushed.
        const uint32_t from = m.m_sp + 1 - stackWords;
        if ((call.flags & kStringForm) != 0 && call.valueWords > 0) {
            const uint32_t length = m.m_memory[m.m_sp];
            const uint32_t charWords = (length + 3) / 4;
            // The words beneath the string go first. The string itself is turned round, from
            // characters then length on the stack to count then characters in the request.
            for (uint32_t w = from; w < m.m_sp - charWords; ++w) args->push_back(m.m_memory[w]);
            args->push_back(length + 1);
            for (uint32_t w = m.m_sp - charWords; w < m.m_sp; ++w) args->push_back(m.m_memory[w]);
            // When the characters fill their last word there is no byte left for the terminator,
            // so a zero word carries it: length 8 sends count 9, two character words and a 0.
            if (length % 4 == 0) args->push_back(0);
        } else {
            for (uint32_t w = from; w <= m.m_sp && stackWords > 0; ++w) args->push_back(m.m_memory[w]);
        }
    }

    // One write of the per-axis forms: the physical axis, the index words, then the value of
    // this step (the values are taken deepest first; the last one serves the remaining axes),
    // a string value as its character count with the terminator and its characters.
    static void PerAxisArguments(VirtualMachine& m, const Call& call, uint32_t stackWords, uint32_t axis,
                                 std::vector<uint32_t>* args) {
        args->push_back(axis);
        const uint32_t from = m.m_sp + 1 - stackWords;
        for (uint32_t i = 0; i < call.indexWords; ++i) args->push_back(m.m_memory[from + i]);
        // Also keeps the subtraction below from wrapping round when there are no values.
        if (call.valueWords == 0) return;
        // With 2 values and 3 axes, steps 0, 1 and 2 use values 0, 1 and 1.
        const uint32_t k = std::min<uint32_t>(m.Current().axisStep, call.valueWords - 1);
        if (!Strings(call)) {
            args->push_back(m.m_memory[from + call.indexWords + k]);
            return;
        }
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        uint32_t words = 0;
        if (!StringValues(m, call.valueWords, &spans, &words)) return;
        const auto [first, length] = spans[k];
        args->push_back(length + 1);
        for (uint32_t w = 0; w < (length + 3) / 4; ++w) args->push_back(m.m_memory[first + w]);
        if (length % 4 == 0) args->push_back(0);
    }

    // The end of a call: arguments popped, the result (0 when none came) pushed when wanted.
    static void Complete(VirtualMachine& m, const Call& call, uint32_t stackWords, const KeywordReply* reply) {
        // Popped before the push, so the result takes the place of the arguments.
        m.m_sp -= stackWords;
        VMContext& c = m.Current();
        // The next per-axis call of this context has to begin with its first axis.
        c.axisStep = 0;
        if ((call.flags & kResultWanted) != 0) {
            if ((call.flags & kStringForm) != 0) {
                std::string text;
                if (reply != nullptr && !reply->words.empty()) {
                    // The first reply word is the character count, held down to the characters
                    // that really came: a count of 6 with a single character word gives 4.
                    const size_t count = std::min<size_t>(reply->words[0], 4 * (reply->words.size() - 1));
                    for (size_t i = 0; i < count; ++i) {
                        const char ch = static_cast<char>(reply->words[1 + i / 4] >> (8 * (i % 4)));
                        if (ch == '\0') break;
                        text.push_back(ch);
                    }
                }
                if (!m.PushString(text)) return;
            } else if (!m.Push(reply != nullptr && !reply->words.empty() ? reply->words[0] : 0)) {
                return;
            }
        }
        // Reached only when the push worked; until here the call could be run again from its own
        // address.
        m.m_ip += call.length;
    }

    // Ends the request of the current context: reply and number are cleared together under the
    // lock, so a late reply finds no match, and then the credit goes back. Anything needed from
    // the reply must be copied first.
    static void Release(VirtualMachine& m) {
        VMContext& c = m.Current();
        {
            std::lock_guard<std::mutex> hold(m.m_replyLock);
            // A request the host refused has no reply, so it was not counted as waiting.
            if (c.reply != nullptr) m.m_repliesWaiting.fetch_sub(1);
            c.reply = nullptr;
            c.requestId = 0;
        }
        m.m_credits.fetch_add(1);
    }

    // Marks the call as unfinished; m_ip stays where it is, so the instruction runs again. The
    // state of the context is left alone inside an event mask and when it is suspended.
    static void Wait(VirtualMachine& m, uint16_t state) {
        m.m_stillWaiting = true;
        VMContext& c = m.Current();
        if (m.m_eventMaskDepth == 0 && c.state != kTaskSuspended) c.state = state;
    }

    static void KeywordCall(VirtualMachine& m, uint32_t word) {
        Step(m, word);
        CompleteOthers(m);
    }

    // The calls of the other contexts whose replies have come, each completed in its own
    // context, from the last record to the first: a reply is taken as soon as any call runs.
    static void CompleteOthers(VirtualMachine& m) {
        // The flag keeps a nested pass from starting while the registers belong to another
        // context.
        if (m.m_completingOthers || m.m_repliesWaiting.load() == 0 || !m.m_run.load()) return;
        const size_t self = m.m_current;
        const bool stillWaiting = m.m_stillWaiting;
        const uint64_t codeEnd = uint64_t{m.m_sections.codeBase} + m.m_sections.codeCount;
        m.m_completingOthers = true;
        // The running context's registers are stored first, since LoadRegisters replaces them for
        // each context served; they are loaded back after the loop.
        m.SaveRegisters();
        for (size_t i = m.m_contexts.size(); i-- > 0 && m.m_run.load();) {
            const VMContext& c = m.m_contexts[i];
            // A stopped or suspended context keeps its reply; it is not served in this pass.
            if (i == self || c.state == kTaskStopped || c.state == kTaskSuspended) continue;
            // The saved address is tested against the code area before its word is read. A context
            // in the middle of a call still points at opcode 33.
            if (c.ip < m.m_sections.codeBase || c.ip >= codeEnd || (m.m_memory[c.ip] >> 24) != 33) continue;
            {
                // The lock covers this look alone, because Step takes the same mutex again and it
                // is not recursive.
                std::lock_guard<std::mutex> hold(m.m_replyLock);
                if (c.reply == nullptr) continue;
            }
            m.LoadRegisters(i);
            Step(m, m.m_memory[m.m_ip]);
            m.SaveRegisters();
        }
        m.LoadRegisters(self);
        // Steps of other contexts may have set the flag through Wait, but it has to speak for the
        // context that called.
        m.m_stillWaiting = stillWaiting;
        m.m_completingOthers = false;
    }

    // One run of a call for the current context: a deferred error is raised, or a request is sent
    // if none is out, or the reply is dealt with. After sending it goes straight on to the reply,
    // as the host may have answered already.
    static void Step(VirtualMachine& m, uint32_t word) {
        Call call{};
        uint32_t stackWords = 0;
        if (!m.DecodeKeywordCall(word, &call) || !StackWords(m, call, &stackWords)) return;
        VMContext& c = m.Current();
        if (c.deferredError != 0) {
            const uint16_t error = c.deferredError;
            // Cleared first so that the error is raised once. If the machine still runs, the call
            // completes with result 0 or an empty string, and the program goes on after it with
            // the usual stack depth.
            c.deferredError = 0;
            m.vm_raise_error(error, call.keyword);
            if (m.m_run.load()) Complete(m, call, stackWords, nullptr);
            return;
        }
        if (c.requestId == 0) {
            // One write per axis of the mask in the per-axis form; axisStep counts those done.
            uint32_t perAxis = 0;
            if (PerAxis(call)) {
                // Looks for the set bit of the third word that has axisStep set bits below it:
                // mask 0x0A at step 1 gives n = 3. An empty mask, or an axis the task lacks, ends
                // the instruction without a further write.
                uint32_t n = 0, seen = 0;
                for (; n < 32; ++n)
                    if ((call.third & (1u << n)) != 0 && seen++ == c.axisStep) break;
                if (n == 32 || !PhysicalAxis(c.axisMap, n, &perAxis)) {
                    Complete(m, call, stackWords, nullptr);
                    return;
                }
            }
            uint32_t credits = m.m_credits.load();
            // A failed exchange reloads the count, so the test for 0 is made again and the credits
            // cannot drop below 0. Nothing else has changed yet, so blocking here needs no
            // undoing.
            do {
                if (credits == 0) return Wait(m, kTaskBlocked);
            } while (!m.m_credits.compare_exchange_weak(credits, credits - 1));
            std::vector<uint32_t> args;
            if (PerAxis(call))
                PerAxisArguments(m, call, stackWords, perAxis, &args);
            else
                Arguments(m, call, stackWords, &args);
            if (args.size() > kMaxRequestArgs) {
                // Returned by hand, as there is no request number yet for Release to clear.
                m.m_credits.fetch_add(1);
                m.vm_raise_error(kErrTelegramTooLong, call.keyword);
                if (m.m_run.load()) Complete(m, call, stackWords, nullptr);
                return;
            }
            // Skips 0 when the counter wraps, because 0 means that no request is out.
            if (++m.m_nextRequestId == 0) ++m.m_nextRequestId;
            {
                // The number must be in place before the send, since a reply may come during it
                // and is matched by this number. The lock is dropped again first, because
                // vm_keyword_reply takes it.
                std::lock_guard<std::mutex> hold(m.m_replyLock);
                c.requestId = m.m_nextRequestId;
                c.reply = nullptr;
            }
            const uint16_t keyword = call.redirections != 0 ? kKeywordRedirect : call.keyword;
            const uint8_t flags = (call.flags & kResultWanted) != 0 ? kFlagRead : kFlagWrite;
            const uint16_t sent = m.m_host.SendRequest(m, c.requestId, keyword, flags, args);
            // A blocked request is built and sent again on a later run from the same stack words.
            // Any other refusal is kept and raised as an error on the next run.
            if (sent != 0) {
                Release(m);
                if (sent == VmHost::kRequestBlocked) return Wait(m, kTaskBlocked);
                c.deferredError = sent;
                return Wait(m, kTaskReady);
            }
        }
        const KeywordReply* reply = nullptr;
        {
            std::lock_guard<std::mutex> hold(m.m_replyLock);
            reply = static_cast<const KeywordReply*>(c.reply);
        }
        // The request is out but not answered: the host gets its turn, and the context asks again
        // on its next run.
        if (reply == nullptr) {
            m.m_host.Idle();
            return Wait(m, kTaskReady);
        }
        const uint16_t status = reply->status;
        if (status == 0) {
            if (PerAxis(call)) {
                // The next axis, or the end of the instruction after the last.
                Release(m);
                ++c.axisStep;
                uint32_t remaining = 0;
                for (uint32_t n = 0; n < 32; ++n)
                    if ((call.third & (1u << n)) != 0) ++remaining;
                // Returning without moving m_ip runs the same instruction again, now for the next
                // axis; with mask 0x0A the second reply ends it.
                if (c.axisStep < remaining) return;
                Complete(m, call, stackWords, nullptr);
                return;
            }
            const KeywordReply copy = *reply;
            Release(m);
            Complete(m, call, stackWords, &copy);
            return;
        }
        Release(m);
        // A busy answer, or a full move buffer when the call asks for retry, leaves no error
        // behind. As Release cleared the request number, the next run sends again, and axisStep
        // still names the same axis.
        const bool resend = status == kErrHostBusy || status == kErrChannelBusy ||
                            (status == kErrMoveBufferFull && (call.flags & kRetryOnFull) != 0);
        if (!resend) c.deferredError = status;
        Wait(m, kTaskReady);
    }

    // ---- System items ----
    static bool ErrorRegisters(VirtualMachine& m) {
        if ((m.m_flags & kFlagErrorRegisters) != 0) return true;
        m.vm_raise_error(kErrRegistersDisabled);
        return false;
    }

    // Reads a system item onto the stack. After an error that does not stop the machine, 0 or an
    // empty string is pushed all the same, so the program finds the stack depth it expects.
    static void PushItem(VirtualMachine& m, uint32_t word) {
        const uint32_t item = word & 0xFF;
        VMContext& c = m.Current();
        uint32_t value = 0;
        switch (item) {
            case 0:
            case 1:
            case 2:
                if (ErrorRegisters(m))
                    value = static_cast<uint32_t>(item == 0 ? m.m_errorCode : item == 1 ? m.m_errorLine : m.m_errorExtra);
                break;
            case 3: {
                std::string text;
                if (ErrorRegisters(m)) {
                    text = m.m_host.ErrorText(static_cast<uint16_t>(m.m_errorCode));
                    if (text.empty()) text = "Error text unavailable";
                }
                // The text takes its own way out, because the common end pushes a single word.
                if (m.m_run.load() && m.PushString(text)) ++m.m_ip;
                return;
            }
            case 4: value = static_cast<uint32_t>(m.m_type10Value); break;
            case kInputBankItem: {
                uint32_t bank = 0;
                if (!m.Pop(&bank)) return;
                if (bank >= m.m_counts.inputBanks) {
                    m.vm_raise_error(kErrBankRange);
                } else {
                    value = m.m_memory[m.m_layout.inputPending + bank];
                }
                break;
            }
            case 6: value = static_cast<uint32_t>(c.implicitIndex); break;
            case 7: value = static_cast<uint32_t>(c.bus); break;
            case 8: value = c.terminals; break;
            // The counterpart of item 9 in SetItem, which stores clock minus value: set to 0 at
            // clock 7000, it reads 250 at clock 7250. The unsigned difference stays right when the
            // clock wraps.
            case 9: value = m.m_vmMillis.load() - static_cast<uint32_t>(c.timerBase); break;
            case 10: value = c.axisMap; break;
            case 13: {
                uint32_t bits = 0;
                if (!m.Pop(&bits)) return;
                // Gives 1 when at least one of the asked bits, of which the lower 16 count, is set
                // in the echo mask.
                value = (bits & 0xFFFF & m.m_echoMask) != 0 ? 1 : 0;
                break;
            }
            default: return m.Illegal(word);
        }
        if (m.m_run.load() && m.Push(value)) ++m.m_ip;
    }

    static void SetItem(VirtualMachine& m, uint32_t word) {
        const uint32_t item = word & 0xFF;
        VMContext& c = m.Current();
        uint32_t value = 0;
        switch (item) {
            case kInputBankItem: {
                uint32_t bank = 0;
                // The value lies on top of the bank number, so it is popped first.
                if (!m.Pop(&value) || !m.Pop(&bank)) return;
                if (bank >= m.m_counts.inputBanks) {
                    m.vm_raise_error(kErrBankRange);
                    break;
                }
                m.m_memory[m.m_layout.inputPending + bank] = value;
                // Storing 0 clears the bank's word but does not take back an input event that is
                // already pending.
                if (value != 0) m.m_pending.fetch_or(kInputEventBit);
                break;
            }
            case 6:
                if (!m.Pop(&value)) return;
                if (static_cast<int32_t>(value) < 0)
                    m.vm_raise_error(kErrBankRange);
                else
                    c.implicitIndex = static_cast<int32_t>(value);
                break;
            case 7:
                if (!m.Pop(&value)) return;
                // Bus 3 needs bit 2 of the bitmap. The range test comes first so that the shift
                // count stays between 0 and 7; a refused number leaves the old bus in force.
                if (value < 1 || value > 8 || (m.m_counts.busBitmap & (1u << (value - 1))) == 0)
                    m.vm_raise_error(kErrBusRange);
                else
                    c.bus = static_cast<int32_t>(value);
                break;
            case 8:
                if (!m.Pop(&value)) return;
                c.terminals = value & 0xFFFF;
                break;
            case 9:
                if (!m.Pop(&value)) return;
                c.timerBase = static_cast<int32_t>(m.m_vmMillis.load() - value);
                break;
            case 10: {
                uint32_t map = 0;
                // Bits 8 to 15 of the instruction give how many axis numbers to pop. Axes 0 and 2
                // make map 0x05, and a repeated number sets the same bit again. After an error
                // that does not stop the machine, the bad number is left out and the rest still
                // count.
                for (uint32_t n = (word >> 8) & 0xFF; n > 0; --n) {
                    if (!m.Pop(&value)) return;
                    if (value >= m.m_counts.axisMapWidth || value >= 32) {
                        m.vm_raise_error(kErrAxisRange);
                        if (!m.m_run.load()) return;
                        continue;
                    }
                    map |= 1u << value;
                }
                // Stored once the numbers are popped, so an early return leaves the old map whole.
                c.axisMap = map;
                break;
            }
            case 13: {
                uint32_t flag = 0, bits = 0;
                if (!m.Pop(&flag) || !m.Pop(&bits)) return;
                // A non-zero flag adds the bits to the mask, zero takes them out.
                m.m_echoMask = flag != 0 ? m.m_echoMask | bits : m.m_echoMask & ~bits;
                break;
            }
            default: return m.Illegal(word);
        }
        if (m.m_run.load()) ++m.m_ip;
    }

    static void EventDispatch(VirtualMachine& m, uint32_t word) {
        const uint32_t operand = word & kOperandMask;
        if (operand != 11 && operand != 12) return m.Illegal(word);
        // Operand 12 switches the dispatch off and 11 switches it on again.
        m.m_dispatchDisabled = operand == 12;
        ++m.m_ip;
    }

    static void EventMask(VirtualMachine& m, uint32_t word) {
        if ((word & kOperandMask) != 0) {
            uint32_t* top = m.Top();
            if (top == nullptr) return;
            // The old mask stays on the stack in place of the new one, for the form with operand 0
            // to pop and restore. The depth counts these pairs, and Wait reads it.
            std::swap(*top, m.m_eventEnable);
            ++m.m_eventMaskDepth;
        } else {
            uint32_t saved = 0;
            if (!m.Pop(&saved)) return;
            m.m_eventEnable = saved;
            if (m.m_eventMaskDepth > 0) --m.m_eventMaskDepth;
        }
        ++m.m_ip;
    }

    // The index is the opcode in the top byte of the instruction; CompleteOthers tests for 33 as
    // well, so the two must change together.
    static void Install(OpcodeTable& t) {
        t[33] = &KeywordCall;
        t[154] = &PushItem;
        t[155] = &SetItem;
        t[156] = &EventDispatch;
        t[229] = &EventMask;
    }
};

void VirtualMachine::InstallKeywordOps(OpcodeTable& t) { KeywordOps::Install(t); }

// Decides what a program error does: stop the machine, be logged only, or become a pending error
// event. As it may return with the machine still running, callers test m_run before they go on.
void VirtualMachine::vm_raise_error(uint16_t code, int32_t extra) {
    // A host dispatches no program events: every error stops the program.
    if (m_parameters.hostBindings) return vm_fatal_error(code, extra);
    const int kind = extra == -1 ? 107 : 100;
    const int32_t line = m_contexts.empty() ? -1 : vm_current_line(m_current);
    // An error raised while the error event is being handled is logged and leaves the error
    // registers alone, unless the flag makes it fatal.
    if ((m_active.load() & kErrorEventBit) != 0) {
        if ((m_flags & kFlagErrorInErrorFatal) == 0) {
            m_host.LogError(code, kind, extra, line);
            return;
        }
        return vm_fatal_error(code, extra);
    }
    // The event is used only once the startup is over and with a handler registered. The registers
    // are filled before the pending bit is set, so the handler finds the values of this error.
    if (m_registered[1] && !m_startupRunning) {
        m_host.LogError(code, kind, extra, line);
        m_errorCode = code;
        m_errorLine = line;
        m_errorExtra = extra;
        m_pending.fetch_or(kErrorEventBit);
        return;
    }
    vm_fatal_error(code, extra);
}

}  // namespace vm::vvm
