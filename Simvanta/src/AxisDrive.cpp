// The drives of the axes as the keywords see them: the CiA 402 state of a status word, the
// handshakes with the tick's drive simulation (polled on controller time, never under a lock),
// enable and disable of the drives an axis collects, the target-reached and idle tests, and the
// fault reset, emergency stop and cancel that act on drive blocks.
#include <cmath>
#include <mutex>
#include <vector>

#include "AxisDrive.h"
#include "AxisData.h"
#include "DriveSupervision.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/SystemState.h"

namespace vm::simvanta::axes {

namespace {

// Commands the drives by storing a control word in a drive's state block, marking a handshake
// pending and polling until the mark is back at 0. Enabling and disabling work on lists of blocks
// that CollectBlocks gathers under the table's lock, while the waiting happens after that lock is
// released. The polling loop runs due ticks itself, so the answer can arrive on the waiting
// thread. Other functions post a command without waiting, or only read the status words to judge
// whether an axis has settled or is idle.
constexpr uint32_t kHandshakeLimitMs = 320;
constexpr uint8_t kHandshakePending = 10;
constexpr uint16_t kAbortBit = 0x800;
constexpr uint16_t kErrInError = 12;
constexpr uint16_t kErrNotEnabled = 40;
constexpr uint16_t kErrNoReply = 194;
constexpr uint16_t kErrNotReady = 229;

// Polls until `done` answers true: 194 after more than 320 ms of controller time. The answer
// comes with a tick: one whose time has come runs on this thread, however late the housekeeper.
template <typename Done>
uint16_t PollHandshake(Done done) {
    CSimvanta& c = Controller();
    const uint32_t start = c.ControllerTimeMs();
    // The condition is tested before the limit, so one that already holds returns 0 at once, even
    // when the housekeeper has ended.
    while (!done()) {
        // A controller whose housekeeper has ended answers nothing more.
        if (c.ControllerTimeMs() - start > kHandshakeLimitMs || !c.ThreadRunning(0)) return kErrNoReply;
        c.RunDueTick();
        // Testing again right after the tick skips the idle hook when that tick brought the
        // answer.
        if (done()) break;
        if (auto idle = c.programHooks().idle.load()) idle();
    }
    return 0;
}

// An empty list passes at once, so an axis without a remote drive costs no wait in EnableDrives.
uint16_t WaitHandshakes(const std::vector<DriveStateBlock*>& blocks) {
    return PollHandshake([&] {
        for (const DriveStateBlock* b : blocks)
            if (b->handshake.load() != 0) return false;
        return true;
    });
}

// The word goes in before the mark: whoever sees the handshake pending must already find the new
// command.
void Send(DriveStateBlock& b, uint16_t command) {
    b.controlWord.store(command);
    b.handshake.store(kHandshakePending);
}

// Each round sends one step to every drive that needs one, then waits for all of them. A drive at
// status 0x40 gets 6, then 7 at 0x21, then 15 at 0x23; the fourth round finds 0x27, sends nothing
// and returns 0.
uint16_t EnableSequence(const std::vector<DriveStateBlock*>& blocks) {
    for (;;) {
        if (const uint16_t e = WaitHandshakes(blocks)) return e;
        bool done = true;
        for (DriveStateBlock* b : blocks) {
            uint16_t command = 0;
            switch (StateOf(b->statusWord.load())) {
                case DriveState::NotReady: return kErrNotReady;
                case DriveState::SwitchOnDisabled: command = 6; break;
                case DriveState::ReadyToSwitchOn: command = 7; break;
                case DriveState::SwitchedOn: command = 15; break;
                case DriveState::Fault: return kErrInError;
                default: continue;
            }
            // The drive did not advance on the same command last time.
            if (b->controlWord.load() == command) return kErrNotEnabled;
            Send(*b, command);
            done = false;
        }
        if (done) return 0;
    }
}

// Command 7 takes an enabled drive back to switched on, and 0 removes the voltage in quick stop or
// fault reaction. Drives in other states get no command, so no new handshake is started for them.
void SendDisable(const std::vector<DriveStateBlock*>& blocks) {
    for (DriveStateBlock* b : blocks) {
        switch (StateOf(b->statusWord.load())) {
            case DriveState::OperationEnabled: Send(*b, 7); break;
            case DriveState::FaultReaction:
            case DriveState::QuickStop: Send(*b, 0); break;
            default: break;
        }
    }
}

uint16_t DisableSequence(const std::vector<DriveStateBlock*>& blocks) {
    SendDisable(blocks);
    return WaitHandshakes(blocks);
}

// An unassigned output (bit below 0) matches nothing, so axes without an enable output are never
// taken as sharing one.
bool SameOutput(const InputAssignment& a, const InputAssignment& b) { return a.bit >= 0 && a.bank == b.bank && a.bit == b.bit; }

void FaultReset(DriveStateBlock& b) {
    const DriveState s = StateOf(b.statusWord.load());
    if (s != DriveState::Fault && s != DriveState::FaultReaction) return;
    // Bit 7 asks for the reset, and the abort bit is dropped in the same store. Idle reads bit 7
    // as a reset still under way.
    b.controlWord.store(static_cast<uint16_t>((b.controlWord.load() & ~kAbortBit) | 0x80));
    b.handshake.store(kHandshakePending);
}

}  // namespace

// Two masks are needed because bit 5 carries no meaning in the first four states but separates the
// others. Status 0x0227 gives 0x07 under 0x4F, which matches no case, then 0x27 under 0x6F:
// operation enabled. With bit 5 clear, 0x0207 is quick stop.
DriveState StateOf(uint16_t status) {
    switch (status & 0x4F) {
        case 0x00: return DriveState::NotReady;
        case 0x40: return DriveState::SwitchOnDisabled;
        case 0x0F: return DriveState::FaultReaction;
        case 0x08: return DriveState::Fault;
        default: break;
    }
    switch (status & 0x6F) {
        case 0x21: return DriveState::ReadyToSwitchOn;
        case 0x23: return DriveState::SwitchedOn;
        case 0x27: return DriveState::OperationEnabled;
        case 0x07: return DriveState::QuickStop;
        default: return DriveState::Other;
    }
}

DriveStateBlock* DrivingBlock(AxisRecord& a) {
    if (a.driveKind == 0 && a.localDrive) return &a.localDrive->state;
    if (a.driveKind == 1 && a.remoteDrive) return &a.remoteDrive->state;
    return nullptr;
}

uint16_t ControlWordHandshake(DriveStateBlock& b, uint16_t word) {
    // A word that is already set returns 0 without any wait, even if its handshake is still
    // pending.
    if (b.controlWord.load() == word) return 0;
    // An earlier command must be taken first, or this one would overwrite it before the drive
    // simulation saw it.
    if (const uint16_t e = PollHandshake([&] { return b.handshake.load() == 0; })) return e;
    Send(b, word);
    return PollHandshake([&] { return b.handshake.load() == 0; });
}

uint16_t ChangeMode(DriveStateBlock& b, int8_t mode) {
    const int8_t shown = b.modeDisplay.load();
    if (shown != mode) {
        // Homing (mode 6) was started by bit 4, and neither status bit 12 (attained) nor bit 13
        // (error) is set, so it is still running and cannot be left.
        if (shown == 6 && (b.controlWord.load() & 0x10) != 0 && (b.statusWord.load() & 0x3000) == 0) return 10;
        // Bit 4 starts or enables motion in these modes, so it is cleared before the request and
        // the new mode does not begin with it set.
        if (mode == 1 || mode == 6 || mode == 7 || mode < 0) b.controlWord.fetch_and(static_cast<uint16_t>(~0x10));
        b.modeRequested.store(mode);
        if (const uint16_t e = PollHandshake([&] { return b.modeDisplay.load() == mode; })) return e;
    }
    // This also runs when the mode was already shown: modes 7 and below 0 end up with bit 4 set
    // either way.
    const int8_t now = b.modeDisplay.load();
    if (now == 7 || now < 0) b.controlWord.fetch_or(0x10);
    return 0;
}

// The returned pointers are used after the lock is released, so the records must outlive the
// call's use of them. A missing axis gives empty lists, on which enabling and disabling return 0.
DriveBlocks CollectBlocks(int axis) {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    DriveBlocks out;
    AxisRecord* a = AxisOf(d, axis);
    if (a == nullptr) return out;
    auto add = [&](AxisRecord& x) {
        if (x.localDrive) out.local.push_back(&x.localDrive->state);
        if (x.remoteDrive) out.remote.push_back(&x.remoteDrive->state);
    };
    // Without a local drive there is no enable output to share, so just the axis's own remote
    // block counts.
    if (!a->localDrive) {
        if (a->remoteDrive) out.remote.push_back(&a->remoteDrive->state);
    } else if (a->localDrive->enableOutput.bit < 0) {
        add(*a);
    } else {
        const InputAssignment output = a->localDrive->enableOutput;
        // The axis finds itself in this loop too, since its output matches its own. The remote
        // drives of the sharing axes are collected along with their local ones.
        for (auto& x : d.table)
            if (x && x->config != 0 && x->localDrive && SameOutput(x->localDrive->enableOutput, output)) add(*x);
    }
    return out;
}

void RequestDisable(const DriveBlocks& blocks) {
    SendDisable(blocks.remote);
    SendDisable(blocks.local);
}

uint16_t EnableDrives(const DriveBlocks& blocks, bool enable) {
    if (!enable) {
        // Remote drives go down before local ones, the reverse of enabling. Both run even if the
        // first fails, and the remote error is the one reported.
        const uint16_t remote = DisableSequence(blocks.remote);
        const uint16_t local = DisableSequence(blocks.local);
        return remote != 0 ? remote : local;
    }
    bool remoteReached = false;
    uint16_t e = EnableSequence(blocks.local);
    if (e == 0) {
        remoteReached = true;
        e = EnableSequence(blocks.remote);
    }
    if (e != 0) {
        // The remote drives are disabled just when the enable got as far as them. The results of
        // these disables are dropped so that the caller sees the original failure.
        if (remoteReached) DisableSequence(blocks.remote);
        DisableSequence(blocks.local);
    }
    return e;
}

// Phase 0 is motion, 1 settling, 2 settled; the axis must have a local drive. With time 100,
// motion last seen at 1000 and the first still call at 1001, the answer is false at 1099 and true
// at 1100, with a settlingTime of 99.
bool TargetReached(AxisRecord& a, uint32_t now, bool moving, const bool* remoteReached) {
    IdleBlock& i = a.localDrive->idle;
    const int32_t t = static_cast<int32_t>(now);
    if (moving) {
        i.inBandStart = t;
        i.phase = 0;
        return false;
    }
    if (i.phase == 0) {
        i.settleStart = t;
        i.phase = 1;
    }
    bool outOfBand = false;
    if (remoteReached) {
        outOfBand = !*remoteReached;
    } else if (a.servo) {
        // Mode bits 2 and 4 switch off the following-error and velocity-error checks; an error
        // equal to its limit is still in band.
        if ((i.mode & 2) == 0 && i.pos < std::fabs(a.servo->lastFolError)) outOfBand = true;
        if ((i.mode & 4) == 0 && i.vel < std::fabs(a.servo->lastVelError)) outOfBand = true;
    }
    if (outOfBand) {
        i.inBandStart = t;
        return false;
    }
    if ((i.mode & 8) == 0) {
        // Once settled, leaving the band answers false, but coming back is true at once: only new
        // motion restarts the dwell.
        if (i.phase == 2) return true;
        if (i.phase == 1 && t - i.inBandStart < i.time) return false;
    }
    if (i.phase == 1) {
        i.phase = 2;
        i.settlingTime = t - i.settleStart;
    }
    return true;
}

bool Idle(AxisRecord& a, uint32_t) {
    DriveStateBlock* b = DrivingBlock(a);
    if (b == nullptr) return true;
    // A command not yet taken may still start or stop something, so the axis is not idle until the
    // handshake is answered.
    if (b->handshake.load() != 0) return false;
    const uint16_t status = b->statusWord.load();
    const uint16_t cw = b->controlWord.load();
    const bool local = a.driveKind == 0;
    // The tick's target-reached test leaves its answer in status bit 10 of a local drive. A move
    // loaded since that tick (the axis entered a group, or its demand speed rose) is motion to that
    // test: the axis is not idle before the next tick has seen it.
    bool reached = (status & 0x400) != 0;
    if (local && a.localDrive) {
        const bool bySpeed = (a.localDrive->idle.mode & 1) != 0;
        if (bySpeed ? a.demandSpeed.load() != 0 : a.activeGroup.load() != nullptr) reached = false;
    }
    switch (StateOf(status)) {
        case DriveState::OperationEnabled:
            if (!local) {
                const int8_t mode = b->modeDisplay.load();
                // In modes 1 and 6 a set bit 4 means the start has not been withdrawn yet,
                // whatever bit 10 says.
                if ((mode == 1 || mode == 6) && (cw & 0x10) != 0) return false;
            }
            return reached;
        case DriveState::QuickStop: return false;
        case DriveState::FaultReaction: return (cw & 0x80) == 0 && reached;
        case DriveState::Fault: return (cw & 0x80) == 0;
        default: return true;
    }
}

void FaultResetAxis(int axis) {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = AxisOf(d, axis);
    if (a == nullptr) return;
    if (a->localDrive) FaultReset(a->localDrive->state);
    if (a->remoteDrive) FaultReset(a->remoteDrive->state);
}

void SendAbort(DriveStateBlock& b) {
    b.controlWord.fetch_or(kAbortBit);
    b.handshake.store(kHandshakePending);
}

void AwaitAborts(int axis) {
    // Only a running system's supervision takes an abort.
    if ((Controller().TickModeFlags() & kTickRunning) == 0) return;
    // The pointers are gathered under the lock and polled after it is released, because the
    // polling may run a tick on this thread.
    std::vector<const DriveStateBlock*> blocks;
    {
        AxisData& d = Axes();
        std::lock_guard<std::mutex> hold(d.lock);
        for (auto& a : d.table)
            if (a && a->config != 0 && a->localDrive && (axis < 0 || a->axisNumber == axis))
                blocks.push_back(&a->localDrive->state);
    }
    // A drive that never answers is passed over after the limit, as any handshake.
    PollHandshake([&] {
        // Both the bit and the mark must be present, so another command's pending handshake does
        // not hold up this wait.
        for (const DriveStateBlock* b : blocks)
            if ((b->controlWord.load() & kAbortBit) != 0 && b->handshake.load() != 0) return false;
        return true;
    });
}

// The 7 is stored without a handshake, so nothing waits here. A remote drive is reached through
// its axis's enabled local drive.
void EmergencyStop() {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    for (auto& a : d.table) {
        if (!a || a->config == 0 || !a->localDrive) continue;
        if ((a->localDrive->state.statusWord.load() & 0x6F) != 0x27) continue;
        a->localDrive->state.controlWord.store(7);
        if (a->remoteDrive) a->remoteDrive->state.controlWord.store(7);
    }
}

// Command 2 is quick stop. The status words still decide the second half: FaultReset leaves drives
// alone that are in neither fault nor fault reaction.
void CancelAxis(AxisRecord& a) {
    if (a.localDrive && StateOf(a.localDrive->state.statusWord.load()) == DriveState::OperationEnabled)
        Send(a.localDrive->state, 2);
    if (a.remoteDrive && StateOf(a.remoteDrive->state.statusWord.load()) == DriveState::OperationEnabled) {
        Send(a.remoteDrive->state, 2);
        a.remoteDrive->startFlag = 0;
    }
    if (a.localDrive) FaultReset(a.localDrive->state);
    if (a.remoteDrive) FaultReset(a.remoteDrive->state);
}

int32_t ErrorModeFlags(int32_t mode) {
    switch (mode) {
        case 1: return 7;
        case 2: return 3;
        case 3: return 9;
        case 5: return 1;
        default: return 0;
    }
}

// Bit 0 is part of every nonzero set that ErrorModeFlags gives, so it is tested last: 7 gives 1, 3
// gives 2, 9 gives 3, and 1 alone gives 5.
int32_t ErrorModeOf(int32_t flags) {
    if ((flags & 2) != 0) return (flags & 4) != 0 ? 1 : 2;
    if ((flags & 8) != 0) return 3;
    if ((flags & 1) != 0) return 5;
    return 0;
}

}  // namespace vm::simvanta::axes
