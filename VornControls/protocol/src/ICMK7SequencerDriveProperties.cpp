// The drive properties of the K7 sequencer that need more than one place or a conversion of their
// own; the plain ones are generated from k7_properties.tsv. Argument checks come first (axis 2,
// channel 4, value 3); a later write that fails leaves the earlier ones in the drive.
#include <cmath>

#include "K7DriveCodes.h"
#include "K7Properties.h"
#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/generated/K7Enumerations.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

using namespace k7_codes;

namespace {

// The two parameters of an ADC channel's mode (index, flag) and its table; false for another channel.
struct ADCModePlace {
    uint16_t parameter;
    std::span<const int16_t> codes;
};
bool SelectADCMode(int16_t channel, ADCModePlace* place) {
    if (channel == 0) *place = {k7_enum::kADCMode0Parameter, k7_enum::kADCMode0Codes};
    else if (channel == 1) *place = {k7_enum::kADCMode1Parameter, k7_enum::kADCMode1Codes};
    else return false;
    return true;
}

// Bit 6 is added to the table's code to carry the second parameter. The codes in the tables must
// leave this bit free, because SetADCMode strips it before searching and could not find such a
// code.
constexpr int16_t kADCModeFlag = 0x40;

// The ramp time parameter of each reference set (0, 1).
constexpr uint16_t kAccelTime[2] = {1101, 1107};
constexpr uint16_t kDecelTime[2] = {1104, 1110};

// The jerk parameter of each reference set and the ramp time it is a percentage of.
struct JerkPlace {
    // Both arrays are indexed by the same reference set, so their order must agree: in set 1,
    // kDecelJerkEnd pairs jerk parameter 1112 with ramp parameter 1110.
    uint16_t jerk[2];
    const uint16_t (&ramp)[2];
};
constexpr JerkPlace kAccelJerkStart{{1102, 1108}, kAccelTime};
constexpr JerkPlace kAccelJerkEnd{{1103, 1109}, kAccelTime};
constexpr JerkPlace kDecelJerkStart{{1105, 1111}, kDecelTime};
constexpr JerkPlace kDecelJerkEnd{{1106, 1112}, kDecelTime};

// A real travels as its float's bits in one 32-bit word, held in a drive parameter or a register pair.
using ReadWord = int16_t (CK7AppLayer::*)(uint16_t, int32_t*);
using WriteWord = int16_t (CK7AppLayer::*)(uint16_t, int32_t);

// The member pointer chooses between parameter and register access; the conversion is the same for
// both. A real of 1.5 travels as 0x3FC00000, and *value is written only when the read succeeds.
int16_t ReadRealWord(CK7AppLayer& layer, ReadWord read, uint16_t place, float* value) {
    int32_t word = 0;
    const int16_t code = (layer.*read)(place, &word);
    if (code == 0) *value = FloatFromBits(static_cast<uint32_t>(word));
    return code;
}

int16_t WriteRealWord(CK7AppLayer& layer, WriteWord write, uint16_t place, float value) {
    return (layer.*write)(place, static_cast<int32_t>(FloatBits(value)));
}

int16_t ReadReal(CK7AppLayer& layer, uint16_t parameter, float* value) {
    return ReadRealWord(layer, &CK7AppLayer::ReadParameter, parameter, value);
}
int16_t WriteReal(CK7AppLayer& layer, uint16_t parameter, float value) {
    return WriteRealWord(layer, &CK7AppLayer::WriteParameter, parameter, value);
}
int16_t ReadRealRegister(CK7AppLayer& layer, uint16_t address, float* value) {
    return ReadRealWord(layer, &CK7AppLayer::ReadRegisterLong, address, value);
}
int16_t WriteRealRegister(CK7AppLayer& layer, uint16_t address, float value) {
    return WriteRealWord(layer, &CK7AppLayer::WriteRegisterLong, address, value);
}

// The register of axis 0's speed value: the first for speeds in the drive's unit 0, the next pair
// for unit 1 (P2101, the selector ScaleUnits reports).
int16_t ReadSpeedRegister(CK7AppLayer& layer, int16_t axis, uint16_t first, uint16_t* address) {
    if (axis != 0) return host::kErrAxisOutOfRange;
    int32_t units = 0;
    // The unit is read on each call, so a change made in the drive takes effect at the next
    // access. It costs one extra exchange per speed value.
    if (int16_t code = layer.ReadParameter(k7_enum::kScaleUnitsParameter, &units); code != 0) return code;
    // The unit goes into the address calculation, so other values must stop here. Each real fills
    // two registers: unit 0 uses first, unit 1 uses first + 2.
    if (units != 0 && units != 1) return kErrUndecodable;
    *address = static_cast<uint16_t>(first + 2 * units);
    return 0;
}

int16_t ReadSpeedValue(CK7AppLayer& layer, int16_t axis, uint16_t first, float* value) {
    uint16_t address = 0;
    const int16_t code = ReadSpeedRegister(layer, axis, first, &address);
    return code != 0 ? code : ReadRealRegister(layer, address, value);
}

// The unit lookup comes first, and when it fails nothing is written.
int16_t WriteSpeedValue(CK7AppLayer& layer, int16_t axis, uint16_t first, float value) {
    uint16_t address = 0;
    const int16_t code = ReadSpeedRegister(layer, axis, first, &address);
    return code != 0 ? code : WriteRealRegister(layer, address, value);
}

// The reference set (0 or 1) the ramps come from.
int16_t ReadReferenceSet(CICMK7Sequencer& k7, int16_t axis, int* set) {
    int16_t source = 0;
    // This call also rejects axes other than 0, and the ramp time functions rely on it for their
    // axis check.
    if (int16_t code = k7.GetSpeedRefAccelSource(axis, &source); code != 0) return code;
    // The result is used as an array index by the callers, so nothing but 0 and 1 may pass.
    if (source != 0 && source != 1) return kErrUndecodable;
    *set = source;
    return 0;
}

// Reads the ramp time of the reference set in use, so the same call can return another parameter's
// value after the set is switched.
int16_t GetRampTime(CICMK7Sequencer& k7, int16_t axis, const uint16_t (&parameters)[2], float* value) {
    int set = 0;
    if (int16_t code = ReadReferenceSet(k7, axis, &set); code != 0) return code;
    float seconds = 0.0f;
    const int16_t code = ReadReal(k7.GetAppLayer(), parameters[set], &seconds);
    // The drive holds seconds: 2.5 is returned as 2500 milliseconds.
    if (code == 0) *value = seconds * 1000.0f;
    return code;
}

int16_t SetRampTime(CICMK7Sequencer& k7, int16_t axis, const uint16_t (&parameters)[2], float value) {
    int set = 0;
    if (int16_t code = ReadReferenceSet(k7, axis, &set); code != 0) return code;
    // The reverse of GetRampTime: 1500 milliseconds are stored as 1.5 seconds.
    return WriteReal(k7.GetAppLayer(), parameters[set], static_cast<float>(value * 0.001));
}

// A jerk time is a percentage of its ramp time, kept in the drive; the API speaks milliseconds.
int16_t GetJerkTime(CICMK7Sequencer& k7, int16_t axis, const JerkPlace& place, float* value) {
    if (axis != 0) return host::kErrAxisOutOfRange;
    int set = 0;
    if (int16_t code = ReadReferenceSet(k7, axis, &set); code != 0) return code;
    float percent = 0.0f;
    float seconds = 0.0f;
    // Both reads must succeed before *value is written. A ramp of 2 s with a jerk of 25 percent
    // gives 2 * 1000 * 25 * 0.01 = 500 ms.
    if (int16_t code = ReadReal(k7.GetAppLayer(), place.jerk[set], &percent); code != 0) return code;
    if (int16_t code = ReadReal(k7.GetAppLayer(), place.ramp[set], &seconds); code != 0) return code;
    *value = static_cast<float>(seconds * 1000.0 * percent * 0.01);
    return 0;
}

// What is stored is a percentage, so a jerk time in milliseconds holds only for the ramp time at
// the moment of the call. After 25 percent of a 2 s ramp was set as 500 ms, changing the ramp to 4
// s makes it read 1000 ms. Set the ramp time first, then its jerk times.
int16_t SetJerkTime(CICMK7Sequencer& k7, int16_t axis, const JerkPlace& place, float value) {
    if (axis != 0) return host::kErrAxisOutOfRange;
    int set = 0;
    if (int16_t code = ReadReferenceSet(k7, axis, &set); code != 0) return code;
    float seconds = 0.0f;
    if (int16_t code = ReadReal(k7.GetAppLayer(), place.ramp[set], &seconds); code != 0) return code;
    // Without a ramp there is nothing to take a percentage of: no jerk time can be set.
    if (seconds == 0.0f) return host::kErrDataOutOfRange;
    // 500 ms on a ramp of 2 s is 500 * 100 / 2000 = 25 percent.
    return WriteReal(k7.GetAppLayer(), place.jerk[set], static_cast<float>(value * 100.0 / (seconds * 1000.0)));
}

int16_t GetJogTimeMax(CK7AppLayer& layer, int16_t axis, uint16_t address, int32_t* value) {
    if (axis != 0) return host::kErrAxisOutOfRange;
    float seconds = 0.0f;
    const int16_t code = ReadRealRegister(layer, address, &seconds);
    // Tenths of a second, a touch rounded up, given in milliseconds.
    if (code == 0) *value = static_cast<int32_t>(seconds * 10.0 + 0.1) * 100;
    return code;
}

int16_t SetJogTimeMax(CK7AppLayer& layer, int16_t axis, uint16_t address, int32_t value) {
    if (axis != 0) return host::kErrAxisOutOfRange;
    // Written with the full millisecond value, unlike the getter's tenths: 250 is stored as 0.25 s
    // and reads back as 200.
    return WriteRealRegister(layer, address, static_cast<float>(value * 0.001));
}

}  // namespace

// ---- Analog and digital input and output ----

int16_t CICMK7Sequencer::GetADCMode(int16_t nChannel, int16_t* value) {
    ADCModePlace place;
    if (!SelectADCMode(nChannel, &place)) return host::kErrChannelOutOfRange;
    int32_t words[2] = {};
    // One request fetches both words, the table index in words[0] and the flag in words[1].
    if (int16_t code = m_appLayer.ReadParameters(place.parameter, 2, words); code != 0) return code;
    int16_t mode = 0;
    // An index outside the channel's table ends the call with *value unchanged. Otherwise a code
    // of 2 with the flag set becomes 2 | 0x40 = 66.
    if (int16_t code = DecodeEnumerated(place.codes, words[0], &mode); code != 0) return code;
    *value = static_cast<int16_t>(words[1] != 0 ? mode | kADCModeFlag : mode);
    return 0;
}

int16_t CICMK7Sequencer::SetADCMode(int16_t nChannel, int16_t value) {
    ADCModePlace place;
    if (!SelectADCMode(nChannel, &place)) return host::kErrChannelOutOfRange;
    // Splits what GetADCMode joins: 66 gives mode 2 with the flag set.
    const int16_t mode = static_cast<int16_t>(value & ~kADCModeFlag);
    for (std::size_t i = 0; i < place.codes.size(); ++i) {
        if (place.codes[i] != mode) continue;
        // The drive takes the position in the table, not the code itself. Index and flag go out
        // together, so the mode is not changed without its flag.
        const int32_t words[2] = {static_cast<int32_t>(i), (value & kADCModeFlag) ? 1 : 0};
        return m_appLayer.WriteParameters(place.parameter, 2, words);
    }
    // Reached when the channel's table does not list the mode; nothing has been written.
    return host::kErrDataOutOfRange;
}

int16_t CICMK7Sequencer::GetIn(int16_t nBank, int32_t* value) {
    if (nBank != 0) return host::kErrChannelOutOfRange;
    int32_t word = 0;
    const int16_t code = m_appLayer.ReadParameter(kInputsParameter, &word);
    // Bit 0 of the drive's word is dropped, so bit 1 becomes input 0: 0x0A turns into 5. The shift
    // is done unsigned so that a word with its top bit set does not fill with ones.
    if (code == 0) *value = static_cast<int32_t>(static_cast<uint32_t>(word) >> 1);
    return code;
}

int16_t CICMK7Sequencer::GetInState(int16_t nBank, int32_t* value) { return GetIn(nBank, value); }

int16_t CICMK7Sequencer::GetInStateX(int16_t nInput, BOOL* value) {
    if (nInput < 0 || nInput > 7) return host::kErrChannelOutOfRange;
    int32_t inputs = 0;
    const int16_t code = GetInState(0, &inputs);
    // Works on the word already shifted by GetIn. With a drive word of 0x0A the inputs read 5, so
    // inputs 0 and 2 are TRUE and input 1 is FALSE.
    if (code == 0) *value = (inputs >> nInput) & 1 ? TRUE : FALSE;
    return code;
}

int16_t CICMK7Sequencer::GetInX(int16_t nInput, BOOL* value) { return GetInStateX(nInput, value); }

int16_t CICMK7Sequencer::GetOut(int16_t nBank, int32_t* value) {
    if (nBank != 0) return host::kErrChannelOutOfRange;
    // Passed on as read, without the one-bit shift that GetIn applies to the inputs.
    return m_appLayer.ReadParameter(kOutputsParameter, value);
}

int16_t CICMK7Sequencer::SetOut(int16_t nBank, int32_t value) {
    if (nBank != 0) return host::kErrChannelOutOfRange;
    // The accepted range is that of a non-negative 16-bit value, but just bits 0 to 7 are sent:
    // 0x101 goes out as 0x01.
    if (value < 0 || value > 32767) return host::kErrDataOutOfRange;
    return m_appLayer.WriteOutputs(static_cast<uint8_t>(value & 0xFF));
}

int16_t CICMK7Sequencer::SetOutX(int16_t nOutput, BOOL value) {
    if (nOutput < 0 || nOutput >= kOutputCount) return host::kErrChannelOutOfRange;
    // A nonzero BOOL of whatever value counts as on.
    return m_appLayer.WriteOutput(static_cast<uint8_t>(nOutput), value != 0);
}

int16_t CICMK7Sequencer::SetOutputMonitorModeParameter(int16_t nOutput, int16_t value) {
    if (nOutput < 0 || nOutput >= kOutputCount) return host::kErrChannelOutOfRange;
    // Nothing is sent to the drive: 0 is the one value accepted, and it needs no action.
    return value == 0 ? 0 : host::kErrDataOutOfRange;
}

// ---- Drive state, ratings and feedback ----

int16_t CICMK7Sequencer::GetAxisMode(int16_t nAxis, int32_t* value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    int32_t word = 0;
    const int16_t code = m_appLayer.ReadRegisterLong(kAxisModeRegister, &word);
    if (code != 0) return code;
    int32_t mode = 0;
    // Either of the bits 0x200 and 0x002 is enough for 16. The tests are independent, so several
    // modes can be reported at once: a word of 0x4004 gives 0x8000 | 4 = 0x8004, still positive in
    // 32 bits.
    if (word & 0x202) mode |= 16;
    if (word & 0x4) mode |= 0x8000;
    if (word & 0x8) mode |= 0x20;
    if (word & 0x4000) mode |= 4;
    *value = mode;
    return 0;
}

int16_t CICMK7Sequencer::GetControlMode(int16_t nAxis, int16_t* value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    uint8_t bits = 0;
    // The two coils arrive packed with the first in bit 0. None set gives 0, the second alone
    // gives 2, and the first gives 1 whether or not the second is set too.
    if (int16_t code = m_appLayer.ReadCoils(kCoilSpeedControl, 2, &bits); code != 0) return code;
    if (bits > 3) return host::kErrInternal;
    *value = bits == 0 ? 0 : bits == 2 ? 2 : 1;
    return 0;
}

int16_t CICMK7Sequencer::SetControlMode(int16_t nAxis, int16_t value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    // Mode 0 can be read by GetControlMode but not set.
    if (value != 1 && value != 2) return host::kErrDataOutOfRange;
    const uint16_t coil = value == 1 ? kCoilSpeedControl : kCoilSpeedControl + 1;
    // The mode's own coil goes first, since the two writes after it act on the choice made here. A
    // failure ends the sequence at that point.
    if (int16_t code = m_appLayer.WriteCoil(coil, true); code != 0) return code;
    if (int16_t code = m_appLayer.WriteCoil(kCoilControlModeApply, true); code != 0) return code;
    return m_appLayer.WriteCoil(kCoilControlModeStore, true);
}

int16_t CICMK7Sequencer::GetControlRate(int16_t nAxis, int16_t nChannel, int32_t* value) {
    // These two channels have fixed answers, given without asking the drive and without looking at
    // nAxis.
    if (nChannel == 0 || nChannel == 3) {
        *value = nChannel == 0 ? 1 : 8;
        return 0;
    }
    if (nChannel != 1 && nChannel != 2) return host::kErrChannelOutOfRange;
    int16_t config = 0;
    const int16_t code = GetConfig(nAxis, &config);
    if (code != 0) return code;
    // Channels 1 and 2 depend on the configuration: with 1 they return 1 and 8, with another one
    // -1 and 4.
    if (nChannel == 1) *value = config == 1 ? 1 : -1;
    else *value = config == 1 ? 8 : 4;
    return 0;
}

int16_t CICMK7Sequencer::GetCurrentLimit(int16_t nAxis, float* value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    float limit = 0.0f;
    float rated = 0.0f;
    if (int16_t code = ReadReal(m_appLayer, kCurrentLimitParameter, &limit); code != 0) return code;
    // The limit is returned as a percentage of the rated current: 6 with a rating of 4 gives 150.
    // A rating of zero gives 0 instead of a division by zero.
    if (int16_t code = ReadReal(m_appLayer, kRatedCurrentParameter, &rated); code != 0) return code;
    *value = rated == 0.0f ? 0.0f : limit * 100.0f / rated;
    return 0;
}

int16_t CICMK7Sequencer::SetCurrentLimit(int16_t nAxis, float value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    float rated = 0.0f;
    if (int16_t code = ReadReal(m_appLayer, kRatedCurrentParameter, &rated); code != 0) return code;
    // The reverse of GetCurrentLimit: 150 percent of a rating of 4 is stored as 6. The rating must
    // be read first, and if that fails the limit stays as it was.
    return WriteReal(m_appLayer, kCurrentLimitParameter, static_cast<float>(value * rated * 0.01));
}

int16_t CICMK7Sequencer::GetDriveBusNominalVolts(int16_t nAxis, int16_t* value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    float volts = 0.0f;
    const int16_t code = ReadReal(m_appLayer, kSupplyVoltsParameter, &volts);
    // The factor turns an RMS voltage into its peak: 230 gives 325.27, and the fraction is cut off
    // to return 325.
    if (code == 0) *value = static_cast<int16_t>(static_cast<int32_t>(volts * std::sqrt(2.0)));
    return code;
}

int16_t CICMK7Sequencer::SetDriveError(int16_t nAxis, int16_t value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    // Errors can be cleared but not raised through this call, so 0 is the one value accepted.
    if (value != 0) return host::kErrDataOutOfRange;
    // Errors latched while the first clear went out are cleared by the second.
    if (int16_t code = m_appLayer.ClearDriveErrors(); code != 0) return code;
    return m_appLayer.ClearDriveErrors();
}

// Finds the feedback in two steps: which source is selected, then the type set for that source.
// Several encoder functions below depend on it and return its error unchanged.
int16_t CICMK7Sequencer::GetDriveFeedback(int16_t* value) {
    int32_t source = 0;
    if (int16_t code = m_appLayer.ReadParameter(kFeedbackSourceParameter, &source); code != 0) return code;
    if (source == 0) {
        *value = 0;
        return 0;
    }
    // Only the three feedback inputs have a type; any other source is not one the drive reports.
    *value = -1;
    // From here on a failure leaves -1 in *value, whereas a failed read of the source above leaves
    // it untouched.
    if (source < 1 || source > 3) return kErrUndecodable;
    int32_t type = 0;
    // The type parameters of the sources lie side by side, so source 1 uses the first of them and
    // source 3 the one two further on.
    const auto typeParameter = static_cast<uint16_t>(kFirstFeedbackTypeParameter + source - 1);
    if (int16_t code = m_appLayer.ReadParameter(typeParameter, &type); code != 0) return code;
    // The drive's type numbers and the returned codes do not run in the same order: 14 and 15
    // become 3 and 4, while 16 becomes 2. A further type needs its own case, or it is reported as
    // undecodable.
    switch (type) {
        case 0: *value = 0; return 0;
        case 2: *value = 1; return 0;
        case 14: *value = 3; return 0;
        case 15: *value = 4; return 0;
        case 16: *value = 2; return 0;
        default: return kErrUndecodable;
    }
}

int16_t CICMK7Sequencer::GetDriveOverloadArea(int16_t nAxis, float* value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    float used = 0.0f;
    const int16_t code = ReadReal(m_appLayer, kOverloadUsedParameter, &used);
    // The drive gives the share used and the API the share left: 30 used returns 70.
    if (code == 0) *value = 100.0f - used;
    return code;
}

int16_t CICMK7Sequencer::SetEncoderLinesIn(int16_t nAxis, int32_t value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    if (value < 0) return host::kErrDataOutOfRange;
    int16_t feedback = 0;
    if (int16_t code = GetDriveFeedback(&feedback); code != 0) return code;
    // The line count parameter is shared with SetMotorEncoderLines, and the feedback decides which
    // of the two calls may write it. This one is refused when the motor feedback is the encoder,
    // the other one when it is not.
    if (feedback == kFeedbackEncoder) return kErrFeedbackMismatch;
    return m_appLayer.WriteParameter(kEncoderLinesParameter, value);
}

int16_t CICMK7Sequencer::SetEncoderLinesOut(int16_t, int32_t) { return host::kErrFunctionNotAvailable; }

int16_t CICMK7Sequencer::GetMotorEncoderLines(int16_t nAxis, int32_t* value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    int16_t feedback = 0;
    if (int16_t code = GetDriveFeedback(&feedback); code != 0) return code;
    // With another feedback the same parameter does not describe the motor's encoder, so the call
    // fails instead of returning its number.
    if (feedback != kFeedbackEncoder) return kErrFeedbackMismatch;
    return m_appLayer.ReadParameter(kEncoderLinesParameter, value);
}

int16_t CICMK7Sequencer::SetMotorEncoderLines(int16_t nAxis, int32_t value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    // Checked before the feedback is read, so a negative count is refused without asking the
    // drive.
    if (value < 0) return host::kErrDataOutOfRange;
    int16_t feedback = 0;
    if (int16_t code = GetDriveFeedback(&feedback); code != 0) return code;
    if (feedback != kFeedbackEncoder) return kErrFeedbackMismatch;
    return m_appLayer.WriteParameter(kEncoderLinesParameter, value);
}

// ---- Dynamic brake ----

int16_t CICMK7Sequencer::GetDBMode(int16_t nAxis, int16_t* value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    // Four neighbouring parameters are read in one request, and the third is not used. Words of 1,
    // 0, x, 1 give 2 | 1 = 3.
    int32_t words[4] = {};
    if (int16_t code = m_appLayer.ReadParameters(kBrakeModeParameter, 4, words); code != 0) return code;
    int16_t mode = 0;
    if (words[0] != 0) mode |= 2;
    if (words[1] != 0) mode |= 4;
    if (words[3] != 0) mode |= 1;
    *value = mode;
    return 0;
}

int16_t CICMK7Sequencer::SetDBMode(int16_t nAxis, int16_t value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    if (value < 0 || value > 7) return host::kErrDataOutOfRange;
    // A value of 3 puts 1 and 0 into the first two parameters and 1 into the fourth.
    const int32_t words[2] = {(value & 2) ? 1 : 0, (value & 4) ? 1 : 0};
    // Two writes are needed to step over the third parameter, which GetDBMode ignores and which
    // must keep its value.
    if (int16_t code = m_appLayer.WriteParameters(kBrakeModeParameter, 2, words); code != 0) return code;
    return m_appLayer.WriteParameter(kBrakeModeParameter + 3, value & 1);
}

// ---- Speed reference and jog ----

int16_t CICMK7Sequencer::GetSpeedRef(int16_t nAxis, float* value) {
    return ReadSpeedValue(m_appLayer, nAxis, kSpeedRefRegister, value);
}

int16_t CICMK7Sequencer::SetSpeedRef(int16_t nAxis, float value) {
    // The reference is written before the stop coil is cleared, so the drive is not released with
    // the old speed. If the write fails, the stop coil is left as it is.
    if (int16_t code = WriteSpeedValue(m_appLayer, nAxis, kSpeedRefRegister, value); code != 0) return code;
    return m_appLayer.WriteCoil(kCoilStop, false);
}

int16_t CICMK7Sequencer::GetJogSpeed(int16_t nAxis, float* value) {
    return ReadSpeedValue(m_appLayer, nAxis, kJogSpeedRegister, value);
}

int16_t CICMK7Sequencer::SetJogSpeed(int16_t nAxis, float value) {
    // Unlike SetSpeedRef, this leaves the stop coil alone; starting a jog is left to
    // SetJogCommand.
    return WriteSpeedValue(m_appLayer, nAxis, kJogSpeedRegister, value);
}

int16_t CICMK7Sequencer::GetSpeedRefAccelSource(int16_t nAxis, int16_t* value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    uint8_t bits = 0;
    // Each reference set has its own coil, and exactly one must be on: bit 0 means set 0, bit 1
    // means set 1. Both or neither gives an error, which also fails the ramp and jerk time calls
    // that depend on this.
    if (int16_t code = m_appLayer.ReadCoils(kCoilRampSet, 2, &bits); code != 0) return code;
    switch (bits & 3) {
        case 1: *value = 0; return 0;
        case 2: *value = 1; return 0;
        default: return kErrIncompatibleSettings;
    }
}

int16_t CICMK7Sequencer::SetSpeedRefAccelSource(int16_t nAxis, int16_t value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    if (value != 0 && value != 1) return host::kErrDataOutOfRange;
    // Both coils go out in one request, one on and the other off, so the state with both or
    // neither is not written in between. Set 0 sends 1, set 1 sends 2.
    return m_appLayer.WriteCoils(kCoilRampSet, 2, value == 0 ? 1 : 2, false, 0);
}

int16_t CICMK7Sequencer::GetSpeedRefAccelTime(int16_t nAxis, float* value) { return GetRampTime(*this, nAxis, kAccelTime, value); }
int16_t CICMK7Sequencer::SetSpeedRefAccelTime(int16_t nAxis, float value) { return SetRampTime(*this, nAxis, kAccelTime, value); }
// Deceleration uses the same choice of reference set as acceleration; there is no separate source
// for it here.
int16_t CICMK7Sequencer::GetSpeedRefDecelTime(int16_t nAxis, float* value) { return GetRampTime(*this, nAxis, kDecelTime, value); }
int16_t CICMK7Sequencer::SetSpeedRefDecelTime(int16_t nAxis, float value) { return SetRampTime(*this, nAxis, kDecelTime, value); }

// The jerk calls from here on differ in their JerkPlace alone. They speak milliseconds and work on
// the reference set in use at the time of the call.
int16_t CICMK7Sequencer::GetSpeedRefAccelJerkStartTime(int16_t nAxis, float* value) {
    return GetJerkTime(*this, nAxis, kAccelJerkStart, value);
}
int16_t CICMK7Sequencer::SetSpeedRefAccelJerkStartTime(int16_t nAxis, float value) {
    return SetJerkTime(*this, nAxis, kAccelJerkStart, value);
}
int16_t CICMK7Sequencer::GetSpeedRefAccelJerkEndTime(int16_t nAxis, float* value) {
    return GetJerkTime(*this, nAxis, kAccelJerkEnd, value);
}
int16_t CICMK7Sequencer::SetSpeedRefAccelJerkEndTime(int16_t nAxis, float value) {
    return SetJerkTime(*this, nAxis, kAccelJerkEnd, value);
}
int16_t CICMK7Sequencer::GetSpeedRefDecelJerkStartTime(int16_t nAxis, float* value) {
    return GetJerkTime(*this, nAxis, kDecelJerkStart, value);
}
int16_t CICMK7Sequencer::SetSpeedRefDecelJerkStartTime(int16_t nAxis, float value) {
    return SetJerkTime(*this, nAxis, kDecelJerkStart, value);
}
int16_t CICMK7Sequencer::GetSpeedRefDecelJerkEndTime(int16_t nAxis, float* value) {
    return GetJerkTime(*this, nAxis, kDecelJerkEnd, value);
}
int16_t CICMK7Sequencer::SetSpeedRefDecelJerkEndTime(int16_t nAxis, float value) {
    return SetJerkTime(*this, nAxis, kDecelJerkEnd, value);
}

int16_t CICMK7Sequencer::SetCommandRefSourceParameter(int16_t nAxis, int16_t value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    int16_t source = 0;
    // The source must be known first, because it decides which values are valid.
    if (int16_t code = GetCommandRefSource(nAxis, &source); code != 0) return code;
    if (source < -1 || source > 1) return kErrUndecodable;
    // Sources -1 and 0 have no parameter to set: -1 is accepted as a request for nothing, and
    // other values are refused. Neither case writes to the drive.
    if (source != 1) return value == -1 ? 0 : host::kErrDataOutOfRange;
    if (value != 0 && value != 1) return host::kErrDataOutOfRange;
    // The choice is kept in the source parameter itself, moved up by one: 0 is written as 1 and 1
    // as 2.
    return m_appLayer.WriteParameter(k7_enum::kCommandRefSourceParameter, value + 1);
}

int16_t CICMK7Sequencer::GetJogCommand(int16_t nAxis, int16_t* value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    bool jogEnabled = false;
    if (int16_t code = m_appLayer.ReadCoil(kCoilJogEnable, &jogEnabled); code != 0) return code;
    // With jogging off the direction coils do not matter, so they are not read.
    if (!jogEnabled) {
        *value = 0;
        return 0;
    }
    uint8_t bits = 0;
    if (int16_t code = m_appLayer.ReadCoils(kCoilStop, 5, &bits); code != 0) return code;
    // Five coils from the stop coil on arrive in bits 0 to 4. Bit 4 must be on and the stop in bit
    // 0 off before a direction counts: 0x12 gives 1, 0x14 gives -1, and 0x13 gives 0 because of
    // the stop. Bit 3 is not looked at.
    if (!(bits & 0x10) || (bits & 0x01)) *value = 0;
    else if (bits & 0x02) *value = 1;
    else if (bits & 0x04) *value = -1;
    else *value = 0;
    return 0;
}

// Checks the drive's state, turns jogging on if needed, and then writes the command. The order
// matters: each refusal must come before the first coil is written.
int16_t CICMK7Sequencer::SetJogCommand(int16_t nAxis, int16_t value) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    if (value < -1 || value > 1) return host::kErrDataOutOfRange;
    bool on = false;
    if (int16_t code = m_appLayer.ReadDiscreteInput(kInputInError, &on); code != 0) return code;
    // An axis in error refuses every command, including 0.
    if (on) return kErrAxisInError;
    // Stopping a jog does not need an enabled drive, so 0 skips this test.
    if (value != 0) {
        if (int16_t code = m_appLayer.ReadDiscreteInput(kInputEnabled, &on); code != 0) return code;
        if (!on) return kErrDriveNotEnabled;
    }
    if (int16_t code = m_appLayer.ReadDiscreteInput(kInputJogEnabled, &on); code != 0) return code;
    if (!on) {
        // Jogging is not switched on for a moving axis when a direction is asked for. One of the
        // three motion inputs being on is enough to refuse; a command of 0 goes ahead without this
        // test.
        if (value != 0) {
            uint8_t moving = 0;
            if (int16_t code = m_appLayer.ReadDiscreteInputs(kInputFirstMoving, 3, &moving); code != 0) return code;
            if (moving & 0x7) return kErrAxisInMotion;
        }
        // Must come before the command coils, and happens for a command of 0 as well.
        if (int16_t code = m_appLayer.WriteCoil(kCoilJogEnable, true); code != 0) return code;
    }
    // The bits match those GetJogCommand reads: 1 is stop, 2 is direction 1 and 4 is direction -1.
    // All three coils are written together, so the new command clears the previous one.
    const uint8_t command = value == -1 ? 4 : value == 0 ? 1 : 2;
    return m_appLayer.WriteCoils(kCoilStop, 3, command, false, 0);
}

// Returned in steps of 100 ms, so a time set with finer steps can read back lower.
int16_t CICMK7Sequencer::GetJogAccelTimeMax(int16_t nAxis, int32_t* value) {
    return GetJogTimeMax(m_appLayer, nAxis, kJogAccelTimeRegister, value);
}
int16_t CICMK7Sequencer::SetJogAccelTimeMax(int16_t nAxis, int32_t value) {
    return SetJogTimeMax(m_appLayer, nAxis, kJogAccelTimeRegister, value);
}
int16_t CICMK7Sequencer::GetJogDecelTimeMax(int16_t nAxis, int32_t* value) {
    return GetJogTimeMax(m_appLayer, nAxis, kJogDecelTimeRegister, value);
}
int16_t CICMK7Sequencer::SetJogDecelTimeMax(int16_t nAxis, int32_t value) {
    return SetJogTimeMax(m_appLayer, nAxis, kJogDecelTimeRegister, value);
}

// ---- Commands ----

int16_t CICMK7Sequencer::DoAutotune(int16_t nAxis, int16_t nOp) {
    if (nAxis != 0) return host::kErrAxisOutOfRange;
    // The operation code is the number of the drive parameter that starts it.
    return m_appLayer.WriteParameter(static_cast<uint16_t>(nOp), 1);
}

int16_t CICMK7Sequencer::DoCancel(int16_t count, const int16_t* axes) {
    // A null array is accepted when count is zero or negative; the loop then does nothing and the
    // call returns 0.
    if (count > 0 && !axes) return host::kErrAxisOutOfRange;
    for (int16_t i = 0; i < count; ++i) {
        // The first axis that fails ends the loop. An axis other than 0 fails in SetDriveError
        // before the drive is asked.
        if (int16_t code = SetDriveError(axes[i], 0); code != 0) return code;
    }
    return 0;
}

int16_t CICMK7Sequencer::DoCancelAll() {
    // Axis 0 is the one axis SetDriveError accepts, so it stands for all of them.
    const int16_t axis = 0;
    return DoCancel(1, &axis);
}

int16_t CICMK7Sequencer::DoStop(int16_t count, const int16_t* axes) {
    // Stricter than DoCancel: the list must hold exactly one axis, and an empty one is an error.
    if (count != 1 || !axes || axes[0] != 0) return host::kErrAxisOutOfRange;
    // Sets the coil that SetSpeedRef clears after writing a new reference, and that SetJogCommand
    // clears when it starts a direction.
    return m_appLayer.WriteCoil(kCoilStop, true);
}

}  // namespace vm::vorn
