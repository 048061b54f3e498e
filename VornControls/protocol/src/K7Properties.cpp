/*
 * Reads and writes drive properties described by K7Property records, so that callers work in API
 * values and not in the drive's words. A read goes from Get through GetAs to Read, which picks a
 * place with Select, fetches a word with ReadWord and converts it by the property's conversion.
 * Set picks the place the same way, converts in the opposite direction and writes through the
 * layer. Enumerated properties take a separate path through a code list whose positions are what
 * the drive stores. Errors come back as codes, and the functions keep no state between calls.
 */
#include "K7Properties.h"

#include <type_traits>

#include "K7DriveCodes.h"
#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/K7AppLayer.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::k7_property {

namespace {

using k7_codes::kErrUndecodable;
// The first input register in Modbus numbering. A real takes two registers, so ReadWord turns
// register 30005 into analog input (30005 - 30001) / 2 + 1 = 3.
constexpr uint16_t kFirstInputRegister = 30001;

// The place the arguments select, after the axis and channel checks; null with the code.
const K7Place* Select(const K7Property& property, int32_t axis, int32_t channel, int16_t* code) {
    *code = 0;
    // A property that checks its axis accepts axis 0 and no other.
    if (property.checkAxis && axis != 0) {
        *code = host::kErrAxisOutOfRange;
        return nullptr;
    }
    // The first place that fits wins, so the order in the record matters: a place with kNoChannel
    // fits every channel and hides those after it, and fixed channels must stand before a
    // kFromArgument place.
    for (const K7Place& place : property.places) {
        if (place.channel == K7Place::kNoChannel || place.channel == channel) return &place;
        // The upper limit is what Address can keep in 16 bits. The break leaves the loop, so a
        // refused argument ends as a channel error.
        if (place.channel == K7Place::kFromArgument) {
            // The argument is the address: a coil takes any number, a register one of its own.
            if (property.check == K7Check::kIndexNotNegative && (channel < 0 || channel > 0xFFFF)) break;
            return &place;
        }
    }
    *code = host::kErrChannelOutOfRange;
    return nullptr;
}

uint16_t Address(const K7Place& place, int32_t channel) {
    return place.channel == K7Place::kFromArgument ? static_cast<uint16_t>(channel) : place.address;
}

// The 32-bit word (or bit, or record) at the place.
int16_t ReadWord(CK7AppLayer& layer, const K7Place& place, uint16_t address, K7Conversion conversion,
                 int32_t* word) {
    switch (place.space) {
        case K7Space::kParameter: return layer.ReadParameter(address, word);
        case K7Space::kRegister: return layer.ReadRegisterLong(address, word);
        case K7Space::kCoil:
        // Starts as false so that the word is defined, as 0, even when the read fails.
        case K7Space::kDiscreteInput: {
            bool on = false;
            const int16_t code = place.space == K7Space::kCoil ? layer.ReadCoil(address, &on)
                                                               : layer.ReadDiscreteInput(address, &on);
            *word = on ? 1 : 0;
            return code;
        }
        // The float is carried as its bits, not converted to an integer, so that Read can restore
        // it exactly for kReal and kMilli.
        case K7Space::kInputRegister: {
            float value = 0.0f;
            const int16_t code = layer.ReadAnalogInput((address - kFirstInputRegister) / 2 + 1, &value);
            *word = static_cast<int32_t>(FloatBits(value));
            return code;
        }
        // One read yields both the assignment and the active flag; the conversion decides which of
        // them becomes the word.
        case K7Space::kSwitch: {
            int16_t assignment = 0;
            bool active = false;
            const int16_t code = layer.ReadSwitchState(address, &assignment, &active);
            *word = conversion == K7Conversion::kActiveFlag ? (active ? 1 : 0) : assignment;
            return code;
        }
        // A place without a drive address answers with its constant and causes no traffic.
        case K7Space::kNone: break;
    }
    *word = place.constant;
    return 0;
}

// The API value of a property: a real for the real-valued conversions, an integer otherwise.
struct Value {
    bool real = false;
    double number = 0.0;
};

// The value is filled only when 0 is returned. Constants and enumerated properties are settled
// before ReadWord; the rest go through one 32-bit word, which the conversion then interprets.
int16_t Read(CK7AppLayer& layer, const K7Property& property, int32_t axis, int32_t channel, Value* value) {
    int16_t code = 0;
    const K7Place* place = Select(property, axis, channel, &code);
    if (!place) return code;
    if (property.conversion == K7Conversion::kConstant) {
        value->number = place->constant;
        return 0;
    }
    const uint16_t address = Address(*place, channel);
    // The address is used as a parameter number here whatever the place's space, and Set does the
    // same.
    if (property.conversion == K7Conversion::kEnumerated) {
        int16_t api = 0;
        code = ReadEnumerated(layer, address, place->codes, &api);
        if (code == 0) value->number = api;
        return code;
    }
    int32_t word = 0;
    code = ReadWord(layer, *place, address, property.conversion, &word);
    if (code != 0) return code;
    switch (property.conversion) {
        case K7Conversion::kReal:
            value->real = true;
            value->number = FloatFromBits(static_cast<uint32_t>(word));
            break;
        // The drive's real is scaled by 1000 for the API, so 0.25 reads as 250; Set multiplies by
        // 0.001 to get back.
        case K7Conversion::kMilli:
            value->real = true;
            value->number = FloatFromBits(static_cast<uint32_t>(word)) * 1000.0f;
            break;
        case K7Conversion::kSigned24:
            value->real = true;
            value->number = Signed24(word);
            break;
        // Widened without sign, so a word of -1 reads as 4294967295, which a double holds exactly.
        case K7Conversion::kUnsigned:
            value->real = true;
            value->number = static_cast<uint32_t>(word);
            break;
        case K7Conversion::kBool: value->number = word != 0 ? 1 : 0; break;
        // Words outside the positive 16-bit range are reported as undecodable, so a 16-bit result
        // cannot lose bits or change sign.
        case K7Conversion::kUpTo32767:
            if (word < 0 || word > 32767) return kErrUndecodable;
            value->number = word;
            break;
        case K7Conversion::kInputAssignment: value->number = DecodeInputAssignment(static_cast<int16_t>(word)); break;
        case K7Conversion::kOutputAssignment: value->number = DecodeOutputAssignment(static_cast<int16_t>(word)); break;
        default: value->number = word; break;
    }
    return 0;
}

// A double holds any 32-bit word exactly, so nothing is lost on the way. The step through int64_t
// matters for unsigned words: 4294967295 does not fit an int32_t, and converting it directly from
// double would be undefined, while narrowing the 64-bit integer gives -1, the same bits. The
// output is untouched on an error.
template <class T>
int16_t GetAs(CK7AppLayer& layer, const K7Property& property, int32_t axis, int32_t channel, T* out) {
    Value value;
    const int16_t code = Read(layer, property, axis, channel, &value);
    if (code != 0) return code;
    if constexpr (std::is_same_v<T, float>) {
        *out = static_cast<float>(value.number);
    } else {
        // An integer result keeps the low bits of the drive's word: a 16-bit result its low half.
        *out = static_cast<T>(static_cast<int64_t>(value.number));
    }
    return 0;
}

}  // namespace

int16_t Get(CK7AppLayer& layer, const K7Property& property, int32_t axis, int32_t channel, float* value) {
    return GetAs(layer, property, axis, channel, value);
}
int16_t Get(CK7AppLayer& layer, const K7Property& property, int32_t axis, int32_t channel, int16_t* value) {
    return GetAs(layer, property, axis, channel, value);
}
int16_t Get(CK7AppLayer& layer, const K7Property& property, int32_t axis, int32_t channel, int32_t* value) {
    return GetAs(layer, property, axis, channel, value);
}
int16_t Set(CK7AppLayer& layer, const K7Property& property, int32_t axis, int32_t channel, double value) {
    int16_t code = 0;
    const K7Place* place = Select(property, axis, channel, &code);
    if (!place) return code;
    // Refused before anything is sent, so a negative value leaves the drive as it was.
    if (property.check == K7Check::kNotNegative && value < 0) return host::kErrDataOutOfRange;
    const uint16_t address = Address(*place, channel);
    if (property.conversion == K7Conversion::kEnumerated)
        return WriteEnumerated(layer, address, place->codes, static_cast<int32_t>(value));

    int32_t word = 0;
    switch (property.conversion) {
        case K7Conversion::kReal: word = static_cast<int32_t>(FloatBits(static_cast<float>(value))); break;
        case K7Conversion::kMilli: word = static_cast<int32_t>(FloatBits(static_cast<float>(value * 0.001))); break;
        case K7Conversion::kBool: word = value != 0 ? 1 : 0; break;
        // Goes through 64 bits so that values above 2147483647 keep their bit pattern: 4294967295
        // is written as 0xFFFFFFFF.
        case K7Conversion::kUnsigned: word = static_cast<int32_t>(static_cast<int64_t>(value)); break;
        // The fraction is cut off toward zero, so 2.9 is written as 2.
        default: word = static_cast<int32_t>(value); break;
    }
    switch (place->space) {
        case K7Space::kParameter: return layer.WriteParameter(address, word);
        case K7Space::kRegister: return layer.WriteRegisterLong(address, word);
        case K7Space::kCoil: return layer.WriteCoil(address, word != 0);
        default: return host::kErrInternal;  // the other places are read only
    }
}

// The drive holds a position in the code list, and the sequencer's decoder turns it into the API
// code.
int16_t ReadEnumerated(CK7AppLayer& layer, uint16_t parameter, std::span<const int16_t> codes, int16_t* value) {
    int32_t index = 0;
    if (int16_t code = layer.ReadParameter(parameter, &index); code != 0) return code;
    return CICMK7Sequencer::DecodeEnumerated(codes, index, value);
}

// The reverse of ReadEnumerated: with codes 5, 7 and 9, value 7 writes position 1. The first match
// counts if a code is listed twice, and a value not in the list is refused without a write.
int16_t WriteEnumerated(CK7AppLayer& layer, uint16_t parameter, std::span<const int16_t> codes, int32_t value) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == value) return layer.WriteParameter(parameter, static_cast<int32_t>(i));
    }
    return host::kErrDataOutOfRange;
}

// Bit 23 is the sign and the top byte is ignored. 0xFFFFFE is 16777214, less 16777216 gives -2,
// while 0x7FFFFF stays 8388607.
int32_t Signed24(int32_t word) {
    const auto low = static_cast<uint32_t>(word) & 0xFFFFFFu;
    return (low & 0x800000u) ? static_cast<int32_t>(low) - 0x1000000 : static_cast<int32_t>(low);
}

// Input n is bit n + 1, so 0x0010 gives 3 and 0x0100 gives 7. Bit 0 is ignored, the lowest
// matching bit wins, and -1 means that none of the eight is set.
int16_t DecodeInputAssignment(int16_t word) {
    for (int16_t input = 0; input < 8; ++input) {
        if (word & (1 << (input + 1))) return input;
    }
    return -1;
}

// The bits are tested from the lowest up, so 0x6 gives 1 and not 1000. The third and fourth bits
// map to 1000 and 1001, and a word with none of the four gives -1.
int16_t DecodeOutputAssignment(int16_t word) {
    if (word & 0x1) return 0;
    if (word & 0x2) return 1;
    if (word & 0x4) return 1000;
    if (word & 0x8) return 1001;
    return -1;
}

}  // namespace vm::vorn::k7_property
