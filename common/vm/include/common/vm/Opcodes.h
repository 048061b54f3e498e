#pragma once
// Opcodes of the instruction word (bits 24-31) that the machine executes so far; every other
// entry of the 256-entry table is an illegal instruction until its handler exists.
#include <cstdint>

namespace vm::vvm {

enum Opcode : uint8_t {
    kOpNop = 0,
    kOpStore = 1,             // pop value, pop address, store
    kOpPushGlobal = 8,        // push global word operand
    kOpPushGlobalAddress = 9, // push the address of global word operand
    kOpPushConstant = 12,     // push constant-pool word operand
    kOpJump = 16,
    kOpJumpIfTrue = 17,       // pop; jump when nonzero
    kOpJumpIfFalse = 18,      // pop; jump when zero
    kOpAddOperand = 42,       // top += operand
    kOpSubtractOperand = 43,  // top -= operand
    kOpSetPriority = 54,      // pop; priority of task operand
    kOpSetSlice = 55,         // pop; slice of task operand
    kOpRunTask = 56,          // operand 0xFFFF restarts the program
    kOpStopTask = 57,
    kOpSuspendTask = 58,
    kOpResumeTask = 59,
    kOpTaskState = 60,        // push the state of task operand
    kOpYield = 61,
    kOpWait = 62,             // pop milliseconds on the first execution, then wait
    kOpLineMarker = 188,
    kOpNop235 = 235,
    kOpNop238 = 238,
};

inline constexpr uint32_t kRestartProgram = 0xFFFF;

}  // namespace vm::vvm
