// The keywords of the fault and event service: reading, clearing and masking errors, the error
// log, error texts, event masks, the timer event and the pending of events.
#include <bit>
#include <vector>

#include "Simvanta/Errors.h"
#include "Simvanta/Events.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/SystemState.h"

namespace vm::simvanta::handlers {

namespace {

// Adapts keyword calls to the error and event services: handlers take their arguments from 32-bit
// words, call the service and pack its answer into reply words. The return value is the keyword's
// error code, 0 for success, and codes from the service are passed straight on. ReadErrorReadNext
// and ReadErrorReadCode move an active error into the last-error record, whose fields the ReadErr
// handlers then report, so one of those two has to come first. Handlers that take argsUsed also
// report through it how many argument words they consumed.
constexpr uint16_t kErrUnableToPend = 204;
constexpr uint32_t kHostRaisedBit = 0x400;     // type 10 in the program's pending mask
constexpr uint32_t kProgramRaisedBit = 0x800;  // type 11 in the host's pending mask

// Bit 7 of the node marks the program as sender: 0x81 counts as the program, 0x01 as the host.
bool RaisedByProgram() { return (Controller().commandServer().currentNode() & 0x80) != 0; }

// 0x400 gives 10. A zero mask would give 32, so callers reject 0 first.
int LowestType(uint32_t mask) { return std::countr_zero(mask); }

// The type a pend of type 10 or 11 may not be raised as: 204 while the other side still has it.
uint16_t CheckPend(int type) {
    // Each type is looked up in the receiving side's mask, where it stays set while still pending.
    // Types other than these two pass unchecked.
    if (type == kEventRaisedByHost && (events::ProgramPendingMask() & kHostRaisedBit) != 0) return kErrUnableToPend;
    if (type == kEventRaisedByProgram && (events::HostPendingMask() & kProgramRaisedBit) != 0) return kErrUnableToPend;
    return 0;
}

}  // namespace

uint16_t WriteEventRaise(const uint32_t* args) {
    const int type = RaisedByProgram() ? kEventRaisedByProgram : kEventRaisedByHost;
    if (const uint16_t e = CheckPend(type)) return e;
    events::Raise(type, static_cast<int32_t>(args[0]), 0);
    return 0;
}

uint16_t ReadEventActive(const uint32_t*, uint32_t* reply) {
    reply[0] = events::ActiveMask();
    return 0;
}

uint16_t ReadEventDisable(const uint32_t*, uint32_t* reply) {
    reply[0] = events::DisabledMask();
    return 0;
}

uint16_t WriteEventDisable(const uint32_t* args) {
    events::SetDisabledMask(args[0]);
    return 0;
}

uint16_t ReadEventPending(const uint32_t*, uint32_t* reply) {
    reply[0] = events::PendingMask();
    return 0;
}

// Pending events are raised, never written.
uint16_t WriteEventPending(const uint32_t*) { return kErrFunctionNotAvailable; }

uint16_t WriteClearErrorLog(const uint32_t*) {
    errors::ClearLog();
    return 0;
}

uint16_t ReadTimerEvent(const uint32_t*, uint32_t* reply) {
    reply[0] = events::TimerPeriod();
    return 0;
}

uint16_t WriteTimerEvent(const uint32_t* args) {
    events::SetTimerPeriod(args[0], Controller().ControllerTimeMs());
    return 0;
}

// Record n back from the newest: data word 0, kind, code, seconds, milliseconds.
uint16_t ReadErrorLog(const uint32_t* args, uint32_t* reply) {
    const int32_t n = static_cast<int32_t>(args[0]);
    // The cast to signed turns a word such as 0xFFFFFFFF into -1, which is refused here.
    // LogRecordBack does not check n itself.
    if (n < 0 || n >= kLogRecords) return 3;
    const ErrorLogRecord r = errors::LogRecordBack(n);
    reply[0] = static_cast<uint32_t>(r.data[0]);
    reply[1] = static_cast<uint32_t>(static_cast<int32_t>(r.kind));
    reply[2] = static_cast<uint32_t>(r.code);
    reply[3] = static_cast<uint32_t>(r.seconds);
    reply[4] = static_cast<uint32_t>(r.milliseconds);
    return 0;
}

// (index 0 not used, index 1 the code): the text in up to 100 words; no text: 3.
uint16_t ReadErrorString(const uint32_t* args, uint32_t* reply) {
    // Clearing first leaves NULs after a short text. When the code has no text the substitute
    // sentence is still written, along with the answer 3.
    std::fill(reply, reply + 100, 0u);
    int count = 0;
    return ErrorTextWords(static_cast<int32_t>(args[1]), 100, reply, &count) ? 0 : 3;
}

uint16_t ReadErrorPresent(const uint32_t* args, uint32_t* reply) {
    bool found = false;
    if (const uint16_t e = errors::ErrorPresent(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]), &found))
        return e;
    reply[0] = found ? 1 : 0;
    return 0;
}

uint16_t ReadErrorReadNext(const uint32_t* args, uint32_t* reply) {
    bool read = false;
    // Reading consumes: the matching node leaves the active list, so repeated calls drain it
    // oldest first. A reply of 0 means nothing matched, and the last-error record is then blank.
    if (const uint16_t e = errors::ReadNext(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]), &read)) return e;
    reply[0] = read ? 1 : 0;
    return 0;
}

uint16_t WriteErrorClear(const uint32_t* args) {
    return errors::Clear(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]));
}

uint16_t ReadErrorMaskCode(const uint32_t* args, uint32_t* reply) {
    int32_t flag = 0;
    if (const uint16_t e = errors::LoggingFlag(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]), &flag))
        return e;
    reply[0] = static_cast<uint32_t>(flag);
    return 0;
}

uint16_t WriteErrorMaskCode(const uint32_t* args) {
    // The third argument is the new flag. Codes 30000 to 30019 cannot be changed and answer 112.
    return errors::SetLoggingFlag(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]),
                                  static_cast<int32_t>(args[2]));
}

uint16_t ReadErrorReadCode(const uint32_t* args, uint32_t* reply) {
    bool read = false;
    if (const uint16_t e = errors::ReadCode(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]), &read)) return e;
    reply[0] = read ? 1 : 0;
    return 0;
}

uint16_t ReadErrCode(const uint32_t*, uint32_t* reply) {
    reply[0] = static_cast<uint32_t>(errors::LastRead().code);
    return 0;
}

uint16_t ReadErrLine(const uint32_t*, uint32_t* reply) {
    reply[0] = static_cast<uint32_t>(errors::LastRead().value);
    return 0;
}

uint16_t ReadErrData(const uint32_t* args, uint32_t* reply) {
    // The argument counts from 1: 1 gives data[0] and 4 gives data[3].
    reply[0] = static_cast<uint32_t>(errors::LastRead().data[args[0] - 1]);
    return 0;
}

uint16_t ReadErrParamFamily(const uint32_t*, uint32_t* reply) {
    reply[0] = static_cast<uint32_t>(static_cast<int32_t>(errors::LastRead().paramFamily));
    return 0;
}

uint16_t ReadErrParamIndex(const uint32_t*, uint32_t* reply) {
    reply[0] = static_cast<uint32_t>(static_cast<int32_t>(errors::LastRead().paramIndex));
    return 0;
}

uint16_t ReadErrTime(const uint32_t*, uint32_t* reply) {
    const LastError last = errors::LastRead();
    // The reply word carries the bits of a float: 12 s and 500 ms become 12.5, sent as 0x41480000.
    reply[0] = std::bit_cast<uint32_t>(static_cast<float>(last.seconds) + static_cast<float>(last.milliseconds) * 0.001f);
    return 0;
}

uint16_t ReadErrString(const uint32_t*, uint32_t* reply) {
    std::fill(reply, reply + 20, 0u);
    int count = 0;
    // The result is ignored because a code without a text still leaves a substitute sentence in
    // reply. Twenty words hold at most 79 characters and the NUL.
    ErrorTextWords(errors::LastRead().code, 20, reply, &count);
    return 0;
}

// (selector, axis, capacity in words): the number of pairs, 1, then {code, data word 0} pairs.
uint16_t ReadActiveErrorList(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    // argsUsed comes in as the number of words available and goes out as the number consumed.
    if (*argsUsed < 3) return 3;
    *argsUsed = 3;
    const int32_t capacity = static_cast<int32_t>(args[2]);
    // The caller's capacity and the reply buffer both limit the answer; replyWords is the space on
    // entry and the length on return.
    const int32_t room = capacity < *replyWords ? capacity : *replyWords;
    // Two words are kept for the header: a room of 10 leaves 8, enough for 4 pairs.
    std::vector<uint32_t> pairs(static_cast<size_t>(room > 2 ? room - 2 : 0));
    int count = 0;
    const uint16_t e = errors::ActiveList(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]), pairs, &count);
    // A list that does not fit makes ActiveList answer 3, and the reply is then empty rather than
    // cut short. An empty list still needs the two header words.
    if (e != 0 || room < 2) {
        *replyWords = 0;
        return e != 0 ? e : 3;
    }
    reply[0] = static_cast<uint32_t>(count);
    reply[1] = 1;
    for (int i = 0; i < 2 * count; ++i) reply[2 + i] = pairs[static_cast<size_t>(i)];
    *replyWords = static_cast<int16_t>(2 + 2 * count);
    return 0;
}

// (mask, data 0, data 1): the lowest set bit's type.
uint16_t WriteEventPend(const uint32_t* args) {
    if (args[0] == 0) return 3;
    // One event is raised per call: mask 0x6 raises type 1 and ignores bit 2.
    const int type = LowestType(args[0]);
    if (type >= kEventTypes) return 3;
    if (const uint16_t e = CheckPend(type)) return e;
    events::Raise(type, static_cast<int32_t>(args[1]), static_cast<int32_t>(args[2]));
    return 0;
}

uint16_t WriteEventUnPend(const uint32_t* args) {
    if (args[0] == 0) return 3;
    const int type = LowestType(args[0]);
    if (type >= kEventTypes) return 3;
    events::Clear(type, static_cast<int32_t>(args[1]), static_cast<int32_t>(args[2]));
    return 0;
}

// Messages from the controller's own modules (direct; every type answers 0).
uint16_t WriteControllerMessage(const uint32_t* args, int16_t* argsUsed) {
    const int16_t available = *argsUsed;
    // Words beyond those sent read as 0, so a short message never reads past its arguments.
    auto word = [&](int i) { return i < available ? static_cast<int32_t>(args[i]) : 0; };
    *argsUsed = available > 0 ? 1 : 0;
    switch (word(0)) {
        case 0:
            // The range test keeps the shift within 0 to 31: word 3 raises the event with data
            // 0x4.
            if (word(1) == 8 && word(2) >= 1 && word(2) <= 32)
                events::Raise(kEventCommsFromHost, static_cast<int32_t>(1u << (word(2) - 1)), 0);
            *argsUsed = static_cast<int16_t>(available < 4 ? available : 4);
            break;
        case 2:
            if (word(1) == 5) Controller().SetFirmwareClock(0, static_cast<uint32_t>(word(2)));
            *argsUsed = static_cast<int16_t>(available < 3 ? available : 3);
            break;
        case 3: *argsUsed = static_cast<int16_t>(available < 3 ? available : 3); break;
        case 5:
            events::HostInstall(word(1), word(2));
            *argsUsed = static_cast<int16_t>(available < 3 ? available : 3);
            break;
        case 6:
            events::HostAcknowledge(word(1));
            *argsUsed = static_cast<int16_t>(available < 2 ? available : 2);
            break;
        case 8:
            events::SourcePush(word(1), word(2), word(3));
            *argsUsed = static_cast<int16_t>(available < 4 ? available : 4);
            break;
        case 17: {
            const uint32_t command[] = {static_cast<uint32_t>(word(1))};
            // The command's own result is dropped, since this keyword answers 0 whatever happens.
            WriteSystemCommand(command);
            *argsUsed = static_cast<int16_t>(available < 2 ? available : 2);
            break;
        }
        default:
            break;
    }
    return 0;
}

}  // namespace vm::simvanta::handlers
