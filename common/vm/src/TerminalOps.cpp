// The terminal instructions: screen control, PRINT of floats, integers, strings and characters
// through the formatter into the 256-byte print buffer, INPUT with echo and editing, and the key
// read.
#include <algorithm>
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

constexpr uint32_t kNewLine = 0x01;
constexpr uint32_t kTab = 0x02;
// A format item below the value: the numeric width, or with kFormatString a C format.
constexpr uint32_t kFormatItem = 0x04;
constexpr uint32_t kFormBits = 0x18;
constexpr uint32_t kHex = 0x08;
constexpr uint32_t kBinary = 0x10;
constexpr uint32_t kMaskOnStack = 0x20;
constexpr uint32_t kFormatString = 0x40;
constexpr uint32_t kPopMask = 0x80;
// Chunks of a printed string.
constexpr size_t kStringChunk = 64;
constexpr char kBackspace = 8;
constexpr char kBell = 7;

}  // namespace

// A program's output is delivered or the program hears why not: the print's error is raised
// in it (a handler sees it, else it stops the program). False when the text was not delivered.
bool VirtualMachine::Print(uint32_t terminals, std::string_view text) {
    if (terminals == 0 || text.empty()) return true;
    const uint16_t status = m_host.PrintText(terminals, text);
    if (status == 0) return true;
    vm_raise_error(status);
    return false;
}

struct VirtualMachine::TerminalOps {
    // The terminal mask of an item: from below the item's words when the flags say so.
    static bool Terminals(VirtualMachine& m, uint32_t flags, uint32_t* mask) {
        *mask = m.Current().terminals;
        if ((flags & kMaskOnStack) == 0) return true;
        if ((flags & kPopMask) != 0) return m.Pop(mask);
        const uint32_t* top = m.Top();
        if (top == nullptr) return false;
        *mask = *top;
        return true;
    }

    // A field width made of the program's digits and decimals, which may be any integers: kept
    // within what the formatter takes (it clips what does not fit its buffer).
    static int32_t Width(int64_t width) { return static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX)); }

    // The one format item's form: a width, or a C format text.
    static bool WidthItem(uint32_t flags) { return (flags & kFormatItem) != 0 && (flags & kFormatString) == 0; }
    static bool FormatItem(uint32_t flags) { return (flags & kFormatString) != 0; }

    // The formatted item printed, then the line end or tab the flags ask for.
    static void Finish(VirtualMachine& m, uint32_t flags, uint32_t mask, std::string_view text, bool clipped) {
        End(m, flags, mask, m.Print(mask, text), clipped);
    }
    // The line end or tab the flags ask for after an item, and the next instruction. An item the
    // terminal did not take has had its error raised: its line end would follow nothing (and
    // wait for the terminal once more).
    static void End(VirtualMachine& m, uint32_t flags, uint32_t mask, bool delivered, bool clipped) {
        if (delivered) {
            if ((flags & kNewLine) != 0) m.Print(mask, "\r\n");
            if ((flags & kTab) != 0) m.Print(mask, "\t");
        }
        if (clipped) m.vm_raise_error(kErrStringOverflow);
        if (m.m_run.load()) ++m.m_ip;
    }

    static void PrintNumber(VirtualMachine& m, uint32_t word) {
        const bool isFloat = (word >> 24) == 66;
        const uint32_t flags = word & 0xFF;
        const bool zeroPad = (m.m_flags & kFlagZeroPad) != 0;
        uint32_t c = 0, d = 0, value = 0;
        std::string format;
        const bool width = WidthItem(flags);
        // A float's format item has its precision above it (0 under a C format).
        if (isFloat && (flags & kFormatItem) != 0 && !m.Pop(&c)) return;
        if (FormatItem(flags)) {
            if (!m.PopWorkText(&format)) return;
        } else if (width && !m.Pop(&d)) {
            return;
        }
        if (!m.Pop(&value)) return;
        uint32_t mask = 0;
        if (!Terminals(m, flags, &mask)) return;
        char directive[40];
        const auto digits = static_cast<int32_t>(d);
        const auto decimals = static_cast<int32_t>(c);
        if (FormatItem(flags)) {
        } else if (isFloat) {
            const bool negative = F(value) < 0;
            if (!width) {
                format = (flags & kFormBits) == kFormBits ? "%e" : "%.4f";
            } else if ((flags & kFormBits) == kFormBits) {
                formatText(directive, "%%%ld.%lde", digits, decimals);
                format = directive;
            } else if (digits == 0) {
                formatText(directive, "%%.%ldf", decimals);
                format = directive;
            } else if (digits > 0) {
                const int32_t width = Width(int64_t{digits} + (negative ? 1 : 0) + (decimals > 0 ? 1 : 0) + decimals);
                formatText(directive, zeroPad ? "%%0%ld.%ldf" : "%%%ld.%ldf", width, decimals);
                format = directive;
            } else {
                const int32_t width = Width((decimals > 0 ? 1 : 0) - int64_t{digits} + decimals + 1);
                formatText(directive, zeroPad ? "%%+0%ld.%ldf" : "%%+%ld.%ldf", width, decimals);
                format = directive;
            }
        } else {
            const char* form = (flags & kFormBits) == kHex ? "lX" : (flags & kFormBits) == kBinary ? "lb" : "ld";
            if (!width) {
                formatText(directive, "%%%s", form);
            } else if (digits >= 0) {
                const int32_t width = Width(int64_t{digits} + (I(value) < 0 ? 1 : 0));
                formatText(directive, zeroPad ? "%%0%ld%s" : "%%%ld%s", width, form);
            } else {
                formatText(directive, zeroPad ? "%%+0%ld%s" : "%%+%ld%s", Width(1 - int64_t{digits}), form);
            }
            format = directive;
        }
        char out[kPrintBufferBytes];
        bool clipped = false;
        const FormatArg arg = isFloat ? FormatArg(F(value)) : FormatArg(I(value));
        const size_t n = formatTextList(out, format, std::span<const FormatArg>(&arg, 1), &clipped);
        Finish(m, flags, mask, std::string_view(out, n), clipped);
    }

    // The string printed at the format's first string conversion; plain characters around it.
    static void PrintString(VirtualMachine& m, uint32_t word) {
        const uint32_t flags = word & 0xFF;
        uint32_t width = 0, address = 0;
        std::string format = "%s";
        if (WidthItem(flags) && !m.Pop(&width)) return;
        if (FormatItem(flags) && !m.PopWorkText(&format)) return;
        std::string text;
        if (!m.Pop(&address) || !m.ReadStringVariable(address, &text)) return;
        m.ReleaseTemporary(address);
        uint32_t mask = 0;
        if (!Terminals(m, flags, &mask)) return;
        if (WidthItem(flags)) {
            char directive[24];
            formatText(directive, "%%%lds", I(width));
            format = directive;
        }
        std::string out;
        bool printed = false;
        for (size_t i = 0; i < format.size(); ++i) {
            if (format[i] != '%') {
                out.push_back(format[i]);
                continue;
            }
            if (i + 1 < format.size() && format[i + 1] == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
            bool left = false;
            size_t j = i + 1;
            for (; j < format.size() && (format[j] == '+' || format[j] == '-'); ++j) left |= format[j] == '-';
            size_t w = 0;
            for (; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j) w = std::min<size_t>(w * 10 + (format[j] - '0'), 65535);
            size_t precision = std::string::npos;
            if (j < format.size() && format[j] == '.') {
                precision = 0;
                for (++j; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j)
                    precision = std::min<size_t>(precision * 10 + (format[j] - '0'), 65535);
            }
            if (j < format.size() && format[j] == 'l') ++j;
            if (j < format.size() && format[j] == 's' && !printed) {
                printed = true;
                std::string item = text.substr(0, std::min(precision, text.size()));
                if (item.size() < w) item.insert(left ? item.size() : 0, w - item.size(), ' ');
                out += item;
            }
            i = j < format.size() ? j : format.size();
        }
        bool delivered = true;
        for (size_t at = 0; delivered && at < out.size(); at += kStringChunk)
            delivered = m.Print(mask, std::string_view(out).substr(at, kStringChunk));
        End(m, flags, mask, delivered, false);
    }

    static void PrintCharacter(VirtualMachine& m, uint32_t word) {
        const uint32_t flags = word & 0xFF;
        uint32_t width = 0, code = 0;
        std::string format = "%c";
        if (WidthItem(flags) && !m.Pop(&width)) return;
        if (FormatItem(flags) && !m.PopWorkText(&format)) return;
        if (!m.Pop(&code)) return;
        uint32_t mask = 0;
        if (!Terminals(m, flags, &mask)) return;
        if (code > 255) {
            m.vm_raise_error(kErrInvalidArgument);
            if (m.m_run.load()) ++m.m_ip;
            return;
        }
        if (WidthItem(flags)) {
            char directive[24];
            formatText(directive, "%%%ldc", I(width));
            format = directive;
        }
        char out[kPrintBufferBytes];
        bool clipped = false;
        const FormatArg arg(static_cast<int32_t>(code));
        const size_t n = formatTextList(out, format, std::span<const FormatArg>(&arg, 1), &clipped);
        Finish(m, flags, mask, std::string_view(out, n), clipped);
    }

    static void Control(VirtualMachine& m, uint32_t word) {
        const uint32_t action = word & 0xFF;
        uint32_t mask = m.Current().terminals;
        if (((word >> 8) & 0xFF) != 0 && !m.Pop(&mask)) return;
        switch (action) {
            case 0:
                if (mask != 0) m.m_host.TerminalCall(mask, kKeywordClearScreen, true, {});
                break;
            case 1: m.Print(mask, "\a"); break;
            case 2: m.Print(mask, "\r"); break;
            case 3: {
                uint32_t column = 0, row = 0;
                if (!m.Pop(&column) || !m.Pop(&row)) return;
                const uint32_t args[] = {row, column};
                if (mask != 0) m.m_host.TerminalCall(mask, kKeywordLocate, true, args);
                break;
            }
            case 4: {
                uint32_t row = 0;
                if (!m.Pop(&row)) return;
                const uint32_t args[] = {row, 0};
                if (mask != 0) m.m_host.TerminalCall(mask, kKeywordClearLine, true, args);
                break;
            }
            case 5: m.Print(mask, "\r\n"); break;
            default: break;
        }
        ++m.m_ip;
    }

    // One key from the terminals, 0 when none; converted to the program's character case. The
    // terminals of the mask are asked in turn, each with its own bit as the key read's argument.
    static int ReadKey(VirtualMachine& m, uint32_t mask) {
        int c = 0;
        for (uint32_t bit = 0; bit < 32 && c == 0; ++bit) {
            const uint32_t terminal = 1u << bit;
            if ((mask & terminal) == 0) continue;
            std::vector<uint32_t> reply;
            const uint32_t args[] = {terminal};
            const uint16_t status = m.m_host.TerminalCall(terminal, kKeywordInKey, false, args, &reply);
            if (status == 0 && !reply.empty()) c = static_cast<int>(reply[0] & 0xFF);
        }
        if (m.m_characterCase == 0 && c >= 'a' && c <= 'z') c -= 32;
        if (m.m_characterCase == 1 && c >= 'A' && c <= 'Z') c += 32;
        return c;
    }

    static void KeyRead(VirtualMachine& m, uint32_t word) {
        const uint32_t mode = word & 0xFF;
        uint32_t mask = m.Current().terminals;
        if (((word >> 8) & 0xFF) != 0) {
            const uint32_t* top = m.Top();
            if (top == nullptr) return;
            mask = *top;
        }
        VMContext& c = m.Current();
        int key = 0;
        if (mode == 0) {
            key = c.lastKey;
        } else {
            key = ReadKey(m, mask);
            if (key == 0 && mode == 2) {
                // The waiting read: stay here until a key comes.
                m.m_stillWaiting = true;
                if (m.m_eventMaskDepth == 0 && c.state != kTaskSuspended) c.state = kTaskReady;
                return;
            }
            if (key != 0) c.lastKey = static_cast<uint16_t>(key);
        }
        if (((word >> 8) & 0xFF) != 0) --m.m_sp;
        const uint32_t result = key != 0 ? static_cast<uint32_t>(key) : (m.m_flags & kFlagInKeyMode) != 0 ? 0 : 0xFFFFFFFFu;
        if (m.Push(result)) ++m.m_ip;
    }

    static bool Accepts(uint32_t op, const std::string& text, char c) {
        if (op == 72) return true;
        if (op == 71) {
            if ((c == '+' || c == '-') && text.empty()) return true;
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#' || c == '_';
        }
        const bool digit = c >= '0' && c <= '9';
        if (digit) return true;
        const char last = text.empty() ? '\0' : text.back();
        if (c == '+' || c == '-') return text.empty() || last == 'e' || last == 'E';
        if (c == '.') return text.find('.') == std::string::npos && text.find_first_of("eE") == std::string::npos;
        if (c == 'e' || c == 'E') return text.find_first_of("eE") == std::string::npos && last >= '0' && last <= '9';
        return false;
    }

    // Stack: the prompt's address, the variable's address, then for a default its width (and for
    // a float its precision) on top; the terminal mask under the prompt when the flags say so.
    // A prompt held in a stack temporary has its characters under its address. The items stay
    // until the entry ends.
    static void Input(VirtualMachine& m, uint32_t word) {
        const uint32_t op = word >> 24;
        const uint32_t flags = word & 0xFF;
        const size_t self = m.m_current + 1;
        if (m.m_inputOwner != 0 && m.m_inputOwner != self) {
            m.m_stillWaiting = true;
            if (m.m_eventMaskDepth == 0) m.Current().state = kTaskReady;
            return;
        }
        // A default's format words: width and precision for a float, the width for an integer or
        // a string (a string's default is shown as it is).
        const uint32_t defaults = (flags & kFormatItem) == 0 ? 0 : op == 70 ? 2 : 1;
        const bool maskOnStack = (flags & kMaskOnStack) != 0;
        const uint32_t base = m.Current().stackBase;
        if (m.Top() == nullptr) return;
        const uint32_t saved = m.m_sp;
        if (uint64_t{saved} < uint64_t{base} + defaults + 1 + (maskOnStack ? 1 : 0)) {
            m.vm_fatal_error(kErrStackUnderflow);
            return;
        }
        const uint32_t addressAt = saved - defaults;
        const uint32_t promptAt = addressAt - 1;
        const uint32_t address = m.m_memory[addressAt];
        const uint32_t promptAddress = m.m_memory[promptAt];
        const bool temporary = promptAddress >= base && promptAddress < promptAt;
        // The word under the prompt: the mask when the flags put one there.
        const uint32_t under = temporary ? promptAddress - 1 : promptAt - 1;
        if (maskOnStack && (under < base || under >= promptAt)) {
            m.vm_fatal_error(kErrStackUnderflow);
            return;
        }
        if (!m.Check(address)) return;
        const uint32_t mask = maskOnStack ? m.m_memory[under] : m.Current().terminals;
        if (m.m_inputOwner == 0) {
            std::string prompt;
            if (!m.ReadStringVariable(promptAddress, &prompt)) return;
            m.m_inputOwner = self;
            m.m_inputText.clear();
            m.Print(mask, prompt);
            if ((flags & kFormatItem) != 0) {
                char shown[kPrintBufferBytes];
                size_t n = 0;
                const uint32_t value = m.m_memory[address];
                if (op == 70) {
                    char directive[40];
                    formatText(directive, "%%%d.%df", I(m.m_memory[saved - 1]), I(m.m_memory[saved]));
                    n = formatText(shown, directive, F(value));
                } else if (op == 71) {
                    // A negative width asks for the sign, which takes one place more.
                    const int32_t width = I(m.m_memory[saved]);
                    char directive[40];
                    formatText(directive, width >= 0 ? "%%0%dld" : "%%+0%dld", width >= 0 ? width : 1 - width);
                    n = formatText(shown, directive, I(value));
                } else {
                    std::string text;
                    if (m.ReadStringVariable(address, &text)) n = formatText(shown, "%s", std::string_view(text));
                }
                m.Print(mask, std::string_view(shown, n));
            }
        }
        const int key = ReadKey(m, mask);
        const bool echo = (mask & m.m_echoMask & 0xFFFF) != 0;
        const uint32_t echoMask = echo ? mask & m.m_echoMask : 0;
        if (key == '\r' || key == '\n') {
            m.Print(mask, "\r\n");
            m.m_inputOwner = 0;
            const std::string text = m.m_inputText;
            m.m_inputText.clear();
            m.m_sp = under - (maskOnStack && (flags & kPopMask) != 0 ? 1 : 0);
            if (!text.empty()) {
                if (op == 70)
                    m.m_memory[address] = W(static_cast<float>(std::strtod(text.c_str(), nullptr)));
                else if (op == 71)
                    m.m_memory[address] = static_cast<uint32_t>(TextToInteger(text));
                else if (!m.StoreStringVariable(address, text))
                    return;
            }
            ++m.m_ip;
            return;
        }
        if (key == kBackspace) {
            if (!m.m_inputText.empty()) {
                m.m_inputText.pop_back();
                m.Print(echoMask, "\b \b");
            }
        } else if (key != 0) {
            const char c = static_cast<char>(key);
            const size_t room = op == 72 ? std::min<size_t>(m.m_memory[address] & 0xFFFF, kWorkBufferBytes - 1)
                                         : kWorkBufferBytes - 1;
            if (Accepts(op, m.m_inputText, c) && m.m_inputText.size() < room) {
                m.m_inputText.push_back(c);
                m.Print(echoMask, std::string_view(&c, 1));
            } else {
                m.Print(mask, std::string_view(&kBell, 1));
            }
        }
        m.m_stillWaiting = key == 0;
        if (m.m_eventMaskDepth == 0 && m.Current().state != kTaskSuspended) m.Current().state = kTaskReady;
    }

    static void Install(OpcodeTable& t) {
        t[65] = &Control;
        t[66] = &PrintNumber;
        t[67] = &PrintNumber;
        t[68] = &PrintString;
        t[69] = &PrintCharacter;
        t[70] = &Input;
        t[71] = &Input;
        t[72] = &Input;
        t[73] = &KeyRead;
    }
};

void VirtualMachine::InstallTerminalOps(OpcodeTable& t) { TerminalOps::Install(t); }

}  // namespace vm::vvm
