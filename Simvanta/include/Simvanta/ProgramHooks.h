#pragma once
// The hooks through which the firmware reaches the program virtual machine: the machine installs
// them when its thread starts; a hook that is not installed answers 66.
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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
using VmStatusExHook = uint16_t(int32_t item, int32_t count, const int32_t* values, int32_t* word);
using VmWatchFindHook = uint16_t(std::string_view name, int32_t* handle);
using VmWatchInfoHook = uint16_t(int32_t handle, uint32_t info[5]);
// The name words of a static (handle) or of a module (number).
using VmWatchNamesHook = uint16_t(int32_t which, std::vector<uint32_t>* words);
using VmWatchReadHook = uint16_t(uint32_t offset, uint32_t type, uint32_t chunk, uint32_t total,
                                 std::vector<uint32_t>* words);
using VmWatchWriteHook = uint16_t(uint32_t offset, uint32_t type, uint32_t chunk, uint32_t total,
                                  std::span<const uint32_t> words);
// A reply for the machine's node: its request id, status and words.
using VmReplyHook = void(uint32_t requestId, uint16_t status, std::span<const uint32_t> words);
using VmKeyword1166Hook = uint16_t();

struct ProgramHooks {
    std::atomic<VmCommandHook*> command{nullptr};
    std::atomic<VmStatusHook*> status{nullptr};
    std::atomic<VmTickHook*> tick{nullptr};
    std::atomic<VmIdleHook*> idle{nullptr};
    std::atomic<VmStatusExHook*> statusEx{nullptr};
    std::atomic<VmWatchFindHook*> watchFind{nullptr};
    std::atomic<VmWatchInfoHook*> watchInfo{nullptr};
    std::atomic<VmWatchNamesHook*> watchNames{nullptr};
    std::atomic<VmWatchReadHook*> watchRead{nullptr};
    std::atomic<VmWatchWriteHook*> watchWrite{nullptr};
    std::atomic<VmWatchNamesHook*> watchModule{nullptr};
    std::atomic<VmReplyHook*> reply{nullptr};
    // No machine of this controller installs it: keyword 1166 answers success with no words.
    std::atomic<VmKeyword1166Hook*> keyword1166{nullptr};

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
        statusEx.store(nullptr);
        watchFind.store(nullptr);
        watchInfo.store(nullptr);
        watchNames.store(nullptr);
        watchRead.store(nullptr);
        watchWrite.store(nullptr);
        watchModule.store(nullptr);
        reply.store(nullptr);
        keyword1166.store(nullptr);
    }
};

}  // namespace vm::simvanta
