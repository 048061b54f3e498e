// The string instructions: string values on the stack, string variables and arrays, the text
// functions, comparisons and the conversions between numbers and text.
#include <bit>
#include <cstdlib>

#include "common/vm/Format.h"
#include "common/vm/ImageFormat.h"
#include "common/vm/VirtualMachine.h"
#include "ValueBits.h"

namespace vm::vvm {

using bits::F;
using bits::I;
using bits::W;

namespace {

// The 99 exceeds the highest base, 36, so any other character ends the conversion.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

}  // namespace

// Optional sign; "0x" selects base 16, another leading 0 base 2, digits followed by "#" give the
// base; "_" is skipped; the conversion stops at the first digit the base does not have.
int32_t TextToInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // The sign comes before the base prefix, so "-0x10" gives -16.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '0') {
        // "0101" gives 5, and "019" gives 1 because 9 is no binary digit. A lone "0" leaves no
        // digits and gives 0.
        base = 2;
        ++i;
    } else {
        const size_t hash = text.find('#', i);
        // A prefix that is not a number from 2 to 36 is ignored: "16#FF" gives 255, but "99#1" is
        // read in base 10 and stops at the "#", giving 99.
        if (hash != std::string_view::npos) {
            uint32_t b = 0;
            bool digits = hash > i;
            for (size_t k = i; k < hash && digits; ++k) {
                if (text[k] < '0' || text[k] > '9') digits = false;
                b = b * 10 + static_cast<uint32_t>(text[k] - '0');
                // Stopping here also keeps b from overflowing on a long row of digits.
                if (b > 36) digits = false;
            }
            if (digits && b >= 2) {
                base = b;
                i = hash + 1;
            }
        }
    }
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '_') continue;
        const int d = DigitValue(text[i]);
        if (d >= static_cast<int>(base)) break;
        // Unsigned arithmetic wraps without an error: "4294967295" comes out as -1.
        value = value * base + static_cast<uint32_t>(d);
    }
    // Negated while unsigned, so that "-2147483648" needs no signed value that does not exist.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// The handlers take their operands from the stack, last operand on top, and advance m_ip only when
// the result is in place. A failed pop, push or range check returns with m_ip still on the
// instruction.
struct VirtualMachine::StringOps {
    static void Pushed(VirtualMachine& m, std::string_view text) {
        if (m.PushString(text)) ++m.m_ip;
    }

    // 190 global, 191 frame, 192 constant pool at operand; 193 at the popped address.
    static void PushVariable(VirtualMachine& m, uint32_t word) {
        // The opcode is the top byte of the word. One handler serves four opcodes that differ only
        // in where the variable's header address comes from.
        const uint32_t op = word >> 24;
        const uint32_t index = word & kOperandMask;
        uint32_t address = 0;
        if (op == 190) {
            if (index >= m.m_layout.globalWords) return m.vm_fatal_error(kErrIndexRange);
            address = m.m_layout.globalData + index;
        } else if (op == 191) {
            // Locals run from m_fp up to stackLast inclusive; the 64-bit sum keeps a large index
            // from wrapping past the test.
            if (uint64_t{m.m_fp} + index > m.Current().stackLast) return m.vm_fatal_error(kErrIndexRange);
            address = m.m_fp + index;
        } else if (op == 192) {
            if (index >= m.m_sections.constantCount) return m.vm_fatal_error(kErrIndexRange);
            address = m.m_sections.constants + 1 + index;
        } else if (!m.Pop(&address)) {
            return;
        }
        std::string text;
        if (m.ReadStringVariable(address, &text)) Pushed(m, text);
    }

    static void CopyVariable(VirtualMachine& m, uint32_t) {
        uint32_t source = 0, destination = 0;
        std::string text;
        if (!m.Pop(&source) || !m.ReadStringVariable(source, &text)) return;
        // A temporary source has its header and characters lying above the destination address.
        // They must go before the next pop, and only after the text was copied out.
        m.ReleaseTemporary(source);
        if (!m.Pop(&destination)) return;
        if (m.StoreStringVariable(destination, text)) ++m.m_ip;
    }

    // Turns a string value into a string variable on the stack, so that instructions taking an
    // address can use it. With 5 characters at 100 and 101 and the length at 102, the characters
    // move to 101 and 102, the header goes to 100 and the address 100 to 103. The move runs from
    // the last word down because the ranges overlap.
    static void TemporaryVariable(VirtualMachine& m, uint32_t) {
        uint32_t n = 0, first = 0;
        if (!m.PeekString(&n, &first)) return;
        const uint32_t words = (n + 3) / 4;
        if (m.m_sp + 1 >= m.m_fp) return m.vm_fatal_error(kErrStackOverflow);
        // Characters up one word, the header in their place, its address on top.
        for (uint32_t w = words; w-- > 0;) m.m_memory[first + 1 + w] = m.m_memory[first + w];
        // Capacity equals length: the temporary has no spare room.
        m.m_memory[first] = n | n << 16;
        m.m_memory[m.m_sp + 1] = first;
        ++m.m_sp;
        ++m.m_ip;
    }

    // With kAddress the element's address stays on the stack for a later instruction; without it
    // the element's text is pushed as a value.
    template <bool kAddress>
    static void ArrayString(VirtualMachine& m, uint32_t) {
        uint32_t address = 0;
        if (!MemoryElement(m, &address)) return;
        if (kAddress) {
            if (m.Push(address)) ++m.m_ip;
            return;
        }
        std::string text;
        if (m.ReadStringVariable(address, &text)) Pushed(m, text);
    }
    static bool MemoryElement(VirtualMachine& m, uint32_t* address) { return m.PopElement(0, address); }

    template <int kWhich>  // 0 LEFT, 1 MID, 2 RIGHT
    static void Part(VirtualMachine& m, uint32_t) {
        // LEFT and RIGHT pop no start; the 1 lets them pass the sign test below.
        uint32_t count = 0, start = 1;
        if (!m.Pop(&count)) return;
        if (kWhich == 1 && !m.Pop(&start)) return;
        std::string text;
        if (!m.PopString(&text)) return;
        // Tested after all the operands are popped, so an empty result can take their place if the
        // program goes on.
        if (I(count) < 0 || I(start) < 0) {
            m.vm_raise_error(kErrInvalidArgument);
            if (m.m_run.load()) Pushed(m, "");
            return;
        }
        const size_t n = std::min<size_t>(count, text.size());
        if (kWhich == 0) return Pushed(m, std::string_view(text).substr(0, n));
        if (kWhich == 2) return Pushed(m, std::string_view(text).substr(text.size() - n));
        // Starts 0 and 1 both mean the first character. For "hello", start 2 and count 3 give
        // "ell"; start 4 and count 5 give "lo". A start past the end gives an empty string, since
        // substr would throw there.
        const size_t from = start == 0 ? 0 : start - 1;
        Pushed(m, from >= text.size() ? std::string_view() : std::string_view(text).substr(from, n));
    }

    static void Length(VirtualMachine& m, uint32_t) {
        // The length word alone: the characters are not read.
        uint32_t n = 0, first = 0;
        if (!m.PeekString(&n, &first)) return;
        m.m_sp = first - 1;
        if (m.Push(n)) ++m.m_ip;
    }

    // The right operand is on top, so b is popped first and the result is a followed by b.
    static void Concatenate(VirtualMachine& m, uint32_t) {
        std::string b, a;
        if (m.PopString(&b) && m.PopString(&a)) Pushed(m, a + b);
    }

    // On false the error has been raised, but the program may still be running; callers test m_run
    // before they push a result.
    static bool Character(VirtualMachine& m, uint32_t code, char* c) {
        if (code > 255) {
            m.vm_raise_error(kErrInvalidArgument);
            *c = 0;
            return false;
        }
        *c = static_cast<char>(code);
        return true;
    }

    static void AppendCharacter(VirtualMachine& m, uint32_t) {
        uint32_t code = 0;
        std::string text;
        char c = 0;
        if (!m.Pop(&code) || !m.PopString(&text)) return;
        // A code above 255 leaves the text as it was.
        if (Character(m, code, &c)) text.push_back(c);
        if (m.m_run.load()) Pushed(m, text);
    }

    // The operands lie the other way round from AppendCharacter: the string on top, the code
    // beneath it.
    static void PrependCharacter(VirtualMachine& m, uint32_t) {
        std::string text;
        uint32_t code = 0;
        char c = 0;
        if (!m.PopString(&text) || !m.Pop(&code)) return;
        if (Character(m, code, &c)) text.insert(text.begin(), c);
        if (m.m_run.load()) Pushed(m, text);
    }

    static void TwoCharacters(VirtualMachine& m, uint32_t) {
        uint32_t second = 0, first = 0;
        char a = 0, b = 0;
        if (!m.Pop(&second) || !m.Pop(&first)) return;
        std::string text;
        // If either code is out of range the result is the empty string, and the second is not
        // looked at after the first fails.
        if (Character(m, first, &a) && Character(m, second, &b)) text = {a, b};
        if (m.m_run.load()) Pushed(m, text);
    }

    // The common end for numeric results. An error raised earlier in the instruction may have
    // stopped the run, and then nothing is pushed.
    static void Result(VirtualMachine& m, uint32_t value) {
        if (m.m_run.load() && m.Push(value)) ++m.m_ip;
    }

    template <bool kEqual>
    static void Equality(VirtualMachine& m, uint32_t) {
        std::string b, a;
        // Lengths count here, unlike in Ordering: "abcd" and "abcdef" are unequal, though <= and
        // >= both hold for them.
        if (m.PopString(&b) && m.PopString(&a)) Result(m, (a == b) == kEqual ? 1 : 0);
    }

    // Unsigned bytes over the words both strings fill; equal there counts as equal.
    template <int kOp>  // 0 <, 1 <=, 2 >, 3 >=
    static void Ordering(VirtualMachine& m, uint32_t) {
        std::string b, a;
        if (!m.PopString(&b) || !m.PopString(&a)) return;
        // "abc" against "abcdef" compares 4 bytes, the padding zero against "d", so the first is
        // less. "abcd" against "abcdef" also compares 4 bytes and finds them equal. An empty
        // string compares no bytes and equals anything.
        const size_t bytes = 4 * std::min((a.size() + 3) / 4, (b.size() + 3) / 4);
        a.resize(std::max(a.size(), bytes), '\0');
        b.resize(std::max(b.size(), bytes), '\0');
        int c = 0;
        for (size_t i = 0; i < bytes && c == 0; ++i) {
            // As plain char, codes above 127 could be negative and sort before the letters.
            const auto x = static_cast<uint8_t>(a[i]);
            const auto y = static_cast<uint8_t>(b[i]);
            c = x < y ? -1 : x > y ? 1 : 0;
        }
        const bool r = kOp == 0 ? c < 0 : kOp == 1 ? c <= 0 : kOp == 2 ? c > 0 : c >= 0;
        Result(m, r ? 1 : 0);
    }

    static void FloatToString(VirtualMachine& m, uint32_t) {
        uint32_t value = 0;
        if (!m.Pop(&value)) return;
        char text[64];
        const size_t n = floatToText(F(value), text, 10, kFormGeneral);
        Pushed(m, std::string_view(text, n));
    }

    static void IntegerToString(VirtualMachine& m, uint32_t) {
        uint32_t value = 0;
        if (!m.Pop(&value)) return;
        char text[16];
        const size_t n = formatText(text, "%d", I(value));
        Pushed(m, std::string_view(text, n));
    }

    static void CodeToString(VirtualMachine& m, uint32_t) {
        uint32_t code = 0;
        char c = 0;
        if (!m.Pop(&code)) return;
        // A bad code still yields a string of one character, the zero character, if the program
        // goes on.
        if (Character(m, code, &c))
            Pushed(m, std::string_view(&c, 1));
        else if (m.m_run.load())
            Pushed(m, std::string_view("\0", 1));
    }

    static void StringToFloat(VirtualMachine& m, uint32_t) {
        std::string text;
        if (!m.PopWorkText(&text)) return;
        // strtod takes the longest number at the start and gives 0 when there is none. It ignores
        // TextToInteger's rules: "010" is 10 here and 2 there.
        Result(m, W(static_cast<float>(std::strtod(text.c_str(), nullptr))));
    }

    static void StringToInteger(VirtualMachine& m, uint32_t) {
        std::string text;
        if (!m.PopWorkText(&text)) return;
        Result(m, static_cast<uint32_t>(TextToInteger(text)));
    }

    // Positions count from 1 and 0 means not found: "l" in "hello" from start 4 gives 4. The start
    // lies under both strings.
    static void Instr(VirtualMachine& m, uint32_t) {
        std::string find, search;
        uint32_t start = 0;
        if (!m.PopWorkText(&find) || !m.PopWorkText(&search) || !m.Pop(&start)) return;
        if (I(start) < 1) {
            m.vm_raise_error(kErrInvalidArgument);
            Result(m, 0);
            return;
        }
        // An empty search text gives 1 whatever the start.
        if (find.empty()) return Result(m, 1);
        const size_t at = start - 1 > search.size() ? std::string::npos : search.find(find, start - 1);
        Result(m, at == std::string::npos ? 0 : static_cast<uint32_t>(at + 1));
    }

    static void FirstCode(VirtualMachine& m, uint32_t) {
        std::string text;
        if (!m.PopString(&text)) return;
        if (text.empty()) {
            m.vm_raise_error(kErrInvalidArgument);
            Result(m, 0);
            return;
        }
        // The cast keeps the code within 0 to 255 where char is signed.
        Result(m, static_cast<uint8_t>(text[0]));
    }

    static void StoreValue(VirtualMachine& m, uint32_t) {
        uint32_t address = 0;
        std::string text;
        if (!m.Pop(&address) || !m.PopString(&text)) return;
        // The address goes back on the stack, so the stored variable can be used by the next
        // instruction. This also holds after a cut text, if the error did not end the run.
        if (m.StoreStringVariable(address, text) && m.Push(address)) ++m.m_ip;
    }

    static void StoreConstantString(VirtualMachine& m, uint32_t word) {
        const uint32_t index = word & kOperandMask;
        uint32_t address = 0;
        std::string text;
        if (!m.Pop(&address)) return;
        if (index >= m.m_sections.constantCount) return m.vm_fatal_error(kErrIndexRange);
        // The constant has the same header form as a variable, so the same reader serves; the text
        // is cut if the destination is smaller.
        if (m.ReadStringVariable(m.m_sections.constants + 1 + index, &text) && m.StoreStringVariable(address, text))
            ++m.m_ip;
    }

    static void Install(OpcodeTable& t) {
        t[189] = &CopyVariable;
        // PushVariable tests these numbers itself, so moving an opcode means changing both places.
        for (int op = 190; op <= 193; ++op) t[static_cast<size_t>(op)] = &PushVariable;
        t[194] = &TemporaryVariable;
        t[195] = &ArrayString<false>;
        t[196] = &ArrayString<true>;
        t[197] = &Part<0>;
        t[198] = &Part<1>;
        t[199] = &Part<2>;
        t[200] = &Length;
        t[201] = &Concatenate;
        t[202] = &AppendCharacter;
        t[203] = &PrependCharacter;
        t[204] = &TwoCharacters;
        t[205] = &Equality<true>;
        t[206] = &Equality<false>;
        t[207] = &Ordering<0>;
        t[208] = &Ordering<1>;
        t[209] = &Ordering<2>;
        t[210] = &Ordering<3>;
        t[211] = &FloatToString;
        t[212] = &IntegerToString;
        t[213] = &CodeToString;
        t[214] = &StringToFloat;
        t[215] = &StringToInteger;
        t[216] = &Instr;
        t[221] = &FirstCode;
        t[225] = &StoreValue;
        t[232] = &StoreConstantString;
    }
};

void VirtualMachine::InstallStringOps(OpcodeTable& t) { StringOps::Install(t); }

}  // namespace vm::vvm
