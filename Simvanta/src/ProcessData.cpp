// The process-data object table, the mapping lists with their node records and the net data.
// Keyword 882 and the controller-wide reset change the lists, the node keywords read them, all
// under the lists' lock; the object routines reach the axes, channels and latches through those
// modules' own locks and never while the lists' lock is held.
#include "Simvanta/ProcessData.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "AxisData.h"
#include "EncodersData.h"
#include "SystemData.h"
#include "Simvanta/AnalogIo.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Errors.h"
#include "Simvanta/Latches.h"

namespace vm::simvanta::pdo {

namespace {

constexpr uint16_t kErrNoNode = 20;
constexpr uint16_t kErrFunctionNotAvailable = 66;

// Without this bit Map ignores its list argument and uses list 0.
constexpr int32_t kFlagList = 1 << 13;
// The two direction bits count for the controller's own objects; a net object's direction follows
// from its number. With both bits set, transmit wins.
constexpr int32_t kFlagTransmit = 1 << 14;
constexpr int32_t kFlagReceive = 1 << 15;
// The net objects lie outside kObjectTable: 0x3F00 to 0x3F03 are received and 0x3F80 to 0x3F83
// transmitted.
constexpr int32_t kNetReceiveObject = 0x3F00;
constexpr int32_t kNetTransmitObject = 0x3F80;
constexpr int32_t kNetObjects = 4;
// The one object whose sub-index reaches its routine unchanged; for the other table objects the
// routine gets the sub-index less one.
constexpr int32_t kCommsObject = 0x302E;
constexpr int kControllerWords = 3;

// ---- The state the objects reach ----

struct ProcessDataState {
    // Table 0 is filled by object 0x303F and table 1 by 0x3040. Every word here is an atomic of
    // its own, so routines and readers need no lock, but two words read one after the other may
    // come from different moments.
    std::array<std::array<std::atomic<int32_t>, kWordTableEntries>, 2> received{};
    std::array<std::atomic<int32_t>, kWordTableEntries> lifeCounters{};
    std::array<std::atomic<int32_t>, kWordTableEntries> transmitted{};
    std::array<std::atomic<int32_t>, kControllerWords> controllerWords{};
};

// Built on the first call, so it is ready whichever function reaches it first.
ProcessDataState& State() {
    static ProcessDataState state;
    return state;
}

bool InTable(int index) { return index >= 0 && index < kWordTableEntries; }

// Bit 23 is the sign: 0x7FFFFF stays 8388607, 0x800000 becomes -8388608 and 0xFFFFFF becomes -1.
// Bits above 23 are dropped first.
int32_t SignExtend24(int32_t v) {
    v &= 0xFFFFFF;
    return (v & 0x800000) != 0 ? v - 0x1000000 : v;
}

// ---- Sub-index checks ----

enum class Check { None, Axis, RemoteEncoder, AnalogInput, AnalogOutput, InputBank, OutputBank, Latch, Index, Comms };

// Tells an axis number outside the table from an axis that exists but is unconfigured or has no
// process data. The lock is released on return, so the axis may change before the routine runs;
// OnDrive therefore tests again.
uint16_t CheckAxis(int32_t axis) {
    if (axis < 0 || axis >= axes::kAxes) return kErrAxisRange;
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    const axes::AxisRecord* a = axes::AxisOf(d, axis);
    return a != nullptr && a->config != 0 && a->driveData ? 0 : kErrConfiguration;
}

uint16_t CheckRemoteEncoder(int32_t channel) {
    encoders::EncoderData& e = encoders::Encoders();
    std::lock_guard<std::mutex> hold(e.lock);
    const encoders::EncoderChannel* enc = encoders::EncoderOf(e, channel);
    if (enc == nullptr) return kErrChannel;
    return enc->kind == 1 || enc->kind == 2 ? 0 : kErrConfiguration;
}

// An object's place in the table of the controller's own objects; any host word is taken, one
// far below the table wraps to a place far beyond it instead of overflowing.
int32_t OffsetOf(int32_t object) {
    // With the table starting at 0x3000, object 0x302E gives offset 0x2E, or 46. Callers test the
    // result against 0 and kObjects before they index the table.
    return static_cast<int32_t>(static_cast<uint32_t>(object) - static_cast<uint32_t>(kFirstObject));
}

// Takes the index the routine will get, not the sub-index the client sent. Several routines index
// arrays with no test of their own, so this has to pass before a routine is called or put in a
// list.
uint16_t RunCheck(Check check, int32_t index) {
    switch (check) {
        case Check::None: return 0;
        case Check::Axis: return CheckAxis(index);
        case Check::RemoteEncoder: return CheckRemoteEncoder(index);
        case Check::AnalogInput:
            // A negative resolution marks a channel that is not there and gives the same error as
            // a number out of range.
            return index >= 0 && index < analog::kChannels && analog::InputResolution(index) >= 0 ? 0 : kErrChannel;
        case Check::AnalogOutput:
            return index >= 0 && index < analog::kChannels && analog::OutputResolution(index) >= 0 ? 0 : kErrChannel;
        case Check::InputBank: return digital::CheckInputBank(index);
        case Check::OutputBank: return digital::CheckOutputBank(index);
        case Check::Latch:
            if (index < 0 || index >= latches::kChannels) return kErrChannel;
            // A latch channel in range still has to be a remote one to carry process data.
            return latches::Remote(index) ? 0 : kErrConfiguration;
        case Check::Index: return InTable(index) ? 0 : kErrValue;
        // The one check that starts at 1, since the comms object keeps its sub-index as it is.
        case Check::Comms: return index >= 1 && index <= kCommsElements ? 0 : kErrValue;
    }
    return 0;
}

// ---- Object routines ----

using ReceiveFn = void (*)(int32_t index, int32_t value);
using TransmitFn = int32_t (*)(int32_t index);

// fn(AxisRecord&, DriveDataRecord&) under the axis table's lock, for an axis with process data.
template <typename Fn>
int32_t OnDrive(int32_t axis, Fn fn) {
    // The lock is a plain mutex and is held while fn runs, so fn must not call anything that locks
    // the axis table again. An axis without process data yields 0 and fn is not called.
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    axes::AxisRecord* a = axes::AxisOf(d, axis);
    if (a == nullptr || !a->driveData) return 0;
    return fn(*a, *a->driveData);
}

// A received value kept in the drive's process data (optionally 16-bit signed).
template <axes::ProcessValue axes::DriveDataRecord::*field, bool kShort = false>
void ReceiveValue(int32_t axis, int32_t value) {
    // The mapped flag is set here, when a value arrives, and not by Map; CheckDriveConfiguration
    // reads such flags. With kShort the low 16 bits are taken as signed, so 0xFFFF is kept as -1.
    OnDrive(axis, [&](axes::AxisRecord&, axes::DriveDataRecord& dd) {
        (dd.*field).mapped = 1;
        (dd.*field).value = kShort ? static_cast<int16_t>(value) : value;
        return 0;
    });
}

// A transmitted value kept in the drive's process data, times `factor`.
template <axes::ProcessValue axes::DriveDataRecord::*field, int kFactor = 1>
int32_t TransmitValue(int32_t axis) {
    // The stored value stays unscaled and the factor is applied on the way out: a currentLimit of
    // 25 goes out as 250.
    return OnDrive(axis, [&](axes::AxisRecord&, axes::DriveDataRecord& dd) {
        (dd.*field).mapped = 1;
        return (dd.*field).value * kFactor;
    });
}

// kLimit picks one of the drive's limits at compile time; objects 0x301E to 0x3021 send limits 0
// to 3.
template <size_t kLimit>
int32_t TransmitLimit(int32_t axis) {
    return OnDrive(axis, [&](axes::AxisRecord&, axes::DriveDataRecord& dd) {
        dd.driveLimits[kLimit].mapped = 1;
        return dd.driveLimits[kLimit].value;
    });
}

// The remote drive's state block words.
int32_t TransmitControlWord(int32_t axis) {
    // Reads the state block the remote drive works on, not a copy in the process data. Without a
    // remote drive the object still counts as mapped and sends 0.
    return OnDrive(axis, [](axes::AxisRecord& a, axes::DriveDataRecord& dd) -> int32_t {
        dd.controlWord.mapped = 1;
        return a.remoteDrive ? a.remoteDrive->state.controlWord.load() : 0;
    });
}
void ReceiveStatusWord(int32_t axis, int32_t value) {
    OnDrive(axis, [&](axes::AxisRecord& a, axes::DriveDataRecord& dd) {
        dd.statusWord.mapped = 1;
        // Cut to 16 bits; the upper half of the received word is dropped.
        if (a.remoteDrive) a.remoteDrive->state.statusWord.store(static_cast<uint16_t>(value));
        return 0;
    });
}
int32_t TransmitModeRequested(int32_t axis) {
    return OnDrive(axis, [](axes::AxisRecord& a, axes::DriveDataRecord& dd) -> int32_t {
        dd.modeRequested.mapped = 1;
        return a.remoteDrive ? a.remoteDrive->state.modeRequested.load() : 0;
    });
}
void ReceiveModeDisplay(int32_t axis, int32_t value) {
    OnDrive(axis, [&](axes::AxisRecord& a, axes::DriveDataRecord& dd) {
        dd.modeDisplay.mapped = 1;
        // The low byte is taken as signed, so 0xFF is stored as -1.
        if (a.remoteDrive) a.remoteDrive->state.modeDisplay.store(static_cast<int8_t>(value));
        return 0;
    });
}

// The interpolated set points of the axis.
template <int32_t axes::AxisRecord::*counts, axes::ProcessValue axes::DriveDataRecord::*field>
int32_t TransmitSetPoint(int32_t axis) {
    // The counts come straight from the axis record at the moment of sending; the process data
    // gets just the mapped flag, not a copy of the value.
    return OnDrive(axis, [](axes::AxisRecord& a, axes::DriveDataRecord& dd) {
        (dd.*field).mapped = 1;
        return a.*counts;
    });
}

// Position: 24-bit counts with the rollover counted across the wrap.
void ReceivePosition(int32_t axis, int32_t value) {
    OnDrive(axis, [&](axes::AxisRecord& a, axes::DriveDataRecord& dd) {
        // The old counts are read before the new ones are stored below, as the wrap is found from
        // the step between them.
        const int32_t previous = a.posCounts.load();
        // A step up of half the 24-bit range or more is a wrap downwards. From 5 to 16777210 the
        // rollover falls by one; from 16777210 to 5 the next line raises it by one. A step of
        // exactly 8388608 counts as backward motion either way, which is why the two limits differ
        // by one. The 64-bit difference cannot overflow for any pair of received words.
        if (static_cast<int64_t>(value) - previous > 8388607) a.posRollover.fetch_sub(1);
        if (static_cast<int64_t>(previous) - value > 8388608) a.posRollover.fetch_add(1);
        dd.position.mapped = 1;
        dd.position.value = value;
        // The raw counts are kept as received for the next wrap test, while pos gets the
        // sign-extended value: 16777210 is stored as -6.
        a.posCounts.store(value);
        a.pos.store(static_cast<float>(SignExtend24(value)));
        return 0;
    });
}

// The value is kept twice: as the received integer in the process data and as a float in the axis.
// A float holds whole numbers exactly only up to 2^24, so for larger values the integer is the
// exact one.
template <axes::ProcessValue axes::DriveDataRecord::*field, std::atomic<float> axes::AxisRecord::*target>
void ReceiveIntoAxis(int32_t axis, int32_t value) {
    OnDrive(axis, [&](axes::AxisRecord& a, axes::DriveDataRecord& dd) {
        (dd.*field).mapped = 1;
        (dd.*field).value = value;
        (a.*target).store(static_cast<float>(value));
        return 0;
    });
}

void ReceiveVelocity(int32_t axis, int32_t value) {
    OnDrive(axis, [&](axes::AxisRecord& a, axes::DriveDataRecord& dd) {
        dd.velocity.mapped = 1;
        dd.velocity.value = value;
        // The same reading goes to three places: the process data, the axis's integer counts and
        // its float velocity.
        a.velCounts.store(value);
        a.vel.store(static_cast<float>(value));
        return 0;
    });
}

void ReceiveTorqueDemand(int32_t axis, int32_t value) {
    OnDrive(axis, [&](axes::AxisRecord& a, axes::DriveDataRecord& dd) {
        dd.torqueDemand.mapped = 1;
        // Only the low 16 bits count, as a signed number: 0xFFFF is a demand of -1 in both the
        // process data and the axis.
        dd.torqueDemand.value = static_cast<int16_t>(value);
        a.torqueDemand.store(static_cast<float>(static_cast<int16_t>(value)));
        return 0;
    });
}

// Channels.
void ReceiveEncoderCounter(int32_t channel, int32_t value) { encoders::UpdateEncoder(channel, value); }
// With kFlag set, a value other than zero sets the field to 1 and zero leaves it alone, so a set
// flag is not cleared by the next transfer. Without it the value is stored as it is.
template <int32_t encoders::EncoderChannel::*field, bool kFlag>
void ReceiveEncoderWord(int32_t channel, int32_t value) {
    encoders::EncoderData& e = encoders::Encoders();
    std::lock_guard<std::mutex> hold(e.lock);
    // Looked up again under the lock, because the check that accepted the channel has already
    // released it.
    if (encoders::EncoderChannel* enc = encoders::EncoderOf(e, channel)) enc->*field = kFlag ? (value != 0 ? 1 : enc->*field) : value;
}
void ReceiveAnalog16(int32_t channel, int32_t value) { analog::UpdateInput(channel, static_cast<int16_t>(value)); }
void ReceiveAnalog8(int32_t channel, int32_t value) {
    // Scales a signed byte to the 16-bit range: 0x7F becomes 32512 and 0x80 becomes -32768.
    analog::UpdateInput(channel, static_cast<int16_t>(static_cast<int8_t>(value) * 256));
}
void ReceiveAnalogHigh(int32_t channel, int32_t value) {
    // The reading is in the upper half of the word: 0x12340000 gives 0x1234. The shift is done
    // unsigned, and the cast brings the sign back.
    analog::UpdateInput(channel, static_cast<int16_t>(static_cast<uint32_t>(value) >> 16));
}
// Takes a value and drops it. This differs from a null routine in the table, for which Receive
// answers kErrFunctionNotAvailable.
void Ignored(int32_t, int32_t) {}
void ReceiveInputBank(int32_t bank, int32_t value) { digital::UpdateInputBank(bank, static_cast<uint32_t>(value)); }
int32_t TransmitAnalogOutput(int32_t channel) { return analog::ComputeOutput(channel); }
// The unsigned hardware word goes out bit for bit as a signed one.
int32_t TransmitOutputBank(int32_t bank) { return static_cast<int32_t>(digital::OutputHardwareWord(bank)); }
// Sends 0, so the object still fills its place among the sent values, where one without a routine
// would be left out.
int32_t NoData(int32_t) { return 0; }

// Latches.
void ReceiveLatchPosition(int32_t channel, int32_t value) { latches::RemotePosition(channel, value); }
void ReceiveLatchState(int32_t channel, int32_t value) { latches::RemoteState(channel, value); }
int32_t TransmitLatchControl(int32_t channel) { return latches::RemoteControl(channel); }

// Comms elements (1 to 99, the sub-index as it is).
void ReceiveComms(int32_t element, int32_t value) { Sys().comms[static_cast<size_t>(element - 1)].store(static_cast<uint32_t>(value)); }
// Elements count from 1 and the array from 0. There is no range test here: RunCheck has limited
// the element to 1 to kCommsElements.
int32_t TransmitComms(int32_t element) { return static_cast<int32_t>(Sys().comms[static_cast<size_t>(element - 1)].load()); }

// Word tables and controller words.
template <int kTable>
void ReceiveTableWord(int32_t index, int32_t value) {
    // The index comes from RunCheck's table check, so it is not tested again.
    State().received[kTable][static_cast<size_t>(index)].store(value);
}
int32_t TransmitLifeCounter(int32_t index) {
    // Each transmission counts one up and sends the new count, so the first one after a reset
    // sends 1. Only the low 16 bits go out: 65535 is followed by 0. A read through Transmit
    // advances the counter as well.
    return static_cast<uint16_t>(State().lifeCounters[static_cast<size_t>(index)].fetch_add(1) + 1);
}
int32_t TransmitTableWord(int32_t index) { return State().transmitted[static_cast<size_t>(index)].load(); }
template <int kWord>
void ReceiveControllerWord(int32_t, int32_t value) {
    // Goes through the public setter, so a received word is cut to 16 bits just as one set
    // directly.
    SetControllerWord(kWord, value);
}
template <int kWord>
int32_t TransmitControllerWord(int32_t) {
    return ControllerWord(kWord);
}

// One row of the object table: the check for its index and a routine for each direction. A null
// routine means the object cannot go that way.
struct ProcessObject {
    Check check;
    ReceiveFn receive;
    TransmitFn transmit;
    // For these objects the data index is the axis number, which Map relies on when it records the
    // axis's list.
    bool axisObject() const { return check == Check::Axis; }
};

using DD = axes::DriveDataRecord;
using AR = axes::AxisRecord;

// A row is found by its position, offset = object - kFirstObject, and not by a stored number. Rows
// must stay in order with none left out; an object without routines still needs its row, as 0x300D
// does, or those behind it would shift.
const ProcessObject kObjectTable[kObjects] = {
    /* 0x3000 */ {Check::Axis, nullptr, &TransmitControlWord},
    /* 0x3001 */ {Check::Axis, &ReceiveStatusWord, nullptr},
    /* 0x3002 */ {Check::Axis, nullptr, &TransmitModeRequested},
    /* 0x3003 */ {Check::Axis, &ReceiveModeDisplay, nullptr},
    /* 0x3004 */ {Check::Axis, nullptr, &TransmitSetPoint<&AR::posInterpCounts, &DD::posSetPoint>},
    /* 0x3005 */ {Check::Axis, &ReceivePosition, nullptr},
    /* 0x3006 */ {Check::Axis, &ReceiveIntoAxis<&DD::velDemand, &AR::velDemand>, nullptr},
    /* 0x3007 */ {Check::Axis, &ReceiveVelocity, nullptr},
    /* 0x3008 */ {Check::RemoteEncoder, &ReceiveEncoderCounter, nullptr},
    /* 0x3009 */ {Check::AnalogInput, &ReceiveAnalog16, nullptr},
    /* 0x300A */ {Check::InputBank, &ReceiveInputBank, nullptr},
    /* 0x300B */ {Check::AnalogOutput, nullptr, &TransmitAnalogOutput},
    /* 0x300C */ {Check::OutputBank, nullptr, &TransmitOutputBank},
    /* 0x300D */ {Check::None, nullptr, nullptr},
    /* 0x300E */ {Check::None, nullptr, nullptr},
    /* 0x300F */ {Check::None, nullptr, nullptr},
    /* 0x3010 */ {Check::RemoteEncoder, nullptr, nullptr},
    /* 0x3011 */ {Check::RemoteEncoder, &ReceiveEncoderWord<&encoders::EncoderChannel::velocityCounts, false>, nullptr},
    /* 0x3012 */ {Check::RemoteEncoder, &ReceiveEncoderWord<&encoders::EncoderChannel::zLatched, true>, nullptr},
    /* 0x3013 */ {Check::Axis, &ReceiveValue<&DD::velError>, nullptr},
    /* 0x3014 */ {Check::Axis, &ReceiveValue<&DD::hall, true>, nullptr},
    /* 0x3015 */ {Check::Axis, &ReceiveValue<&DD::axisMode>, nullptr},
    /* 0x3016 */ {Check::Axis, &ReceiveValue<&DD::driveWordIn, true>, nullptr},
    /* 0x3017 */ {Check::Axis, &ReceiveValue<&DD::motorFeedbackAngle, true>, nullptr},
    /* 0x3018 */ {Check::Axis, &ReceiveValue<&DD::sextant, true>, nullptr},
    /* 0x3019 */ {Check::Axis, nullptr, &TransmitSetPoint<&AR::torqueInterpCounts, &DD::torqueSetPoint>},
    /* 0x301A */ {Check::Axis, nullptr, &TransmitValue<&DD::currentLimit, 10>},
    /* 0x301B */ {Check::Axis, &ReceiveTorqueDemand, nullptr},
    /* 0x301C */ {Check::Axis, &ReceiveValue<&DD::currentMeas>, nullptr},
    /* 0x301D */ {Check::Axis, &ReceiveValue<&DD::busVolts>, nullptr},
    /* 0x301E */ {Check::Axis, nullptr, &TransmitLimit<0>},
    /* 0x301F */ {Check::Axis, nullptr, &TransmitLimit<1>},
    /* 0x3020 */ {Check::Axis, nullptr, &TransmitLimit<2>},
    /* 0x3021 */ {Check::Axis, nullptr, &TransmitLimit<3>},
    /* 0x3022 */ {Check::Axis, &ReceiveValue<&DD::folError>, nullptr},
    /* 0x3023 */ {Check::Axis, &ReceiveValue<&DD::motorOverload, true>, nullptr},
    /* 0x3024 */ {Check::Axis, &ReceiveValue<&DD::driveOverload, true>, nullptr},
    /* 0x3025 */ {Check::Axis, nullptr, &TransmitSetPoint<&AR::velInterpCounts, &DD::velSetPoint>},
    /* 0x3026 */ {Check::Axis, nullptr, &TransmitValue<&DD::driveWordA>},
    /* 0x3027 */ {Check::Axis, nullptr, &TransmitValue<&DD::driveWordB>},
    /* 0x3028 */ {Check::Axis, &ReceiveIntoAxis<&DD::posDemand, &AR::posDemand>, nullptr},
    /* 0x3029 */ {Check::Latch, &ReceiveLatchPosition, nullptr},
    /* 0x302A */ {Check::Latch, &ReceiveLatchState, nullptr},
    /* 0x302B */ {Check::Latch, nullptr, &TransmitLatchControl},
    /* 0x302C */ {Check::Axis, &ReceiveIntoAxis<&DD::accelDemand, &AR::accelDemand>, nullptr},
    /* 0x302D */ {Check::Axis, nullptr, &TransmitSetPoint<&AR::accelInterpCounts, &DD::accelSetPoint>},
    /* 0x302E */ {Check::Comms, &ReceiveComms, &TransmitComms},
    /* 0x302F */ {Check::AnalogInput, &ReceiveAnalog8, nullptr},
    /* 0x3030 */ {Check::AnalogInput, &ReceiveAnalogHigh, nullptr},
    /* 0x3031 */ {Check::AnalogInput, &Ignored, nullptr},
    /* 0x3032 */ {Check::InputBank, &ReceiveInputBank, nullptr},
    /* 0x3033 */ {Check::InputBank, &ReceiveInputBank, nullptr},
    /* 0x3034 */ {Check::None, &Ignored, nullptr},
    /* 0x3035 */ {Check::None, &Ignored, nullptr},
    /* 0x3036 */ {Check::None, &Ignored, nullptr},
    /* 0x3037 */ {Check::AnalogOutput, nullptr, &TransmitAnalogOutput},
    /* 0x3038 */ {Check::AnalogOutput, nullptr, &TransmitAnalogOutput},
    /* 0x3039 */ {Check::AnalogOutput, nullptr, &NoData},
    /* 0x303A */ {Check::OutputBank, nullptr, &TransmitOutputBank},
    /* 0x303B */ {Check::OutputBank, nullptr, &TransmitOutputBank},
    /* 0x303C */ {Check::None, nullptr, &NoData},
    /* 0x303D */ {Check::None, nullptr, &NoData},
    /* 0x303E */ {Check::None, nullptr, &NoData},
    /* 0x303F */ {Check::Index, &ReceiveTableWord<0>, nullptr},
    /* 0x3040 */ {Check::Index, &ReceiveTableWord<1>, nullptr},
    /* 0x3041 */ {Check::Index, nullptr, &TransmitLifeCounter},
    /* 0x3042 */ {Check::Index, nullptr, &TransmitTableWord},
    /* 0x3043 */ {Check::None, &ReceiveControllerWord<0>, &TransmitControllerWord<0>},
    /* 0x3044 */ {Check::None, &ReceiveControllerWord<1>, &TransmitControllerWord<1>},
    /* 0x3045 */ {Check::None, &ReceiveControllerWord<2>, &TransmitControllerWord<2>},
};

// The net-data elements (the system's net data array).
void ReceiveNet(int32_t element, int32_t value) { Sys().net[static_cast<size_t>(element)].store(static_cast<uint32_t>(value)); }
// The element counts through all net objects from 0. Map has checked the sub-index behind it, so
// there is no range test here.
int32_t TransmitNet(int32_t element) { return static_cast<int32_t>(Sys().net[static_cast<size_t>(element)].load()); }

// ---- The mapping lists ----

struct NodeRecord {
    // Keys are cut to 16 bits both when stored and when looked up, so two keys that differ only
    // above bit 15 share a record.
    int16_t key = 0;
    // Zero until MarkNodes first finds the node live, so a newly mapped node does not count as
    // valid.
    int32_t active = 0;
    // The number of MarkNodes passes in a row in which the node was not live; one live pass sets
    // it back to 0.
    int32_t fault = 0;
    int32_t value = 0;
    // Set by SetNodeMode in each list that has the key.
    int32_t mode = 0;
};

struct ReceiveMapping {
    int32_t object;
    int16_t position;
    // The argument for the routine, already checked and shifted by Map, not the sub-index the
    // client gave.
    int16_t dataIndex;
    // May be null: Map also records an object that has no routine for the wanted direction, and
    // ReceiveList passes over it.
    ReceiveFn routine;
    // Points into the nodes of the same list and does not own the record.
    NodeRecord* node;
};

struct TransmitMapping {
    int32_t object;
    int16_t position;
    int16_t dataIndex;
    // May be null as well; TransmitList then leaves the entry out.
    TransmitFn routine;
};

// Appended at the tail; node records stay where they are while the list lives.
struct ProcessDataList {
    // Held by pointer so that a growing vector does not move the records the receive mappings
    // point to.
    std::vector<std::unique_ptr<NodeRecord>> nodes;
    std::vector<ReceiveMapping> receives;
    std::vector<TransmitMapping> transmits;

    // Nodes, receives and transmits share one capacity, so each new node leaves one place less for
    // mappings.
    size_t records() const { return nodes.size() + receives.size() + transmits.size(); }
    NodeRecord* find(int16_t key) const {
        for (const auto& n : nodes)
            if (n->key == key) return n.get();
        return nullptr;
    }
};

struct Lists {
    // One lock for all lists, so a key can be looked up across them in one step.
    std::mutex lock;
    std::array<ProcessDataList, kLists> lists;
};

Lists& AllLists() {
    static Lists lists;
    return lists;
}

// Raises the controller error with the details of the refused mapping and hands the code back, so
// Map can report and return in one statement. Map also calls it with the lists' lock held, so
// raising the error must not lead back into a function that takes that lock.
uint16_t Failed(uint16_t code, int32_t node, int32_t key, int32_t offset, int32_t subIndex) {
    const int32_t data[] = {node, key, offset, subIndex};
    errors::RaiseControllerError(kMappingFailed, data);
    return code;
}

// Under the lock: the node record of the key in the list, created when missing (null when the
// list is full).
NodeRecord* NodeFor(ProcessDataList& l, int16_t key) {
    if (NodeRecord* n = l.find(key)) return n;
    // Tested only for a new key: a key already in the list finds its record even when the list is
    // full.
    if (l.records() >= kListCapacity) return nullptr;
    auto n = std::make_unique<NodeRecord>();
    n->key = key;
    l.nodes.push_back(std::move(n));
    return l.nodes.back().get();
}

// Takes the axis table's lock, so Map calls it after letting go of the lists' lock.
void SetProcessDataList(int32_t axis, int16_t list) {
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    if (axes::AxisRecord* a = axes::AxisOf(d, axis)) a->processDataList = list;
}

}  // namespace

void Initialise() {
    // The lists go first, so a transfer that starts after this finds no mappings that would fill
    // the words again.
    ReleaseLists();
    ProcessDataState& s = State();
    for (auto& table : s.received)
        for (auto& w : table) w.store(0);
    for (auto& w : s.lifeCounters) w.store(0);
    for (auto& w : s.transmitted) w.store(0);
    for (auto& w : s.controllerWords) w.store(0);
}

void ReleaseLists() {
    Lists& all = AllLists();
    std::lock_guard<std::mutex> hold(all.lock);
    // Replacing the whole list drops the node records together with the mappings that point to
    // them.
    for (ProcessDataList& l : all.lists) l = ProcessDataList{};
}

// Resolves the object to a routine and a data index, picks list and direction, then appends the
// mapping under the lists' lock. All checks that reach into other modules run before that lock is
// taken. Each refusal goes through Failed and returns its code.
uint16_t Map(int32_t node, int32_t object, int32_t subIndex, int32_t flags, int32_t position, int32_t list, int32_t key) {
    const int32_t offset = OffsetOf(object);
    const bool manufacturer = offset >= 0 && offset < kObjects;
    const bool netReceive = object >= kNetReceiveObject && object < kNetReceiveObject + kNetObjects;
    const bool netTransmit = object >= kNetTransmitObject && object < kNetTransmitObject + kNetObjects;
    if (!manufacturer && !netReceive && !netTransmit) return Failed(kErrUnknownObject, node, key, offset, subIndex);

    int32_t dataIndex = 0;
    const ProcessObject* entry = nullptr;
    if (manufacturer) {
        // Stays null for net objects, whose routines are not in the table; the tests of entry
        // further down depend on that.
        entry = &kObjectTable[offset];
        // (A sub-index of -2^31 stays as far out of its range as it was.)
        dataIndex = object == kCommsObject ? subIndex : static_cast<int32_t>(std::max<int64_t>(int64_t{subIndex} - 1, INT32_MIN));
        // The index is checked now because the transfers later call the routine with it unchecked.
        if (const uint16_t e = RunCheck(entry->check, dataIndex)) return Failed(e, node, key, offset, subIndex);
    } else {
        if (subIndex < 1 || subIndex > kNetElementsPerObject) return Failed(kErrSubIndex, node, key, offset, subIndex);
        const int32_t base = netReceive ? kNetReceiveObject : kNetTransmitObject;
        // Each object covers kNetElementsPerObject elements in a row: object 0x3F02 with sub-index
        // 3 gives 2 * kNetElementsPerObject + 2.
        dataIndex = (object - base) * kNetElementsPerObject + subIndex - 1;
    }
    int16_t target = 0;
    // The list number is looked at only when the flag is set; otherwise even one out of range is
    // ignored.
    if ((flags & kFlagList) != 0) {
        if (list < 0 || list >= kLists) return Failed(kErrValue, node, key, offset, subIndex);
        target = static_cast<int16_t>(list);
    }
    // A net object needs no direction flag. For a table object receive is considered only when
    // transmit was not asked for.
    const bool transmit = netTransmit || (manufacturer && (flags & kFlagTransmit) != 0);
    const bool receive = netReceive || (manufacturer && !transmit && (flags & kFlagReceive) != 0);
    if (!transmit && !receive) return Failed(kErrNotMappable, node, key, offset, subIndex);
    {
        Lists& all = AllLists();
        std::lock_guard<std::mutex> hold(all.lock);
        ProcessDataList& l = all.lists[static_cast<size_t>(target)];
        if (transmit) {
            if (l.records() >= kListCapacity) return Failed(kErrBufferFull, node, key, offset, subIndex);
            l.transmits.push_back({object, static_cast<int16_t>(position), static_cast<int16_t>(dataIndex),
                                   netTransmit ? &TransmitNet : entry->transmit});
            return 0;
        }
        // The node record comes before the mapping that points to it. A new key therefore takes
        // two places in the list, one for the record and one for the mapping.
        NodeRecord* record = NodeFor(l, static_cast<int16_t>(key));
        // A full list answers an unknown key with this code, and a known key with kErrBufferFull
        // on the next line.
        if (record == nullptr) return Failed(kErrNotMappable, node, key, offset, subIndex);
        // Tested after NodeFor, since a new record may just have taken the last place.
        if (l.records() >= kListCapacity) return Failed(kErrBufferFull, node, key, offset, subIndex);
        l.receives.push_back({object, static_cast<int16_t>(position), static_cast<int16_t>(dataIndex),
                              netReceive ? &ReceiveNet : entry->receive, record});
    }
    // Receive mappings get here, transmit ones have already returned. The axis remembers the list
    // of its latest receive mapping, and the lists' lock is free again, so the two locks are not
    // nested.
    if (entry != nullptr && entry->axisObject()) SetProcessDataList(dataIndex, target);
    return 0;
}

ListCounts Counts(int list) {
    // An unknown list counts as empty and gives three zeros.
    if (list < 0 || list >= kLists) return {};
    Lists& all = AllLists();
    std::lock_guard<std::mutex> hold(all.lock);
    const ProcessDataList& l = all.lists[static_cast<size_t>(list)];
    return {static_cast<int>(l.nodes.size()), static_cast<int>(l.receives.size()), static_cast<int>(l.transmits.size())};
}

// Net objects give false, as they lie beyond the table.
bool AxisObject(int32_t object) {
    const int32_t offset = OffsetOf(object);
    return offset >= 0 && offset < kObjects && kObjectTable[offset].axisObject();
}

std::vector<SentValue> TransmitList(int list) {
    std::vector<TransmitMapping> mappings;
    {
        Lists& all = AllLists();
        std::lock_guard<std::mutex> hold(all.lock);
        // An unknown list leaves the copy empty, so the caller gets no values and no error.
        if (list >= 0 && list < kLists) mappings = all.lists[static_cast<size_t>(list)].transmits;
    }
    // The sources are read outside the lists' lock: their routines take their modules' locks.
    std::vector<SentValue> sent;
    sent.reserve(mappings.size());
    for (const TransmitMapping& m : mappings)
        if (m.routine != nullptr) sent.push_back({m.object, m.dataIndex, m.routine(m.dataIndex)});
    return sent;
}

// Asks source for each mapping's value and passes it to the routine. When source returns false the
// routine is not called and the object keeps what it had.
void ReceiveList(int list, const std::function<bool(int32_t object, int32_t index, int key, int32_t* value)>& source) {
    struct Pending {
        ReceiveMapping mapping;
        int key;
    };
    std::vector<Pending> mappings;
    {
        Lists& all = AllLists();
        std::lock_guard<std::mutex> hold(all.lock);
        if (list < 0 || list >= kLists) return;
        // The key is copied while the lock is held because the node record may be gone, through
        // ReleaseLists, by the time the copy is used.
        for (const ReceiveMapping& m : all.lists[static_cast<size_t>(list)].receives) mappings.push_back({m, m.node->key});
    }
    // Neither source nor the routines run under the lists' lock, so both may take other locks. A
    // mapping released meanwhile is still served from this copy.
    for (const Pending& p : mappings) {
        int32_t value = 0;
        if (p.mapping.routine != nullptr && source(p.mapping.object, p.mapping.dataIndex, p.key, &value))
            p.mapping.routine(p.mapping.dataIndex, value);
    }
}

// Calls live with the lists' lock held, so live must not call a function here that takes it, such
// as NodeValid.
void MarkNodes(int list, const std::function<bool(int key)>& live) {
    constexpr int32_t kMissedLimit = 0x7FFF;
    Lists& all = AllLists();
    std::lock_guard<std::mutex> hold(all.lock);
    if (list < 0 || list >= kLists) return;
    for (auto& n : all.lists[static_cast<size_t>(list)].nodes) {
        if (live(n->key)) {
            n->active = 1;
            n->fault = 0;
        } else {
            n->active = 0;
            // Stops at the limit, so a node that stays away for long does not wrap back to a fault
            // count that looks healthy.
            if (n->fault < kMissedLimit) ++n->fault;
        }
    }
}

// Writes one object directly, without any mapping. Only table objects can be reached; a net object
// gives kErrUnknownObject.
uint16_t Receive(int32_t object, int32_t subIndex, int32_t value) {
    const int32_t offset = OffsetOf(object);
    if (offset < 0 || offset >= kObjects) return kErrUnknownObject;
    const ProcessObject& entry = kObjectTable[offset];
    const int32_t index = object == kCommsObject ? subIndex : subIndex - 1;
    // Runs before the test for a routine, so a bad index is reported first even for an object that
    // cannot be received.
    if (const uint16_t e = RunCheck(entry.check, index)) return e;
    if (entry.receive == nullptr) return kErrFunctionNotAvailable;
    entry.receive(index, value);
    return 0;
}

// The counterpart of Receive for one value; *value is written only on success. Reading has the
// same effects as a transfer: the mapped flag is set and a life counter moves on.
uint16_t Transmit(int32_t object, int32_t subIndex, int32_t* value) {
    const int32_t offset = OffsetOf(object);
    if (offset < 0 || offset >= kObjects) return kErrUnknownObject;
    const ProcessObject& entry = kObjectTable[offset];
    const int32_t index = object == kCommsObject ? subIndex : subIndex - 1;
    if (const uint16_t e = RunCheck(entry.check, index)) return e;
    if (entry.transmit == nullptr) return kErrFunctionNotAvailable;
    *value = entry.transmit(index);
    return 0;
}

int32_t NodeValue(int key) {
    Lists& all = AllLists();
    std::lock_guard<std::mutex> hold(all.lock);
    // The first list that has the key decides, and -1 means that none has it.
    for (const ProcessDataList& l : all.lists)
        if (const NodeRecord* n = l.find(static_cast<int16_t>(key))) return n->value;
    return -1;
}

// 1 when a list holds an active record of the key with no missed passes, otherwise 0; an unknown
// key also gives 0.
int32_t NodeValid(int key) {
    Lists& all = AllLists();
    std::lock_guard<std::mutex> hold(all.lock);
    int32_t valid = 0;
    for (const ProcessDataList& l : all.lists) {
        const NodeRecord* n = l.find(static_cast<int16_t>(key));
        if (n != nullptr && n->active != 0) valid = n->fault == 0 ? 1 : 0;
    }
    return valid;
}

int32_t NodeMode(int key) {
    Lists& all = AllLists();
    std::lock_guard<std::mutex> hold(all.lock);
    int32_t mode = 0;
    for (const ProcessDataList& l : all.lists)
        if (const NodeRecord* n = l.find(static_cast<int16_t>(key))) mode = n->mode;
    return mode;
}

// Writes the mode to the key's record in each list that has one, as a node may be mapped in
// several, and fails only when no list knows the key.
uint16_t SetNodeMode(int key, int32_t mode) {
    Lists& all = AllLists();
    std::lock_guard<std::mutex> hold(all.lock);
    bool any = false;
    for (ProcessDataList& l : all.lists) {
        if (NodeRecord* n = l.find(static_cast<int16_t>(key))) {
            n->mode = mode;
            any = true;
        }
    }
    return any ? 0 : kErrNoNode;
}

// A word number out of range reads as 0 and, in the setter, is ignored.
int32_t ControllerWord(int n) { return n >= 0 && n < kControllerWords ? State().controllerWords[static_cast<size_t>(n)].load() : 0; }
void SetControllerWord(int n, int32_t value) {
    // Keeps the low 16 bits as a signed number: 0x8000 reads back as -32768.
    if (n >= 0 && n < kControllerWords) State().controllerWords[static_cast<size_t>(n)].store(static_cast<int16_t>(value));
}

int32_t ReceivedWord(int table, int index) {
    // Table and index are tested here because this can be called without RunCheck; anything out of
    // range reads as 0.
    if ((table != 0 && table != 1) || !InTable(index)) return 0;
    return State().received[static_cast<size_t>(table)][static_cast<size_t>(index)].load();
}
int32_t LifeCounter(int index) {
    // Reads the counter without advancing it, cut to 16 bits like the value that is sent.
    return InTable(index) ? static_cast<uint16_t>(State().lifeCounters[static_cast<size_t>(index)].load()) : 0;
}
int32_t TransmittedWord(int index) { return InTable(index) ? State().transmitted[static_cast<size_t>(index)].load() : 0; }

// Looks at the mapped flags, which the object routines above set as they run. A mapping that has
// not yet carried a value does not satisfy this check by itself.
uint16_t CheckDriveConfiguration(const axes::DriveDataRecord& data, int mode) {
    // These four are needed in every mode, including those that need no set point.
    if (data.controlWord.mapped == 0 || data.modeRequested.mapped == 0 || data.statusWord.mapped == 0 ||
        data.modeDisplay.mapped == 0)
        return kErrProcessDataConfiguration;
    switch (mode) {
        // The mode decides which set point has to be mapped: position here, velocity and torque in
        // the two cases below.
        case 1: case 7: case -1: return data.posSetPoint.mapped != 0 ? 0 : kErrProcessDataConfiguration;
        case 3: case -2: return data.velSetPoint.mapped != 0 ? 0 : kErrProcessDataConfiguration;
        case 4: case -3: return data.torqueSetPoint.mapped != 0 ? 0 : kErrProcessDataConfiguration;
        // Needs no set point beyond the four objects above.
        case 6: return 0;
        default: return kErrProcessDataConfiguration;
    }
}

}  // namespace vm::simvanta::pdo
