// The system keywords: state, clock, identification, counts and object lists, the comms and net
// data arrays, the global error output, controller-wide resets and move-data tables.
#include <bit>
#include <cstring>
#include <vector>

#include "Simvanta/AnalogIo.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Encoders.h"
#include "Simvanta/Errors.h"
#include "Simvanta/Events.h"
#include "Simvanta/FileStore.h"
#include "Simvanta/Latches.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/PackedText.h"
#include "Simvanta/ProcessData.h"
#include "Simvanta/ProductionData.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/SystemState.h"
#include "SystemData.h"

namespace vm::simvanta::handlers {

namespace {

constexpr const char* kFirmwareVersion = "Virtual Controller Build 5600";
constexpr int kIoBanks = 24;

// Bit 0x80 of the command server's current node marks a write that comes from the program;
// RaiseComms picks the event type by it.
bool CommsFromProgram() { return (Controller().commandServer().currentNode() & 0x80) != 0; }

// The range test comes first, so the hook is not asked about an axis outside 0 to kMaxAxes - 1.
// While the hook is unfilled, no axis counts as configured.
bool AxisConfigured(int axis) {
    auto fn = FirmwareAxisHooks().configured;
    return axis >= 0 && axis < kMaxAxes && fn && fn(axis);
}

// 2 for an axis outside 0 to 63, 11 for one that does not exist.
uint16_t CheckAxis(uint32_t word) {
    // The word is taken as signed, so 0xFFFFFFFF becomes axis -1 and answers 2.
    const int32_t axis = static_cast<int32_t>(word);
    if (axis < 0 || axis >= kMaxAxes) return 2;
    return AxisConfigured(axis) ? 0 : 11;
}

bool AnyAxisEnabled() {
    auto fn = FirmwareAxisHooks().anyEnabled;
    return fn && fn();
}

// Shared by numberof and numberofextended. The known flag is needed because 0 is a valid count:
// kind 6 gives 0 with known true, while kind 2 gives 0 with known false, which the callers turn
// into error 3. Kind 7 is read live from the system state; the other counts are fixed.
int32_t NumberOf(int32_t kind, bool* known) {
    *known = true;
    switch (kind) {
        case 0: return 3;
        case 1: case 22: return 4;
        case 4: case 5: case 14: case 15: return 24;
        case 6: case 10: case 21: case 28: case 47: case 49: return 0;
        case 7: return system::AxisTypeLimit();
        case 9: case 36: return 2;
        case 11: case 34: case 37: return 1;
        case 12: return 64;
        case 19: return 16;
        case 23: return 1024;
        case 24: return 127;
        case 25: return 17;
        case 26: return 99;
        case 29: return 89;
        case 30: return 471;
        case 33: return 6000;
        case 35: return 125;
        case 38: case 39: case 41: return 32;
        default: *known = false; return 0;
    }
}

// Writes count then the numbers into a direct reply; 223 when they do not fit.
uint16_t ReplyList(const std::vector<uint32_t>& numbers, uint32_t* reply, int16_t* replyWords) {
    // On entry replyWords is the room in the reply, on success the words written. The count takes
    // one word itself, so three numbers need room for four. The test comes before the first write,
    // so a list that does not fit leaves the reply untouched.
    if (static_cast<int>(numbers.size()) + 1 > *replyWords) return 223;
    reply[0] = static_cast<uint32_t>(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) reply[1 + i] = numbers[i];
    *replyWords = static_cast<int16_t>(numbers.size() + 1);
    return 0;
}

// Ascending axis numbers. With no axis the list is empty, which ReplyList sends as the single word
// 0.
std::vector<uint32_t> ConfiguredAxes() {
    std::vector<uint32_t> v;
    for (int axis = 0; axis < kMaxAxes; ++axis)
        if (AxisConfigured(axis)) v.push_back(static_cast<uint32_t>(axis));
    return v;
}

// The numbers of the existing objects of one kind, 0 to n - 1.
std::vector<uint32_t> Existing(int n, bool (*exists)(int)) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i)
        if (exists(i)) v.push_back(static_cast<uint32_t>(i));
    return v;
}

// A negative count or resolution stands for an absent object. Zero still counts as present, so a
// bank with no points is listed among the banks.
bool InputBankExists(int bank) { return digital::InputCount(bank) >= 0; }
bool OutputBankExists(int bank) { return digital::OutputCount(bank) >= 0; }
bool AnalogInputExists(int channel) { return analog::InputResolution(channel) >= 0; }
bool AnalogOutputExists(int channel) { return analog::OutputResolution(channel) >= 0; }
bool EncoderExists(int channel) { return encoders::EncoderBits(channel) >= 0; }

// Every point of every existing bank, bank * 32 + bit.
std::vector<uint32_t> Points(int (*count)(int)) {
    std::vector<uint32_t> v;
    // An absent bank has a negative count, so its inner loop does not run and it adds no points.
    for (int bank = 0; bank < digital::kBanks; ++bank)
        for (int bit = 0; bit < count(bank); ++bit) v.push_back(static_cast<uint32_t>(bank * digital::kPointsPerBank + bit));
    return v;
}

// Elements 1 to 5 raise an event whose data has one bit for the element: element 3 gives 1 << 2 =
// 4. Writes to other elements raise nothing.
uint16_t RaiseComms(uint32_t element) {
    if (element >= 1 && element <= 5) {
        const int type = CommsFromProgram() ? kEventCommsFromProgram : kEventCommsFromHost;
        events::Raise(type, static_cast<int32_t>(1u << (element - 1)), 0);
    }
    return 0;
}

uint16_t CheckNoAxisEnabled() { return AnyAxisEnabled() ? 90 : 0; }

}  // namespace

uint16_t ReadControllerInformation(const uint32_t*, uint32_t* reply) {
    const uint32_t head[] = {1, 0, 0, 5, 5};
    std::memcpy(reply, head, sizeof head);
    // Set to -1 again when the call fails, so the reply does not depend on what a failed call left
    // in it.
    int32_t status = -1;
    if (Controller().programHooks().callStatus(1, &status) != 0) status = -1;
    reply[5] = static_cast<uint32_t>(status);
    reply[6] = kBuild;
    for (int i = 7; i < 15; ++i) reply[i] = 0;
    return 0;
}

uint16_t ReadGlobalErrorOutput(const uint32_t*, uint32_t* reply) {
    reply[0] = static_cast<uint32_t>(Sys().errorOutput.load());
    return 0;
}

// -1 releases the output and succeeds even when the hook is unfilled. Any other number must first
// be accepted by the hook.
uint16_t WriteGlobalErrorOutput(const uint32_t* args) {
    const int32_t output = static_cast<int32_t>(args[0]);
    if (output == -1) {
        Sys().errorOutput.store(-1);
        if (auto assign = FirmwareResetHooks().assignErrorOutput) assign(-1);
        return 0;
    }
    // The output is decoded and reserved by the digital outputs.
    auto assign = FirmwareResetHooks().assignErrorOutput;
    if (assign == nullptr) return 8;
    // Stored after the hook has accepted it: a refused output passes on the hook's error, and
    // reads go on giving the number held before.
    if (const uint16_t e = assign(output)) return e;
    Sys().errorOutput.store(output);
    return 0;
}

uint16_t ReadLifetime(const uint32_t*, uint32_t* reply) {
    reply[0] = Controller().ControllerSeconds();
    return 0;
}

uint16_t ReadNumberOf(const uint32_t* args, uint32_t* reply) {
    bool known = false;
    const int32_t n = NumberOf(static_cast<int32_t>(args[0]), &known);
    if (!known) return 3;
    reply[0] = static_cast<uint32_t>(n);
    return 0;
}

// The meaning of the index depends on the kind: a bank for kinds 2 and 3, a choice of I/O type for
// kind 32. For the other kinds it is ignored and the answer is that of numberof.
uint16_t ReadNumberOfExtended(const uint32_t* args, uint32_t* reply) {
    const int32_t kind = static_cast<int32_t>(args[0]);
    const int32_t index = static_cast<int32_t>(args[1]);
    const SimulatedIoConfig& io = Controller().ioConfig();
    if (kind == 2 || kind == 3) {
        if (index < 0 || index >= kIoBanks) return 213;
        const int points = kind == 2 ? digital::InputCount(index) : digital::OutputCount(index);
        // An absent bank inside the range answers 0 points rather than an error; 213 is kept for
        // an index outside the range.
        reply[0] = static_cast<uint32_t>(points < 0 ? 0 : points);
        return 0;
    }
    if (kind == 32) {
        switch (index) {
            case 4: reply[0] = static_cast<uint32_t>(io.analogOutputBits.size()); return 0;
            case 5: reply[0] = static_cast<uint32_t>(io.analogInputBits.size()); return 0;
            case 14: reply[0] = static_cast<uint32_t>(io.outputsPerBank.size()); return 0;
            case 15: reply[0] = static_cast<uint32_t>(io.inputsPerBank.size()); return 0;
            case 19: reply[0] = static_cast<uint32_t>(io.encoders); return 0;
            case 22: reply[0] = static_cast<uint32_t>(io.pulseDirectionOutputs); return 0;
            case 6: case 10: reply[0] = 0; return 0;
            default: return 3;
        }
    }
    bool known = false;
    const int32_t n = NumberOf(kind, &known);
    if (!known) return 3;
    reply[0] = static_cast<uint32_t>(n);
    return 0;
}

// A write of numberof or numberofextended is accepted and does nothing.
uint16_t AcceptNumberOf(const uint32_t*) { return 0; }

// The non-volatile variables do not exist in this controller.
uint16_t NonVolatileAbsent(const uint32_t*) { return kErrFunctionNotAvailable; }
uint16_t ReadNonVolatileAbsent(const uint32_t*, uint32_t*) { return kErrFunctionNotAvailable; }

// Command 2 frees the tables, 3 and 4 reset the controller, and values from 1000 on wait. The
// remaining values, negative ones included, answer 3, apart from 0, which does nothing.
uint16_t WriteSystemCommand(const uint32_t* args) {
    const int32_t command = static_cast<int32_t>(args[0]);
    CSimvanta& c = Controller();
    switch (command) {
        case 0: return 0;
        case 2:
            if (auto freeTables = FirmwareResetHooks().freeTables) freeTables();
            return 0;
        case 3:
        case 4: {
            // The stop comes first: it ends a running program and stops the axes before the I/O is
            // restored and the axes are destroyed under them.
            system::Stop();
            if (auto capture = FirmwareResetHooks().resetCapture) capture();
            if (auto restore = FirmwareResetHooks().restoreIo) restore();
            if (auto destroy = FirmwareAxisHooks().destroyAll) destroy();
            // The one difference between the two resets: 4 keeps the tables, 3 frees them.
            if (command == 3)
                if (auto freeTables = FirmwareResetHooks().freeTables) freeTables();
            pdo::ReleaseLists();
            errors::ResetForDefaults();
            return 0;
        }
        default:
            break;
    }
    if (command < 1000) return 3;
    // A wait of that many milliseconds of controller time; the idle hook gives the processor away.
    // The command server serves no host meanwhile, so a host's wait ends at the next host request
    // (and any wait at a stop): otherwise every request would time out for as long as it lasts,
    // up to weeks, and on a card the late answers would fall to the requests after them.
    const bool fromHost = c.commandServer().currentNode() != kNodeApiClient;
    // Elapsed time is an unsigned difference, which stays right when the clock wraps: from
    // 0xFFFFFF00 to 0x00000100 is 512 ms.
    const uint32_t start = c.ControllerTimeMs();
    while (c.ControllerTimeMs() - start < static_cast<uint32_t>(command) && !c.Stopping() &&
           !(fromHost && c.HostRequestWaiting())) {
        // Read anew on each pass. With no idle hook the wait ends at once instead of spinning, and
        // the command still answers 0.
        if (VmIdleHook* idle = c.programHooks().idle.load())
            idle();
        else
            break;
    }
    return 0;
}

uint16_t ReadSystemSeconds(const uint32_t*, uint32_t* reply) {
    CSimvanta& c = Controller();
    // The reply is a float, so its resolution falls as the clock grows: 12 s and 344 ms reads as
    // 12.344, but from 131072 s on (about a day and a half) the steps are 1/64 s or coarser.
    const float seconds = static_cast<float>(c.ControllerSeconds()) + static_cast<float>(c.ControllerMsInSecond()) * 0.001f;
    reply[0] = std::bit_cast<uint32_t>(seconds);
    return 0;
}

uint16_t WriteSystemSeconds(const uint32_t* args) {
    const float value = std::bit_cast<float>(args[0]);
    // Written as a negated comparison so that NaN is refused too. The upper limit is the largest
    // float below 2^32, which keeps the conversion to uint32_t in range.
    if (!(value >= 0.0f) || value > 4294967040.0f) return 3;
    const auto whole = static_cast<uint32_t>(value);
    // Both parts are truncated: 2.5 gives 2 s and 500 ms. The milliseconds must stay below 1000,
    // because the tick carries at most one second each time.
    const auto ms = static_cast<uint16_t>((value - static_cast<float>(whole)) * 1000.0f);
    Controller().SetControllerSeconds(whole, ms > 999 ? 999 : ms);
    return 0;
}

uint16_t ReadTime(const uint32_t*, uint32_t* reply) {
    // The subtraction is modulo 2^32, so a negative offset, left by setting a time ahead of the
    // controller clock, works as well.
    reply[0] = Controller().ControllerTimeMs() - static_cast<uint32_t>(Sys().timeOffset.load());
    return 0;
}

uint16_t WriteTime(const uint32_t* args) {
    const int32_t value = static_cast<int32_t>(args[0]);
    if (value < 0) return 3;
    // Only the offset changes, so waits and timer events, which use the controller clock itself,
    // are not disturbed. With the clock at 5000, writing 1000 stores 4000; at 5200 the time then
    // reads 1200.
    Sys().timeOffset.store(static_cast<int32_t>(Controller().ControllerTimeMs() - static_cast<uint32_t>(value)));
    return 0;
}

// Torque limits need an axis with a remote drive; the drives come with the axis module.
uint16_t ReadTorqueLimit(const uint32_t* args, uint32_t*) {
    // An existing axis answers 11 as well, so this read gives no success and leaves the reply
    // unwritten.
    const uint16_t e = CheckAxis(args[0]);
    return e != 0 ? e : 11;
}
uint16_t WriteTorqueLimit(const uint32_t* args) {
    const uint16_t e = CheckAxis(args[0]);
    return e != 0 ? e : 11;
}

uint16_t WriteFactoryDefaults(const uint32_t*) {
    // Tested before anything is deleted: with an axis enabled the keyword answers 90 and the files
    // stay. Past this point the deletions take effect although the answer is an error.
    if (const uint16_t e = CheckNoAxisEnabled()) return e;
    filestore::DeleteFilesOfKey(256);
    filestore::DeleteFilesOfKey(1);
    // The reset goes on to clear the non-volatile variables, which this controller does not
    // have: that step answers 66, so the keyword answers 66 and nothing further is reset. Kept:
    // hosts know this controller's factory reset as unavailable.
    return kErrFunctionNotAvailable;
}

// Milder than system commands 3 and 4: it does not stop the system, destroy the axes or free the
// tables, but it needs all axes disabled.
uint16_t WriteSystemDefaults(const uint32_t*) {
    if (const uint16_t e = CheckNoAxisEnabled()) return e;
    if (auto restore = FirmwareResetHooks().restoreIo) restore();
    if (auto defaults = FirmwareAxisHooks().restoreDefaults) defaults();
    errors::EmptyActiveList();
    return 0;
}

uint16_t ReadComms(const uint32_t* args, uint32_t* reply) {
    // Elements are numbered from 1, so element 1 is comms[0]. The element must be 1 to
    // kCommsElements here, as in WriteComms.
    reply[0] = Sys().comms[args[0] - 1].load();
    return 0;
}

uint16_t WriteComms(const uint32_t* args) {
    // Stored before the event is raised, so whoever handles the event finds the new value. Writing
    // the same value again raises the event again.
    Sys().comms[args[0] - 1].store(args[1]);
    return RaiseComms(args[0]);
}

uint16_t ReadSerialText(const uint32_t*, uint32_t* reply) {
    text_pack(production::SerialText(), reply, 3);
    reply[3] = 0;
    return 0;
}

uint16_t ReadSystemState(const uint32_t*, uint32_t* reply) {
    // These are the tick's flags, not the value last written: after a stop they read
    // kTickSimulates.
    reply[0] = Controller().TickModeFlags();
    return 0;
}

// A start (3 or 7) is only requested here; a later tick or program run takes it, so an answer of 0
// does not mean the program is running yet. Unless the flags are exactly kTickSimulates, a value
// with bit 2 set answers 0 and changes nothing.
uint16_t WriteSystemState(const uint32_t* args) { return system::WriteState(args[0]); }

uint16_t ReadStartCounter(const uint32_t*, uint32_t* reply) {
    reply[0] = production::StartCounter();
    return 0;
}

uint16_t ReadObjectList(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    // On entry argsUsed is the number of words given, on return the number consumed; this keyword
    // takes one and leaves the rest.
    if (*argsUsed < 1) return 3;
    *argsUsed = 1;
    std::vector<uint32_t> list;
    switch (static_cast<int32_t>(args[0])) {
        case 0: list = Existing(analog::kChannels, &AnalogInputExists); break;
        case 6: case 81: list = ConfiguredAxes(); break;
        case 12: list = {0}; break;
        case 13: list = {1, 0}; break;
        case 14: list = Existing(analog::kChannels, &AnalogOutputExists); break;
        case 15: list = Existing(encoders::kEncoders, &EncoderExists); break;
        case 17: list = Points(&digital::InputCount); break;
        case 18: list = Points(&digital::OutputCount); break;
        case 26: list = Existing(encoders::kPulseDirectionChannels, &encoders::PulseDirectionExists); break;
        case 35: list = Existing(digital::kBanks, &InputBankExists); break;
        case 36: list = Existing(digital::kBanks, &OutputBankExists); break;
        case 66: list = Existing(latches::kChannels, &latches::InUse); break;
        default: *replyWords = 0; return 3;
    }
    const uint16_t e = ReplyList(list, reply, replyWords);
    // ReplyList leaves replyWords at the room available when it refuses, so it is cleared here to
    // report an empty reply.
    if (e != 0) *replyWords = 0;
    return e;
}

uint16_t ReadFirmwareVersion(const uint32_t*, uint32_t* reply) {
    text_pack(kFirmwareVersion, reply, 12);
    return 0;
}

// Two words are required and consumed, but only the first selects the list. An unknown class
// answers kErrFunctionNotAvailable, where ReadObjectList answers 3 for an unknown kind.
uint16_t ReadObjectsByClass(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (*argsUsed < 2) return 3;
    *argsUsed = 2;
    std::vector<uint32_t> list;
    switch (static_cast<int32_t>(args[0])) {
        case 1: list = Existing(encoders::kEncoders, &EncoderExists); break;
        case 2: list = Existing(digital::kBanks, &InputBankExists); break;
        case 3: list = Existing(digital::kBanks, &OutputBankExists); break;
        case 4: list = Existing(analog::kChannels, &AnalogInputExists); break;
        case 5: list = Existing(analog::kChannels, &AnalogOutputExists); break;
        case 6: list = ConfiguredAxes(); break;
        case 10:
            // A clock that reads 0 is left out; with both present the reply is 2, 0, 1.
            for (int clock : {0, 1})
                if (Controller().FirmwareClock(clock) != 0) list.push_back(static_cast<uint32_t>(clock));
            break;
        default: *replyWords = 0; return kErrFunctionNotAvailable;
    }
    const uint16_t e = ReplyList(list, reply, replyWords);
    if (e != 0) *replyWords = 0;
    return e;
}

uint16_t AcceptObjectsByClass(const uint32_t*, int16_t* argsUsed) {
    // Consumes at most two words; a shorter request is accepted as it is.
    if (*argsUsed > 2) *argsUsed = 2;
    return 0;
}

uint16_t ReadNet(const uint32_t* args, uint32_t* reply) {
    // Unlike comms, net elements are numbered from 0, so the element is the index itself and must
    // be below kNetElements.
    reply[0] = Sys().net[args[0]].load();
    return 0;
}

uint16_t WriteNet(const uint32_t* args) {
    // Unlike a comms write, this raises no event.
    Sys().net[args[0]].store(args[1]);
    return 0;
}

namespace {

// first + count below 1000, tested without the sum (which two large words would wrap).
bool NetBlockInRange(int32_t first, int32_t count) {
    // The last comparison is strict: with 1000 elements, a block from 990 may hold 9 words but not
    // 10, so element 999 is reached by the single-element keywords and not by a block. The test of
    // first before it keeps the difference positive.
    return first >= 0 && count >= 0 && first < kNetElements && count < kNetElements - first;
}

}  // namespace

// (first, count): first + count below 1000; count words out of the array.
uint16_t ReadNetBlock(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (*argsUsed < 2) return 3;
    const int32_t first = static_cast<int32_t>(args[0]);
    const int32_t count = static_cast<int32_t>(args[1]);
    *argsUsed = 2;
    if (!NetBlockInRange(first, count)) return 3;
    if (count > *replyWords) return 223;
    // Each word is read atomically but the block is not: a write made meanwhile may show in part
    // of it.
    for (int32_t i = 0; i < count; ++i) reply[i] = Sys().net[static_cast<size_t>(first + i)].load();
    *replyWords = static_cast<int16_t>(count);
    return 0;
}

uint16_t WriteNetBlock(const uint32_t* args, int16_t* argsUsed) {
    if (*argsUsed < 2) return 3;
    const int32_t first = static_cast<int32_t>(args[0]);
    const int32_t count = static_cast<int32_t>(args[1]);
    // Two of the given words are first and count, so 5 words carry at most 3 values. Everything is
    // tested before the first store, so a refused block changes no element.
    if (!NetBlockInRange(first, count) || count > *argsUsed - 2) return 3;
    for (int32_t i = 0; i < count; ++i) Sys().net[static_cast<size_t>(first + i)].store(args[2 + i]);
    *argsUsed = static_cast<int16_t>(2 + count);
    return 0;
}

}  // namespace vm::simvanta::handlers
