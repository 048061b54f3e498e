// The memory instructions: stores with their conversions, locals and frames, calls and returns,
// FOR/NEXT, arrays (elements, fills, copies), block copies, address arithmetic, shifts and the
// table lookup. Every address is a word index checked before the access.
#include <bit>
#include <cmath>

#include "common/vm/ImageFormat.h"
#include "common/vm/VirtualMachine.h"
#include "ValueBits.h"

namespace vm::vvm {

using bits::F;
using bits::I;
using bits::W;

namespace {

// More dimensions than this are a corrupt array header.
constexpr uint32_t kMaxDimensions = 16;
// Bit 23 of a Fill instruction makes the last inline item repeat; the 23 bits below it hold the
// item count.
constexpr uint32_t kRepeatLast = 1u << 23;
constexpr uint32_t kInlineCount = kRepeatLast - 1;

}  // namespace

// The instruction handlers, each given the whole instruction word with the opcode in its top byte.
// Operands come from the stack through Pop and Top, addresses are checked before use, and a
// handler moves m_ip itself as its last act, by one, past inline data or through JumpTo. When a
// check fails it returns with m_ip still on the instruction.
struct VirtualMachine::MemoryOps {
    enum Conversion { kSame, kIntoFloat, kIntoInteger };

    // Values travel as raw 32-bit words, so a conversion reinterprets the word, converts the
    // number and returns the new bits; kSame passes the word through.
    static uint32_t Converted(VirtualMachine& m, uint32_t value, Conversion c) {
        if (c == kIntoFloat) return W(static_cast<float>(I(value)));
        if (c == kIntoInteger) return static_cast<uint32_t>(m.ToInteger(F(value), false));
        return value;
    }

    // The two forms differ in pop order only: the address lies either above or below the value.
    template <Conversion kC, bool kAddressOnTop>
    static void Store(VirtualMachine& m, uint32_t) {
        uint32_t value = 0;
        uint32_t address = 0;
        if (kAddressOnTop) {
            if (!m.Pop(&address) || !m.Pop(&value)) return;
        } else {
            if (!m.Pop(&value) || !m.Pop(&address)) return;
        }
        if (!m.Check(address)) return;
        const uint32_t stored = Converted(m, value, kC);
        // Tested after the conversion, so that a run stopped by then leaves the target word
        // unchanged.
        if (!m.m_run.load()) return;
        m.m_memory[address] = stored;
        ++m.m_ip;
    }

    // The value is not popped: its stack slot is overwritten with the address, which leaves the
    // address on top for the next instruction.
    static void StoreKeepAddress(VirtualMachine& m, uint32_t) {
        uint32_t address = 0;
        uint32_t* value = nullptr;
        if (!m.Pop(&address) || (value = m.Top()) == nullptr || !m.Check(address)) return;
        m.m_memory[address] = *value;
        *value = address;
        ++m.m_ip;
    }

    // Index 0 is the word at fp itself. The last usable word is stackLast, so a context without a
    // frame, whose fp is stackLast + 1, fails even for index 0.
    static bool Local(VirtualMachine& m, uint32_t index, uint32_t* address) {
        const uint64_t at = uint64_t{m.m_fp} + index;
        if (at > m.Current().stackLast) {
            m.vm_fatal_error(kErrIndexRange);
            return false;
        }
        *address = static_cast<uint32_t>(at);
        return true;
    }

    // One body serves both forms: the variable's address or its content is pushed.
    template <bool kAddress>
    static void PushLocal(VirtualMachine& m, uint32_t word) {
        uint32_t address = 0;
        if (Local(m, word & kOperandMask, &address) && m.Push(kAddress ? address : m.m_memory[address])) ++m.m_ip;
    }

    static void PushConstantAddress(VirtualMachine& m, uint32_t word) {
        const uint32_t index = word & kOperandMask;
        if (index >= m.m_sections.constantCount) {
            m.vm_fatal_error(kErrIndexRange);
            return;
        }
        // The added 1 steps over the section's count word.
        if (m.Push(m.m_sections.constants + 1 + index)) ++m.m_ip;
    }

    // Replaces the address on top by the word it points to, so the stack depth stays the same.
    static void Fetch(VirtualMachine& m, uint32_t) {
        uint32_t* top = m.Top();
        if (top == nullptr || !m.Check(*top)) return;
        *top = m.m_memory[*top];
        ++m.m_ip;
    }

    // Pushes as many further copies as the low 16 operand bits say; 0 pushes nothing and just
    // moves on.
    static void Duplicate(VirtualMachine& m, uint32_t word) {
        const uint32_t* top = m.Top();
        if (top == nullptr) return;
        const uint32_t value = *top;
        for (uint32_t n = word & 0xFFFF; n > 0; --n)
            if (!m.Push(value)) return;
        ++m.m_ip;
    }

    static void DuplicateOnce(VirtualMachine& m, uint32_t) {
        const uint32_t* top = m.Top();
        if (top != nullptr && m.Push(*top)) ++m.m_ip;
    }

    // ---- FOR / NEXT ----
    template <bool kInteger>
    static void ForStart(VirtualMachine& m, uint32_t word) {
        // The program pushes variable address, start, end, step and record address in that order.
        // The record keeps four words for Next: variable address, end, step and the number of
        // repeats left.
        uint32_t record = 0, step = 0, end = 0, start = 0, variable = 0;
        if (!m.Pop(&record) || !m.Pop(&step) || !m.Pop(&end) || !m.Pop(&start) || !m.Pop(&variable)) return;
        if (!m.CheckRange(record, 4) || !m.Check(variable)) return;
        // The count is the number of repeats after the first pass, so -1 means that the body is
        // skipped.
        int64_t count = -1;
        if (kInteger) {
            // A zero step runs as the float form does: the body not at all.
            if (I(step) != 0) count = (int64_t{I(end)} - I(start)) / I(step);
        } else {
            const double c = std::trunc((double(F(end)) - double(F(start))) / double(F(step)));
            // A zero step yields infinity or NaN here, which leaves the count at -1.
            if (std::isfinite(c)) count = c > 2147483647.0 ? 2147483647 : static_cast<int64_t>(c);
        }
        // The record holds a signed 32-bit count; an integer loop over the full range with step 1
        // would otherwise need 4294967295.
        if (count > INT32_MAX) count = INT32_MAX;
        if (count < 0) {
            // Skipping the loop leaves both the variable and the record unwritten.
            m.JumpTo(word & kOperandMask);
            return;
        }
        m.m_memory[variable] = start;
        m.m_memory[record] = variable;
        m.m_memory[record + 1] = end;
        m.m_memory[record + 2] = step;
        m.m_memory[record + 3] = static_cast<uint32_t>(count);
        ++m.m_ip;
    }

    // Counts down instead of comparing with the end value. A stored count of 3 jumps back at 2, 1
    // and 0 and falls through at -1; on that exit the variable is not stepped and keeps the value
    // of the last pass.
    template <bool kInteger>
    static void Next(VirtualMachine& m, uint32_t word) {
        uint32_t record = 0;
        if (!m.Pop(&record) || !m.CheckRange(record, 4)) return;
        const int32_t count = I(m.m_memory[record + 3]) - 1;
        m.m_memory[record + 3] = static_cast<uint32_t>(count);
        if (count < 0) {
            ++m.m_ip;
            return;
        }
        const uint32_t variable = m.m_memory[record];
        // The address was checked in ForStart, but the record lies in ordinary memory and may have
        // changed since, so it is checked again.
        if (!m.Check(variable)) return;
        const uint32_t step = m.m_memory[record + 2];
        uint32_t& v = m.m_memory[variable];
        // The integer step is added unsigned, so it wraps instead of overflowing.
        v = kInteger ? v + step : W(F(v) + F(step));
        m.JumpTo(word & kOperandMask);
    }

    // ---- Variables of a module record ----
    static void InitialiseModule(VirtualMachine& m, uint32_t word) {
        // The operand is the record's word offset in the module-data section (its count word is
        // offset 0), as the compiler writes it; the record and its pairs lie inside the section.
        const uint32_t offset = word & kOperandMask;
        const uint64_t p64 = uint64_t{m.m_sections.modules} + offset;
        // The order matters: the record's header is read only once its position is known to lie
        // before the data tables. A header with 2 pairs makes a record of 5 words.
        if (offset == 0 || p64 >= m.m_sections.dataTables ||
            p64 + 1 + 2 * uint64_t{m.m_memory[p64] & kOperandMask} > m.m_sections.dataTables) {
            m.vm_fatal_error(kErrIndexRange);
            return;
        }
        const auto p = static_cast<uint32_t>(p64);
        const uint32_t header = m.m_memory[p];
        const bool isStatic = (header & kModuleStatic) != 0;
        // Static modules live in the global area, others in the current frame. `end` is the first
        // word past that area and also bounds what vm_init_variable may fill.
        const uint32_t base = isStatic ? m.m_layout.globalData : m.m_fp;
        const uint32_t end = isStatic ? m.m_layout.globalData + m.m_layout.globalWords : m.Current().stackLast + 1;
        for (uint32_t k = 0; k < (header & kOperandMask); ++k) {
            // A pair is a destination offset and a reference: the low bits index the data tables,
            // checked by the loader, and the top byte is passed on as a flag.
            const uint64_t dest = uint64_t{base} + m.m_memory[p + 1 + 2 * k];
            const uint32_t reference = m.m_memory[p + 2 + 2 * k];
            uint32_t used = 0;
            if (dest >= end || m.vm_init_variable(static_cast<uint32_t>(dest), reference & kOperandMask,
                                                  (reference >> 24) != 0, end, &used) != 0) {
                m.vm_fatal_error(kErrIndexRange);
                return;
            }
        }
        ++m.m_ip;
    }

    // ---- Arrays ----
    // The array header at `array`: dimensions and the element count; a fatal 3103 when corrupt.
    static bool Shape(VirtualMachine& m, uint32_t array, uint32_t* dimensions, uint64_t* elements) {
        if (!m.Check(array)) return false;
        const uint32_t d = m.m_memory[array];
        if (d == 0 || d > kMaxDimensions || !m.CheckRange(array, 1 + 2 * uint64_t{d})) {
            // CheckRange may already have stopped the run; the test avoids raising a second error
            // over the first.
            if (m.m_run.load()) m.vm_fatal_error(kErrIndexRange);
            return false;
        }
        uint64_t count = 1;
        for (uint32_t k = 0; k < d; ++k) {
            const int32_t lo = I(m.m_memory[array + 1 + 2 * k]);
            const int32_t hi = I(m.m_memory[array + 2 + 2 * k]);
            // Refusing reversed bounds guarantees at least one element per dimension, so a valid
            // shape has no zero count.
            if (hi < lo) {
                m.vm_fatal_error(kErrIndexRange);
                return false;
            }
            count *= uint64_t(int64_t{hi} - lo + 1);
            // Limiting the product after each dimension keeps the next multiplication within 64
            // bits.
            if (count > m.m_memory.size()) {
                m.vm_fatal_error(kErrIndexRange);
                return false;
            }
        }
        *dimensions = d;
        *elements = count;
        return true;
    }

    // Words of one element of a string array: from the first element's capacity.
    static bool StringElementWords(VirtualMachine& m, uint32_t array, uint32_t d, uint32_t* words) {
        // The capacity sits in the low 16 bits of the element's first word. Ten characters take
        // (10 + 3) / 4 = 3 words plus that first word, 4 in all.
        const uint32_t first = array + 1 + 2 * d;
        if (!m.Check(first)) return false;
        *words = ((m.m_memory[first] & 0xFFFF) + 3) / 4 + 1;
        return true;
    }

    // Pops the array address and its indexes (last index on top); *address = the element.
    // `elementWords` 0 takes the string element size.
    static bool Element(VirtualMachine& m, uint32_t elementWords, uint32_t* address) {
        // Shape runs before the indexes are popped because the header tells how many there are.
        uint32_t array = 0;
        uint32_t d = 0;
        uint64_t elements = 0;
        if (!m.Pop(&array) || !Shape(m, array, &d, &elements)) return false;
        if (elementWords == 0 && !StringElementWords(m, array, d, &elementWords)) return false;
        uint32_t indexes[kMaxDimensions];
        for (uint32_t k = d; k-- > 0;)
            if (!m.Pop(&indexes[k])) return false;
        // The first index varies fastest. With bounds 1..3 and 0..4, the indexes (2, 3) give
        // offset 1 + 3 * 3 = 10; at two words an element that is array + 5 + 20.
        uint64_t offset = 0;
        uint64_t stride = 1;
        for (uint32_t k = 0; k < d; ++k) {
            const int32_t lo = I(m.m_memory[array + 1 + 2 * k]);
            const int32_t hi = I(m.m_memory[array + 2 + 2 * k]);
            const int32_t i = I(indexes[k]);
            if (i < lo || i > hi) {
                m.vm_fatal_error(kErrIndexRange);
                return false;
            }
            offset += uint64_t(int64_t{i} - lo) * stride;
            stride *= uint64_t(int64_t{hi} - lo + 1);
        }
        const uint64_t at = uint64_t{array} + 1 + 2 * d + offset * elementWords;
        // Capping the address before the cast keeps an oversized one from wrapping round to a low
        // word.
        if (!m.CheckRange(static_cast<uint32_t>(std::min<uint64_t>(at, UINT32_MAX)), elementWords)) return false;
        *address = static_cast<uint32_t>(at);
        return true;
    }

    template <bool kAddress>
    static void ArrayElement(VirtualMachine& m, uint32_t word) {
        const uint32_t op = word >> 24;
        const uint32_t size = op == 36 ? (word & kOperandMask) : 1;
        uint32_t address = 0;
        // Element reads a size of 0 as a request for the string size, so a zero operand must not
        // reach it.
        if (size == 0) {
            m.vm_fatal_error(kErrIndexRange);
            return;
        }
        if (Element(m, size, &address) && m.Push(kAddress ? address : m.m_memory[address])) ++m.m_ip;
    }

    // 24 words, 39 timers (vmMillis minus each word), 222 constant-pool strings.
    static void Fill(VirtualMachine& m, uint32_t word) {
        // The items follow the instruction in the code. All three opcodes share this body and
        // differ in what an item means and in the width of an element.
        const uint32_t op = word >> 24;
        const uint32_t items = word & kInlineCount;
        const bool repeat = (word & kRepeatLast) != 0;
        uint32_t array = 0;
        uint32_t d = 0;
        uint64_t elements = 0;
        if (!m.Pop(&array) || !Shape(m, array, &d, &elements)) return;
        // The next instruction starts here, past the inline items even if the array is too short
        // to take them all.
        const uint64_t inlineEnd = uint64_t{m.m_ip} + 1 + items;
        if (inlineEnd > uint64_t{m.m_sections.codeBase} + m.m_sections.codeCount) {
            m.vm_fatal_error(kErrIndexRange);
            return;
        }
        uint32_t elementWords = 1;
        if (op == 222 && !StringElementWords(m, array, d, &elementWords)) return;
        const uint32_t first = array + 1 + 2 * d;
        if (!m.CheckRange(first, elements * elementWords)) return;
        // Three items into five elements give a, b, c, c, c with the repeat bit; without it the
        // last two elements keep their contents. No items fill nothing, which also keeps items - 1
        // below from wrapping.
        const uint64_t n = items == 0 ? 0 : repeat ? elements : std::min<uint64_t>(items, elements);
        for (uint64_t e = 0; e < n; ++e) {
            const uint32_t item = m.m_memory[m.m_ip + 1 + std::min<uint64_t>(e, items - 1)];
            const uint32_t at = static_cast<uint32_t>(first + e * elementWords);
            if (op == 24) {
                m.m_memory[at] = item;
            } else if (op == 39) {
                // Stores a start time such that ElapsedSince gives the item back: 500 at time
                // 10000 stores 9500, and at 10200 the timer reads 700.
                m.m_memory[at] = m.m_vmMillis.load() - item;
            } else {
                std::string text;
                if (item >= m.m_sections.constantCount ||
                    !m.ReadStringVariable(m.m_sections.constants + 1 + item, &text)) {
                    if (m.m_run.load()) m.vm_fatal_error(kErrIndexRange);
                    return;
                }
                if (!m.StoreStringVariable(at, text)) return;
            }
        }
        m.m_ip = static_cast<uint32_t>(inlineEnd);
    }

    // 25 one word, 37 operand words, 223 strings an element; source on top.
    static void ArrayCopy(VirtualMachine& m, uint32_t word) {
        const uint32_t op = word >> 24;
        uint32_t source = 0, destination = 0, ds = 0, dd = 0;
        uint64_t ns = 0, nd = 0;
        if (!m.Pop(&source) || !m.Pop(&destination) || !Shape(m, source, &ds, &ns) ||
            !Shape(m, destination, &dd, &nd))
            return;
        // The arrays are copied in storage order and may differ in shape; the smaller element
        // count decides, and surplus destination elements stay as they are.
        const uint64_t n = std::min(ns, nd);
        const uint32_t from = source + 1 + 2 * ds;
        const uint32_t to = destination + 1 + 2 * dd;
        if (op == 223) {
            uint32_t ws = 0, wd = 0;
            // The two arrays may have different capacities, so each gets its own stride and
            // strings go through a read and a store instead of a word copy.
            if (!StringElementWords(m, source, ds, &ws) || !StringElementWords(m, destination, dd, &wd)) return;
            if (!m.CheckRange(from, ns * ws) || !m.CheckRange(to, nd * wd)) return;
            for (uint64_t e = 0; e < n; ++e) {
                std::string text;
                if (!m.ReadStringVariable(static_cast<uint32_t>(from + e * ws), &text) ||
                    !m.StoreStringVariable(static_cast<uint32_t>(to + e * wd), text))
                    return;
            }
        } else {
            const uint64_t size = op == 37 ? (word & kOperandMask) : 1;
            if (!m.CheckRange(from, n * size) || !m.CheckRange(to, n * size)) return;
            for (uint64_t w = 0; w < n * size; ++w) m.m_memory[to + w] = m.m_memory[from + w];
        }
        ++m.m_ip;
    }

    static void BlockCopy(VirtualMachine& m, uint32_t word) {
        uint32_t source = 0, destination = 0;
        const uint32_t words = word & kOperandMask;
        if (!m.Pop(&source) || !m.Pop(&destination) || !m.CheckRange(source, words) ||
            !m.CheckRange(destination, words))
            return;
        // Copying upward means that a destination overlapping the source from below still receives
        // the original words.
        for (uint32_t w = 0; w < words; ++w) m.m_memory[destination + w] = m.m_memory[source + w];
        ++m.m_ip;
    }

    // ---- Calls ----
    static void ReserveFrame(VirtualMachine& m, uint32_t) {
        // Two placeholder words go under the arguments, which the program pushes next; Call fills
        // them in. The call depth rises by one here and by one in Call, and Return takes off both.
        if (m.Push(0) && m.Push(0)) {
            ++m.Current().callDepth;
            ++m.m_ip;
        }
    }

    static void Call(VirtualMachine& m, uint32_t word) {
        const uint32_t arguments = word & kOperandMask;
        const VMContext& c = m.Current();
        // A call takes two words: the second holds the target, and execution resumes after it at
        // m_ip + 2.
        const uint64_t at = m.m_ip + 1;
        if (at >= uint64_t{m.m_sections.codeBase} + m.m_sections.codeCount) {
            m.vm_fatal_error(kErrIndexRange);
            return;
        }
        // The arguments and the two reserved words must lie within this context's stack.
        if (uint64_t{m.m_sp} < uint64_t{c.stackBase} + arguments + 1 || m.m_sp >= m.m_fp) {
            m.vm_fatal_error(kErrStackUnderflow);
            return;
        }
        // With sp at 105 and 3 arguments in 103 to 105, the frame is 101: the old fp goes to 101
        // and the return address to 102. Return expects sp back on the return address, so the
        // callee must have taken the arguments off by then.
        const uint32_t frame = m.m_sp - arguments - 1;
        m.m_memory[frame] = m.m_fp;
        m.m_memory[frame + 1] = m.m_ip + 2;
        const uint32_t target = m.m_memory[at] & kOperandMask;
        if (m.JumpTo(target)) ++m.Current().callDepth;
    }

    // Locals are claimed downward from fp, and the new fp must stay above sp. The words are not
    // cleared; they hold old contents until something stores to them.
    static void AllocateLocals(VirtualMachine& m, uint32_t word) {
        const uint32_t words = word & kOperandMask;
        if (uint64_t{m.m_sp} + words >= m.m_fp) {
            m.vm_fatal_error(kErrStackOverflow);
            return;
        }
        m.m_fp -= words;
        ++m.m_ip;
    }

    // Pops the return address and the saved frame pointer, both checked.
    static bool Return(VirtualMachine& m) {
        VMContext& c = m.Current();
        if (m.m_sp <= c.stackBase || m.m_sp >= m.m_fp) {
            m.vm_fatal_error(kErrStackUnderflow);
            return false;
        }
        const uint32_t ip = m.m_memory[m.m_sp];
        const uint32_t fp = m.m_memory[m.m_sp - 1];
        m.m_sp -= 2;
        // Both words lay in writable stack memory, so they are checked before use. fp may be at
        // most stackLast + 1, its value when no frame is open.
        if (ip < m.m_sections.codeBase || ip >= m.m_sections.codeBase + m.m_sections.codeCount || fp <= m.m_sp ||
            fp > c.stackLast + 1) {
            m.vm_fatal_error(kErrIndexRange);
            return false;
        }
        m.m_ip = ip;
        m.m_fp = fp;
        c.callDepth -= 2;
        // The step depth must not stay deeper than the level returned to.
        if (c.stepDepth > c.callDepth) c.stepDepth = c.callDepth;
        return true;
    }

    static void ReturnPlain(VirtualMachine& m, uint32_t) { Return(m); }

    // Local 0 holds the result. It is read before Return moves fp away from the frame, and pushed
    // afterwards, where the frame words were. m_ip already points to the caller.
    static void ReturnValue(VirtualMachine& m, uint32_t) {
        uint32_t address = 0;
        if (!Local(m, 0, &address)) return;
        const uint32_t value = m.m_memory[address];
        if (Return(m)) m.Push(value);
    }

    static void ReturnString(VirtualMachine& m, uint32_t) {
        uint32_t address = 0;
        std::string text;
        // The text is copied out while the callee's frame is still current, since PushString may
        // write over that space.
        if (!Local(m, 0, &address) || !m.ReadStringVariable(address, &text)) return;
        if (Return(m)) m.PushString(text);
    }

    // ---- Small arithmetic on the stack and in memory ----
    static void ElapsedSince(VirtualMachine& m, uint32_t) {
        uint32_t* top = m.Top();
        if (top == nullptr) return;
        *top = m.m_vmMillis.load() - *top;
        ++m.m_ip;
    }

    // The address is moved without a check; the instruction that later uses it does the checking.
    // The sign works through unsigned wrap, where multiplying by the converted -1 subtracts.
    template <int kSign>
    static void AddressStep(VirtualMachine& m, uint32_t word) {
        uint32_t* top = m.Top();
        if (top == nullptr) return;
        *top += static_cast<uint32_t>(kSign) * (word & kOperandMask);
        ++m.m_ip;
    }

    // The amount is either the operand or a stack word lying above the address.
    template <bool kFloat, int kSign, bool kFromStack>
    static void AddAt(VirtualMachine& m, uint32_t word) {
        uint32_t value = word & kOperandMask;
        uint32_t address = 0;
        if (kFromStack && !m.Pop(&value)) return;
        if (!m.Pop(&address) || !m.Check(address)) return;
        uint32_t& v = m.m_memory[address];
        if (kFloat) {
            // An operand is a whole number and has to be converted, while a stack word already
            // holds float bits.
            const float delta = kFromStack ? F(value) : static_cast<float>(value);
            v = W(F(v) + kSign * delta);
        } else {
            v += static_cast<uint32_t>(kSign) * value;
        }
        ++m.m_ip;
    }

    static void StoreConstant(VirtualMachine& m, uint32_t word) {
        const uint32_t index = word & kOperandMask;
        uint32_t address = 0;
        if (!m.Pop(&address) || !m.Check(address)) return;
        if (index >= m.m_sections.constantCount) {
            m.vm_fatal_error(kErrIndexRange);
            return;
        }
        m.m_memory[address] = m.m_memory[m.m_sections.constants + 1 + index];
        ++m.m_ip;
    }

    // A table is a count word followed by pairs, with indexes starting at 1. For a table at 100,
    // index 3 reads word 105, or word 106 when operand bit 0 is set.
    static void TableLookup(VirtualMachine& m, uint32_t word) {
        uint32_t index = 0, table = 0;
        if (!m.Pop(&index) || !m.Pop(&table) || !m.Check(table)) return;
        const uint32_t count = m.m_memory[table];
        const int32_t a = I(index);
        if (a < 1 || static_cast<uint32_t>(a) > count) {
            m.vm_raise_error(kErrInvalidArgument);
            // If the run goes on after the error, a 0 takes the result's place so that the stack
            // stays balanced.
            if (m.m_run.load() && m.Push(0)) ++m.m_ip;
            return;
        }
        const uint64_t at = uint64_t{table} + 2 * uint64_t(a) - ((word & 1) != 0 ? 0 : 1);
        if (!m.CheckRange(static_cast<uint32_t>(std::min<uint64_t>(at, UINT32_MAX)), 1)) return;
        if (m.Push(m.m_memory[at])) ++m.m_ip;
    }

    // A positive count shifts right and a negative one left: 0x80 by 3 gives 0x10, by -3 gives
    // 0x400. The word is unsigned, so zeros come in from the left.
    template <bool kRotate>
    static void Shift(VirtualMachine& m, uint32_t word) {
        uint32_t count = 0;
        if (!m.Pop(&count)) return;
        uint32_t* target = m.Top();
        if (target == nullptr) return;
        // With operand bit 0 set the value on the stack is changed in place; otherwise that word
        // is an address, which is popped, and the memory word is changed.
        const bool onValue = (word & 1) != 0;
        if (!onValue) {
            const uint32_t address = *target;
            --m.m_sp;
            if (!m.Check(address)) return;
            target = &m.m_memory[address];
        }
        const int32_t n = I(count);
        uint32_t v = *target;
        if (kRotate) {
            // Masking turns a negative count into its right-hand equivalent: -1 becomes 31, one
            // place left. Zero is kept apart because a shift by 32 is undefined.
            const uint32_t r = static_cast<uint32_t>(n) & 31;
            v = r == 0 ? v : (v >> r | v << (32 - r));
        } else if (n < 0) {
            // The limit is tested first, so neither a shift of 32 or more nor the negation of the
            // smallest integer is carried out.
            v = n <= -32 ? 0 : v << -n;
        } else {
            v = n >= 32 ? 0 : v >> n;
        }
        *target = v;
        ++m.m_ip;
    }

    // Fill, ArrayCopy and ArrayElement stand under several opcodes and look at the opcode again,
    // so renumbering an entry here means changing the tests inside them too.
    static void Install(OpcodeTable& t) {
        t[1] = &Store<kSame, false>;
        t[2] = &Store<kIntoFloat, false>;
        t[3] = &Store<kIntoInteger, false>;
        t[4] = &Store<kSame, true>;
        t[5] = &Store<kIntoFloat, true>;
        t[6] = &Store<kIntoInteger, true>;
        t[7] = &StoreKeepAddress;
        t[10] = &PushLocal<false>;
        t[11] = &PushLocal<true>;
        t[13] = &PushConstantAddress;
        t[14] = &Fetch;
        t[15] = &Duplicate;
        t[19] = &ForStart<false>;
        t[20] = &Next<false>;
        t[21] = &ForStart<true>;
        t[22] = &Next<true>;
        t[23] = &InitialiseModule;
        t[24] = &Fill;
        t[39] = &Fill;
        t[222] = &Fill;
        t[25] = &ArrayCopy;
        t[37] = &ArrayCopy;
        t[223] = &ArrayCopy;
        t[26] = &ArrayElement<false>;
        t[27] = &ArrayElement<true>;
        t[36] = &ArrayElement<true>;
        t[28] = &ReserveFrame;
        t[29] = &Call;
        t[30] = &AllocateLocals;
        t[31] = &ReturnPlain;
        t[32] = &ReturnValue;
        t[224] = &ReturnString;
        t[34] = &BlockCopy;
        t[38] = &ElapsedSince;
        t[44] = &AddressStep<1>;
        t[45] = &AddressStep<-1>;
        t[46] = &AddAt<true, 1, false>;
        t[47] = &AddAt<false, 1, false>;
        t[48] = &AddAt<true, -1, false>;
        t[49] = &AddAt<false, -1, false>;
        t[50] = &AddAt<true, 1, true>;
        t[51] = &AddAt<false, 1, true>;
        t[52] = &AddAt<true, -1, true>;
        t[53] = &AddAt<false, -1, true>;
        t[226] = &TableLookup;
        t[227] = &Shift<false>;
        t[228] = &Shift<true>;
        t[230] = &DuplicateOnce;
        t[231] = &StoreConstant;
    }
};

void VirtualMachine::InstallMemoryOps(OpcodeTable& t) { MemoryOps::Install(t); }

// Gives code outside MemoryOps the same element addressing, including 0 for the string size. It
// leaves m_ip alone, so the caller has to advance it.
bool VirtualMachine::PopElement(uint32_t elementWords, uint32_t* address) {
    return MemoryOps::Element(*this, elementWords, address);
}

}  // namespace vm::vvm
