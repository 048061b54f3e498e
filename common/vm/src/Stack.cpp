// The evaluation stack and program memory as the instructions use them: checked pushes and pops,
// string values on the stack and string variables in memory, and the conversions with their
// range test.
#include <bit>
#include <cmath>

#include "common/vm/VirtualMachine.h"
#include "PackedBytes.h"

namespace vm::vvm {

// An empty stack has m_sp one below stackBase, so the first test catches it; m_fp, where the
// locals begin, bounds the values from above. On null the fatal error is already reported and the
// caller just returns.
uint32_t* VirtualMachine::Top() {
    if (m_sp < Current().stackBase || m_sp >= m_fp || m_sp >= m_memory.size()) {
        vm_fatal_error(kErrStackUnderflow);
        return nullptr;
    }
    return &m_memory[m_sp];
}

bool VirtualMachine::CheckRange(uint32_t address, uint64_t words) {
    // The sum is taken in 64 bits: address 0xFFFFFFFF with 2 words would wrap to 1 in 32 bits and
    // pass.
    if (uint64_t{address} + words <= m_memory.size()) return true;
    vm_fatal_error(kErrIndexRange);
    return false;
}

int32_t VirtualMachine::ToInteger(float value, bool round) {
    double v = value;
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (round) v = v > 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) {
        vm_raise_error(kErrIntegerRange);
        return 0;
    }
    if (v < -2147483648.0) {
        vm_raise_error(kErrIntegerRange);
        return INT32_MIN;
    }
    if (v >= 2147483648.0) {
        vm_raise_error(kErrIntegerRange);
        return INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

// A string value has its packed characters first and its length word on top. With m_sp at 102 and
// length 5, the characters fill two words and first is 100. Nothing is popped.
bool VirtualMachine::PeekString(uint32_t* length, uint32_t* first) {
    const uint32_t* top = Top();
    if (top == nullptr) return false;
    const uint32_t n = *top;
    const uint64_t words = (uint64_t{n} + 3) / 4;
    if (words > m_sp - Current().stackBase) {
        vm_fatal_error(kErrStackUnderflow);
        return false;
    }
    *length = n;
    *first = static_cast<uint32_t>(m_sp - words);
    return true;
}

bool VirtualMachine::PopString(std::string* text) {
    uint32_t n = 0;
    uint32_t first = 0;
    if (!PeekString(&n, &first)) return false;
    text->resize(n);
    bytes::Unpack(m_memory.data() + first, n, text->data());
    m_sp = first - 1;
    return true;
}

bool VirtualMachine::PushString(std::string_view text) {
    const uint64_t words = (text.size() + 3) / 4;
    // The length word lands at m_sp + 1 + words and must stay below m_fp; nothing is written
    // before this test.
    if (m_sp + 1 + words >= m_fp) {
        vm_fatal_error(kErrStackOverflow);
        return false;
    }
    bytes::Pack(m_memory.data() + m_sp + 1, text);
    m_sp += static_cast<uint32_t>(words) + 1;
    m_memory[m_sp] = static_cast<uint32_t>(text.size());
    return true;
}

bool VirtualMachine::ReadStringVariable(uint32_t address, std::string* text) {
    if (!CheckRange(address, 1)) return false;
    // Length in the high half, capacity in the low: 0x00050010 is 5 characters with room for 16.
    const uint32_t header = m_memory[address];
    uint32_t length = header >> 16;
    const uint32_t capacity = header & 0xFFFF;
    if (length > capacity) length = capacity;
    if (!CheckRange(address + 1, (uint64_t{length} + 3) / 4)) return false;
    text->resize(length);
    bytes::Unpack(m_memory.data() + address + 1, length, text->data());
    return true;
}

// Call it once the text has been read and the address popped: the header and characters are
// dropped together.
void VirtualMachine::ReleaseTemporary(uint32_t address) {
    // Only a temporary lies between the stack's base and its top: locals live above the top.
    if (address >= Current().stackBase && address <= m_sp) m_sp = address - 1;
}

bool VirtualMachine::StoreStringVariable(uint32_t address, std::string_view text) {
    if (!CheckRange(address, 1)) return false;
    const uint32_t capacity = m_memory[address] & 0xFFFF;
    const bool fits = text.size() <= capacity;
    if (!fits) text = text.substr(0, capacity);
    if (!CheckRange(address + 1, (uint64_t{capacity} + 3) / 4)) return false;
    bytes::Pack(m_memory.data() + address + 1, text);
    m_memory[address] = static_cast<uint32_t>(text.size()) << 16 | capacity;
    // Raised after the store, so the variable already holds the cut text if the program goes on;
    // false means that the run has ended.
    if (!fits) vm_raise_error(kErrStringOverflow);
    return m_run.load();
}

bool VirtualMachine::PopWorkText(std::string* text) {
    if (!PopString(text)) return false;
    if (text->size() < kWorkBufferBytes) return true;
    text->resize(kWorkBufferBytes - 1);
    vm_raise_error(kErrStringOverflow);
    return m_run.load();
}

}  // namespace vm::vvm
