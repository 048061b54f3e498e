// Static variables and the data-table initialisers: each variable written from its table entry,
// every word it writes kept inside its area, every table word it reads inside the data tables.
#include "common/vm/ImageFormat.h"
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

namespace {

// Arrays of structures of arrays ... deeper than this are refused (a table that refers to itself
// would otherwise recurse without end).
constexpr int kMaxNesting = 16;

}  // namespace

// Reads one word of the data tables; entry 0 lies one word past the start of the section. The flag
// is cleared on a bad index but not set on a good one, so a caller starts it at true, makes
// several reads and tests it once.
uint32_t VirtualMachine::DataWord(uint32_t entry, bool* ok) const {
    if (entry >= m_sections.dataCount) {
        *ok = false;
        return 0;
    }
    return m_memory[m_sections.dataTables + 1 + entry];
}

// Walks the module table: a header whose operand bits give a number of pairs, then two words per
// pair, so with 3 pairs the next header lies 7 words on. Modules without the static flag are
// stepped over by the same sum. The first error ends the walk, and variables written before it
// stay written.
uint16_t VirtualMachine::vm_init_statics() {
    const uint32_t globalEnd = m_layout.globalData + m_layout.globalWords;
    uint32_t p = m_sections.modules + 1;
    for (uint32_t r = 0; r < m_sections.moduleCount; ++r) {
        const uint32_t header = m_memory[p];
        const uint32_t pairs = header & kOperandMask;
        if ((header & kModuleStatic) != 0) {
            for (uint32_t k = 0; k < pairs; ++k) {
                const uint32_t offset = m_memory[p + 1 + 2 * k];
                // The operand bits pick the data-table entry; a non-zero top byte asks for the
                // initial value as well as the layout.
                const uint32_t reference = m_memory[p + 2 + 2 * k];
                if (offset >= m_layout.globalWords) return kErrImageFormat;
                uint32_t used = 0;
                if (const uint16_t e = vm_init_variable(m_layout.globalData + offset, reference & kOperandMask,
                                                        (reference >> 24) != 0, globalEnd, &used))
                    return e;
            }
        }
        p += 1 + 2 * pairs;
    }
    return 0;
}

uint16_t VirtualMachine::vm_init_variable(uint32_t dest, uint32_t entry, bool initialise, uint32_t areaEnd,
                                          uint32_t* used) {
    // The step count is shared by the whole recursion, so it starts afresh here for each variable
    // and not in LoadVariable.
    m_initSteps = 0;
    return LoadVariable(dest, entry, initialise, areaEnd, 0, used);
}

uint16_t VirtualMachine::LoadVariable(uint32_t dest, uint32_t entry, bool initialise, uint32_t areaEnd, int depth,
                                      uint32_t* used) {
    *used = 0;
    // Elements that take no room (empty structures) still cost a step each: bounded work.
    if (depth > kMaxNesting || areaEnd > m_memory.size() || ++m_initSteps > 4 * m_memory.size())
        return kErrImageFormat;
    bool ok = true;
    const uint32_t descriptor = DataWord(entry, &ok);
    if (!ok) return kErrImageFormat;
    // The sum is made in 64 bits, so a large word count cannot wrap round and pass the test.
    auto room = [&](uint64_t words) { return dest + words <= areaEnd; };
    auto constant = [&](uint32_t index, bool* good) {
        if (index >= m_sections.constantCount) {
            *good = false;
            return 0u;
        }
        return m_memory[m_sections.constants + 1 + index];
    };
    const uint32_t operand = descriptor & kOperandMask;
    switch (descriptor >> 24) {
        case kDataInteger:
        case kDataFloat:
        case kDataTimer: {
            if (!room(1)) return kErrImageFormat;
            if (initialise) {
                const uint32_t value = constant(operand, &ok);
                if (!ok) return kErrImageFormat;
                // A timer holds the clock reading at which it stood at 0, so clock minus word
                // gives its value: constant 200 at clock 5000 stores 4800, and at clock 5100 the
                // timer reads 300.
                m_memory[dest] = (descriptor >> 24) == kDataTimer ? m_vmMillis.load() - value : value;
            }
            *used = 1;
            return 0;
        }
        case kDataString: {
            const uint32_t capacity = DataWord(entry + 1, &ok);
            if (!ok || capacity > 0xFFFF) return kErrImageFormat;
            // Four characters to a word, plus the header: capacity 10 takes 3 + 1 = 4 words.
            const uint32_t words = (capacity + 3) / 4 + 1;
            if (!room(words)) return kErrImageFormat;
            uint32_t length = 0;
            if (initialise) {
                // The pool holds a string variable: its header, then the characters.
                const uint32_t header = constant(operand, &ok);
                const uint32_t poolLength = header >> 16;
                if (!ok || operand + 1 + (poolLength + 3) / 4 > m_sections.constantCount) return kErrImageFormat;
                length = poolLength < capacity ? poolLength : capacity;
                for (uint32_t w = 0; w < (length + 3) / 4; ++w) {
                    uint32_t chars = m_memory[m_sections.constants + 2 + operand + w];
                    const uint32_t valid = length - 4 * w;
                    // The last word keeps just its valid bytes: with length 6 the second word has
                    // 2 of them, mask 0xFFFF. A full word goes round the mask, as a shift by 32
                    // bits is undefined.
                    if (valid < 4) chars &= (1u << (8 * valid)) - 1;
                    m_memory[dest + 1 + w] = chars;
                }
            }
            // Written even without an initial value, since the variable needs its capacity; the
            // length is then 0. Length 5 with capacity 10 gives 0x0005000A.
            m_memory[dest] = length << 16 | capacity;
            *used = words;
            return 0;
        }
        case kDataArray: {
            const uint32_t dimensions = descriptor & 0xFFFF;
            if (dimensions == 0 || !room(1 + 2 * uint64_t{dimensions})) return kErrImageFormat;
            uint64_t elements = 1;
            m_memory[dest] = dimensions;
            for (uint32_t d = 0; d < dimensions; ++d) {
                const auto lower = static_cast<int32_t>(DataWord(entry + 1 + 2 * d, &ok));
                const auto upper = static_cast<int32_t>(DataWord(entry + 2 + 2 * d, &ok));
                if (!ok || upper < lower) return kErrImageFormat;
                // Worked in 64 bits because the bounds may span the full signed range; -1 to 3
                // gives 5 elements. The test below runs for each dimension, which keeps the
                // running product from overflowing.
                elements *= static_cast<uint64_t>(int64_t{upper} - lower + 1);
                // More elements than words of room cannot be laid out.
                if (elements > areaEnd - dest) return kErrImageFormat;
                m_memory[dest + 1 + 2 * d] = static_cast<uint32_t>(lower);
                m_memory[dest + 2 + 2 * d] = static_cast<uint32_t>(upper);
            }
            // With 2 dimensions the table holds the bounds at entry + 1 to entry + 4, the element
            // word at entry + 5 and the list from entry + 6, while in memory the elements start at
            // dest + 5.
            uint32_t at = dest + 1 + 2 * dimensions;
            const uint32_t elementWord = DataWord(entry + 1 + 2 * dimensions, &ok);
            const uint32_t listAt = entry + 2 + 2 * dimensions;
            const uint32_t listed = elementWord & kOperandMask;
            // An empty list would make the remainder below a division by zero.
            if (!ok || listed == 0) return kErrImageFormat;
            const bool initialiserList = (elementWord & kArrayInitialiserList) != 0;
            for (uint64_t i = 0; i < elements; ++i) {
                // A list of initialisers: beyond it the last one lays the elements out, with its
                // value only when the list says so. Otherwise the entries are used in turn.
                uint32_t which = static_cast<uint32_t>(i % listed);
                bool value = initialise;
                if (initialiserList) {
                    which = i < listed ? static_cast<uint32_t>(i) : listed - 1;
                    if (i >= listed && (elementWord & kArrayKeepFilling) == 0) value = false;
                }
                const uint32_t element = DataWord(listAt + which, &ok);
                if (!ok) return kErrImageFormat;
                uint32_t words = 0;
                if (const uint16_t e = LoadVariable(at, element, value, areaEnd, depth + 1, &words)) return e;
                at += words;
            }
            *used = at - dest;
            return 0;
        }
        case kDataStructure: {
            const uint32_t members = descriptor & 0xFFFF;
            // A structure has no header in memory: its members lie end to end from dest, and one
            // without members takes 0 words.
            uint32_t at = dest;
            for (uint32_t m = 0; m < members; ++m) {
                const uint32_t member = DataWord(entry + 1 + m, &ok);
                if (!ok) return kErrImageFormat;
                uint32_t words = 0;
                if (const uint16_t e = LoadVariable(at, member, initialise, areaEnd, depth + 1, &words)) return e;
                at += words;
            }
            *used = at - dest;
            return 0;
        }
        default:
            return kErrImageFormat;
    }
}

}  // namespace vm::vvm
