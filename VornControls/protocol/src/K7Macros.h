#pragma once
// The macros of a K7 drive: their byte code and the macro file that keeps the macros of a drive.
//
// Byte code: instructions, each beginning with an opcode byte; numbers are big-endian.
//   1  end of the macro (1 byte; the last byte of every macro)
//   2  integer parameter assignment (8 bytes): opcode, table, u16 parameter, 32-bit value
//   3  real parameter assignment (8 bytes): opcode, table, u16 parameter, IEEE single
//   4  macro speed units (2 bytes): opcode, units (0 Hz, 1 RPM)
//
// Macro file, little-endian: u32 magic 0xA505, u32 0, then one record per macro: u32 number,
// 16 bytes of name padded with blanks (not terminated), u32 code length n, the n bytes of code.
// A file may end after any whole record.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace vm::vorn::k7_macro {

enum Opcode : uint8_t { kEnd = 1, kAssignInteger = 2, kAssignReal = 3, kSpeedUnits = 4 };

struct Step {
    uint8_t opcode = kEnd;
    uint8_t table = 0;  // 0: the active parameter table
    uint16_t parameter = 0;
    uint32_t value = 0;  // the value's bits; for kSpeedUnits the units
};

constexpr int kFirstMacro = 1;
constexpr int kLastMacro = 5;
constexpr uint32_t kFileMagic = 0xA505;
constexpr std::size_t kFileHeaderBytes = 8;
constexpr std::size_t kRecordHeaderBytes = 24;
constexpr std::size_t kNameBytes = 16;
constexpr std::size_t kMaxCodeBytes = 1024;

// The steps of a macro's code, its end mark last; 1027 "Invalid protocol used" for an unknown
// opcode, an instruction cut short, an end mark before the last byte or code without one.
int16_t Decode(std::span<const uint8_t> code, std::vector<Step>* steps);

// Whether a macro does anything: code beyond its end mark.
inline bool HasInstructions(std::span<const uint8_t> code) { return code.size() > 1; }

// The file's header and a record, as bytes.
std::vector<uint8_t> FileHeader();
std::vector<uint8_t> Record(uint32_t number, const std::string& name, std::span<const uint8_t> code);

// Reads the records of an open macro file in turn.
class FileReader {
public:
    explicit FileReader(std::FILE* file) : m_file(file) {}
    // 0 for a good header; 1029, the code of a wrong file type, otherwise.
    int16_t ReadHeader();
    // The next record: 0 with `atEnd` set when the file ends before one; 1064 "The file is not
    // the expected format" for a partial record, a code length of 0 or above 1,024, or code that
    // does not end with its end mark. The name ends at its first NUL, trailing blanks removed.
    int16_t ReadRecord(bool* atEnd, uint32_t* number, std::string* name, std::vector<uint8_t>* code);

private:
    std::FILE* m_file;
};

}  // namespace vm::vorn::k7_macro
