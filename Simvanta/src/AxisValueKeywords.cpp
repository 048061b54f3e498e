// The keywords of the axes' measured and demanded values, drive enable, cancel and reset, bus and
// node words, gearing and the process values of remote drives. The keyword table has checked
// that the axis exists and scaled the values (positions, speeds, accelerations in counts here).
#include <cmath>
#include <mutex>

#include "AxisData.h"
#include "AxisDrive.h"
#include "AxisKeywordSupport.h"
#include "MoveData.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Errors.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/ProcessData.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::axes {

namespace {

// ReadCurrentMeas answers with this for a phase other than 0.
constexpr uint16_t kErrPhase = 4;
constexpr uint16_t kErrNoBusRing = 31;
constexpr float kDegreesPerRadian = 57.29579f;

// The member pointer lets one reader serve all the atomic float values of an axis. The reply
// carries the float's bits in a 32-bit word.
uint16_t ReadAtomic(const uint32_t* args, uint32_t* reply, std::atomic<float> AxisRecord::*field) {
    return OnAxis(args[0], [&](AxisRecord& a) {
        reply[0] = FloatWord((a.*field).load());
        return uint16_t{0};
    });
}

// A process value of the axis's remote drive: 11 without one, 214 when it is not exchanged.
template <typename Fn>
uint16_t ReadProcessValue(const uint32_t* args, uint32_t* reply, ProcessValue DriveDataRecord::*field, Fn convert,
                          bool needsRemoteFeedback = false) {
    // The configuration is tested before the mapping, so an axis without a remote drive is told so
    // and not that a value is missing from its process data. The caller's convert turns the raw
    // integer into the reply word.
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (!a.remoteDrive || !a.driveData || (needsRemoteFeedback && a.feedbackKind != 1)) return kErrKwConfiguration;
        const ProcessValue& v = (*a.driveData).*field;
        if (v.mapped == 0) return kErrProcessData;
        reply[0] = convert(v.value);
        return 0;
    });
}

// The raw integer becomes a float and is then multiplied: 235 with a factor of 0.1 replies 23.5.
uint32_t Scaled(int32_t value, float factor) { return FloatWord(static_cast<float>(value) * factor); }

// Takes the records of the list's axes (each checked to exist) under the lock.
uint16_t ListAxes(const uint32_t* args, std::vector<AxisRecord*>* out) {
    // The count comes first and the axis numbers follow in args[1] to args[count]. A count of 0
    // yields an empty list and success.
    const int32_t count = static_cast<int32_t>(args[0]);
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    for (int32_t i = 1; i <= count; ++i) {
        AxisRecord* a = AxisOf(d, static_cast<int>(args[i]));
        // One axis without a type refuses the whole request. The callers act only on a complete
        // list, so nothing has been cancelled or reset by then.
        if (a == nullptr || a->config == 0) return kErrKwConfiguration;
        out->push_back(a);
    }
    return 0;
}

// The lock is taken anew for each axis and let go before its errors are cleared, because the error
// service locks the table in turn and would otherwise block on it.
void CancelList(const std::vector<AxisRecord*>& list) {
    for (AxisRecord* a : list) {
        {
            AxisData& d = Axes();
            std::lock_guard<std::mutex> hold(d.lock);
            CancelAxis(*a);
        }
        // The axis's pending errors and warnings go; its drives have their fault reset.
        errors::Clear(3, a->axisNumber);
        errors::Clear(4, a->axisNumber);
    }
}

// All axes are tested before the first is reset, so a single enabled drive refuses the request
// with nothing changed.
uint16_t ResetList(const std::vector<AxisRecord*>& list) {
    {
        AxisData& d = Axes();
        std::lock_guard<std::mutex> hold(d.lock);
        for (const AxisRecord* a : list)
            if (EnabledLocked(*a)) return kErrEnabled;
    }
    // The table's lock is already released here. Taking this mutex while holding it would reverse
    // the order used elsewhere, profiler first and table second, and could deadlock.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    // The first failure ends the loop. If the second of three axes fails, the first stays reset
    // and the third is not touched.
    for (AxisRecord* a : list)
        if (const uint16_t e = ResetAxis(*a)) return e;
    return 0;
}

}  // namespace

}  // namespace vm::simvanta::axes

namespace vm::simvanta::handlers {

using namespace axes;

// A local drive's mode word is worked out from its moves, while a remote drive reports its own
// through the process data. If that value is not mapped, the error goes out with a reply of 0.
uint16_t ReadAxisMode(const uint32_t* args, uint32_t* reply) {
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        reply[0] = a.driveKind == 0 ? moves::AxisModeWord(a) : 0;
        if (a.driveKind != 1) return 0;
        if (!a.driveData || a.driveData->axisMode.mapped == 0) return kErrProcessData;
        reply[0] = IntWord(a.driveData->axisMode.value);
        return 0;
    });
}

// The event rings of the buses: no bus of this controller has one.
uint16_t ReadBusEvent(const uint32_t*, uint32_t* reply) {
    // The reply is filled although the call fails, so the caller never reads an old word.
    reply[0] = 0;
    return kErrNoBusRing;
}
uint16_t ReadBusEventInfo(const uint32_t*, uint32_t* reply) {
    reply[0] = IntWord(-1);
    return kErrNoBusRing;
}

// These five replies are not multiplied by an axis scale here, unlike the path speed and the
// vector angle further down, which apply the inverse factors themselves.
uint16_t ReadPos(const uint32_t* args, uint32_t* reply) { return ReadAtomic(args, reply, &AxisRecord::pos); }
uint16_t ReadPosDemand(const uint32_t* args, uint32_t* reply) { return ReadAtomic(args, reply, &AxisRecord::posDemand); }
uint16_t ReadVel(const uint32_t* args, uint32_t* reply) { return ReadAtomic(args, reply, &AxisRecord::vel); }
uint16_t ReadVelDemand(const uint32_t* args, uint32_t* reply) { return ReadAtomic(args, reply, &AxisRecord::velDemand); }
uint16_t ReadAccelDemand(const uint32_t* args, uint32_t* reply) { return ReadAtomic(args, reply, &AxisRecord::accelDemand); }

// Refuses a new position while the axis is moving. WritePos makes no such test of its own, so this
// check has to run before it.
uint16_t CheckPos(const uint32_t* args) {
    const uint32_t now = Controller().ControllerTimeMs();
    return OnAxis(args[0], [&](AxisRecord& a) { return Idle(a, now) ? uint16_t{0} : kErrMoving; });
}

// The record's pointer is carried out of the callback and used after it, so the axis must keep its
// type until SetPosition returns.
uint16_t WritePos(const uint32_t* args) {
    AxisRecord* record = nullptr;
    if (const uint16_t e = OnAxis(args[0], [&](AxisRecord& a) {
            record = &a;
            return uint16_t{0};
        }))
        return e;
    // A remote drive's position set waits for its handshake: outside the lock.
    return SetPosition(*record, AsFloat(args[1]));
}

uint16_t ReadPosRollover(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) {
        reply[0] = IntWord(a.posRollover.load());
        return uint16_t{0};
    });
}

// The word is taken as signed: 0xFFFFFFFF stores -1.
uint16_t WritePosRollover(const uint32_t* args) {
    return OnAxis(args[0], [&](AxisRecord& a) {
        a.posRollover.store(static_cast<int32_t>(args[1]));
        return uint16_t{0};
    });
}

// While the axis's group runs a move: the path's speed (the profile's distance per sample at the
// group's rate) in the speed units of the move's first axis; otherwise the axis's own speed.
uint16_t ReadVelDemandPath(const uint32_t* args, uint32_t* reply) {
    // Configure changes an axis's group under this same mutex, so holding it keeps the group and
    // its buffer in place while they are read.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    return OnAxis(args[0], [&](AxisRecord& a) {
        // The axis's own speed is the answer unless every condition below holds; the path speed
        // then overwrites it.
        reply[0] = FloatWord(a.demandSpeed.load() * a.speedScaleInv);
        const moves::MoveGroup* g = a.activeGroup.load();
        const moves::MoveEntry* head = g != nullptr ? g->buffer.head : nullptr;
        // Distance per sample times samples per second gives counts per second. A distance of 2 at
        // a rate of 1000 is 2000, and with an inverse scale of 0.01 the reply is 20.
        if (head != nullptr && head->kind != 0 && head->profileState != nullptr && head->axes[0] != nullptr)
            reply[0] = FloatWord(head->profileState->distance * static_cast<float>(g->profileRate) * head->axes[0]->speedScaleInv);
        return uint16_t{0};
    });
}

uint16_t ReadVectorAngle(const uint32_t* args, uint32_t* reply) {
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    // Both records are looked up under one hold of the lock, so the two speeds belong to axes that
    // exist at the same moment.
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = AxisOf(d, static_cast<int>(args[0]));
    AxisRecord* b = AxisOf(d, static_cast<int>(args[1]));
    if (a == nullptr || b == nullptr) return kErrKwConfiguration;
    const float sa = a->demandSpeed.load();
    const float sb = b->demandSpeed.load();
    // The first axis's minimum applies to both speeds. When neither exceeds it the last angle is
    // kept, because near standstill the quotient of two tiny speeds would make the angle jump.
    if (std::fabs(sa) > a->vectorAngleMinSpeed || std::fabs(sb) > a->vectorAngleMinSpeed)
        a->vectorAngle = std::atan2(sb * b->speedScaleInv, sa * a->speedScaleInv);
    reply[0] = FloatWord(a->vectorAngle * kDegreesPerRadian);
    return 0;
}

uint16_t ReadControlMode(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        // When an axis has both drives, the remote one's state is read.
        const DriveStateBlock* b = a.remoteDrive ? &a.remoteDrive->state : a.localDrive ? &a.localDrive->state : nullptr;
        if (b == nullptr) return kErrKwConfiguration;
        if (a.remoteDrive && a.driveData && a.driveData->modeDisplay.mapped == 0) return kErrProcessData;
        // Folds the drive's modes into the keyword's numbers: 3 position, 2 velocity, 1 torque and
        // 0 for a mode that is none of these. Modes 7 and -1, which types 22 and 16 start with,
        // count as position.
        switch (b->modeDisplay.load()) {
            case 1: case 6: case 7: case -1: reply[0] = 3; break;
            case 3: case -2: reply[0] = 2; break;
            case 4: case -3: reply[0] = 1; break;
            default: reply[0] = 0; break;
        }
        return 0;
    });
}

// A released axis has a control kind of -1 and is refused as a configuration error before its
// motion is looked at.
uint16_t CheckControlMode(const uint32_t* args) {
    const uint32_t now = Controller().ControllerTimeMs();
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.controlKind != 0 && a.controlKind != 1) return kErrKwConfiguration;
        return Idle(a, now) ? 0 : kErrMoving;
    });
}

// The drive's mode is chosen first: 1 becomes 4 and 2 becomes 3, which ReadControlMode turns back
// into 1 and 2. The callback then only finds the state block the change goes to.
uint16_t WriteControlMode(const uint32_t* args) {
    // 1 torque, 2 velocity, anything else position.
    const int8_t mode = args[1] == 1 ? 4 : args[1] == 2 ? 3 : 1;
    DriveStateBlock* block = nullptr;
    if (const uint16_t e = OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
            if (a.controlKind == 1 && a.remoteDrive) {
                // A remote drive changes its mode only when its process data carry the set point.
                if (!a.driveData) return kErrProcessData;
                if (const uint16_t c = pdo::CheckDriveConfiguration(*a.driveData, mode)) return c;
                block = &a.remoteDrive->state;
            } else {
                // Types 16 and 22 come here although they own a remote drive, since their control
                // kind is 0.
                block = a.localDrive ? &a.localDrive->state : nullptr;
            }
            return block ? 0 : kErrKwConfiguration;
        }))
        return e;
    // The change is requested after the callback has returned. The block belongs to the axis
    // record, so the axis must not be reconfigured meanwhile.
    return ChangeMode(*block, mode);
}

uint16_t ReadControlRefSource(const uint32_t*, uint32_t* reply) {
    reply[0] = 0;
    return 0;
}
// Any value is accepted and dropped; the source reads as 0 afterwards too.
uint16_t WriteControlRefSource(const uint32_t*) { return 0; }

uint16_t ReadDriveEnable(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) {
        reply[0] = EnabledLocked(a) ? 1 : 0;
        return uint16_t{0};
    });
}

uint16_t WriteDriveEnable(const uint32_t* args) {
    const int axis = static_cast<int>(args[0]);
    if (const uint16_t e = OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
            // A remote drive must show bit 0x200 in its status word: 0x0237 passes, 0x0037 is
            // refused. The requested state is not looked at, so the rule holds for disabling as
            // well as enabling.
            if (a.remoteDrive && (a.remoteDrive->state.statusWord.load() & 0x200) == 0) return kErrRemoteRefused;
            return 0;
        }))
        return e;
    return EnableDrives(CollectBlocks(axis), args[1] != 0);
}

uint16_t ReadDriveEnableOutput(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (!a.localDrive) return kErrKwConfiguration;
        const InputAssignment& o = a.localDrive->enableOutput;
        // Bank and bit are joined into one output number, so bit 5 of bank 0 reads as 5. A
        // negative bit marks that no output is assigned.
        reply[0] = IntWord(o.bit < 0 ? -1 : o.bank * digital::kPointsPerBank + o.bit);
        return 0;
    });
}

uint16_t CheckDriveEnableOutput(const uint32_t* args) {
    const int32_t output = static_cast<int32_t>(args[1]);
    // -1 removes the assignment and is no output number, so it must not reach the decoder.
    if (output == -1) return 0;
    digital::Point point;
    return digital::DecodeOutput(output, &point);
}

uint16_t WriteDriveEnableOutput(const uint32_t* args) {
    const int32_t output = static_cast<int32_t>(args[1]);
    bool on = false;
    if (const uint16_t e = OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
            if (!a.localDrive) return kErrKwConfiguration;
            // The output cannot be changed under an enabled drive. This also means that removing
            // the assignment leaves a drive that is already disabled.
            if (EnabledLocked(a)) return kErrEnabled;
            InputAssignment& o = a.localDrive->enableOutput;
            // The old output's use is given back before the new one is added, so writing the same
            // output again does not count it twice.
            if (o.bit >= 0) digital::ReleaseOutputUse({o.bank, o.bit, static_cast<uint32_t>(o.mask)});
            o = InputAssignment{};
            if (output == -1) return 0;
            digital::Point point;
            if (const uint16_t d = digital::DecodeOutput(output, &point)) return d;
            digital::AddOutputUse(point);
            o.bank = static_cast<int16_t>(point.bank);
            o.bit = static_cast<int16_t>(point.bit);
            o.mask = static_cast<int32_t>(point.mask);
            // Remembers whether the newly assigned output is on at this moment; the drives are
            // then switched to match it.
            on = (digital::OutputState(point.bank) & point.mask) != 0;
            return 0;
        }))
        return e;
    // Without an output there is no state to follow, so the drives are left alone.
    if (output == -1) return 0;
    return EnableDrives(CollectBlocks(static_cast<int>(args[0])), on);
}

// The list is complete before the first axis is cancelled, so a wrong axis number at its end still
// stops the whole request.
uint16_t WriteDoCancel(const uint32_t* args) {
    std::vector<AxisRecord*> list;
    if (const uint16_t e = ListAxes(args, &list)) return e;
    CancelList(list);
    return 0;
}

uint16_t WriteDoCancelAll(const uint32_t*) {
    std::vector<AxisRecord*> list;
    {
        AxisData& d = Axes();
        std::lock_guard<std::mutex> hold(d.lock);
        // Records left at type 0 are passed over, so this cannot fail as a list with an
        // unconfigured axis does.
        for (auto& a : d.table)
            if (a && a->config != 0) list.push_back(a.get());
    }
    CancelList(list);
    return 0;
}

// Beyond the list's own check, ResetList refuses if one of the axes is enabled.
uint16_t WriteDoDefault(const uint32_t* args) {
    std::vector<AxisRecord*> list;
    if (const uint16_t e = ListAxes(args, &list)) return e;
    return ResetList(list);
}

uint16_t WriteDoDefaultAll(const uint32_t*) {
    std::vector<AxisRecord*> list;
    {
        AxisData& d = Axes();
        std::lock_guard<std::mutex> hold(d.lock);
        for (auto& a : d.table)
            if (a && a->config != 0) list.push_back(a.get());
    }
    // One enabled axis anywhere in the table is enough to refuse the reset of all.
    return ResetList(list);
}

// 0 is a local drive and 1 a remote one; -1 is what a release leaves behind.
uint16_t ReadDriveKind(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) {
        reply[0] = IntWord(a.driveKind);
        return uint16_t{0};
    });
}

namespace {
uint16_t ReadWord(const uint32_t* args, uint32_t* reply, int16_t AxisRecord::*field) {
    return OnAxis(args[0], [&](AxisRecord& a) {
        reply[0] = IntWord(a.*field);
        return uint16_t{0};
    });
}
// The word is read as signed before it is narrowed, so 0xFFFFFFFF is stored as -1, the value a
// release also sets.
uint16_t WriteWord(const uint32_t* args, int16_t AxisRecord::*field) {
    return OnAxis(args[0], [&](AxisRecord& a) {
        a.*field = static_cast<int16_t>(static_cast<int32_t>(args[1]));
        return uint16_t{0};
    });
}
}  // namespace

// Bus, node and channel are plain stored words. A change of the axis's type sets all three back to
// -1, so they have to be written after the type.
uint16_t ReadAxisBus(const uint32_t* args, uint32_t* reply) { return ReadWord(args, reply, &AxisRecord::axisBus); }
uint16_t WriteAxisBus(const uint32_t* args) { return WriteWord(args, &AxisRecord::axisBus); }
uint16_t ReadAxisNode(const uint32_t* args, uint32_t* reply) { return ReadWord(args, reply, &AxisRecord::axisNode); }
uint16_t WriteAxisNode(const uint32_t* args) { return WriteWord(args, &AxisRecord::axisNode); }
uint16_t ReadAxisNodeChannel(const uint32_t* args, uint32_t* reply) {
    return ReadWord(args, reply, &AxisRecord::axisNodeChannel);
}
uint16_t WriteAxisNodeChannel(const uint32_t* args) { return WriteWord(args, &AxisRecord::axisNodeChannel); }

uint16_t ReadAxisStatusWord(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.remoteDrive) {
            const DriveDataRecord* dd = a.driveData.get();
            // With a node fault above 1 the reply is 0, so the last word received from a node in
            // that state is not passed on as current. The fault pointer may be null, in which case
            // the status word is used.
            reply[0] = dd && dd->nodeFault && *dd->nodeFault > 1 ? 0 : a.remoteDrive->state.statusWord.load();
            return 0;
        }
        if (!a.localDrive) return kErrKwConfiguration;
        reply[0] = a.localDrive->state.statusWord.load();
        return 0;
    });
}

uint16_t ReadGearing(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (!a.localDrive) return kErrKwConfiguration;
        // The ratio is kept as a fraction and exchanged in percent: 1.5 reads as 150, and writing
        // 150 stores 1.5.
        reply[0] = FloatWord(a.localDrive->gearRatio * 100.0f);
        return 0;
    });
}

uint16_t WriteGearing(const uint32_t* args) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (!a.localDrive) return kErrKwConfiguration;
        a.localDrive->gearRatio = AsFloat(args[1]) * 0.01f;
        return 0;
    });
}

uint16_t ReadGearingMode(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (!a.localDrive) return kErrKwConfiguration;
        reply[0] = IntWord(a.localDrive->gearingMode);
        return 0;
    });
}

uint16_t WriteGearingMode(const uint32_t* args) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (!a.localDrive) return kErrKwConfiguration;
        LocalDriveRecord& l = *a.localDrive;
        const int32_t mode = static_cast<int32_t>(args[1]);
        // The demand is latched only on the step from 0 to 1, so writing 1 again keeps the first
        // reference. The test needs the old mode and must stay ahead of the assignment below.
        if (l.gearingMode == 0 && mode == 1) l.gearLatch = a.demandBase.load();
        l.gearingMode = mode;
        return 0;
    });
}

uint16_t ReadCurrentLimit(const uint32_t* args, uint32_t* reply) {
    // The raw value counts tenths: 125 reads as 12.5.
    return ReadProcessValue(args, reply, &DriveDataRecord::currentLimit, [](int32_t v) { return Scaled(v, 0.1f); });
}

uint16_t WriteCurrentLimit(const uint32_t* args) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.feedbackKind != 1 || !a.driveData) return kErrKwConfiguration;
        if (a.driveData->currentLimit.mapped == 0) return kErrProcessData;
        // The reverse of the reading, with the fraction cut off towards zero: 12.5 is stored as
        // 125, and 12.37 as 123.
        a.driveData->currentLimit.value = static_cast<int32_t>(AsFloat(args[1]) * 10.0f);
        return 0;
    });
}

uint16_t ReadCurrentMeas(const uint32_t* args, uint32_t* reply) {
    // The phase is tested before the axis, so a wrong phase is reported even for an axis without a
    // remote drive. The value counts thousandths: 2500 reads as 2.5.
    if (args[1] != 0) return kErrPhase;
    return ReadProcessValue(args, reply, &DriveDataRecord::currentMeas, [](int32_t v) { return Scaled(v, 0.001f); });
}
uint16_t ReadHall(const uint32_t* args, uint32_t* reply) {
    // The final argument also demands remote feedback; the other process values here do without
    // that condition.
    return ReadProcessValue(args, reply, &DriveDataRecord::hall, [](int32_t v) { return IntWord(v); }, true);
}
uint16_t ReadSextant(const uint32_t* args, uint32_t* reply) {
    return ReadProcessValue(args, reply, &DriveDataRecord::sextant, [](int32_t v) { return IntWord(v); });
}
uint16_t ReadMotorFeedbackAngle(const uint32_t* args, uint32_t* reply) {
    // Raw tenths, so 900 reads as 90.
    return ReadProcessValue(args, reply, &DriveDataRecord::motorFeedbackAngle, [](int32_t v) { return Scaled(v, 0.1f); });
}
uint16_t ReadDriveBusVolts(const uint32_t* args, uint32_t* reply) {
    // Raw thousandths, so 48000 reads as 48.
    return ReadProcessValue(args, reply, &DriveDataRecord::busVolts, [](int32_t v) { return Scaled(v, 0.001f); });
}
uint16_t ReadDriveOverloadArea(const uint32_t* args, uint32_t* reply) {
    return ReadProcessValue(args, reply, &DriveDataRecord::driveOverload, [](int32_t v) { return Scaled(v, 0.1f); });
}

}  // namespace vm::simvanta::handlers
