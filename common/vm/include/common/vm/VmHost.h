#pragma once
// What the program virtual machine needs of the controller it runs in. The simulated controller
// implements it over its internal API client, its terminal and its firmware modules; a host that
// runs the machine elsewhere implements it over its own connection. The machine reaches nothing
// else: its clock moves only by VirtualMachine::vm_tick, which the host calls.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vm::vvm {

class VirtualMachine;

inline constexpr int kEventTypeCount = 32;

class VmHost {
public:
    virtual ~VmHost() = default;

    // One keyword run on the controller for the machine (a read, or a write when `write`): its
    // status, and its reply words in *reply.
    virtual uint16_t CallKeyword(uint16_t keyword, bool write, std::span<const uint32_t> args,
                                 std::vector<uint32_t>* reply = nullptr) = 0;
    // One keyword request of a program's keyword call, sent without waiting: word 0 of the
    // request is `requestId`, the flag byte 0x80 (read) or 0x81 (write). Answers 0 when it is on
    // its way (its reply comes back through VirtualMachine::vm_keyword_reply, on any thread),
    // kRequestBlocked when no request slot is free now, or 223 when it is too long. The default
    // runs it through CallKeyword and delivers the reply at once.
    static constexpr uint16_t kRequestBlocked = 0xFFFF;
    virtual uint16_t SendRequest(VirtualMachine& machine, uint32_t requestId, uint16_t keyword, uint8_t flags,
                                 std::span<const uint32_t> args);
    // One keyword call of a program on a host's machine (MachineParameters::hostBindings), made
    // at once: the ICM write-flag byte (128 read, 129 write), the request words and the reply
    // words wanted; its status and the reply in *reply. The default runs it through CallKeyword.
    virtual uint16_t TransmitCall(uint16_t keyword, uint8_t writeFlag, std::span<const uint32_t> request,
                                  size_t replyWords, std::vector<uint32_t>* reply) {
        (void)replyWords;
        return CallKeyword(keyword, (writeFlag & 1) != 0, request, reply);
    }
    // The end of one task's time slice on a host's machine with several tasks (the host's clock
    // catches up here, not per instruction).
    virtual void TimeSliceEnded() {}
    // Text for the terminal channels of the mask: 0 once it is delivered, else the error that
    // kept it from the terminal (the machine raises it in the program that printed).
    virtual uint16_t PrintText(uint32_t terminals, std::string_view text) = 0;
    // A terminal keyword (key read, clear, locate, clear line) for the channels of `terminals`.
    // The default runs it on the controller's own terminal through CallKeyword.
    virtual uint16_t TerminalCall(uint32_t terminals, uint16_t keyword, bool write, std::span<const uint32_t> args,
                                  std::vector<uint32_t>* reply = nullptr) {
        (void)terminals;
        return CallKeyword(keyword, write, args, reply);
    }
    // The terminal mask every task starts with, given the channels found to exist.
    virtual uint32_t TaskTerminals(uint32_t existing) { return existing; }
    // One pass of an idle machine: gives the processor away for about a millisecond.
    virtual void Idle() = 0;
    // A host's machine with one task ran a burst of instructions (1024) without waiting: the
    // host's clock catches up, and the host may give the processor away.
    virtual void LoneTaskRan() {}
    // The machine's hooks (program-control keywords, status, clock tick) point at `machine` from
    // the start of its thread; null takes them away.
    virtual void InstallHooks(VirtualMachine* machine) = 0;
    // The firmware's event sources, attached while a program runs: the types the program handles.
    virtual void AttachEvents(const std::array<bool, kEventTypeCount>& handled) = 0;
    virtual void DetachEvents() = 0;
    // An entry for the controller's error log: kind 107 without an axis, 100 with one.
    virtual void LogError(uint16_t code, int kind, int32_t axis, int32_t line) = 0;
    // The controller's text of an error, empty when it has none.
    virtual std::string ErrorText(uint16_t code) = 0;
    // The next error record of the controller's log for the error event: false when none is
    // left. The default has no log.
    virtual bool TakeErrorRecord(int32_t* code, int32_t* line, int32_t* axis);
};

}  // namespace vm::vvm
