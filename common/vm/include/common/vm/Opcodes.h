#pragma once
// Opcodes of the instruction word (bits 24-31) that the machine executes so far; every other
// entry of the 256-entry table is an illegal instruction until its handler exists.
#include <cstdint>

namespace vm::vvm {

enum Opcode : uint8_t {
    kOpNop = 0,
    kOpStore = 1,             // pop value, pop address, store
    kOpStoreAddressOnTop = 4, // pop address, pop value, store
    kOpPushGlobal = 8,        // push global word operand
    kOpPushGlobalAddress = 9, // push the address of global word operand
    kOpPushLocal = 10,        // push local word operand of the frame
    kOpPushLocalAddress = 11, // push its address
    kOpPushConstant = 12,     // push constant-pool word operand
    kOpFetch = 14,            // the top address replaced by the word it addresses
    kOpJump = 16,
    kOpJumpIfTrue = 17,       // pop; jump when nonzero
    kOpJumpIfFalse = 18,      // pop; jump when zero
    kOpIntegerNext = 22,      // pop a FOR record; count down, step and jump while it runs
    kOpArrayElement = 26,     // pop an array, pop its indexes; push the element's word
    kOpArrayElementAddress = 27,  // the same, pushing the element's address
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
    // Binary operators: groups of four, one per operand types (kBothIntegers the last).
    kOpEqual = 94,
    kOpNotEqual = 98,
    kOpLess = 102,
    kOpLessEqual = 106,
    kOpGreater = 110,
    kOpGreaterEqual = 114,
    kOpAdd = 118,
    kOpSubtract = 122,
    kOpMultiply = 126,
    kOpDivide = 130,          // a float quotient whatever the operands
    kOpModulo = 134,
    kOpIntegerDivide = 138,
    kOpLineMarker = 188,
    kOpNop235 = 235,
    kOpNop238 = 238,
};

inline constexpr uint32_t kRestartProgram = 0xFFFF;
// The variant of a binary operator's group whose operands are both integers.
inline constexpr uint32_t kBothIntegers = 3;

}  // namespace vm::vvm
