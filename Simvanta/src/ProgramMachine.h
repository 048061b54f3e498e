#pragma once
// The program virtual machine inside the simulated controller: the machine of common/vm over
// this controller's internal API client, terminal, error log and event module, with its hooks in
// the controller's hook table. Only the controller's VVM thread runs it.
#include <memory>
#include <span>

#include "Simvanta/Events.h"
#include "common/vm/VirtualMachine.h"

namespace vm::simvanta {

class ProgramMachine final : public vvm::VmHost {
public:
    ProgramMachine();
    // The thread body: runs the machine over the program memory until command 23.
    void Run(std::span<uint32_t> memory);
    vvm::VirtualMachine& machine() { return m_machine; }

    uint16_t CallKeyword(uint16_t keyword, bool write, std::span<const uint32_t> args,
                         std::vector<uint32_t>* reply) override;
    uint16_t SendRequest(vvm::VirtualMachine& machine, uint32_t requestId, uint16_t keyword, uint8_t flags,
                         std::span<const uint32_t> args) override;
    uint16_t PrintText(uint32_t terminals, std::string_view text) override;
    void Idle() override;
    void InstallHooks(vvm::VirtualMachine* machine) override;
    void AttachEvents(const std::array<bool, vvm::kEventTypeCount>& handled) override;
    void DetachEvents() override;
    void LogError(uint16_t code, int kind, int32_t axis, int32_t line) override;
    std::string ErrorText(uint16_t code) override;
    bool TakeErrorRecord(int32_t* code, int32_t* line, int32_t* axis) override;

private:
    // True once the controller stops or the machine is told to end: no wait of the machine goes on.
    bool GivingUp() const;
    vvm::VirtualMachine m_machine{*this};
    ProgramEventTable m_events;
};

}  // namespace vm::simvanta
