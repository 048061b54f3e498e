// The scheduler's fast path: runs of the plain instructions that make up most of a program's
// loops (pushes of globals, locals and constants, fetches, elements of one-dimensional arrays,
// integer arithmetic and comparisons, stores, jumps, the integer NEXT) with the registers in locals and no call per instruction. Each does
// exactly what its handler does; an instruction that is not plain, or that its handler would fault
// or treat another way, ends the run before anything of it is done, and the handler then runs it.
#include <array>

#include "common/vm/ImageFormat.h"
#include "common/vm/Opcodes.h"
#include "common/vm/VirtualMachine.h"
#include "ValueBits.h"

namespace vm::vvm {

using bits::I;
using bits::W;

namespace {

// The opcodes a run takes.
constexpr std::array<bool, 256> kPlainOpcodes = [] {
    std::array<bool, 256> plain{};
    for (const Opcode op : {kOpNop, kOpNop235, Opcode{kOpNop235 + 1}, Opcode{kOpNop235 + 2}, kOpNop238, kOpLineMarker,
                            kOpPushGlobal, kOpPushGlobalAddress, kOpPushConstant, kOpPushLocal, kOpPushLocalAddress,
                            kOpStore, kOpStoreAddressOnTop, kOpJump, kOpJumpIfTrue, kOpJumpIfFalse, kOpAddOperand,
                            kOpSubtractOperand, kOpIntegerNext, kOpFetch, kOpArrayElement, kOpArrayElementAddress})
        plain[op] = true;
    // The binary operators but the division, whose quotient is a float.
    for (const Opcode group : {kOpEqual, kOpNotEqual, kOpLess, kOpLessEqual, kOpGreater, kOpGreaterEqual, kOpAdd,
                               kOpSubtract, kOpMultiply, kOpModulo, kOpIntegerDivide})
        plain[group + kBothIntegers] = true;
    return plain;
}();

}  // namespace

uint32_t VirtualMachine::RunPlain(uint32_t budget) {
    // Most calls come right after an instruction that is not plain: the first is looked at before
    // the registers are.
    if (budget == 0 || m_ip < m_sections.codeBase || m_ip - m_sections.codeBase >= m_sections.codeCount ||
        !kPlainOpcodes[m_memory[m_ip] >> 24] || m_dispatch != m_runTable)
        return 0;
    uint32_t* const mem = m_memory.data();
    const uint64_t memWords = m_memory.size();
    const uint32_t codeBase = m_sections.codeBase;
    const uint32_t codeCount = m_sections.codeCount;
    const uint32_t constants = m_sections.constants + 1;
    const uint32_t constantCount = m_sections.constantCount;
    const uint32_t globals = m_layout.globalData;
    const uint32_t globalWords = m_layout.globalWords;
    VMContext& context = Current();
    const uint32_t base = context.stackBase;
    const uint32_t fp = m_fp;
    uint32_t ip = m_ip;
    uint32_t sp = m_sp;
    // Items on the stack (`n` of them may be popped), and room for one more push: the checks of
    // Pop and Push.
    auto holds = [&](uint32_t n) { return sp >= base && sp - base >= n - 1 && sp < fp; };
    auto room = [&] { return sp + 1 < fp; };
    enum Step { kNotPlain, kRan, kJumped };
    // An integer operator on the two top items: the lower one takes the result. A divisor of 0
    // is the handler's to report.
    auto binary = [&](bool divides, auto f) {
        if (!holds(2) || (divides && mem[sp] == 0)) return kNotPlain;
        mem[sp - 1] = f(mem[sp - 1], mem[sp]);
        --sp;
        ++ip;
        return kRan;
    };
    auto push = [&](bool valid, uint32_t value) {
        if (!valid || !room()) return kNotPlain;
        mem[++sp] = value;
        ++ip;
        return kRan;
    };
    auto jump = [&](uint32_t target) {
        ip = codeBase + target;
        return kJumped;
    };
    // One instruction; kNotPlain (with nothing done) when it is not plain.
    auto step = [&]() -> Step {
        if (ip - codeBase >= codeCount) return kNotPlain;
        const uint32_t word = mem[ip];
        const uint32_t operand = word & kOperandMask;
        const uint32_t op = word >> 24;
        switch (op) {
            case kOpAdd + kBothIntegers: return binary(false, [](uint32_t a, uint32_t b) { return a + b; });
            case kOpSubtract + kBothIntegers: return binary(false, [](uint32_t a, uint32_t b) { return a - b; });
            case kOpMultiply + kBothIntegers: return binary(false, [](uint32_t a, uint32_t b) { return a * b; });
            case kOpModulo + kBothIntegers:
                return binary(true, [](uint32_t a, uint32_t b) { return I(b) == -1 ? 0 : W(I(a) % I(b)); });
            case kOpIntegerDivide + kBothIntegers:
                return binary(true, [](uint32_t a, uint32_t b) { return I(b) == -1 ? 0u - a : W(I(a) / I(b)); });
            case kOpEqual + kBothIntegers: return binary(false, [](uint32_t a, uint32_t b) { return uint32_t{a == b}; });
            case kOpNotEqual + kBothIntegers: return binary(false, [](uint32_t a, uint32_t b) { return uint32_t{a != b}; });
            case kOpLess + kBothIntegers: return binary(false, [](uint32_t a, uint32_t b) { return uint32_t{I(a) < I(b)}; });
            case kOpLessEqual + kBothIntegers:
                return binary(false, [](uint32_t a, uint32_t b) { return uint32_t{I(a) <= I(b)}; });
            case kOpGreater + kBothIntegers: return binary(false, [](uint32_t a, uint32_t b) { return uint32_t{I(a) > I(b)}; });
            case kOpGreaterEqual + kBothIntegers:
                return binary(false, [](uint32_t a, uint32_t b) { return uint32_t{I(a) >= I(b)}; });
            case kOpNop:
            case kOpNop235:
            case kOpNop235 + 1:
            case kOpNop235 + 2:
            case kOpNop238: ++ip; return kRan;
            case kOpLineMarker:
                context.line = static_cast<int32_t>(operand);
                ++ip;
                return kRan;
            // The word is read only once its operand is known to be in its section: an operand
            // of a damaged image must not read outside the memory.
            case kOpPushGlobal: return operand < globalWords ? push(true, mem[globals + operand]) : kNotPlain;
            case kOpPushGlobalAddress: return push(operand < globalWords, globals + operand);
            case kOpPushConstant: return operand < constantCount ? push(true, mem[constants + operand]) : kNotPlain;
            case kOpPushLocal:
                return uint64_t{fp} + operand <= context.stackLast ? push(true, mem[fp + operand]) : kNotPlain;
            case kOpPushLocalAddress: return push(uint64_t{fp} + operand <= context.stackLast, fp + operand);
            case kOpStore:
            case kOpStoreAddressOnTop: {
                if (!holds(2)) return kNotPlain;
                const bool addressOnTop = op == kOpStoreAddressOnTop;
                const uint32_t address = mem[addressOnTop ? sp : sp - 1];
                if (address >= memWords) return kNotPlain;
                mem[address] = mem[addressOnTop ? sp - 1 : sp];
                sp -= 2;
                ++ip;
                return kRan;
            }
            case kOpJump: return operand < codeCount ? jump(operand) : kNotPlain;
            case kOpJumpIfTrue:
            case kOpJumpIfFalse: {
                if (!holds(1)) return kNotPlain;
                const bool taken = (mem[sp] != 0) == (op == kOpJumpIfTrue);
                if (taken && operand >= codeCount) return kNotPlain;
                --sp;
                if (taken) return jump(operand);
                ++ip;
                return kRan;
            }
            case kOpFetch:
                if (!holds(1) || mem[sp] >= memWords) return kNotPlain;
                mem[sp] = mem[mem[sp]];
                ++ip;
                return kRan;
            case kOpArrayElement:
            case kOpArrayElementAddress: {
                // An element of a one-dimensional array of words (what array loops index), with
                // its index in the bounds: the array on top, its index below, replaced by the
                // element or its address. Any other shape, or a check that fails, is the
                // handler's.
                if (!holds(2)) return kNotPlain;
                const uint32_t array = mem[sp];
                if (uint64_t{array} + 3 > memWords || mem[array] != 1) return kNotPlain;
                const int64_t lo = I(mem[array + 1]);
                const int64_t hi = I(mem[array + 2]);
                const int64_t index = I(mem[sp - 1]);
                if (index < lo || index > hi || hi - lo + 1 > static_cast<int64_t>(memWords)) return kNotPlain;
                const uint64_t at = uint64_t{array} + 3 + static_cast<uint64_t>(index - lo);
                if (at >= memWords) return kNotPlain;
                mem[sp - 1] = op == kOpArrayElement ? mem[at] : static_cast<uint32_t>(at);
                --sp;
                ++ip;
                return kRan;
            }
            case kOpAddOperand:
            case kOpSubtractOperand:
                if (!holds(1)) return kNotPlain;
                mem[sp] = op == kOpAddOperand ? mem[sp] + operand : mem[sp] - operand;
                ++ip;
                return kRan;
            case kOpIntegerNext: {
                if (!holds(1)) return kNotPlain;
                const uint32_t record = mem[sp];
                if (uint64_t{record} + 4 > memWords) return kNotPlain;
                const uint32_t count = mem[record + 3] - 1;
                const uint32_t variable = mem[record];
                if (I(count) >= 0 && (variable >= memWords || operand >= codeCount)) return kNotPlain;
                --sp;
                mem[record + 3] = count;
                if (I(count) < 0) {
                    ++ip;
                    return kRan;
                }
                // After the count's store: the variable may be the count word itself.
                mem[variable] += mem[record + 2];
                return jump(operand);
            }
            default: return kNotPlain;
        }
    };
    // An event, a command or the run's end arrives from other threads at any moment; a run looks
    // for them where it loops, at its jumps, and answers them before the next instruction.
    auto interrupted = [&] {
        return m_pending.load(std::memory_order_relaxed) != 0 || !m_run.load(std::memory_order_relaxed);
    };
    uint32_t ran = 0;
    if (interrupted()) return 0;
    while (ran < budget) {
        const Step done = step();
        if (done == kNotPlain) break;
        ++ran;
        if (done == kJumped && interrupted()) break;
    }
    // The instruction the status of other threads sees: the one this run stopped at.
    m_executingIp.store(ip, std::memory_order_relaxed);
    m_ip = ip;
    m_sp = sp;
    if (ran != 0) {
        m_stillWaiting = false;
        m_progress = true;
    }
    return ran;
}

}  // namespace vm::vvm
