// The diagnostic keywords: the maker text (712) and the internal values read and written by item
// number (711). Each item checks its own index; an index outside an item's range answers 3, an
// item that needs an axis or a record the controller lacks answers 11.
#include <cmath>
#include <mutex>

#include "AxisData.h"
#include "AxisKeywordSupport.h"
#include "Simvanta/Errors.h"
#include "Simvanta/FileStore.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/PackedText.h"
#include "Simvanta/ProcessData.h"
#include "Simvanta/ProductionData.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/SystemState.h"

namespace vm::simvanta::axes {

namespace {

// Answer for a remote drive value whose process data entry is not mapped, distinct from the codes
// for a bad item, a bad index or a lacking configuration.
constexpr uint16_t kErrInvalid = 1;
constexpr const char* kMakerText = "ZELVANE__OCL";
constexpr int kMakerTextItem = 2;
// ReadDiagnosticString clears this many reply words before packing, so the reply buffer must have
// room for 16 even though the text is shorter.
constexpr int kMakerTextWords = 16;
// Analog calibration: counts of the stored word per volt, and its inverse.
constexpr float kCalibrationPerVolt = 20.47f;
// Must change together with kCalibrationPerVolt: a write multiplies by 20.47 and a read multiplies
// by this, so a mismatch would make the value read back drift from the one written.
constexpr float kVoltsPerCalibration = 0.048851978f;
// A calibration write with this index answers 0 and stores nothing.
constexpr int kCalibrationIgnored = 255;
constexpr int kTableEntries = 32;

// These are the item numbers that arrive in args[0], so renumbering one changes what a request
// reaches. kReceivedTableA and kReceivedTableB must stay consecutive, because ReadItem picks the
// table by subtraction. The First and Last names bound ranges that are tested before the switch. A
// number without a case in the remote range, such as 0x3008, answers kErrKwValue once the axis and
// its drive are found.
enum Item : int32_t {
    kFive = 5,
    kCalibration = 22,
    kControllerFloat = 26,
    kVectorAngleMinSpeed = 28,
    kRaise = 240,
    kBasePeriod = 248,
    kReceivedTableA = 249,
    kReceivedTableB = 250,
    kLifeCounter = 251,
    kTransmittedTable = 252,
    kSpareWords = 253,
    kProfileFirst = 1000,
    kProfileLast = 1004,
    kNodeValue = 2000,
    kRemoteFirst = 0x3000,
    kRemoteLast = 0x3028,
    kLocalControlWord = 0x6040,
    kLocalStatusWord = 0x6041,
    kLocalModeRequested = 0x6060,
    kLocalModeDisplay = 0x6061,
};

bool Running() { return (Controller().TickModeFlags() & kTickRunning) != 0; }

// fn(AxisRecord&) for axis `index` 0 to 63 that exists, else 11.
template <typename Fn>
uint16_t OnIndexedAxis(int32_t index, Fn fn) {
    // The sign has to be tested before the cast, since -1 would become a huge unsigned axis
    // number.
    if (index < 0 || index >= kAxes) return kErrKwConfiguration;
    return OnAxis(static_cast<uint32_t>(index), fn);
}

// A process value of a remote drive with its validity: the value (or 1 when not valid).
uint16_t RemoteValue(const ProcessValue& v, float value, float* out) {
    // The output is left untouched here, so it keeps the zero that ReadItem put there.
    if (v.mapped == 0) return kErrInvalid;
    *out = value;
    return 0;
}

// Each value is gated by its entry in driveData, but the number itself mostly comes from
// elsewhere: control word, status word and modes from the drive's state block, positions, speeds
// and torque from the axis record. Only the following error is taken from the process value
// itself.
uint16_t ReadRemote(AxisRecord& a, int32_t item, float* out) {
    if (!a.remoteDrive || !a.driveData) return kErrKwConfiguration;
    const DriveDataRecord& dd = *a.driveData;
    DriveStateBlock& b = a.remoteDrive->state;
    switch (item) {
        case 0x3000: return RemoteValue(dd.controlWord, static_cast<float>(b.controlWord.load()), out);
        case 0x3001: return RemoteValue(dd.statusWord, static_cast<float>(b.statusWord.load()), out);
        case 0x3002: return RemoteValue(dd.modeRequested, static_cast<float>(b.modeRequested.load()), out);
        case 0x3003: return RemoteValue(dd.modeDisplay, static_cast<float>(b.modeDisplay.load()), out);
        case 0x3004: return RemoteValue(dd.posSetPoint, a.demandBase.load(), out);
        case 0x3005: return RemoteValue(dd.position, a.pos.load(), out);
        case 0x3006: return RemoteValue(dd.velDemand, a.velDemand.load(), out);
        case 0x3007: return RemoteValue(dd.velocity, a.vel.load(), out);
        case 0x3019: return RemoteValue(dd.torqueSetPoint, a.torqueRef, out);
        case 0x3022: return RemoteValue(dd.folError, static_cast<float>(dd.folError.value), out);
        case 0x3025: return RemoteValue(dd.velSetPoint, a.demandSpeed.load(), out);
        case 0x3028: return RemoteValue(dd.posDemand, a.posDemand.load(), out);
        default: return kErrKwValue;
    }
}

// Only the control word and the requested mode can be written; the other remote items are
// read-only and answer kErrKwValue.
uint16_t WriteRemote(AxisRecord& a, int32_t item, float value) {
    if (!a.remoteDrive || !a.driveData) return kErrKwConfiguration;
    DriveStateBlock& b = a.remoteDrive->state;
    switch (item) {
        // The step through int32_t lets a negative number wrap into the 16-bit word: -1.0 becomes
        // 0xFFFF. A direct conversion of a negative float to an unsigned type would be undefined.
        case 0x3000: b.controlWord.store(static_cast<uint16_t>(static_cast<int32_t>(value))); return 0;
        case 0x3002: b.modeRequested.store(static_cast<int8_t>(static_cast<int32_t>(value))); return 0;
        default: return kErrKwValue;
    }
}

uint16_t ReadLocal(AxisRecord& a, int32_t item, float* out) {
    // A local drive needs no driveData record and no mapping test, so its words are readable as
    // soon as the drive exists.
    if (!a.localDrive) return kErrKwConfiguration;
    DriveStateBlock& b = a.localDrive->state;
    switch (item) {
        case kLocalControlWord: *out = static_cast<float>(b.controlWord.load()); return 0;
        case kLocalStatusWord: *out = static_cast<float>(b.statusWord.load()); return 0;
        case kLocalModeRequested: *out = static_cast<float>(b.modeRequested.load()); return 0;
        case kLocalModeDisplay: *out = static_cast<float>(b.modeDisplay.load()); return 0;
        default: return kErrKwValue;
    }
}

uint16_t WriteLocal(AxisRecord& a, int32_t item, float value) {
    if (!a.localDrive) return kErrKwConfiguration;
    DriveStateBlock& b = a.localDrive->state;
    // The status word and the displayed mode have no case here, which makes them read-only.
    switch (item) {
        case kLocalControlWord: b.controlWord.store(static_cast<uint16_t>(static_cast<int32_t>(value))); return 0;
        case kLocalModeRequested: b.modeRequested.store(static_cast<int8_t>(static_cast<int32_t>(value))); return 0;
        default: return kErrKwValue;
    }
}

// Axis 0's spare servo words: 0 and 1 in position units, 2 in percent of its analog output.
uint16_t OnSpareWord(int32_t index, bool write, float* value) {
    if (index < 0 || index > 2) return kErrKwValue;
    return OnAxis(0, [&](AxisRecord& a) -> uint16_t {
        if (!a.servo) return kErrKwConfiguration;
        // The member pointer selects the word once, so the read and write branches below share the
        // same code for the three words.
        int32_t ServoGains::*word = index == 0 ? &ServoGains::spareA : index == 1 ? &ServoGains::spareB : &ServoGains::spareC;
        if (index < 2) {
            if (write)
                (*a.servo).*word = static_cast<int32_t>(*value * a.posScale);
            else
                *value = static_cast<float>((*a.servo).*word) * a.posScaleInv;
            return 0;
        }
        // The full scale is the divisor on a read, so zero has to be refused first. With a full
        // scale of 2000, writing 50 percent stores 50 * 2000 * 0.01 = 1000, and reading gives 1000
        // * 100 / 2000 = 50.
        const float full = OutputFullScale(a);
        if (full == 0.0f) return kErrKwConfiguration;
        if (write)
            (*a.servo).*word = static_cast<int32_t>(*value * full * 0.01f);
        else
            *value = static_cast<float>((*a.servo).*word) * 100.0f / full;
        return 0;
    });
}

bool TableIndex(int32_t index) { return index >= 0 && index < kTableEntries; }

// The output is zeroed first, so items that carry no value of their own, such as kFive and the
// profile range, need only answer 0. The ranges are tested before the switch because their numbers
// are resolved per axis by ReadRemote and ReadLocal.
uint16_t ReadItem(int32_t item, int32_t index, float* out) {
    *out = 0.0f;
    if (item >= kRemoteFirst && item <= kRemoteLast)
        return OnIndexedAxis(index, [&](AxisRecord& a) { return ReadRemote(a, item, out); });
    if (item >= kLocalControlWord && item <= kLocalModeDisplay)
        return OnIndexedAxis(index, [&](AxisRecord& a) { return ReadLocal(a, item, out); });
    if (item >= kProfileFirst && item <= kProfileLast)  // no move group exists to have a head move
        return OnIndexedAxis(index, [](AxisRecord&) { return uint16_t{0}; });
    switch (item) {
        // Valid for index 5 alone, where the value read is 0.0.
        case kFive: return index == 5 ? 0 : kErrKwValue;
        case kCalibration:
            if (index < 0 || index > 3) return kErrKwValue;
            *out = static_cast<float>(production::ReadCalibration(index)) * kVoltsPerCalibration;
            return 0;
        // Index 1 is a constant 3.0. Index 0 is the float stored by the matching write, with its
        // sign telling the state: unchanged while the controller runs, negated while it does not.
        case kControllerFloat:
            if (index == 1) {
                *out = 3.0f;
                return 0;
            }
            if (index != 0) return kErrKwValue;
            *out = Running() ? production::DiagnosticFloat() : -production::DiagnosticFloat();
            return 0;
        case kVectorAngleMinSpeed:
            // The record holds the speed in internal units; the read multiplies by the inverse of
            // the scale that WriteItem applies.
            return OnIndexedAxis(index, [&](AxisRecord& a) {
                *out = a.vectorAngleMinSpeed * a.speedScaleInv;
                return uint16_t{0};
            });
        case kBasePeriod:
            if (index < 0 || index > 2) return kErrKwValue;
            *out = static_cast<float>(Controller().FirmwareClock(index));
            return 0;
        case kReceivedTableA:
        case kReceivedTableB:
            // For the call below, item - kReceivedTableA gives 0 for item 249 and 1 for item 250.
            if (!TableIndex(index)) return kErrKwValue;
            *out = static_cast<float>(pdo::ReceivedWord(item - kReceivedTableA, index));
            return 0;
        case kLifeCounter:
            if (!TableIndex(index)) return kErrKwValue;
            *out = static_cast<float>(pdo::LifeCounter(index));
            return 0;
        case kTransmittedTable:
            if (!TableIndex(index)) return kErrKwValue;
            *out = static_cast<float>(pdo::TransmittedWord(index));
            return 0;
        case kSpareWords: return OnSpareWord(index, false, out);
        case kNodeValue: *out = static_cast<float>(pdo::NodeValue(index)); return 0;
        default: return kErrKwValue;
    }
}

uint16_t RaiseByValue(int32_t index, float value) {
    // A value that names no 32-bit code (beyond the range, not a number) raises nothing.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return kErrKwValue;
    // The fraction is dropped, so 12.9 raises code 12. The range test above has to come first,
    // because converting a float that does not fit int32_t is undefined.
    const auto code = static_cast<int32_t>(value);
    switch (index) {
        case 0:
        case 1: {
            // The empty callback only asks whether axis 1 exists, so nothing is raised on an axis
            // that the controller lacks.
            const uint16_t e = OnAxis(1, [](AxisRecord&) { return uint16_t{0}; });
            if (e != 0) return e;
            if (index == 0)
                errors::RaiseAxisError(1, code);
            else
                errors::RaiseAxisWarning(1, code);
            return 0;
        }
        case 2: errors::RaiseControllerError(code); return 0;
        case 3: errors::RaiseControllerWarning(code); return 0;
        default: return kErrKwValue;
    }
}

// Accepts a subset of the items that ReadItem knows, plus kRaise, which can only be written.
// Clocks, tables, life counters, the node value, the profile range and kFive answer kErrKwValue.
uint16_t WriteItem(int32_t item, int32_t index, float value) {
    if (item >= kRemoteFirst && item <= kRemoteLast)
        return OnIndexedAxis(index, [&](AxisRecord& a) { return WriteRemote(a, item, value); });
    if (item >= kLocalControlWord && item <= kLocalModeDisplay)
        return OnIndexedAxis(index, [&](AxisRecord& a) { return WriteLocal(a, item, value); });
    switch (item) {
        case kCalibration:
            // Has to precede the range test, which would refuse 255.
            if (index == kCalibrationIgnored) return 0;
            // Written as a negated range so that a value that is not a number is refused too.
            if (index < 0 || index > 3 || !(value >= -5.0f && value <= 5.0f)) return kErrKwValue;
            // The conversion truncates toward zero: 2.5 V gives 51.175, stored as 51, which reads
            // back as about 2.491 V. The limit of 5 V gives 102, well within int16_t.
            production::WriteCalibration(index, static_cast<int16_t>(value * kCalibrationPerVolt));
            // Runs after the new word has been written, and is not reached when the index or value
            // was refused.
            production::WriteChecksum();
            return 0;
        case kControllerFloat:
            if (index != 0) return kErrKwValue;
            production::SetDiagnosticFloat(value);
            return 0;
        case kVectorAngleMinSpeed:
            return OnIndexedAxis(index, [&](AxisRecord& a) {
                a.vectorAngleMinSpeed = value * a.speedScale;
                return uint16_t{0};
            });
        case kRaise: return RaiseByValue(index, value);
        case kSpareWords: return OnSpareWord(index, true, &value);
        default: return kErrKwValue;
    }
}

}  // namespace

}  // namespace vm::simvanta::axes

namespace vm::simvanta::handlers {

uint16_t ReadDiagnosticString(const uint32_t* args, uint32_t* reply) {
    if (static_cast<int32_t>(args[0]) != axes::kMakerTextItem) return axes::kErrKwValue;
    // Clearing first makes the words that the text does not fill read as zero.
    for (int i = 0; i < axes::kMakerTextWords; ++i) reply[i] = 0;
    text_pack(axes::kMakerText, reply, axes::kMakerTextWords);
    return 0;
}

// The item and index arrive as signed integers, while the result leaves as the bits of a float in
// one word. That word is written only on success, so on an error the caller's reply stays as it
// was.
uint16_t ReadDiagnosticParameter(const uint32_t* args, uint32_t* reply) {
    float value = 0.0f;
    const uint16_t e = axes::ReadItem(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]), &value);
    if (e == 0) reply[0] = axes::FloatWord(value);
    return e;
}

uint16_t WriteDiagnosticParameter(const uint32_t* args) {
    // Only args[2] is taken as float bits; the item and index are plain integers.
    return axes::WriteItem(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]), axes::AsFloat(args[2]));
}

}  // namespace vm::simvanta::handlers
