#pragma once
// The hooks through which the firmware reaches the program virtual machine: the machine installs
// them when its thread starts; a hook that is not installed answers 66.
#include <atomic>
#include <cstdint>

namespace vm::simvanta {

// Control codes the firmware sends through the command hook.
inline constexpr int32_t kVmStart = 21;
inline constexpr int32_t kVmReload = 22;
inline constexpr int32_t kVmTerminate = 23;
// Status items the firmware asks for.
inline constexpr int32_t kVmStatusSchedulerActive = 5;
inline constexpr int32_t kVmStatusThreadEnded = 28;

using VmCommandHook = uint16_t(int32_t code, int32_t count, const int32_t* values);
using VmStatusHook = uint16_t(int32_t item, int32_t* word);
using VmTickHook = void(uint32_t ms);
using VmIdleHook = void();

struct ProgramHooks {
    std::atomic<VmCommandHook*> command{nullptr};
    std::atomic<VmStatusHook*> status{nullptr};
    std::atomic<VmTickHook*> tick{nullptr};
    std::atomic<VmIdleHook*> idle{nullptr};

    uint16_t callCommand(int32_t code, int32_t count = 0, const int32_t* values = nullptr) const {
        VmCommandHook* hook = command.load();
        return hook ? hook(code, count, values) : 66;
    }
    uint16_t callStatus(int32_t item, int32_t* word) const {
        VmStatusHook* hook = status.load();
        return hook ? hook(item, word) : 66;
    }
    // The hooks the machine installs itself (the idle hook stays: the constructor set it).
    void clearMachineHooks() {
        command.store(nullptr);
        status.store(nullptr);
        tick.store(nullptr);
    }
};

}  // namespace vm::simvanta
