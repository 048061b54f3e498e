/*
 * Turns a source code and a parameter into one 32-bit sample word and into the means of reading
 * that word. The kSources table steers the work: a row's parameter class picks the check in Select
 * and the reader in TakeSample, and its scale picks the factors. Select or Describe fixes the kind
 * and mask once; TakeSample then fetches raw words, which asFloat and asInteger decode and
 * ReadBackFactor helps to scale. The axis, analogue and encoder readers find their object again
 * under the owning table's lock for each sample, so no pointer outlives a call.
 */
#include "CaptureSources.h"

#include <algorithm>
#include <bit>
#include <mutex>

#include "AnalogIoData.h"
#include "AxisData.h"
#include "EncodersData.h"
#include "MoveData.h"
#include "Simvanta/Capture.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Events.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Latches.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/SystemState.h"
#include "SystemData.h"

namespace vm::simvanta::capture {

namespace {

using axes::AxisRecord;

// Says what the parameter of a source counts. The same value selects the range check in
// CheckParameter and the reader in TakeSample, so a new enumerator needs a case in both. NamedOnly
// rows have a name text but can be neither selected nor sampled.
enum class Parameter : uint8_t {
    None, Axis, AnalogOutput, AnalogInput, Encoder, PulseDirection, OutputBank, InputBank,
    CommsElement, NetElement, LatchChannel, Sentinel, InputNumber, OutputNumber, NamedOnly
};
// Read-back and trigger scale: none, the axis's position, speed and acceleration factors, the
// DAC's full scale, the ADC's, the encoder's and pulse/direction channel's scales, tenths and
// thousandths; the path speed is sampled in user units and scales only its threshold.
enum class Scale : uint8_t { One, Position, Speed, Acceleration, Dac, Adc, Encoder, Stepper, Tenth, Thousandth, PathSpeed };

// The name is a format text that SourceName hands out unfilled, "%d" included. The scale matters
// only to FactorsOf; the sampling itself stores unscaled words.
struct SourceRow {
    int16_t code;
    const char* name;
    Parameter parameter;
    Scale scale;
};

// The codes have gaps, so rows are found by searching, never by index. A new code needs its row
// here, a case in the reader of its parameter class, and a case in Describe unless its word is a
// plain float. The first row with a code wins, so a duplicate would never be reached.
constexpr SourceRow kSources[] = {
    {0, "", Parameter::None, Scale::One},
    {1, "Axis %d: Velocity (uu/s)", Parameter::Axis, Scale::Speed},
    {2, "Axis %d: Following error (uu)", Parameter::Axis, Scale::Position},
    {3, "Axis %d: Position (uu)", Parameter::Axis, Scale::Position},
    {4, "Channel %d: DAC (percentage)", Parameter::AnalogOutput, Scale::Dac},
    {5, "Axis %d: Position demand (uu)", Parameter::Axis, Scale::Position},
    {6, "Axis %d: Velocity demand (uu/s)", Parameter::Axis, Scale::Speed},
    {7, "Axis %d: Axis mode", Parameter::Axis, Scale::One},
    {15, "Channel %d: Encoder (uu)", Parameter::Encoder, Scale::Encoder},
    {16, "Channel %d: Encoder velocity (uu/s)", Parameter::Encoder, Scale::Encoder},
    {19, "Bank %d: Outputs", Parameter::OutputBank, Scale::One},
    {20, "Axis %d: Torque reference (percentage)", Parameter::Axis, Scale::Tenth},
    {21, "Axis %d: Torque demand (percentage)", Parameter::Axis, Scale::Tenth},
    {27, "Axis %d: Velocity error (uu/s)", Parameter::Axis, Scale::Speed},
    {28, "Axis %d: Acceleration demand (uu/s/s)", Parameter::Axis, Scale::Acceleration},
    {29, "Axis %d: Drive overload area (percentage)", Parameter::Axis, Scale::Tenth},
    {30, "Axis %d: Motor overload area (percentage)", Parameter::Axis, Scale::Tenth},
    {32, "Channel %d: ADC (percentage)", Parameter::AnalogInput, Scale::Adc},
    {33, "Channel %d: DAC (percentage)", Parameter::AnalogOutput, Scale::Dac},
    {34, "Axis %d: Drive bus volts (V)", Parameter::Axis, Scale::Thousandth},
    {37, "Axis %d: Current (A)", Parameter::Axis, Scale::Thousandth},
    {38, "Axis %d: Move buffer ID", Parameter::Axis, Scale::One},
    {39, "Element %d: Comms (Float)", Parameter::CommsElement, Scale::One},
    {41, "Axis %d: Idle", Parameter::Axis, Scale::One},
    {42, "Axis %d: Velocity demand path (uu/s)", Parameter::Axis, Scale::PathSpeed},
    {43, "Axis %d: Position remaining (uu)", Parameter::Axis, Scale::Position},
    {44, "Axis %d: Position target (uu)", Parameter::Axis, Scale::Position},
    {48, "Axis %d: Drive enable", Parameter::Axis, Scale::One},
    {49, "Bank %d: Input states", Parameter::InputBank, Scale::One},
    {50, "Channel %d: Stepper (uu)", Parameter::PulseDirection, Scale::Stepper},
    {51, "Channel %d: Stepper velocity (uu/s)", Parameter::PulseDirection, Scale::Stepper},
    {52, "Axis %d: Position reference (uu)", Parameter::Axis, Scale::Position},
    {53, "Axis %d: Velocity reference (uu/s)", Parameter::Axis, Scale::Speed},
    {57, "Element %d: Comms (Integer)", Parameter::CommsElement, Scale::One},
    {59, "Axis %d: Hall state bitmap", Parameter::Axis, Scale::One},
    {66, "Axis %d: Move buffer free", Parameter::Axis, Scale::One},
    {79, "Element %d: NetData (Float)", Parameter::NetElement, Scale::One},
    {80, "Element %d: NetData (Integer)", Parameter::NetElement, Scale::One},
    {81, "Event pending", Parameter::None, Scale::One},
    {82, "Channel %d: Latch", Parameter::LatchChannel, Scale::One},
    {83, "Channel %d: Encoder Z latch", Parameter::Encoder, Scale::One},
    {84, "Channel %d: Sentinel state", Parameter::Sentinel, Scale::One},
    {86, "Channel %d: Input state", Parameter::InputNumber, Scale::One},
    {87, "Channel %d: Output state", Parameter::OutputNumber, Scale::One},
    {226, "Channel %d: Debug data", Parameter::NamedOnly, Scale::One},
    {240, "Channel %d: Diagnositic Value1 (Cn to Mn)", Parameter::NamedOnly, Scale::One},
    {241, "Channel %d: Diagnositic Value2 (Cn to Mn)", Parameter::NamedOnly, Scale::One},
    {242, "Channel %d: Diagnositic Value1 (Mn to Cn)", Parameter::NamedOnly, Scale::One},
    {243, "Channel %d: Diagnositic Value2 (Cn to Mn)", Parameter::NamedOnly, Scale::One},
};

// Returns null for a code without a row, and callers must test for that. The pointer refers to the
// constant table and stays valid for good.
const SourceRow* RowOf(int code) {
    const auto* end = std::end(kSources);
    const auto* row = std::find_if(std::begin(kSources), end, [&](const SourceRow& r) { return r.code == code; });
    return row != end ? row : nullptr;
}

// Keeps the bits of the float instead of converting its value: 1.0f becomes 0x3F800000, and
// asFloat gets exactly 1.0f back.
uint32_t FloatWord(float f) { return std::bit_cast<uint32_t>(f); }
// A negative value keeps its two's complement pattern: -1 becomes 0xFFFFFFFF, which asInteger
// turns back into -1 under the full mask.
uint32_t IntWord(int32_t v) { return static_cast<uint32_t>(v); }

// Under the table's lock: a configured axis.
AxisRecord* LiveAxis(axes::AxisData& d, int axis) {
    AxisRecord* a = axes::AxisOf(d, axis);
    // The record belongs to the table, so callers may use the pointer only while they still hold
    // the lock.
    return a != nullptr && a->config != 0 ? a : nullptr;
}

// The answer can be out of date once the lock is released. It serves for checking a selection; the
// readers call LiveAxis again under their own lock.
bool AxisExists(int axis) {
    if (axis < 0 || axis >= axes::kAxes) return false;
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    return LiveAxis(d, axis) != nullptr;
}

// The remote drive's process value of an axis (0 without process data).
int32_t Remote(const AxisRecord& a, axes::ProcessValue axes::DriveDataRecord::*field) {
    // The member pointer lets one function serve all the drive fields, and the test keeps an axis
    // without process data from being dereferenced.
    return a.driveData ? (a.driveData.get()->*field).value : 0;
}

// Shifts the wanted bit down to bit 0: with a status word of 0x0400, bit 10 gives 1 and bit 2
// gives 0. An axis without a driving block reads as 0, not as a failed sample.
uint32_t StatusBit(AxisRecord& a, int bit) {
    const axes::DriveStateBlock* b = axes::DrivingBlock(a);
    return b != nullptr ? (b->statusWord.load() >> bit) & 1u : 0u;
}

// The sources that read the move groups, under the profiler mutex and the table's lock.
bool MoveWord(int code, int axis, uint32_t* word) {
    // The profiler mutex comes first and the table's lock second. Code that needs both must keep
    // this order, since two threads taking them in opposite orders could each wait for the other.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = LiveAxis(d, axis);
    if (a == nullptr) return false;
    // Loaded once, so that the null tests and the reads below concern the same group even if the
    // atomic changes meanwhile.
    moves::MoveGroup* g = a->activeGroup.load();
    switch (code) {
        // With driveKind 1 the mode is the value the drive reports, or 0 without process data; for
        // other kinds it comes from AxisModeWord.
        case 7:
            *word = a->driveKind == 1 ? IntWord(Remote(*a, &axes::DriveDataRecord::axisMode)) : moves::AxisModeWord(*a);
            return true;
        case 38: {
            // No group, no head entry and a head of kind 0 all sample as 0, so the sample still
            // succeeds when there is no move to report.
            const moves::MoveEntry* head = g != nullptr ? g->buffer.head : nullptr;
            *word = head != nullptr && head->kind != 0 ? IntWord(head->id) : 0;
            return true;
        }
        default:  // 66
            // The recount has to come before free is read below. Without a group the word is 0.
            if (g != nullptr) g->buffer.recount();
            *word = g != nullptr ? IntWord(g->buffer.free) : 0;
            return true;
    }
}

// The sources that a keyword of the profile already answers in the sampled unit.
bool ProfileWord(GenericReadFn* read, int axis, uint32_t* word) {
    // Calls the keyword's read handler directly, with the axis as its single argument word. A
    // nonzero return code becomes a failed sample.
    const uint32_t args[1] = {static_cast<uint32_t>(axis)};
    return read(args, word) == 0;
}

bool AxisWord(const SampleDescriptor& s, uint32_t* word) {
    // These codes must leave before the table's lock is taken below. MoveWord takes that same lock
    // after the profiler mutex, and a std::mutex may not be locked twice by one thread.
    switch (s.code) {
        case 7: case 38: case 66: return MoveWord(s.code, s.parameter, word);
        case 42: return ProfileWord(&handlers::ReadVelDemandPath, s.parameter, word);
        case 43: return ProfileWord(&handlers::ReadPosRemaining, s.parameter, word);
        case 44: return ProfileWord(&handlers::ReadPosTarget, s.parameter, word);
        default: break;
    }
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = LiveAxis(d, s.parameter);
    if (a == nullptr) return false;
    // Taken from the descriptor, not from the axis's present feedback. The word is thus stored in
    // the form that asFloat and asInteger will assume, even if the feedback kind has changed since
    // Describe ran.
    const bool remote = s.kind == SampleKind::Integer;
    using R = axes::DriveDataRecord;
    switch (s.code) {
        case 1: *word = FloatWord(a->vel.load()); break;
        // A remote axis gives the drive's integer, a local one the servo's last float. A local
        // axis without a servo samples 0.0.
        case 2:
            *word = remote ? IntWord(Remote(*a, &R::folError)) : FloatWord(a->servo ? a->servo->lastFolError : 0.0f);
            break;
        case 3: *word = FloatWord(a->pos.load()); break;
        case 5: *word = FloatWord(a->posDemand.load()); break;
        case 6: *word = FloatWord(a->velDemand.load()); break;
        case 20: *word = FloatWord(a->torqueRef); break;
        case 21: *word = FloatWord(a->torqueDemand.load()); break;
        case 27:
            *word = remote ? IntWord(Remote(*a, &R::velError)) : FloatWord(a->servo ? a->servo->lastVelError : 0.0f);
            break;
        case 28: *word = FloatWord(a->accelDemand.load()); break;
        // This and the next three drive values are stored as raw integers and become user units
        // only through the read-back factor: an overload of 453 reads as 45.3 percent, and a bus
        // value of 48000 as 48 V.
        case 29: *word = IntWord(Remote(*a, &R::driveOverload)); break;
        case 30: *word = IntWord(Remote(*a, &R::motorOverload)); break;
        case 34: *word = IntWord(Remote(*a, &R::busVolts)); break;
        case 37: *word = IntWord(Remote(*a, &R::currentMeas)); break;
        case 41: *word = StatusBit(*a, 10); break;
        case 48: *word = StatusBit(*a, 2); break;
        case 52: *word = FloatWord(a->demandBase.load()); break;
        case 53: *word = FloatWord(a->demandSpeed.load()); break;
        // Only feedback of kind 1 supplies these bits; other axes sample 0. Describe limits the
        // word to its low 16 bits.
        case 59: *word = a->feedbackKind == 1 ? IntWord(Remote(*a, &R::hall)) : 0; break;
        // Reached by an axis code that has a table row but no case here; its samples then fail.
        default: return false;
    }
    return true;
}

// Code 32 reads an input channel. Both other analogue codes, 4 and 33, read the same DAC output.
bool AnalogWord(const SampleDescriptor& s, uint32_t* word) {
    analog::AnalogData& d = analog::Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    if (s.code == 32) {
        const analog::AdcChannel* c = analog::InputOf(d, s.parameter);
        if (c == nullptr) return false;
        *word = FloatWord(c->value);
        return true;
    }
    const analog::DacChannel* c = analog::OutputOf(d, s.parameter);
    if (c == nullptr) return false;
    *word = FloatWord(c->output);
    return true;
}

// Stores raw counts as integers. The channel's scale is applied later through FactorsOf, so a
// change of scale does not alter words already sampled.
bool EncoderWord(const SampleDescriptor& s, uint32_t* word) {
    encoders::EncoderData& d = encoders::Encoders();
    std::lock_guard<std::mutex> hold(d.lock);
    if (s.code == 50 || s.code == 51) {
        const encoders::StepperChannel* c = encoders::StepperOf(d, s.parameter);
        if (c == nullptr) return false;
        *word = IntWord(s.code == 50 ? c->position : c->velocityCounts);
        return true;
    }
    // Of the encoder codes only 15, 16 and 83 get here, so the last branch of the choice below is
    // the Z latch.
    const encoders::EncoderChannel* c = encoders::EncoderOf(d, s.parameter);
    if (c == nullptr) return false;
    *word = IntWord(s.code == 15 ? c->position : s.code == 16 ? c->velocityCounts : c->zLatched);
    return true;
}

// The point of an input or output number, or the bank of a bank number, that still exists.
bool PointState(const SampleDescriptor& s, uint32_t* word) {
    // Filled only by the decode calls of codes 86 and 87, and used only when they return 0.
    digital::Point point;
    switch (s.code) {
        case 19:
            if (digital::CheckOutputBank(s.parameter) != 0) return false;
            *word = digital::OutputState(s.parameter);
            return true;
        case 49:
            if (digital::CheckInputBank(s.parameter) != 0) return false;
            *word = digital::InputState(s.parameter);
            return true;
        // Stores the state of the whole bank, not of the single point; the mask set by Describe
        // picks the point out. With mask 0x20, a bank word of 0x24 reads as 1 and a word of 0x04
        // as 0.
        case 86:
            if (digital::DecodeInput(s.parameter, &point) != 0) return false;
            *word = digital::InputState(point.bank);
            return true;
        default:  // 87
            if (digital::DecodeOutput(s.parameter, &point) != 0) return false;
            *word = digital::OutputState(point.bank);
            return true;
    }
}

// Both limits are inclusive.
uint16_t Within(int value, int first, int last, uint16_t error) { return value >= first && value <= last ? 0 : error; }

// Returns 0 for a usable parameter, otherwise the error code that Select passes on to its caller.
uint16_t CheckParameter(Parameter kind, int p) {
    const uint32_t arg = static_cast<uint32_t>(p);
    switch (kind) {
        case Parameter::None: return 0;
        case Parameter::Axis: return AxisExists(p) ? 0 : kErrAxisRange;
        case Parameter::AnalogOutput: return handlers::CheckAnalogOutput(&arg);
        case Parameter::AnalogInput: return handlers::CheckAnalogInput(&arg);
        case Parameter::Encoder: return handlers::CheckEncoder(&arg);
        case Parameter::PulseDirection: return handlers::CheckPulseDirection(&arg);
        case Parameter::OutputBank: return digital::CheckOutputBank(p);
        case Parameter::InputBank: return digital::CheckInputBank(p);
        // Comms elements count from 1, so TakeSample subtracts 1 to index the array. Net elements
        // below count from 0 and are used as they are.
        case Parameter::CommsElement: return Within(p, 1, kCommsElements, kErrChannel);
        case Parameter::NetElement: return Within(p, 0, kNetElements - 1, kErrChannel);
        case Parameter::LatchChannel: return Within(p, 0, latches::kChannels - 1, kErrChannel);
        case Parameter::Sentinel: return Within(p, 0, sentinels::kSentinels - 1, kErrChannel);
        case Parameter::InputNumber: {
            // Only the return code matters here. The decoded point is dropped, and Describe
            // decodes the number again to get the mask.
            digital::Point point;
            return digital::DecodeInput(p, &point);
        }
        case Parameter::OutputNumber: {
            digital::Point point;
            return digital::DecodeOutput(p, &point);
        }
        case Parameter::NamedOnly: return kErrValue;
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return kErrValue;
}

// Whether the axis's feedback comes from a remote drive (its values are then integers).
bool RemoteFeedback(int axis) {
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    // A missing or unconfigured axis counts as not remote, so Describe falls back to the float
    // kind for it.
    const AxisRecord* a = LiveAxis(d, axis);
    return a != nullptr && a->feedbackKind == 1;
}

// The defaults leave a value unchanged. FactorsOf returns them for a code without a row, for
// unscaled sources and for objects that do not exist.
struct Factors {
    float readBack = 1.0f;
    float trigger = 1.0f;
    bool clamp = false;
};

// Looks up both directions together, so that read-back and threshold use the same row. The scales
// are copied out under the owning table's lock.
Factors FactorsOf(int code, int p) {
    Factors f;
    const SourceRow* row = RowOf(code);
    if (row == nullptr) return f;
    switch (row->scale) {
        case Scale::One: break;
        case Scale::Position: case Scale::Speed: case Scale::Acceleration: case Scale::PathSpeed: {
            axes::AxisData& d = axes::Axes();
            std::lock_guard<std::mutex> hold(d.lock);
            const AxisRecord* a = LiveAxis(d, p);
            if (a == nullptr) break;
            if (row->scale == Scale::Speed) f = {a->speedScaleInv, a->speedScale, false};
            else if (row->scale == Scale::Acceleration) f = {a->accelScaleInv, a->accelScale, false};
            else f = {row->scale == Scale::PathSpeed ? 1.0f : a->posScaleInv, a->posScale, false};
            break;
        }
        case Scale::Dac: {
            analog::AnalogData& d = analog::Analog();
            std::lock_guard<std::mutex> hold(d.lock);
            const analog::DacChannel* c = analog::OutputOf(d, p);
            // The test prevents a division by zero. With a maxCount of 2000 the factors are 0.05
            // and 20: an output of 1000 counts reads as 50 percent, and a threshold of 50 percent
            // becomes 1000 counts.
            if (c != nullptr && c->maxCount > 0) f = {100.0f / c->maxCount, c->maxCount * 0.01f, true};
            break;
        }
        // The ADC's full scale is a constant, so this needs neither a channel lookup nor a lock.
        case Scale::Adc: f = {100.0f / analog::kInputFullScale, analog::kInputFullScale * 0.01f, true}; break;
        case Scale::Encoder: case Scale::Stepper: {
            encoders::EncoderData& d = encoders::Encoders();
            std::lock_guard<std::mutex> hold(d.lock);
            if (row->scale == Scale::Encoder) {
                if (const auto* c = encoders::EncoderOf(d, p)) f = {c->scaleInv, c->scale, false};
            } else if (const auto* c = encoders::StepperOf(d, p)) {
                f = {c->scaleInv, c->scale, false};
            }
            break;
        }
        // A raw 453 reads as 45.3, and a threshold of 45.3 becomes 453.
        case Scale::Tenth: f = {0.1f, 10.0f, false}; break;
        case Scale::Thousandth: f = {0.001f, 1000.0f, false}; break;
    }
    return f;
}

}  // namespace

// The mask is applied before the sign is considered: 0xFFFFFFFF under a mask of 0xFFFF gives
// 65535, not -1. Integers beyond 24 bits may be rounded, as a float cannot hold them all. The
// Float kind ignores the mask.
float SampleDescriptor::asFloat(uint32_t word) const {
    switch (kind) {
        case SampleKind::Float: return std::bit_cast<float>(word);
        case SampleKind::Integer: return static_cast<float>(static_cast<int32_t>(word & mask));
        case SampleKind::FloatPattern: return std::bit_cast<float>(word & mask);
        case SampleKind::Boolean: return (word & mask) != 0 ? 1.0f : 0.0f;
    }
    return 0.0f;
}

// A Float sample is cut towards zero, so -2.7 gives -2, and its value must fit in 32 signed bits.
// A FloatPattern sample returns its bits, not its value: a stored 1.0f gives 1065353216.
int32_t SampleDescriptor::asInteger(uint32_t word) const {
    switch (kind) {
        case SampleKind::Float: return static_cast<int32_t>(std::bit_cast<float>(word));
        case SampleKind::Integer: case SampleKind::FloatPattern: return static_cast<int32_t>(word & mask);
        case SampleKind::Boolean: return (word & mask) != 0 ? 1 : 0;
    }
    return 0;
}

const char* SourceName(int code) {
    const SourceRow* row = RowOf(code);
    return row != nullptr ? row->name : "Unknown";
}

bool Selectable(int code) {
    const SourceRow* row = RowOf(code);
    return row != nullptr && row->parameter != Parameter::NamedOnly;
}

// The kind chosen here must match what the reader stores for the code, because the word itself
// does not tell a float from an integer. Codes not listed are taken as floats.
SampleDescriptor Describe(int code, int parameter) {
    SampleDescriptor s;
    s.code = static_cast<int16_t>(code);
    s.parameter = static_cast<int16_t>(parameter);
    switch (code) {
        case 2: case 27:
            // Decided once, at this moment. If the axis's feedback changes later, the source must
            // be described again to follow it.
            s.kind = RemoteFeedback(parameter) ? SampleKind::Integer : SampleKind::Float;
            break;
        case 7: case 15: case 16: case 19: case 29: case 30: case 34: case 37: case 38: case 41: case 48:
        case 49: case 50: case 51: case 57: case 66: case 80: case 81:
            s.kind = SampleKind::Integer;
            break;
        case 59:
            s.kind = SampleKind::Integer;
            s.mask = 0xFFFFu;
            break;
        // Codes 39 and 57 sample the same comms element, as 79 and 80 do the same net element;
        // only the kind decides whether the stored bits are read as a float or an integer.
        case 39: case 79: s.kind = SampleKind::FloatPattern; break;
        case 82: case 84:
            s.kind = SampleKind::Boolean;
            s.mask = 1;
            break;
        case 83: s.kind = SampleKind::Boolean; break;
        case 86: case 87: {
            digital::Point point;
            const uint16_t e = code == 86 ? digital::DecodeInput(parameter, &point) : digital::DecodeOutput(parameter, &point);
            s.kind = SampleKind::Boolean;
            // A number that does not decode gets mask 0, so that nothing is taken from a point
            // that was not filled.
            s.mask = e == 0 ? point.mask : 0;
            break;
        }
        default: s.kind = SampleKind::Float; break;
    }
    return s;
}

// Checks the code first, then the parameter, and writes the descriptor only when both pass. On an
// error the caller's descriptor keeps its old contents.
uint16_t Select(int code, int parameter, SampleDescriptor* out) {
    const SourceRow* row = RowOf(code);
    if (row == nullptr || row->parameter == Parameter::NamedOnly) return kErrValue;
    if (const uint16_t e = CheckParameter(row->parameter, parameter)) return e;
    *out = Describe(code, parameter);
    return 0;
}

bool TakeSample(const SampleDescriptor& s, uint32_t* word) {
    const SourceRow* row = RowOf(s.code);
    // Code 0 has a table row with the same parameter class as code 81. Without this test it would
    // sample the pending events instead of nothing.
    if (row == nullptr || s.code == 0) return false;
    switch (row->parameter) {
        case Parameter::Axis: return AxisWord(s, word);
        case Parameter::AnalogOutput: case Parameter::AnalogInput: return AnalogWord(s, word);
        case Parameter::Encoder: case Parameter::PulseDirection: return EncoderWord(s, word);
        case Parameter::OutputBank: case Parameter::InputBank: case Parameter::InputNumber: case Parameter::OutputNumber:
            return PointState(s, word);
        case Parameter::CommsElement:
            *word = Sys().comms[static_cast<size_t>(s.parameter - 1)].load();
            return true;
        case Parameter::NetElement:
            *word = Sys().net[static_cast<size_t>(s.parameter)].load();
            return true;
        case Parameter::LatchChannel:
            *word = latches::Latched(s.parameter) ? 1u : 0u;
            return true;
        case Parameter::Sentinel:
            *word = sentinels::ConditionTrue(s.parameter) ? 1u : 0u;
            return true;
        // Only code 81 gets here. The mask of pending events is reduced to 0 or 1, so the sample
        // does not tell which event is pending.
        case Parameter::None:
            *word = events::PendingMask() != 0 ? 1u : 0u;
            return true;
        case Parameter::NamedOnly: return false;
    }
    return false;
}

// Only reports whether clamping applies; the caller has to do the clamping after multiplying. Of
// the scales, only the DAC's and the ADC's ask for it.
float ReadBackFactor(int code, int parameter, bool* clamp) {
    const Factors f = FactorsOf(code, parameter);
    *clamp = f.clamp;
    return f.readBack;
}

// Lets a caller convert a threshold once and then compare it with raw samples, instead of scaling
// each sample.
float TriggerScale(int code, int parameter) { return FactorsOf(code, parameter).trigger; }

}  // namespace vm::simvanta::capture
