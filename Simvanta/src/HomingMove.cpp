// The homing move: a jog-like move through up to twelve phases that searches the home switch,
// backs off it and, for the index modes, searches the encoder's index pulse. Each phase sets its
// direction and speed when it is entered; the transitions are tested after every sample.
#include <mutex>

#include "AxisKeywordSupport.h"
#include "EncodersData.h"
#include "MoveLoad.h"
#include "Profile.h"

namespace vm::simvanta::moves {

namespace {

using axes::AxisRecord;
using axes::Wrap;

constexpr int32_t kHomedStatusBit = 0x1000;

// The encoder's index flag (read and, when asked, cleared under the encoder lock).
bool IndexFlag(int channel, bool clear) {
    if (channel < 0) return false;
    encoders::EncoderData& d = encoders::Encoders();
    std::lock_guard<std::mutex> hold(d.lock);
    encoders::EncoderChannel* c = encoders::EncoderOf(d, channel);
    if (c == nullptr) return false;
    const bool set = c->zLatched != 0;
    if (clear) c->zLatched = 0;
    return set;
}

void EnterPhase(MoveEntry& e, int16_t phase) {
    SlaveWords& w = e.slave;
    w.homePhase = phase;
    e.entryFlags &= ~kEntryHeld;
    switch (phase) {
        case 1: e.direction = -1.0f, e.speed = w.searchSpeed; break;
        case 2: e.direction = 1.0f, e.speed = w.searchSpeed; break;
        case 3:
        case 9:
        case 11:
        case 5: e.direction = -1.0f, e.speed = w.backoffSpeed; break;
        case 4:
        case 10:
        case 12:
        case 6: e.direction = 1.0f, e.speed = w.backoffSpeed; break;
        case 7: e.direction = -1.0f, e.speed = w.indexSpeed; break;
        case 8: e.direction = 1.0f, e.speed = w.indexSpeed; break;
        default: break;
    }
    if (phase >= 5 && phase <= 8) IndexFlag(w.indexChannel, true);
}

// The home is found: the position is recorded and, unless the type is negative, set to 0.
void HomeFound(MoveEntry& e, AxisRecord& a) {
    if (a.inputs) {
        a.inputs->position = static_cast<int32_t>(a.pos.load());
        a.inputs->homed = 1;
    }
    if (e.slave.homeType >= 0) {
        axes::SetPosition(a, 0);
        a.posRollover.store(0);
    }
    if (a.localDrive) a.localDrive->state.statusWord.fetch_or(kHomedStatusBit);
    e.entryFlags |= kEntryCancel;
}

}  // namespace

// The phase a homing mode starts in (0 for a mode without a plan).
int16_t HomingPlan(int mode) {
    switch (mode & 0x7F) {
        case 0:
        case 1: return 1;
        case 2:
        case 3: return 2;
        case 4: return 5;
        case 6: return 6;
        default: return 0;
    }
}

void StartHomingPhase(MoveEntry& e) { EnterPhase(e, e.slave.homePhase); }

void RunHoming(MoveGroup& g, MoveEntry& e) {
    AxisRecord* a = e.axes[static_cast<size_t>(e.carrier)];
    if (a == nullptr || (e.entryFlags & kEntryCancel) != 0) return;
    ProfileState* s = EntryProfileState(e);
    if (s == nullptr) return;
    SlaveWords& w = e.slave;
    w.homeSwitch = w.homeMask != 0 && (digital::InputState(w.homeBank) & static_cast<uint32_t>(w.homeMask)) != 0 ? 1 : 0;
    const float d = JogSample(g, e, *s);
    const bool on = w.homeSwitch != 0;
    switch (w.homePhase) {
        case 1:
        case 2:
            if (on) e.entryFlags |= kEntryHeld;
            if ((e.entryFlags & kEntryHeld) != 0 && d == 0) EnterPhase(e, w.homePhase == 1 ? 4 : 3);
            break;
        case 3:
        case 4:
            if (on) {
                if ((w.homeType & 1) != 0)
                    EnterPhase(e, w.homePhase == 3 ? 9 : 10);
                else
                    EnterPhase(e, w.homePhase == 4 ? 12 : 11);
            }
            break;
        case 9:
        case 10:
            if (!on) EnterPhase(e, w.homePhase == 9 ? 5 : 6);
            break;
        case 11:
        case 12:
            if (!on) HomeFound(e, *a);
            break;
        case 5:
        case 6:
            if (IndexFlag(w.indexChannel, false)) {
                IndexFlag(w.indexChannel, true);
                e.entryFlags |= kEntryHeld;
            }
            if ((e.entryFlags & kEntryHeld) != 0 && d == 0) EnterPhase(e, w.homePhase == 5 ? 8 : 7);
            break;
        case 7:
        case 8:
            if (IndexFlag(w.indexChannel, true)) HomeFound(e, *a);
            break;
        default: break;
    }
    w.homeSwitch = 0;
}

}  // namespace vm::simvanta::moves
