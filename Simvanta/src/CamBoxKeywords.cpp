// The cam box keywords (channel set-up and mode) and the position-compare keywords (the tick
// switches the compare outputs, PositionCompare.h).
#include <cmath>
#include <mutex>

#include "AxisKeywordSupport.h"
#include "CamBox.h"
#include "MasterSource.h"
#include "PositionCompare.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::handlers {

namespace {

using axes::AsFloat;
using axes::AxisRecord;
using axes::FloatWord;
using axes::IntWord;
using cambox::CamBoxChannel;

// Turns keyword arguments, which arrive as 32-bit words, into cam box channels and compare
// outputs. WriteCamBoxSetup gives a channel its source, output and table, and WriteCamBox then
// sets its mode and, on enabling, its starting point. As in the tick, sources are read before the
// channel lock is taken. Each cam box output is counted as in use from its set-up until the
// channel is emptied or given another output. The compare keywords work on the axis's local drive
// record instead, mostly through OnCompareAxis.
constexpr uint16_t kErrRange = 3;
constexpr uint16_t kErrNoTable = 13;
constexpr uint16_t kErrConfiguration = 11;
constexpr int kSetupWords = 6;  // channel, output, source kind, source channel, pulse width, count

bool SameOutput(const CamBoxChannel& c, const digital::Point& p) { return c.outputBank == p.bank && c.outputBit == p.bit; }

// outputBit of 0 or more marks an output that this channel has counted as in use. Setting it to -1
// afterwards makes a second call harmless to the count.
void ReleaseOutput(CamBoxChannel& c) {
    if (c.outputBit >= 0) digital::ReleaseOutputUse({c.outputBank, c.outputBit, c.outputMask});
    c.outputBank = c.outputBit = -1;
    c.outputMask = 0;
}

// fn(AxisRecord&, LocalDriveRecord&) for an axis of type 1 or 2 with a local drive (else 11).
template <typename Fn>
uint16_t OnCompareAxis(uint32_t axis, Fn fn) {
    // The callback gets the drive record by reference and runs inside OnAxis, so the reference
    // must not be kept beyond the call.
    return axes::OnAxis(axis, [&](AxisRecord& a) -> uint16_t {
        if (!a.localDrive || (a.config != 1 && a.config != 2)) return kErrConfiguration;
        return fn(a, *a.localDrive);
    });
}

}  // namespace

uint16_t ReadCamBox(const uint32_t* args, uint32_t* reply) {
    cambox::CamBoxData& d = cambox::CamBoxes();
    std::lock_guard<std::mutex> hold(d.lock);
    reply[0] = IntWord(d.channels[args[0]].mode);
    return 0;
}

// A channel is enabled with its source's present value as the start, at the first table point.
uint16_t WriteCamBox(const uint32_t* args) {
    const auto mode = static_cast<int16_t>(args[1]);
    // Toggle and pulse exclude each other: mode 3 (enabled, toggle) and 11 (the same, cyclic)
    // pass, 7 is refused. The channel number indexes the array directly, so the caller must pass 0
    // to 5.
    if ((mode & 6) == 6) return kErrRange;
    cambox::CamBoxData& d = cambox::CamBoxes();
    moves::MasterSource source;
    {
        std::lock_guard<std::mutex> hold(d.lock);
        source = d.channels[args[0]].source;
    }
    // Read before the lock is taken, because the lock must not be held while a source is read. The
    // value is used only if this call enables the channel.
    const float present = moves::MasterValue(source);
    std::lock_guard<std::mutex> hold(d.lock);
    CamBoxChannel& c = d.channels[args[0]];
    if ((mode & 1) != 0 && c.table.empty()) return kErrNoTable;
    // Only the change from off to on sets the starting point. Writing 11 over a running 3 makes
    // the channel cyclic and keeps its place in the table.
    if ((mode & 1) != 0 && (c.mode & 1) == 0) {
        c.last = present;
        // A pulse still marked as on from an earlier run is timed anew from here.
        c.pulseStart = Controller().ControllerTimeMs();
        c.index = 0;
        c.accumulated = 0;
    }
    c.mode = mode;
    return 0;
}

// Keyword 799: channel, output (-1 empties the channel), source kind and channel, pulse width
// (ms) and the table of distances (count and values, source units).
uint16_t WriteCamBoxSetup(const uint32_t* args, int16_t* argsUsed) {
    const int16_t have = *argsUsed;
    if (have < 2) return kErrRange;
    const auto channel = static_cast<int32_t>(args[0]);
    const auto output = static_cast<int32_t>(args[1]);
    int32_t count = 0;
    // On entry argsUsed holds the words available, on return the words consumed. With 9 words
    // there is room for 3 distances: a count of 3 uses all 9, a count of 4 is refused. Fewer than
    // six words are enough only to empty a channel.
    if (have >= kSetupWords) {
        count = static_cast<int32_t>(args[5]);
        if (count < 0 || count > have - kSetupWords) return kErrRange;
        *argsUsed = static_cast<int16_t>(kSetupWords + count);
    } else if (output != -1) {
        return kErrRange;
    } else {
        *argsUsed = 2;
    }
    if (channel < 0 || channel >= cambox::kChannels) return kErrRange;
    cambox::CamBoxData& d = cambox::CamBoxes();
    if (output == -1) {
        std::lock_guard<std::mutex> hold(d.lock);
        CamBoxChannel& c = d.channels[static_cast<size_t>(channel)];
        if ((c.mode & 1) != 0) return kErrRange;
        // Must come before the reset, which wipes the record of the output whose use is to be
        // given back.
        ReleaseOutput(c);
        c = CamBoxChannel{};
        return 0;
    }
    moves::MasterSource source{static_cast<int16_t>(args[2]), static_cast<int16_t>(args[3])};
    if (source.kind != 0 && source.kind != 1 && source.kind != 4 && source.kind != 6) return kErrRange;
    // The check gets the full 32-bit number, because in the int16 field of the source 65537 would
    // already read as 1.
    if (const uint16_t e = moves::SourceChannelCheck(source.kind, static_cast<int32_t>(args[3]))) return e;
    digital::Point p;
    if (const uint16_t e = digital::DecodeOutput(output, &p)) return e;
    const float scale = moves::MasterScale(source);
    // The table is built in a local, so running out of memory leaves the channel as it was, and
    // the tick does not wait for the allocation.
    moves::TableWords table;
    try {
        table.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return moves::kErrHeap;
    }
    for (int32_t k = 0; k < count; ++k) table.push_back(AsFloat(args[kSetupWords + k]) * scale);
    std::lock_guard<std::mutex> hold(d.lock);
    CamBoxChannel& c = d.channels[static_cast<size_t>(channel)];
    if ((c.mode & 1) != 0) return kErrRange;
    // An output the channel already holds has a use count of its own making, so testing it again
    // would refuse every repeated set-up. For a new output the count is tested before the old one
    // is released, so a refusal changes nothing.
    if (!SameOutput(c, p)) {
        if (digital::OutputUseCount(p) != 0) return digital::kErrOutputInUse;
        ReleaseOutput(c);
        digital::AddOutputUse(p);
        c.outputBank = static_cast<int16_t>(p.bank);
        c.outputBit = static_cast<int16_t>(p.bit);
        c.outputMask = p.mask;
    }
    c.source = source;
    c.pulseWidth = static_cast<int32_t>(args[4]);
    c.table = std::move(table);
    // The mode is left alone, so the channel stays off until WriteCamBox enables it, which also
    // takes the source's starting value.
    c.index = 0;
    c.accumulated = 0;
    return 0;
}

uint16_t ReadCompareEnable(const uint32_t*, uint32_t* reply) {
    reply[0] = 0;
    return 0;
}
// The compare channel n is axis n's compare output: enabling counts it as in use, and the tick
// then switches it at the axis's compare positions.
uint16_t WriteCompareEnable(const uint32_t* args) {
    // Passed on before the axis is looked at, so it also happens for an axis without a drive or an
    // output, where the function returns 0.
    compare::SetEnabled(static_cast<int>(args[0]), args[1] != 0);
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = axes::AxisOf(d, static_cast<int>(args[0]));
    if (a == nullptr || a->config == 0 || !a->localDrive || a->localDrive->auxOutput.bit < 0) return 0;
    const axes::InputAssignment& o = a->localDrive->auxOutput;
    const digital::Point p{o.bank, o.bit, static_cast<uint32_t>(o.mask)};
    if (args[1] != 0)
        digital::AddOutputUse(p);
    else if (digital::OutputUseCount(p) > 0)
        digital::ReleaseOutputUse(p);
    return 0;
}

uint16_t ReadCompareOutput(const uint32_t* args, uint32_t* reply) {
    return OnCompareAxis(args[0], [&](AxisRecord&, axes::LocalDriveRecord& l) {
        reply[0] = axes::InputNumberWord(l.auxOutput);
        return uint16_t{0};
    });
}
uint16_t WriteCompareOutput(const uint32_t* args) {
    const auto number = static_cast<int32_t>(args[1]);
    digital::Point p;
    // Decoded before the axis is touched, so a bad number leaves the present assignment in place.
    if (number != -1)
        if (const uint16_t e = digital::DecodeOutput(number, &p)) return e;
    return OnCompareAxis(args[0], [&](AxisRecord&, axes::LocalDriveRecord& l) -> uint16_t {
        axes::InputAssignment& o = l.auxOutput;
        // The old use is given back before the new one is added, so assigning the same output
        // again leaves its count unchanged.
        if (o.bit >= 0) digital::ReleaseOutputUse({o.bank, o.bit, static_cast<uint32_t>(o.mask)});
        o = axes::InputAssignment{};
        if (number == -1) return 0;
        digital::AddOutputUse(p);
        // A newly assigned output starts switched off.
        digital::SetOutputs(p.bank, p.mask, false);
        o.bank = static_cast<int16_t>(p.bank);
        o.bit = static_cast<int16_t>(p.bit);
        o.mask = static_cast<int32_t>(p.mask);
        return 0;
    });
}

uint16_t ReadComparePos(const uint32_t* args, uint32_t* reply) {
    return OnCompareAxis(args[0], [&](AxisRecord&, axes::LocalDriveRecord& l) {
        // Positions are held as int32 but answered as float, which is exact only up to 16777216 in
        // size; 16777217 reads back as 16777216.
        reply[0] = FloatWord(static_cast<float>(l.comparePos[args[1]]));
        return uint16_t{0};
    });
}
uint16_t WriteComparePos(const uint32_t* args) {
    const float v = AsFloat(args[2]);
    return OnCompareAxis(args[0], [&](AxisRecord&, axes::LocalDriveRecord& l) {
        // Rounds to the nearest count, halves away from zero: 10.5 becomes 11 and -10.5 becomes
        // -11. The position number indexes comparePos unchecked, so the caller must keep it in
        // range.
        l.comparePos[args[1]] = static_cast<int32_t>(std::lround(v));
        return uint16_t{0};
    });
}

}  // namespace vm::simvanta::handlers
