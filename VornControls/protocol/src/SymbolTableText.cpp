/*
 * Turns binary symbol records, read as little-endian 32-bit words followed by a name, into lines
 * of symbol table text. FormatSymbolLine first has SymbolRecordName find the name, and that
 * success is also what proves the words it then prints lie inside the record. Events and defines
 * have formatters of their own, which work from plain values instead of a record.
 */
#include "VornControls/protocol/SymbolTableText.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace symbol_text_detail {

constexpr int16_t kErrBadSymbolTable = 1157;  // "Bad symbol table"

// The cast to unsigned char is needed because tolower is undefined for negative char values.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Left-aligned in the name column; a longer name is kept whole.
std::string Padded(std::string text, std::size_t width = kSymbolNameColumn) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string SignedWord(int32_t value) { return " " + std::to_string(value); }

// Makes no bounds check, so the caller must already know that the word lies within the record.
int32_t WordAt(std::span<const uint8_t> record, std::size_t word) {
    return static_cast<int32_t>(GetWordLE(record.data() + 4 * word));
}

// The NUL-terminated text from a word of the record, bounded by the record.
bool NameAt(std::span<const uint8_t> record, std::size_t word, std::string& name) {
    // A name must have at least one byte in the record; an empty name is accepted only if its NUL
    // is present.
    if (4 * word >= record.size()) return false;
    const auto* begin = reinterpret_cast<const char*>(record.data() + 4 * word);
    // Without a NUL the name runs to the end of the record.
    name.assign(begin, strnlen(begin, record.size() - 4 * word));
    return true;
}

// Words 0 and 1 give two list lengths whose sign does not count here: -2 and 1 make 3 list words,
// at words 6 to 8, so the name starts at word 9. Widening to long long first keeps the most
// negative int32 from overflowing.
std::size_t ListWords(std::span<const uint8_t> record) {
    return static_cast<std::size_t>(std::llabs(WordAt(record, 0))) + static_cast<std::size_t>(std::llabs(WordAt(record, 1)));
}

std::string ConstantType(int32_t r0) {
    switch (r0 & 0x0F) {
        case 0: return " void     0";
        case 1: return " float    0";
        case 2: return " integer  0";
        case 4: return " bitmap   0";
        case 8: return " boolean  0";
        default: return " unknown  0";
    }
}

// The leading number counts the tokens that follow it: "i" with index 1 gives "3 inx . 1", while
// "tron" gives "1 nop" and drops the index.
std::string DefineReplacement(const std::string& name, int16_t index) {
    if (name == "tron" || name == "troff") return "1 nop";
    if (name == "wt") return "1 wait";
    if (name == "te") return "1 time";
    if (name == "tm") return "1 terminal";
    if (name == "ik") return "1 inkey";
    if (name == "rk") return "1 readkey";
    const char* suffix = name == "adc" ? " . " : name == "i" ? "nx . " : name == "o" ? "utx . " : "x . ";
    return "3 " + name + suffix + std::to_string(index);
}

}  // namespace symbol_text_detail

using namespace symbol_text_detail;

// Keeps the capitals, lowered, and any digit after the first letter: "KpGain2" gives "kg2". A name
// that yields nothing gives "-", so the column is never blank.
std::string SymbolAbbreviation(std::string_view name) {
    std::string out;
    bool letterSeen = false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isupper(u)) out += static_cast<char>(std::tolower(u));
        else if (std::isdigit(u) && letterSeen) out += c;
        if (std::isalpha(u)) letterSeen = true;
    }
    return out.empty() ? "-" : out;
}

bool SymbolRecordName(SymbolClass cls, std::span<const uint8_t> record, std::string& name) {
    switch (cls) {
        case SymbolClass::kKeyword:
            // The size check covers the six fixed words, which must exist before ListWords reads
            // the first two.
            return record.size() >= 24 && NameAt(record, 6 + ListWords(record), name);
        case SymbolClass::kEvent:
            return NameAt(record, 2, name);
        case SymbolClass::kConstant:
            return NameAt(record, 3, name);
        default:
            return false;
    }
}

// On an error code, line is left as it was.
int16_t FormatSymbolLine(SymbolClass cls, std::span<const uint8_t> record, std::string& line) {
    std::string name;
    if (!SymbolRecordName(cls, record, name)) return host::kErrArraySizeOrPointer;
    switch (cls) {
        case SymbolClass::kKeyword: {
            if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) return kErrBadSymbolTable;
            line = Padded(Lower(name)) + " vml 0 " + Padded(SymbolAbbreviation(name), 5);
            // Word 0 is printed third, after words 1 and 2, with its sign kept.
            for (std::size_t w : {1, 2, 0, 3, 4, 5}) line += SignedWord(WordAt(record, w));
            const std::size_t lists = ListWords(record);
            for (std::size_t i = 0; i < lists; ++i) line += SignedWord(WordAt(record, 6 + i));
            return host::kErrSuccess;
        }
        case SymbolClass::kEvent:
            line = FormatEventLine(name, WordAt(record, 0), WordAt(record, 1));
            return host::kErrSuccess;
        case SymbolClass::kConstant: {
            const int32_t type = WordAt(record, 0);
            // Unlike keywords and events, a constant keeps the case of its name.
            line = Padded("_" + name) + " constant" + ConstantType(type) + " " +
                   (type == 2 ? SignedWord(WordAt(record, 2)) : std::string(" -"));
            return host::kErrSuccess;
        }
        default:
            return host::kErrArraySizeOrPointer;
    }
}

std::string FormatEventLine(std::string_view name, int32_t r0, int32_t r1) {
    return Padded("#" + Lower(name)) + " event void -2" + SignedWord(r0) + SignedWord(r1);
}

std::string FormatDefineLine(int16_t index, std::string_view name) {
    const std::string lower = Lower(name);
    // Index -1 stands for an unnumbered name; otherwise "Ai" with 3 is listed as "ai3" and
    // replaced by "3 aix . 3".
    const std::string numbered = index == -1 ? lower : lower + std::to_string(index);
    return Padded(numbered) + " define void 0 " + DefineReplacement(lower, index);
}

}  // namespace vm::vorn
