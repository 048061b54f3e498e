#pragma once
// The readable source text of a K7 drive's macros: a listing in the style of the motion-control
// language, with the parameter assignments of each macro inside a DriveMacro block and, as asked,
// constants for parameter numbers and enumeration values declared first.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "K7Macros.h"

namespace vm::vorn::k7_macro {

// What the listing needs to know of the drive's parameters. Every read answers a host error code.
class SourceDictionary {
public:
    virtual ~SourceDictionary() = default;
    // The value record of a parameter: its units text number (0: enumerated) and its drive type
    // (5 four characters, 6 a packed date, 7 an IP address, others numbers).
    virtual int16_t ReadValueType(uint16_t parameter, uint8_t* unitsText, uint8_t* driveType) = 0;
    // The parameter's name as its API definition gives it.
    virtual int16_t ReadName(uint16_t parameter, std::string& name) = 0;
    // The text of one value of an enumerated parameter.
    virtual int16_t ReadValueText(uint16_t parameter, int32_t value, std::string& text) = 0;
    // The number N of API definitions of the drive; definitions 1 to N - 1 exist.
    virtual int16_t ReadDefinitionCount(int16_t* count) = 0;
    struct Definition {
        uint16_t parameter = 0;
        uint16_t flags = 0;
        uint8_t unitsText = 0;
        int32_t lastValue = 0;  // of an enumerated parameter
    };
    virtual int16_t ReadDefinition(uint16_t index, Definition* definition) = 0;
};

// Flags of the source upload: bits 0 to 4 include macros 1 to 5.
constexpr int32_t kDeclareAllParameters = 0x20;
constexpr int32_t kCommentParameterNames = 0x40;
constexpr int32_t kSymbolicNames = 0x80;

// Builds the text: the macros are added one by one, then Text() puts the constants first.
class SourceText {
public:
    SourceText(SourceDictionary& dictionary, int32_t flags) : m_dictionary(dictionary), m_flags(flags) {}

    // With kDeclareAllParameters: the constants of every settable parameter of the drive.
    int16_t DeclareAllParameters();
    // The block of one macro; 1027 "Invalid protocol used" for code that cannot be decoded, a
    // drive error as it comes.
    int16_t AddMacro(int number, const std::string& name, const std::vector<uint8_t>& code);
    std::string Text() const;

private:
    struct Constant {
        std::string name;       // the parameter's constant
        std::string label;      // the parameter's name
        std::string prefix;     // of its enumeration constants; empty until it has one
        std::map<int32_t, std::string> values;
    };
    // The parameter's constant, made once; null when its name cannot be read.
    Constant* ParameterConstant(uint16_t parameter);
    // The enumeration constant of a value, made once; null when the value's text cannot be read.
    const std::string* ValueConstant(uint16_t parameter, int32_t value);
    // The name of a parameter, read once.
    int16_t Name(uint16_t parameter, std::string& name);
    int16_t StepText(const Step& step, std::string& line);

    SourceDictionary& m_dictionary;
    int32_t m_flags;
    std::map<uint16_t, Constant> m_constants;
    std::map<uint16_t, std::string> m_labels;
    std::set<uint16_t> m_unnamed;  // parameters whose name could not be read
    std::set<std::string> m_names;
    std::map<std::string, uint16_t> m_prefixes;
    std::string m_macros;
};

}  // namespace vm::vorn::k7_macro
