#include "ProgramMachine.h"

#include <algorithm>

#include "Simvanta/Errors.h"
#include "Simvanta/PackedText.h"
#include "Simvanta/Simvanta.h"
#include "common/host/TransportLayerPacket.h"

namespace vm::simvanta {

namespace {

constexpr uint8_t kFlagsRead = 0x80;
constexpr uint8_t kFlagsWrite = 0x81;
constexpr uint16_t kKeywordPrintText = 716;
constexpr uint16_t kKeywordTerminalRoom = 990;
// How long a print waits for room in the terminal (controller time).
constexpr uint32_t kRoomWaitMs = 1000;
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
vvm::VirtualMachine* Machine() { return HasController() ? &Controller().programMachine().machine() : nullptr; }
uint16_t StatusExHook(int32_t item, int32_t count, const int32_t* values, int32_t* word) {
    vvm::VirtualMachine* m = Machine();
    return m ? m->vm_status_ex(item, count, values, word) : 66;
}
uint16_t WatchFindHook(std::string_view name, int32_t* handle) {
    vvm::VirtualMachine* m = Machine();
    return m ? m->vm_watch_find(name, handle) : 66;
}
uint16_t WatchInfoHook(int32_t handle, uint32_t info[5]) {
    vvm::VirtualMachine* m = Machine();
    return m ? m->vm_watch_info(handle, info) : 66;
}
uint16_t WatchNamesHook(int32_t handle, std::vector<uint32_t>* words) {
    vvm::VirtualMachine* m = Machine();
    return m ? m->vm_watch_names(handle, words) : 66;
}
uint16_t WatchModuleHook(int32_t module, std::vector<uint32_t>* words) {
    vvm::VirtualMachine* m = Machine();
    return m ? m->vm_watch_module(module, words) : 66;
}
uint16_t WatchReadHook(uint32_t offset, uint32_t type, uint32_t chunk, uint32_t total, std::vector<uint32_t>* words) {
    vvm::VirtualMachine* m = Machine();
    return m ? m->vm_watch_read(offset, type, chunk, total, words) : 66;
}
uint16_t WatchWriteHook(uint32_t offset, uint32_t type, uint32_t chunk, uint32_t total, std::span<const uint32_t> words) {
    vvm::VirtualMachine* m = Machine();
    return m ? m->vm_watch_write(offset, type, chunk, total, words) : 66;
}
void ReplyHook(uint32_t requestId, uint16_t status, std::span<const uint32_t> words) {
    if (vvm::VirtualMachine* m = Machine()) m->vm_keyword_reply(requestId, status, words);
}
void RaiseHook(int type, int32_t a, int32_t b) {
    if (vvm::VirtualMachine* m = Machine()) m->vm_event_raise(type, a, b);
}
void ClearHook(int type, int32_t a, int32_t b) {
    if (vvm::VirtualMachine* m = Machine()) m->vm_event_clear(type, a, b);
}
uint32_t PendingHook() {
    vvm::VirtualMachine* m = Machine();
    return m ? m->PendingMask() : 0;
}
uint32_t ActiveHook() {
    vvm::VirtualMachine* m = Machine();
    return m ? m->ActiveMask() : 0;
}

}  // namespace

ProgramMachine::ProgramMachine() = default;

void ProgramMachine::Run(std::span<uint32_t> memory) { m_machine.vm_main(memory, kParameters); }

uint16_t ProgramMachine::CallKeyword(uint16_t keyword, bool write, std::span<const uint32_t> args,
                                     std::vector<uint32_t>* reply) {
    // A call that finds every request slot taken or the queue full (the host's transactions hold
    // them for a moment) waits for room and is sent again: a load that failed here would leave
    // the machine without its program until the next start, a print would lose its text. The
    // machine's terminate ends the wait, as a stopping controller does.
    return Controller().InternalCallWhenSlotFree(keyword, write ? kFlagsWrite : kFlagsRead, args, reply,
                                                 [this] { return m_machine.Terminating(); });
}

bool ProgramMachine::GivingUp() const { return Controller().Stopping() || m_machine.Terminating(); }

uint16_t ProgramMachine::PrintText(uint32_t terminals, std::string_view text) {
    if (terminals == 0) return 0;
    for (size_t at = 0; at < text.size(); at += kPrintChunk) {
        // Room for the text, asked for up to a second of controller time. Without it the text is
        // not delivered, and the program hears why: the room call's own failure ("Host busy"
        // when no call got through), or a terminal with no room.
        const uint32_t start = Controller().ControllerTimeMs();
        for (;;) {
            std::vector<uint32_t> room;
            const uint16_t status = CallKeyword(kKeywordTerminalRoom, false, {}, &room);
            if (status == 0 && !room.empty() && room[0] != 0) break;
            if (Controller().ControllerTimeMs() - start >= kRoomWaitMs || GivingUp())
                return status != 0 ? status : kErrTerminalFull;
            Idle();
        }
        const std::string_view chunk = text.substr(at, kPrintChunk);
        std::vector<uint32_t> words(1 + (chunk.size() + 4) / 4, 0);
        words[0] = static_cast<uint32_t>(chunk.size() + 1);
        text_pack(chunk, words.data() + 1, 0);
        // The call itself waits for room to send it (a free packet slot, a queue with a place):
        // the text is not lost because the host was busy at that moment. What it still refuses
        // is the program's error.
        if (const uint16_t status = CallKeyword(kKeywordPrintText, true, words, nullptr)) return status;
    }
    return 0;
}

uint16_t ProgramMachine::SendRequest(vvm::VirtualMachine&, uint32_t requestId, uint16_t keyword, uint8_t flags,
                                     std::span<const uint32_t> args) {
    if (args.size() > static_cast<size_t>(kPacketDataWords)) return kErrTelegramTooLong;
    CSimvanta& c = Controller();
    PacketSlot* slot = c.TakeRequestSlot();
    if (slot == nullptr) return kRequestBlocked;
    slot->words.fill(0);
    slot->setTransport(vm::host::TransportLayerPacket::kRequestType, kNodeVirtualMachine,
                       static_cast<uint16_t>(12 + 4 * args.size()));
    slot->words[0] = requestId;
    slot->words[2] = uint32_t{keyword} | uint32_t{flags} << 16;
    std::copy(args.begin(), args.end(), slot->words.begin() + kPacketHeaderWords);
    // A full queue drops the packet: the call sends again when it is next executed.
    return c.Route(slot) ? 0 : kRequestBlocked;
}

void ProgramMachine::Idle() {
    if (VmIdleHook* idle = Controller().programHooks().idle.load()) idle();
}

void ProgramMachine::InstallHooks(vvm::VirtualMachine* machine) {
    ProgramHooks& hooks = Controller().programHooks();
    hooks.command.store(machine ? &CommandHook : nullptr);
    hooks.status.store(machine ? &StatusHook : nullptr);
    hooks.tick.store(machine ? &TickHook : nullptr);
    hooks.statusEx.store(machine ? &StatusExHook : nullptr);
    hooks.watchFind.store(machine ? &WatchFindHook : nullptr);
    hooks.watchInfo.store(machine ? &WatchInfoHook : nullptr);
    hooks.watchNames.store(machine ? &WatchNamesHook : nullptr);
    hooks.watchRead.store(machine ? &WatchReadHook : nullptr);
    hooks.watchWrite.store(machine ? &WatchWriteHook : nullptr);
    hooks.watchModule.store(machine ? &WatchModuleHook : nullptr);
    hooks.reply.store(machine ? &ReplyHook : nullptr);
}

void ProgramMachine::AttachEvents(const std::array<bool, vvm::kEventTypeCount>& handled) {
    m_events = ProgramEventTable{};
    for (int type = 0; type < kEventTypes; ++type) m_events.installed[type] = handled[static_cast<size_t>(type)];
    m_events.raise = &RaiseHook;
    m_events.clear = &ClearHook;
    m_events.pendingMask = &PendingHook;
    m_events.activeMask = &ActiveHook;
    events::RegisterProgram(&m_events);
}

void ProgramMachine::DetachEvents() { events::RegisterProgram(nullptr); }

void ProgramMachine::LogError(uint16_t code, int kind, int32_t axis, int32_t line) {
    // A program error's value is its line (what ErrLine reads back); its axis is data word 0.
    const int32_t data[] = {axis};
    errors::LogRecord(static_cast<int16_t>(kind), code, line, -1, data);
}

bool ProgramMachine::TakeErrorRecord(int32_t* code, int32_t* line, int32_t* axis) {
    // The oldest active error of any kind, read and removed as ErrorReadNext does.
    bool read = false;
    if (errors::ReadNext(0, -1, &read) != 0 || !read) return false;
    const LastError last = errors::LastRead();
    *code = last.code;
    *line = last.value;
    *axis = last.data[0];
    return true;
}

std::string ProgramMachine::ErrorText(uint16_t code) {
    uint32_t words[64];
    int count = 0;
    return ErrorTextWords(code, 64, words, &count) ? ErrorTextOf(code) : std::string();
}

}  // namespace vm::simvanta
