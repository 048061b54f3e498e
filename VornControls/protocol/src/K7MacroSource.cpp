/*
 * Rebuilds readable macro source from compiled drive macros. Each added macro is decoded into
 * steps, and each step becomes one assignment line, with parameter and value names looked up in
 * the drive's dictionary. Names used on the way are collected as constants, shared by all macros
 * of the object. The final text puts these constants ahead of the macros, so it should be
 * requested after the last macro has been added.
 */
#include "K7MacroSource.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"
#include "common/host/PackedDate.h"

namespace vm::vorn::k7_macro {

namespace {

const char kRule[] = "'-------------------------------------------------------------------------\n";
// Both bits must be set for a parameter to be declared; one alone is not enough.
constexpr uint16_t kSettableFlags = (1u << 1) | (1u << 14);
constexpr uint16_t kHiddenFlag = 1u << 4;
constexpr uint8_t kFourCharacters = 5;
constexpr uint8_t kPackedDate = 6;
constexpr uint8_t kAddress = 7;

std::string LettersAndDigits(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) out.push_back(c);
    }
    return out;
}

std::string Number(int64_t value) { return std::to_string(value); }

// The four bytes of a value in the order they stand in the instruction.
void Bytes(uint32_t value, uint8_t out[4]) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

std::string DateText(uint32_t value) {
    const host::PackedDateParts d = host::UnpackDate(value);
    // A value that does not unpack to a possible date is written as a plain signed number, so the
    // line still carries the value.
    if (d.day == 0 || d.month == 0 || d.month > 12 || d.hour > 23 || d.minute > 59 || d.second > 59)
        return Number(static_cast<int32_t>(value));
    char text[48];
    std::snprintf(text, sizeof text, "DT#%d-%02d-%02d-%02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    return text;
}

}  // namespace

// Each label is read from the dictionary once and then kept. A failed read is not kept here;
// ParameterConstant remembers those itself.
int16_t SourceText::Name(uint16_t parameter, std::string& name) {
    if (const auto it = m_labels.find(parameter); it != m_labels.end()) {
        name = it->second;
        return 0;
    }
    std::string read;
    if (int16_t code = m_dictionary.ReadName(parameter, read); code != 0) return code;
    name = m_labels.emplace(parameter, std::move(read)).first->second;
    return 0;
}

// Returns the constant for a parameter, creating it on first use, or null when the parameter has
// no readable name. Failures are remembered so that the dictionary is not asked again for each
// step.
SourceText::Constant* SourceText::ParameterConstant(uint16_t parameter) {
    if (const auto it = m_constants.find(parameter); it != m_constants.end()) return &it->second;
    if (m_unnamed.count(parameter)) return nullptr;
    std::string label;
    if (Name(parameter, label) != 0) {
        m_unnamed.insert(parameter);
        return nullptr;
    }
    std::string name = "_dp" + LettersAndDigits(label);
    while (m_names.count(name)) name += '_';
    // Labels that differ only in punctuation fall together: "Ref A" and "Ref-A" both give
    // "_dpRefA", and the second becomes "_dpRefA_".
    m_names.insert(name);
    Constant& c = m_constants[parameter];
    c.name = std::move(name);
    c.label = std::move(label);
    return &c;
}

// Names a value by a short prefix of its parameter and the value's text. For the label "Motor
// Speed 2" the prefix is "_ms2", and the text "High Gain" gives "_ms2HighGain". Null means that
// the caller must write the number.
const std::string* SourceText::ValueConstant(uint16_t parameter, int32_t value) {
    Constant* c = ParameterConstant(parameter);
    if (!c) return nullptr;
    if (const auto it = c->values.find(value); it != c->values.end()) return &it->second;
    std::string text;
    if (m_dictionary.ReadValueText(parameter, value, text) != 0) return nullptr;
    // A finished prefix has at least its underscore, so an empty one means it has not been built
    // yet.
    if (c->prefix.empty()) {
        std::string prefix = "_";
        for (const char ch : c->label) {
            const auto u = static_cast<unsigned char>(ch);
            if (std::isupper(u)) prefix.push_back(static_cast<char>(std::tolower(u)));
            else if (std::isdigit(u)) prefix.push_back(ch);
        }
        // This prefix is the one used for parameter constants, so it gets a further underscore to
        // keep the two groups apart.
        if (prefix == "_dp") prefix = "_dp_";
        while (m_prefixes.count(prefix) && m_prefixes[prefix] != parameter) prefix += '_';
        m_prefixes[prefix] = parameter;
        c->prefix = std::move(prefix);
    }
    return &(c->values[value] = c->prefix + LettersAndDigits(text));
}

// Declares constants for parameters that no macro may use. Hidden ones and those not marked
// settable are left out, and a parameter or value without a name is skipped without an error.
int16_t SourceText::DeclareAllParameters() {
    int16_t count = 0;
    if (int16_t code = m_dictionary.ReadDefinitionCount(&count); code != 0) return code;
    for (int32_t i = 1; i < count; ++i) {
        SourceDictionary::Definition d;
        if (int16_t code = m_dictionary.ReadDefinition(static_cast<uint16_t>(i), &d); code != 0) return code;
        if ((d.flags & kSettableFlags) != kSettableFlags || (d.flags & kHiddenFlag)) continue;
        if (!ParameterConstant(d.parameter)) continue;
        // Only a parameter with no units text has named values, the same condition that StepText
        // applies.
        if (d.unitsText != 0) continue;
        for (int32_t v = 0; v <= d.lastValue; ++v) ValueConstant(d.parameter, v);
    }
    return 0;
}

// Writes one step as an assignment such as "DriveParameterInteger(_tblActive, _dpRefA) = 5". The
// value type from the dictionary decides the form, except for real numbers, which have an opcode
// of their own. A missing constant falls back to the number.
int16_t SourceText::StepText(const Step& step, std::string& line) {
    const bool symbolic = (m_flags & kSymbolicNames) != 0;
    if (step.opcode == kSpeedUnits) {
        line = "  MacroSpeedUnits=";
        if (symbolic && step.value <= 1) line += step.value == 0 ? "_msuHz" : "_msuRPM";
        else line += Number(step.value);
        return 0;
    }
    std::string value;
    uint8_t unitsText = 0;
    uint8_t type = 0;
    if (step.opcode == kAssignReal) {
        char text[32];
        std::snprintf(text, sizeof text, "%.8g", static_cast<double>(FloatFromBits(step.value)));
        line = "  DriveParameterFloat  (";
        value = text;
    } else {
        if (int16_t code = m_dictionary.ReadValueType(step.parameter, &unitsText, &type); code != 0) return code;
        line = type == kFourCharacters ? "  DriveParameterString4(" : "  DriveParameterInteger(";
        uint8_t b[4];
        Bytes(step.value, b);
        if (type == kFourCharacters) {
            value = std::string("\"") + static_cast<char>(b[0]) + static_cast<char>(b[1]) + static_cast<char>(b[2]) +
                    static_cast<char>(b[3]) + "\"";
        } else if (type == kPackedDate) {
            value = DateText(step.value);
        } else if (type == kAddress) {
            value = "IP#" + Number(b[0]) + "." + Number(b[1]) + "." + Number(b[2]) + "." + Number(b[3]);
        } else {
            const auto number = static_cast<int32_t>(step.value);
            // The symbolic flag is tested first, so plain output neither looks up value texts nor
            // adds constants.
            const std::string* constant = symbolic && unitsText == 0 ? ValueConstant(step.parameter, number) : nullptr;
            value = constant ? *constant : Number(number);
        }
    }
    const Constant* parameter = symbolic ? ParameterConstant(step.parameter) : nullptr;
    line += symbolic && step.table == 0 ? std::string("_tblActive") : Number(step.table);
    line += ", " + (parameter ? parameter->name : Number(step.parameter)) + ") = " + value;
    if (m_flags & kCommentParameterNames) {
        std::string name;
        // Here a missing name fails the whole step, as there is no number to fall back on.
        if (int16_t code = Name(step.parameter, name); code != 0) return code;
        line += " \t'" + name;
    }
    return 0;
}

// The macro is built in a local text and appended only when every step has succeeded, so a failure
// adds no partial macro. Constants created by its earlier steps do stay.
int16_t SourceText::AddMacro(int number, const std::string& name, const std::vector<uint8_t>& code) {
    std::vector<Step> steps;
    if (int16_t rc = Decode(code, &steps); rc != 0) return rc;
    std::string text = std::string(kRule) + "' " + name + "\n" + kRule + "DriveMacro " + name + "(" +
                       Number(number) + ")\n";
    for (const Step& step : steps) {
        // The end step closes the macro, and steps decoded after it are not written.
        if (step.opcode == kEnd) {
            text += "End DriveMacro\n\n\n";
            break;
        }
        std::string line;
        if (int16_t rc = StepText(step, line); rc != 0) return rc;
        text += line + "\n";
    }
    m_macros += text;
    return 0;
}

std::string SourceText::Text() const {
    std::string text;
    if (!m_constants.empty()) {
        std::size_t width = 0;
        // The longest name is found first so that the equals signs line up in one column.
        for (const auto& [parameter, c] : m_constants) width = std::max(width, c.name.size());
        text += "' Constants for parameter numbers\n";
        for (const auto& [parameter, c] : m_constants) {
            text += "Const " + c.name + std::string(width - c.name.size(), ' ') + " = " + Number(parameter) + "\n";
        }
    }
    text += "\n";
    for (const auto& [parameter, c] : m_constants) {
        // A parameter whose values were never named gets no section of its own.
        if (c.values.empty()) continue;
        text += "' Constants for " + c.label + "\n";
        for (const auto& [value, name] : c.values) text += "Const " + name + "=" + Number(value) + "\n";
        text += "\n";
    }
    return text + m_macros;
}

}  // namespace vm::vorn::k7_macro
