// The homing keywords: the homing record of an axis (speeds, accelerations, backoff, home input,
// status and home position), the reads of the homing state, and Home, which starts a homing move
// in the axis's group (local drives) or a homing method on a remote drive.
#include <array>
#include <mutex>
#include <utility>

#include "AxisDrive.h"
#include "AxisKeywordSupport.h"
#include "MoveLoad.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

using axes::AsFloat;
using axes::AxisRecord;
using axes::FloatWord;
using axes::HomingRecord;
using axes::IntWord;

// Returned for a home mode that needs the home input when none is assigned.
constexpr uint16_t kErrNoInput = 5;
constexpr uint8_t kFlagsWrite = 0x81;
constexpr uint16_t kKeywordObjectWrite = 402;
// This mode starts homing without sending a method, so the drive uses the one it already has.
constexpr int32_t kNoMethodMode = 1024;
// The homing mode of operation in the CiA 402 drive profile, used for local and remote drives
// alike.
constexpr int8_t kHomingMode = 6;

// The homing methods a remote drive is given for a Home mode.
constexpr std::array<std::pair<int32_t, int16_t>, 46> kMethods{{
    {0, 21},     {1, -5},     {2, 19},     {3, -3},     {4, -33},    {6, -34},    {33, 5},     {35, 3},
    {36, 33},    {38, 34},    {2048, 17},  {2049, -1},  {2050, 18},  {2051, -2},  {2081, 1},   {2083, 2},
    {4096, 6},   {4097, -22}, {4098, 4},   {4099, -20}, {4129, 22},  {4131, 20},  {8192, 27},  {8193, -11},
    {8194, 23},  {8195, -7},  {8225, 11},  {8227, 7},   {12288, 28}, {12289, -12}, {12290, 24}, {12291, -8},
    {12321, 12}, {12323, 8},  {24576, 30}, {24577, -14}, {24578, 26}, {24579, -10}, {24609, 14}, {24611, 10},
    {28672, 29}, {28673, -13}, {28674, 25}, {28675, -9}, {28705, 13}, {28707, 9},
}};

// Looks the mode up in the table: mode 33 gives method 5, and mode 5 is not there and fails.
// kNoMethodMode succeeds with the method left untouched, so the caller must not send it.
bool MethodOf(int32_t mode, int16_t* method) {
    for (const auto& [m, code] : kMethods) {
        if (m == mode) {
            *method = code;
            return true;
        }
    }
    return mode == kNoMethodMode;
}

// Accepts 0 to 4 and 6, each also with 128 added; 5 and 133 are refused.
bool LocalModeAccepted(int32_t mode) {
    return (mode >= 0 && mode <= 4) || mode == 6 || (mode >= 128 && mode <= 132) || mode == 134;
}

// Runs fn on the axis's homing record through OnAxis. An axis without such a record gives the
// configuration error, so the handlers need not test for it.
template <typename Fn>
uint16_t OnHoming(uint32_t axis, Fn fn) {
    return axes::OnAxis(axis, [&](AxisRecord& a) -> uint16_t {
        if (!a.inputs) return axes::kErrKwConfiguration;
        return fn(a, *a.inputs);
    });
}

// One body for the float fields of the record, chosen by the pointer to member.
uint16_t ReadFloat(const uint32_t* args, uint32_t* reply, float HomingRecord::*field) {
    return OnHoming(args[0], [&](AxisRecord&, HomingRecord& h) {
        reply[0] = FloatWord(h.*field);
        return uint16_t{0};
    });
}

uint16_t WriteFloat(const uint32_t* args, float HomingRecord::*field) {
    return OnHoming(args[0], [&](AxisRecord&, HomingRecord& h) {
        h.*field = AsFloat(args[1]);
        return uint16_t{0};
    });
}

// The homing move the axis's own group executes, null when it executes none.
const MoveEntry* HomingHead(const AxisRecord& a) {
    // The axis's own group is used, not the group that may be driving it at the moment. The
    // callers hold the profiler lock while they use the entry, because it belongs to the group's
    // live buffer.
    const MoveGroup* g = a.ownGroup;
    if (g == nullptr || g->buffer.head == nullptr) return nullptr;
    const MoveEntry* head = g->buffer.head;
    return head->kind == kKindHoming ? head : nullptr;
}

// Homing on a remote drive is done by the drive itself: the method is sent, the mode is changed
// and the start bit is set, in that order. No move is loaded into the group.
uint16_t HomeRemote(AxisRecord& a, int32_t mode) {
    axes::DriveStateBlock& r = a.remoteDrive->state;
    // Bit 4 of the control word starts homing in this mode. If the mode is shown and the bit is
    // set, a homing is already under way.
    if (r.modeDisplay.load() == kHomingMode && (r.controlWord.load() & 0x10) != 0) return kErrMoving;
    int16_t method = 0;
    if (!MethodOf(mode, &method)) return kErrRange;
    if (mode != kNoMethodMode) {
        // Object 0x6098 sub-index 0, two bytes, on the drive's bus and node.
        const std::array<uint32_t, 6> request{IntWord(a.axisBus), IntWord(a.axisNode), 0x6098u, 0u, 2u,
                                              IntWord(method)};
        // The method is written first, so the drive has it before the start bit can take effect; a
        // refused write ends here with mode and control word unchanged.
        if (const uint16_t e = Controller().InternalCall(kKeywordObjectWrite, kFlagsWrite, request)) return e;
    }
    if (const uint16_t e = axes::ChangeMode(r, kHomingMode)) return e;
    a.driveKind = 1;
    // Setting the bit with an atomic OR leaves the other control bits as they are, even if another
    // thread changes them meanwhile.
    r.controlWord.fetch_or(0x10);
    return 0;
}

// Loads a homing move into the axis's group. The checks come first, then the mode change, then
// under the profiler lock the join, the filling of the entry and its release to the profiler.
uint16_t HomeLocal(AxisRecord& a, int32_t mode) {
    if (!a.inputs || !a.localDrive) return kErrConfiguration;
    if (!LocalModeAccepted(mode)) return kErrRange;
    // Modes without bit 2 need the home input: 0 to 3 and 128 to 131. Modes 4, 6, 132 and 134 do
    // without it.
    if ((mode & 4) == 0 && a.inputs->input.bit < 0) return kErrNoInput;
    // Modes with bit 0 or bit 2 set need an axis of configuration 1; that leaves 0, 2, 128 and 130
    // for other configurations.
    if ((mode & 5) != 0 && a.config != 1) return kErrConfiguration;
    // The plan gives the phase the move starts in; 0 means there is none for this mode.
    const int16_t phase = HomingPlan(mode);
    if (phase == 0) return kErrRange;
    axes::DriveStateBlock& b = a.localDrive->state;
    if (b.modeDisplay.load() == kHomingMode && (b.controlWord.load() & 0x10) != 0) return kErrMoving;
    if (const uint16_t e = axes::ChangeMode(b, kHomingMode)) return e;
    a.driveKind = 0;
    // Held until the move is started, so the profiler never meets a half-filled entry.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    MoveGroup* g = nullptr;
    JoinJournal joins;
    // As with other moves, a refusal after this point has to undo the join.
    if (const uint16_t e = GroupJoin(g, a, &joins)) {
        joins.undo();
        return e;
    }
    // The slot to write must exist and be empty (kind 0), otherwise the buffer is full.
    if (g->buffer.write == nullptr || g->buffer.write->kind != 0) {
        joins.undo();
        return kErrFull;
    }
    const int idx = GroupIndex(*g, &a);
    MoveEntry& e = *g->buffer.write;
    FillEntry(*g, e, kKindHoming, idx);
    e.axisKinds[static_cast<size_t>(idx)] = kKindHoming;
    const HomingRecord& h = *a.inputs;
    const float t = g->profilePeriodS;
    // The record holds values per second, the move needs them per sample: speeds take one factor
    // of the period, accelerations two, jerks three. With a period of 0.001 s an acceleration of
    // 5000 becomes 0.005.
    const float t2 = t * t, t3 = t2 * t;
    SampleLimits& l = e.limits;
    // A limit of 0 or less gets an inverse of 0, which avoids a division by zero.
    auto inverse = [](float v) { return v > 0 ? 1.0f / v : 0.0f; };
    l.accel = h.accel * t2;
    l.accelInv = inverse(l.accel);
    l.decel = h.decel * t2;
    l.decelInv = inverse(l.decel);
    l.errorDecel = a.localDrive->limits.errorDecel * t2;
    l.accelJerk = h.accelJerk * t3;
    l.accelJerkInv = inverse(l.accelJerk);
    l.decelJerk = h.decelJerk * t3;
    l.decelJerkInv = inverse(l.decelJerk);
    SlaveWords& w = e.slave;
    w.homeMode = static_cast<int16_t>(mode);
    // The low byte of the mode as a signed value: 6 stays 6, and 134 becomes -122, so the modes
    // with 128 added turn negative. homeMode keeps the full number, which ReadHome reports.
    w.homeType = static_cast<int8_t>(mode);
    w.searchSpeed = h.homeSpeed * t;
    // The backoff is a divisor stored as its reciprocal: a home speed of 40 with a backoff of 4
    // gives 40 * 0.25 = 10 per second, before the period is applied.
    w.backoffSpeed = h.homeSpeed * h.backoffInv * t;
    w.indexSpeed = h.creepSpeed * t;
    w.homeBank = h.input.bank;
    // Without an assigned input the mask is 0, so no bit of the bank can match.
    w.homeMask = h.input.bit < 0 ? 0 : h.input.mask;
    w.indexChannel = static_cast<int16_t>(a.posEncoder);
    w.homePhase = phase;
    // The move begins at the present demand, so the axis does not jump when it starts.
    e.base = a.demandBase.load();
    // Comes after the phase, speeds, limits and base have been set, since it starts the phase from
    // this entry.
    StartHomingPhase(e);
    // The results of an earlier homing are cleared before the new one runs: the record's status
    // and bit 12 of the status word, which CiA 402 uses for homing attained.
    a.inputs->status = 0;
    b.statusWord.fetch_and(static_cast<uint16_t>(~0x1000));
    // The write position moves on once the entry is complete; then the group recounts its buffer
    // and starts what was loaded.
    g->buffer.write = e.next;
    g->buffer.recount();
    GroupStartLoaded(*g);
    return 0;
}

}  // namespace

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

using namespace moves;
using axes::AsFloat;
using axes::AxisRecord;
using axes::FloatWord;
using axes::HomingRecord;
using axes::IntWord;

uint16_t ReadHome(const uint32_t* args, uint32_t* reply) {
    // The profiler lock is taken before the axis is entered and keeps the head entry in place
    // while it is read.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.ownGroup == nullptr) return kErrConfiguration;
        const MoveEntry* head = HomingHead(a);
        // Replies with the mode of the homing move at the head of the axis's own group, or -1 when
        // there is none.
        reply[0] = IntWord(head != nullptr ? head->slave.homeMode : -1);
        return 0;
    });
}

uint16_t WriteHome(const uint32_t* args) {
    AxisRecord* a = ConfiguredAxis(static_cast<int>(args[0]));
    if (a == nullptr) return kErrConfiguration;
    const auto mode = static_cast<int32_t>(args[1]);
    if (const uint16_t e = MoveCheckAxis(*a)) return e;
    // Stays false if the axis cannot be reached, so the call then ends as moving and does not
    // start a homing.
    bool idle = false;
    axes::OnAxis(args[0], [&](AxisRecord& r) {
        idle = axes::Idle(r, Controller().ControllerTimeMs());
        return uint16_t{0};
    });
    if (!idle) return kErrMoving;
    // The axis's access has ended by now; the two ways of homing change the drive state and take
    // the locks they need themselves.
    return a->remoteDrive ? HomeRemote(*a, mode) : HomeLocal(*a, mode);
}

uint16_t ReadHomeBackoff(const uint32_t* args, uint32_t* reply) {
    return OnHoming(args[0], [&](AxisRecord&, HomingRecord& h) {
        // The record stores the reciprocal, so it is turned back here: a backoff of 4 is kept as
        // 0.25 and read as 4.
        reply[0] = FloatWord(1.0f / h.backoffInv);
        return uint16_t{0};
    });
}
// A backoff of 0 or less has no reciprocal: refused.
uint16_t WriteHomeBackoff(const uint32_t* args) {
    const float v = AsFloat(args[1]);
    // Written this way round, the test also refuses a NaN, which a test for v <= 0 would let
    // through.
    if (!(v > 0)) return kErrRange;
    return OnHoming(args[0], [&](AxisRecord&, HomingRecord& h) {
        h.backoffInv = 1.0f / v;
        return uint16_t{0};
    });
}

uint16_t ReadHomeInput(const uint32_t* args, uint32_t* reply) {
    return OnHoming(args[0], [&](AxisRecord&, HomingRecord& h) {
        // The input is kept as a bank, bit and mask; the user's number is formed from them again.
        reply[0] = axes::InputNumberWord(h.input);
        return uint16_t{0};
    });
}
uint16_t WriteHomeInput(const uint32_t* args) {
    return OnHoming(args[0], [&](AxisRecord&, HomingRecord& h) { return axes::AssignInput(h.input, static_cast<int32_t>(args[1])); });
}

uint16_t ReadHomePos(const uint32_t* args, uint32_t* reply) {
    return OnHoming(args[0], [&](AxisRecord&, HomingRecord& h) {
        // The position is narrowed to a float for the one reply word, so a large one may lose its
        // last digits.
        reply[0] = FloatWord(static_cast<float>(h.position));
        return uint16_t{0};
    });
}

// The speeds and accelerations are kept per second, as written. HomeLocal takes scaled copies when
// a homing starts, so a change here reaches the next homing and not the one under way.
uint16_t ReadHomeSpeed(const uint32_t* args, uint32_t* reply) { return ReadFloat(args, reply, &HomingRecord::homeSpeed); }
uint16_t WriteHomeSpeed(const uint32_t* args) { return WriteFloat(args, &HomingRecord::homeSpeed); }
uint16_t ReadHomeCreepSpeed(const uint32_t* args, uint32_t* reply) { return ReadFloat(args, reply, &HomingRecord::creepSpeed); }
uint16_t WriteHomeCreepSpeed(const uint32_t* args) { return WriteFloat(args, &HomingRecord::creepSpeed); }
uint16_t ReadHomeAccel(const uint32_t* args, uint32_t* reply) { return ReadFloat(args, reply, &HomingRecord::accel); }
uint16_t WriteHomeAccel(const uint32_t* args) { return WriteFloat(args, &HomingRecord::accel); }
uint16_t ReadHomeDecel(const uint32_t* args, uint32_t* reply) { return ReadFloat(args, reply, &HomingRecord::decel); }
uint16_t WriteHomeDecel(const uint32_t* args) { return WriteFloat(args, &HomingRecord::decel); }

uint16_t ReadHomeSwitch(const uint32_t* args, uint32_t* reply) {
    return OnHoming(args[0], [&](AxisRecord&, HomingRecord& h) {
        // Gives the state of the home input now, whether or not a homing runs.
        reply[0] = axes::InputOn(h.input) ? 1u : 0u;
        return uint16_t{0};
    });
}

// Local axes report the phase of the homing move their own group executes.
uint16_t ReadHomePhase(const uint32_t* args, uint32_t* reply) {
    // Taken before the axis is entered, as in ReadHome, because a local axis's phase is read from
    // the group's live buffer.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        // A remote drive reports its homing phase in its process data (object 0x3016).
        if (a.remoteDrive) {
            // The phase can be read from a remote drive when the word is mapped in its process
            // data; otherwise the process-data error is returned, not a phase of 0.
            if (!a.driveData || a.driveData->driveWordIn.mapped == 0) return axes::kErrProcessData;
            reply[0] = IntWord(a.driveData->driveWordIn.value);
            return 0;
        }
        if (!a.inputs) return kErrConfiguration;
        const MoveEntry* head = HomingHead(a);
        // 0 is the answer when no homing move is at the head.
        int32_t v = 0;
        if (head != nullptr) {
            // The move's finer phases are grouped for the user: 1 and 2 give 1, 5 and 6 give 3, 7
            // and 8 give 5, and the rest, such as 3 and 4, give 2.
            switch (head->slave.homePhase) {
                case 1:
                case 2: v = 1; break;
                case 5:
                case 6: v = 3; break;
                case 7:
                case 8: v = 5; break;
                default: v = 2; break;
            }
        }
        reply[0] = IntWord(v);
        return 0;
    });
}

uint16_t ReadHomeStatus(const uint32_t* args, uint32_t* reply) {
    return OnHoming(args[0], [&](AxisRecord&, HomingRecord& h) {
        // HomeLocal sets this to 0 when it starts a homing, so a value left from an earlier homing
        // is not read as the new result.
        reply[0] = IntWord(h.status);
        return uint16_t{0};
    });
}
uint16_t WriteHomeStatus(const uint32_t* args) {
    return OnHoming(args[0], [&](AxisRecord&, HomingRecord& h) {
        // The value is stored as given, without a range check, and moves nothing.
        h.status = static_cast<int32_t>(args[1]);
        return uint16_t{0};
    });
}

}  // namespace vm::simvanta::handlers
