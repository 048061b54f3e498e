#pragma once
// The plain properties of a K7 drive: where each value lives in the drive, which argument checks
// come first and how the drive's word becomes the API value. The rows are data
// (k7_properties.tsv); the generated bodies of the sequencer call Get and Set with their row.
#include <cstdint>
#include <span>


namespace vm::vorn {

class CK7AppLayer;

namespace k7_property {

// Where a value lives: a drive parameter, a raw holding register (a 32-bit pair), a coil, a
// discrete input, an input register pair, or the input/output record of a drive function.
enum class K7Space : uint8_t { kNone, kParameter, kRegister, kCoil, kDiscreteInput, kInputRegister, kSwitch };

enum class K7Conversion : uint8_t {
    kReal,              // the word holds an IEEE single
    kInteger,           // the word as an integer (a 16-bit result takes its low half)
    kMilli,             // a real in units of a thousand: get × 1000, put × 0.001
    kBool,              // nonzero is TRUE; a put writes 1 for a nonzero value
    kEnumerated,        // an index into the place's table of API codes
    kSigned24,          // bits 0 to 23 as a signed number, as a real
    kUpTo32767,         // an integer that must read 0 to 32767
    kUnsigned,          // the word as an unsigned integer, as a real; a put truncates
    kInputAssignment,   // the lowest input of the assignment word's bits 1 to 8, or -1
    kOutputAssignment,  // the output of the assignment word's bits 0 to 3, or -1
    kActiveFlag,        // the record's active flag
    kConstant,          // a fixed answer without drive access
};

// The value check of a put (3), or the check of an argument that is itself the address (4).
enum class K7Check : uint8_t { kNone, kNotNegative, kIndexNotNegative };

struct K7Place {
    // The channel argument that selects this place; kNoChannel when the property takes none,
    // kFromArgument when the argument is the address itself.
    static constexpr int32_t kNoChannel = -1;
    static constexpr int32_t kFromArgument = -2;

    int32_t channel;
    K7Space space;
    uint16_t address;
    int32_t constant;
    std::span<const int16_t> codes;  // the API codes of an enumerated parameter, in drive order
};

struct K7Property {
    bool checkAxis;  // the axis argument must be 0 (else 2)
    K7Conversion conversion;
    K7Check check;
    std::span<const K7Place> places;
};

int16_t Get(CK7AppLayer& layer, const K7Property& property, int32_t axis, int32_t channel, float* value);
int16_t Get(CK7AppLayer& layer, const K7Property& property, int32_t axis, int32_t channel, int16_t* value);
// (A BOOL result is an int32_t: TRUE is 1.)
int16_t Get(CK7AppLayer& layer, const K7Property& property, int32_t axis, int32_t channel, int32_t* value);
int16_t Set(CK7AppLayer& layer, const K7Property& property, int32_t axis, int32_t channel, double value);

// Enumerated parameters: the API code of the drive's index (224 for an index beyond the table),
// and the write of the first index whose code is value (3 when none is).
int16_t ReadEnumerated(CK7AppLayer& layer, uint16_t parameter, std::span<const int16_t> codes, int16_t* value);
int16_t WriteEnumerated(CK7AppLayer& layer, uint16_t parameter, std::span<const int16_t> codes, int32_t value);

// Bits 0 to 23 of word as a signed number.
int32_t Signed24(int32_t word);
// The input (0 to 7) whose bit (1 to 8) is the lowest set in an input assignment word, or -1.
int16_t DecodeInputAssignment(int16_t word);
// Bit 0 gives 0, bit 1 gives 1, bit 2 gives 1000, bit 3 gives 1001, none -1.
int16_t DecodeOutputAssignment(int16_t word);

}  // namespace k7_property
}  // namespace vm::vorn
