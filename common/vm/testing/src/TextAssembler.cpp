/*
 * Assembles test programs in two passes. The first splits each line into words, carries out the
 * directives and notes where labels fall; the second turns the kept instruction lines into code
 * words once every label is known, so jumps forward work. Task entries and event handlers are
 * resolved last for the same reason. An error stops the work at once and leaves the parts half
 * filled, so callers should use them only when the result is true.
 */
#include "common/vm/testing/TextAssembler.h"

#include <bit>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

namespace vm::vvm::testing {

namespace {

// Names to opcodes. An operator with type variants is listed at its first opcode, and the suffix
// adds 0 to 3: add.ii is 118 + 3 = 121.
const std::map<std::string, uint32_t>& Mnemonics() {
    static const std::map<std::string, uint32_t> table = {
        {"nop", 0},       {"store", 1},     {"store.if", 2},  {"store.fi", 3},   {"storea", 4},   {"storea.if", 5},
        {"storea.fi", 6}, {"storek", 7},    {"pushg", 8},     {"pushga", 9},     {"pushl", 10},   {"pushla", 11},
        {"pushc", 12},    {"pushca", 13},   {"fetch", 14},    {"dupn", 15},      {"jump", 16},    {"jt", 17},
        {"jf", 18},       {"for.f", 19},    {"next.f", 20},   {"for.i", 21},     {"next.i", 22},  {"initmod", 23},
        {"fill", 24},     {"acopy", 25},    {"elem", 26},     {"elema", 27},     {"frame", 28},   {"call", 29},
        {"locals", 30},   {"ret", 31},      {"retv", 32},     {"kw", 33},        {"copy", 34},    {"elemn", 36},
        {"acopyn", 37},   {"elapsed", 38},  {"filltimer", 39}, {"addk", 42},     {"subk", 43},    {"adda", 44},
        {"suba", 45},     {"addat.f", 46},  {"addat.i", 47},  {"subat.f", 48},   {"subat.i", 49}, {"addv.f", 50},
        {"addv.i", 51},   {"subv.f", 52},   {"subv.i", 53},   {"priority", 54},  {"slice", 55},   {"run", 56},
        {"stop", 57},     {"suspend", 58},  {"resume", 59},   {"state", 60},     {"yield", 61},   {"wait", 62},
        {"term", 65},     {"print.f", 66},  {"print.i", 67},  {"print.s", 68},   {"print.c", 69}, {"input.f", 70},
        {"input.i", 71},  {"input.s", 72},  {"key", 73},      {"ftoi", 74},      {"itof", 75},    {"neg.f", 76},
        {"neg.i", 77},    {"not.f", 78},    {"not.i", 79},    {"bnot.f", 80},    {"bnot.i", 81},  {"or", 82},
        {"xor", 86},      {"and", 90},      {"eq", 94},       {"ne", 98},        {"lt", 102},     {"le", 106},
        {"gt", 110},      {"ge", 114},      {"add", 118},     {"sub", 122},      {"mul", 126},    {"div", 130},
        {"mod", 134},     {"idiv", 138},    {"pow", 142},     {"range", 146},    {"item", 154},   {"setitem", 155},
        {"events", 156},  {"sin", 157},     {"cos", 158},     {"tan", 159},      {"asin", 160},   {"acos", 161},
        {"atan", 162},    {"atan2", 163},   {"sqrt", 164},    {"ln", 165},       {"log", 166},    {"exp", 167},
        {"rnd", 168},     {"frac", 169},    {"round", 170},   {"abs.f", 171},    {"abs.i", 172},  {"sgn.f", 173},
        {"sgn.i", 174},   {"line", 188},    {"scopy", 189},   {"pushs.g", 190},  {"pushs.l", 191}, {"pushs.c", 192},
        {"pushs.a", 193}, {"stemp", 194},   {"selem", 195},   {"selema", 196},   {"left", 197},   {"mid", 198},
        {"right", 199},   {"len", 200},     {"concat", 201},  {"appendc", 202},  {"prependc", 203}, {"chr2", 204},
        {"seq", 205},     {"sne", 206},     {"slt", 207},     {"sle", 208},      {"sgt", 209},    {"sge", 210},
        {"str.f", 211},   {"str.i", 212},   {"chr", 213},     {"val.f", 214},    {"val.i", 215},  {"instr", 216},
        {"asc", 221},     {"fills", 222},   {"acopys", 223},  {"rets", 224},     {"sstore", 225}, {"table", 226},
        {"shift", 227},   {"rotate", 228},  {"emask", 229},   {"dup", 230},      {"storec", 231}, {"storecs", 232},
        {"truth.f", 233}, {"truth.i", 234},
    };
    return table;
}

const std::map<std::string, uint32_t> kVariants = {{"ff", 0}, {"fi", 1}, {"if", 2}, {"ii", 3}};

struct Line {
    int number;
    std::vector<std::string> words;
};

// Text in quotes stays one word with its quotes on, so the caller can tell it from a number, and a
// semicolon inside it does not start a comment.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line[i] == ';') {
            break;
        } else if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            out.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i + 1));
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != ';') ++end;
            out.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

std::string Unescape(std::string_view quoted) {
    std::string text;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        // The bound keeps a backslash just before the closing quote from consuming it; escaped
        // characters other than n, r and t stand for themselves.
        if (quoted[i] == '\\' && i + 2 < quoted.size()) {
            const char c = quoted[++i];
            text.push_back(c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c);
        } else {
            text.push_back(quoted[i]);
        }
    }
    return text;
}

}  // namespace

bool AssembleText(std::string_view text, ImageParts* parts, std::string* error) {
    *parts = ImageParts{};
    // A fresh ImageParts already holds one task at index 0, which would come before the tasks
    // declared here.
    parts->tasks.clear();
    std::map<std::string, uint32_t> labels;
    std::map<std::string, uint32_t> constants;
    std::vector<Line> code;
    std::vector<std::pair<std::string, int>> taskLabels;
    std::vector<std::pair<uint32_t, std::string>> events;
    auto fail = [&](int line, const std::string& what) {
        *error = "line " + std::to_string(line) + ": " + what;
        return false;
    };
    // First pass: directives, labels, code indexes.
    std::istringstream in{std::string(text)};
    std::string raw;
    int number = 0;
    bool startupNext = false;
    while (std::getline(in, raw)) {
        ++number;
        std::vector<std::string> w = Split(raw);
        if (w.empty()) continue;
        // Each kept line yields exactly one code word, so the number of lines kept so far is the
        // index of the next instruction. A change that lets a line yield more would shift the
        // labels after it.
        const auto here = static_cast<uint32_t>(code.size());
        if (w[0].back() == ':' && w.size() == 1) {
            labels[w[0].substr(0, w[0].size() - 1)] = here;
            continue;
        }
        if (w[0] == ".globals" && w.size() == 2) {
            parts->globalWords = static_cast<uint32_t>(std::strtoul(w[1].c_str(), nullptr, 0));
        } else if (w[0] == ".flags" && w.size() == 2) {
            parts->flags = static_cast<uint32_t>(std::strtoul(w[1].c_str(), nullptr, 0));
        } else if (w[0] == ".const" && w.size() >= 3) {
            // The name stands for the constant's index, not its value, and that index is what an
            // operand such as `pushc n` carries.
            constants[w[1]] = static_cast<uint32_t>(parts->constants.size());
            if (w[2][0] == '"') {
                const std::string s = Unescape(w[2]);
                const uint32_t capacity = w.size() > 3 ? static_cast<uint32_t>(std::strtoul(w[3].c_str(), nullptr, 0))
                                                       : static_cast<uint32_t>(s.size());
                if (s.size() > capacity) return fail(number, "string longer than its capacity");
                const size_t at = parts->constants.size();
                // Header word with the length above and the capacity below, then zero-padded text:
                // "abc" with capacity 10 gives 3 << 16 | 10 and three words.
                parts->constants.push_back(static_cast<uint32_t>(s.size()) << 16 | capacity);
                parts->constants.resize(at + 1 + (capacity + 3) / 4, 0);
                for (size_t i = 0; i < s.size(); ++i)
                    parts->constants[at + 1 + i / 4] |= uint32_t{static_cast<uint8_t>(s[i])} << (8 * (i % 4));
            } else if (w[2].find_first_of(".eE") != std::string::npos && w[2].rfind("0x", 0) != 0) {
                // A dot or an exponent letter makes a float; the 0x test keeps a hex value such as
                // 0x1E an integer.
                parts->constants.push_back(std::bit_cast<uint32_t>(std::strtof(w[2].c_str(), nullptr)));
            } else {
                // Parsed as 64 bits and cut to 32, so -1 and 0xFFFFFFFF give the same word.
                parts->constants.push_back(static_cast<uint32_t>(std::strtoll(w[2].c_str(), nullptr, 0)));
            }
        } else if (w[0] == ".task") {
            // The place is used when no label is given; a label is looked up after both passes, so
            // it may come later in the text.
            taskLabels.emplace_back(w.size() > 1 ? w[1] : std::string(), static_cast<int>(here));
        } else if (w[0] == ".startup") {
            startupNext = true;
        } else if (w[0] == ".event" && w.size() == 3) {
            events.emplace_back(static_cast<uint32_t>(std::strtoul(w[1].c_str(), nullptr, 0)), w[2]);
        } else if (w[0] == ".priority" && w.size() == 2) {
            parts->priorities.push_back(1u << std::strtoul(w[1].c_str(), nullptr, 0));
        } else if (w[0] == ".line" && w.size() == 2) {
            parts->lineMap.emplace_back(static_cast<uint32_t>(std::strtoul(w[1].c_str(), nullptr, 0)), here);
        } else if (w[0][0] == '.') {
            // A known directive with the wrong number of words also ends here.
            return fail(number, "unknown directive " + w[0]);
        } else {
            // The mark waits for the next instruction, so labels and directives may stand in
            // between.
            if (startupNext) parts->startup = kStartupPresent | here;
            startupNext = false;
            code.push_back({number, w});
        }
    }
    auto value = [&](const std::string& term, uint32_t* out) {
        if (term.empty()) return false;
        // Labels are tried before constants and constants before numbers, so a label hides a
        // constant of the same name.
        if (const auto l = labels.find(term); l != labels.end()) return *out = l->second, true;
        if (const auto c = constants.find(term); c != constants.end()) return *out = c->second, true;
        char* end = nullptr;
        // Base 0 takes 0x as hex and a leading 0 as octal, so 010 is 8; leftover characters make
        // the term invalid.
        const long long v = std::strtoll(term.c_str(), &end, 0);
        if (*end != '\0') return false;
        *out = static_cast<uint32_t>(v);
        return true;
    };
    // Joins terms strictly from left to right, with neither operator binding tighter: 2|1+4 gives
    // 3 and then 7.
    auto operand = [&](const std::string& expression, uint32_t* out) {
        *out = 0;
        size_t start = 0;
        char op = '+';
        // Running one step past the last character closes the final term.
        for (size_t i = 0; i <= expression.size(); ++i) {
            if (i < expression.size() && expression[i] != '+' && expression[i] != '|') continue;
            if (i == 0 && expression[i] == '+') continue;
            uint32_t v = 0;
            if (!value(expression.substr(start, i - start), &v)) return false;
            *out = op == '+' ? *out + v : *out | v;
            if (i < expression.size()) op = expression[i];
            start = i + 1;
        }
        return true;
    };
    for (const Line& line : code) {
        const std::vector<std::string>& w = line.words;
        uint32_t arg = 0;
        if (w.size() > 2) return fail(line.number, "one operand at most");
        if (w.size() == 2 && !operand(w[1], &arg)) return fail(line.number, "bad operand " + w[1]);
        if (w[0] == "word") {
            parts->code.push_back(arg);
            continue;
        }
        std::string name = w[0];
        uint32_t variant = 0;
        const size_t dot = name.rfind('.');
        // The suffix is split off only when the full name is not in the table: store.if has its
        // own opcode 2, while add.ii becomes add with variant 3.
        if (dot != std::string::npos && kVariants.count(name.substr(dot + 1)) != 0 &&
            Mnemonics().count(name) == 0) {
            variant = kVariants.at(name.substr(dot + 1));
            name = name.substr(0, dot);
        }
        // A name missing from the table may still be a number up to 255, which lets a test write
        // an opcode that has no mnemonic: `35` gives opcode 35.
        uint32_t opcode = 0;
        if (const auto m = Mnemonics().find(name); m != Mnemonics().end()) {
            opcode = m->second + variant;
        } else if (!value(name, &opcode) || opcode > 255) {
            return fail(line.number, "unknown instruction " + w[0]);
        }
        parts->code.push_back(Instruction(opcode, arg));
    }
    // Without a .task the program is a single task starting at its first instruction.
    if (taskLabels.empty()) taskLabels.emplace_back(std::string(), 0);
    for (const auto& [label, at] : taskLabels) {
        uint32_t entry = static_cast<uint32_t>(at);
        if (!label.empty() && !value(label, &entry)) return fail(0, "unknown task label " + label);
        parts->tasks.push_back(entry);
    }
    for (const auto& [type, label] : events) {
        // A `-` as handler keeps kNoHandler, so the event type has an entry with no handler.
        uint32_t entry = kNoHandler;
        if (label != "-" && !value(label, &entry)) return fail(0, "unknown handler " + label);
        parts->events.push_back(type << 24 | entry);
    }
    return true;
}

}  // namespace vm::vvm::testing
