// The keywords of axis configuration: Config, ControlRate and the channel maps, with the reads of
// the drive words. The keyword table has checked the axis number (2).
#include <bit>
#include <mutex>

#include "AxisData.h"
#include "Simvanta/AnalogIo.h"
#include "Simvanta/Encoders.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/SystemState.h"

namespace vm::simvanta::axes {

namespace {

// Checks, writes and reads an axis's type, control rates and channel maps. The Check handlers
// refuse bad values, a running system and an enabled axis; the Write handlers do not repeat those
// tests, so a check has to come first. The four channel keywords share CheckMap, WriteMap and
// ReadMap, with Channel choosing the field and the owner functions. A map holds the channel an
// axis is to be built with, while the record holds the one it has claimed, and WriteMap keeps both
// in step where it can.
constexpr uint16_t kErrValue = 3;
constexpr uint16_t kErrMissing = 11;
constexpr uint16_t kErrInUse = 89;

bool ProcessingRuns() { return (Controller().TickModeFlags() & kTickRunning) != 0; }

// The checks every map and rate write shares: processing off, the axis (if any) not enabled.
uint16_t CheckChangeable(int axis) {
    if (ProcessingRuns()) return kErrSystemRunning;
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    const AxisRecord* a = AxisOf(d, axis);
    // A missing axis passes with 0, so its maps and rates can be set before it is configured.
    return a && EnabledLocked(*a) ? kErrEnabled : 0;
}

enum class Channel { PosEncoder, VelEncoder, Dac, PdOutput };

int16_t& MapField(AxisChannelMap& map, Channel which) {
    switch (which) {
        case Channel::PosEncoder: return map.posEncoder;
        case Channel::VelEncoder: return map.velEncoder;
        case Channel::Dac: return map.dac;
        case Channel::PdOutput: return map.pdOutput;
    }
    return map.posEncoder;
}

// The channel the built axis holds now, as opposed to the one in its map; a value below 0 means
// none is linked.
int& LinkedField(AxisRecord& a, Channel which) {
    switch (which) {
        case Channel::PosEncoder: return a.posEncoder;
        case Channel::VelEncoder: return a.velEncoder;
        case Channel::Dac: return a.dac;
        case Channel::PdOutput: return a.pdOutput;
    }
    return a.posEncoder;
}

// The channel's owner, -2 when the channel does not exist.
int OwnerOf(Channel which, int channel) {
    switch (which) {
        case Channel::PosEncoder:
        case Channel::VelEncoder:
            // The -2 keeps a channel that does not exist apart from a free one, whose owner is -1.
            return encoders::EncoderBits(channel) >= 0 ? encoders::EncoderOwner(channel) : -2;
        case Channel::Dac: return analog::OutputResolution(channel) >= 0 ? analog::OutputOwner(channel) : -2;
        case Channel::PdOutput: return encoders::PulseDirectionExists(channel) ? encoders::PulseDirectionOwner(channel) : -2;
    }
    return -2;
}

// Answers 0 when the axis now owns the channel. WriteMap relies on this before it gives up the old
// one.
uint16_t Claim(Channel which, int channel, int axis) {
    switch (which) {
        case Channel::PosEncoder:
        case Channel::VelEncoder: return encoders::ClaimEncoder(channel, axis);
        case Channel::Dac: return analog::ClaimOutput(channel, axis);
        case Channel::PdOutput: return encoders::ClaimPulseDirection(channel, axis);
    }
    return kErrValue;
}

void Release(Channel which, int channel, int axis) {
    switch (which) {
        case Channel::PosEncoder:
        case Channel::VelEncoder: encoders::ReleaseEncoder(channel, axis); break;
        case Channel::Dac: analog::ReleaseOutput(channel, axis); break;
        case Channel::PdOutput: encoders::ReleasePulseDirection(channel, axis); break;
    }
}

uint16_t CheckMap(Channel which, const uint32_t* args) {
    const int axis = static_cast<int>(args[0]);
    const int channel = static_cast<int32_t>(args[1]);
    // -1 clears the map entry and names no channel, so there is no existence or owner to test.
    if (channel != -1) {
        const int owner = OwnerOf(which, channel);
        if (owner == -2) return kErrValue;
        // The axis's own channel may be written again: a channel owned by axis 2 is refused with
        // 89 for axis 0 but accepted for axis 2.
        if (owner != -1 && owner != axis) return kErrInUse;
    }
    return CheckChangeable(axis);
}

uint16_t WriteMap(Channel which, const uint32_t* args) {
    const int axis = static_cast<int>(args[0]);
    const int channel = static_cast<int32_t>(args[1]);
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    // An axis that does not exist, or holds no channel of this kind, has just its map changed; the
    // claim is then left to the configuration.
    if (AxisRecord* a = AxisOf(d, axis); a && LinkedField(*a, which) >= 0) {
        int& linked = LinkedField(*a, which);
        // A channel in use by a built axis can be exchanged but not removed; the map keeps its old
        // value.
        if (channel == -1) return kErrInUse;
        if (channel != linked) {
            // The link moves to the new channel; a refusal of the move is not reported.
            if (Claim(which, channel, axis) == 0) {
                // The new channel is claimed before the old one is released, so a refused claim
                // leaves the axis with a working link.
                Release(which, linked, axis);
                linked = channel;
            }
        }
    }
    // The map takes the requested channel even when the link stayed on the old one, so the two can
    // differ until the axis is configured again.
    MapField(d.maps[static_cast<size_t>(axis)], which) = static_cast<int16_t>(channel);
    return 0;
}

uint16_t ReadMap(Channel which, const uint32_t* args, uint32_t* reply) {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    // Widened through a signed type so that an unassigned entry reads as -1 (0xFFFFFFFF) and not
    // as 65535.
    reply[0] = static_cast<uint32_t>(static_cast<int32_t>(MapField(d.maps[args[0]], which)));
    return 0;
}

}  // namespace

}  // namespace vm::simvanta::axes

namespace vm::simvanta::handlers {

uint16_t ReadConfig(const uint32_t* args, uint32_t* reply) {
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    const axes::AxisRecord* a = axes::AxisOf(d, static_cast<int>(args[0]));
    const int type = a ? a->config : 0;
    // Types 24 and 25 are reported as 1 and 6, so a read need not return the value written. A
    // missing axis reads as 0.
    reply[0] = static_cast<uint32_t>(type == 24 ? 1 : type == 25 ? 6 : type);
    return 0;
}

uint16_t CheckConfig(const uint32_t* args) {
    switch (static_cast<int32_t>(args[1])) {
        // 0 is accepted because it destroys the axis. 6 is not, although ReadConfig can answer it.
        case 0: case 1: case 2: case 5: case 16: case 17: case 18: case 22: case 23: case 24: case 25: break;
        default: return axes::kErrValue;
    }
    return axes::CheckChangeable(static_cast<int>(args[0]));
}

uint16_t WriteConfig(const uint32_t* args) { return axes::Configure(static_cast<int>(args[0]), static_cast<int>(args[1])); }

uint16_t ReadControlRate(const uint32_t* args, uint32_t* reply) {
    const uint32_t n = args[1];
    // Index 0 is the profile rate and 1 the control rate. The reply is set to 0 on a bad index so
    // that it holds no stale word.
    if (n > 1) {
        reply[0] = 0;
        return axes::kErrValue;
    }
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    reply[0] = static_cast<uint32_t>(d.maps[args[0]].rate[n]);
    return 0;
}

uint16_t CheckControlRate(const uint32_t* args) {
    const int32_t rate = static_cast<int32_t>(args[2]);
    // Rates from 31 to 4000 pass; 30 itself is refused. The index test here is what keeps
    // WriteControlRate inside its two-entry arrays.
    if (args[1] > 1 || rate <= 30 || rate > 4000) return axes::kErrValue;
    return axes::CheckChangeable(static_cast<int>(args[0]));
}

uint16_t WriteControlRate(const uint32_t* args) {
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    axes::AxisChannelMap& map = d.maps[args[0]];
    const int32_t rate = static_cast<int32_t>(args[2]);
    map.rate[args[1]] = rate;
    // The period is stored along with the rate because the system start computes its dividers from
    // the periods alone; changing one without the other would leave the start on the old timing.
    map.period[args[1]] = axes::PeriodOfRate(rate);
    return 0;
}

uint16_t CheckAxisPosEncoder(const uint32_t* args) { return axes::CheckMap(axes::Channel::PosEncoder, args); }
uint16_t WriteAxisPosEncoder(const uint32_t* args) { return axes::WriteMap(axes::Channel::PosEncoder, args); }
uint16_t ReadAxisPosEncoder(const uint32_t* args, uint32_t* reply) { return axes::ReadMap(axes::Channel::PosEncoder, args, reply); }
uint16_t CheckAxisVelEncoder(const uint32_t* args) { return axes::CheckMap(axes::Channel::VelEncoder, args); }
uint16_t WriteAxisVelEncoder(const uint32_t* args) { return axes::WriteMap(axes::Channel::VelEncoder, args); }
uint16_t ReadAxisVelEncoder(const uint32_t* args, uint32_t* reply) { return axes::ReadMap(axes::Channel::VelEncoder, args, reply); }
uint16_t CheckAxisDAC(const uint32_t* args) { return axes::CheckMap(axes::Channel::Dac, args); }
uint16_t WriteAxisDAC(const uint32_t* args) { return axes::WriteMap(axes::Channel::Dac, args); }
uint16_t ReadAxisDAC(const uint32_t* args, uint32_t* reply) { return axes::ReadMap(axes::Channel::Dac, args, reply); }
uint16_t CheckAxisPDOutput(const uint32_t* args) { return axes::CheckMap(axes::Channel::PdOutput, args); }
uint16_t WriteAxisPDOutput(const uint32_t* args) { return axes::WriteMap(axes::Channel::PdOutput, args); }
uint16_t ReadAxisPDOutput(const uint32_t* args, uint32_t* reply) { return axes::ReadMap(axes::Channel::PdOutput, args, reply); }

}  // namespace vm::simvanta::handlers
