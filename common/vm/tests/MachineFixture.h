#pragma once
// A machine over a full program memory and a scripted controller, driven without its thread:
// images are put into the controller's file store and loaded with host command 8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/vm/ImageFormat.h"
#include "common/vm/Opcodes.h"
#include "common/vm/VirtualMachine.h"
#include "common/vm/testing/ImageAssembler.h"
#include "common/vm/testing/ScriptedVmHost.h"

namespace fixture {

using namespace vm::vvm;
using vm::vvm::testing::ImageParts;

inline constexpr uint32_t kMemoryWords = 0x40000;

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        vm.Attach(memory, parameters);
        vm.ReadControllerCounts();
    }
    // Re-binds the machine after a test changed the parameters or the controller's counts.
    void Rebind() { SetUp(); }

    // Host command 8 with the name: the load's status (which the machine keeps).
    uint16_t LoadNamed(const std::string& name) {
        const std::vector<uint32_t> words = vm::vvm::testing::PackName(name);
        return vm.vm_control(kCommandLoad, static_cast<int32_t>(name.size() + 1),
                             reinterpret_cast<const int32_t*>(words.data()));
    }
    uint16_t LoadBytes(const std::vector<uint8_t>& bytes, const std::string& name = "prog.mex") {
        host.files[name] = bytes;
        return LoadNamed(name);
    }
    uint16_t Load(const ImageParts& parts) { return LoadBytes(vm::vvm::testing::AssembleImage(parts)); }
    uint16_t LoadWords(std::vector<uint32_t> words, bool seal = true) {
        if (seal) vm::vvm::testing::Seal(words);
        return LoadBytes(vm::vvm::testing::ToBytes(words));
    }
    // Host command 0, then the scheduler on this thread until the program stops.
    uint16_t Run() {
        const uint16_t status = vm.vm_control(kCommandRun, 0, nullptr);
        if (status == 0) vm.vm_schedule();
        return status;
    }
    uint32_t Global(uint32_t index) const { return vm.Word(vm.Layout().globalData + index); }

    vm::vvm::testing::ScriptedVmHost host;
    std::vector<uint32_t> memory = std::vector<uint32_t>(kMemoryWords);
    MachineParameters parameters;
    VirtualMachine vm{host};
};

inline uint32_t Op(uint32_t opcode, uint32_t operand = 0) { return Instruction(opcode, operand); }

}  // namespace fixture
