#include "ProgramMachine.h"

#include <algorithm>

#include "Simvanta/Errors.h"
#include "Simvanta/PackedText.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta {

namespace {

constexpr uint8_t kFlagsRead = 0x80;
constexpr uint8_t kFlagsWrite = 0x81;
constexpr uint16_t kKeywordPrintText = 716;
// Characters of one print request (well inside one packet).
constexpr size_t kPrintChunk = 200;
// The thread's parameters: status values 0 and 1, up to 0xFFFF tasks, loading allowed, no auto start.
constexpr vvm::MachineParameters kParameters{0, 0xFFFF, true, false, 1};

// The hooks reach the machine of the one controller.
uint16_t CommandHook(int32_t code, int32_t count, const int32_t* values) {
    return HasController() ? Controller().programMachine().machine().vm_control(code, count, values) : 66;
}
uint16_t StatusHook(int32_t item, int32_t* word) {
    return HasController() ? Controller().programMachine().machine().vm_status(item, word) : 66;
}
void TickHook(uint32_t ms) {
    if (HasController()) Controller().programMachine().machine().vm_tick(ms);
}

}  // namespace

ProgramMachine::ProgramMachine() = default;

void ProgramMachine::Run(std::span<uint32_t> memory) { m_machine.vm_main(memory, kParameters); }

uint16_t ProgramMachine::CallKeyword(uint16_t keyword, bool write, std::span<const uint32_t> args,
                                     std::vector<uint32_t>* reply) {
    return Controller().InternalCall(keyword, write ? kFlagsWrite : kFlagsRead, args, reply);
}

void ProgramMachine::PrintText(uint32_t terminals, std::string_view text) {
    if (terminals == 0) return;
    for (size_t at = 0; at < text.size(); at += kPrintChunk) {
        const std::string_view chunk = text.substr(at, kPrintChunk);
        std::vector<uint32_t> words(1 + (chunk.size() + 4) / 4, 0);
        words[0] = static_cast<uint32_t>(chunk.size() + 1);
        text_pack(chunk, words.data() + 1, 0);
        CallKeyword(kKeywordPrintText, true, words, nullptr);
    }
}

void ProgramMachine::Idle() {
    if (VmIdleHook* idle = Controller().programHooks().idle.load()) idle();
}

void ProgramMachine::InstallHooks(vvm::VirtualMachine* machine) {
    ProgramHooks& hooks = Controller().programHooks();
    hooks.command.store(machine ? &CommandHook : nullptr);
    hooks.status.store(machine ? &StatusHook : nullptr);
    hooks.tick.store(machine ? &TickHook : nullptr);
}

void ProgramMachine::AttachEvents(const std::array<bool, vvm::kEventTypeCount>& handled) {
    m_events = ProgramEventTable{};
    for (int type = 0; type < kEventTypes; ++type) m_events.installed[type] = handled[static_cast<size_t>(type)];
    events::RegisterProgram(&m_events);
}

void ProgramMachine::DetachEvents() { events::RegisterProgram(nullptr); }

void ProgramMachine::LogError(uint16_t code, int kind, int32_t axis, int32_t line) {
    const int32_t data[] = {line};
    errors::LogRecord(static_cast<int16_t>(kind), code, axis, -1, data);
}

std::string ProgramMachine::ErrorText(uint16_t code) {
    uint32_t words[64];
    int count = 0;
    return ErrorTextWords(code, 64, words, &count) ? ErrorTextOf(code) : std::string();
}

}  // namespace vm::simvanta
