// Reading master sources and their movement (see MasterSource.h).
#include "MasterSource.h"

#include <mutex>

#include "AxisData.h"
#include "EncodersData.h"

namespace vm::simvanta::moves {

namespace {

constexpr uint16_t kErrNoChannel = 4;

// The defaults are the answer for a source that does not exist (value 0, both scales 1), so the
// functions below can pass them on without a check of their own.
struct SourceFacts {
    bool exists = false;
    float value = 0;
    float scale = 1.0f, scaleInv = 1.0f;
    int bits = 0;  // counter width of encoder and pulse/direction sources; 0 for axes
};

// Copies the words out under one hold of the axis or encoder lock and drops it on return, so the
// callers calculate with no lock held.
SourceFacts Facts(const MasterSource& m) {
    SourceFacts f;
    if (m.channel < 0) return f;
    if (m.kind == 0 || m.kind == 4) {
        axes::AxisData& d = axes::Axes();
        std::lock_guard<std::mutex> hold(d.lock);
        const axes::AxisRecord* a = axes::AxisOf(d, m.channel);
        // A record with config 0 counts as no axis, as in SourceChannelCheck.
        if (a == nullptr || a->config == 0) return f;
        f.exists = true;
        f.value = m.kind == 0 ? a->pos.load() : a->demandBase.load();
        f.scale = a->posScale;
        f.scaleInv = a->posScaleInv;
    } else if (m.kind == 1 || m.kind == 6) {
        encoders::EncoderData& d = encoders::Encoders();
        std::lock_guard<std::mutex> hold(d.lock);
        if (m.kind == 1) {
            const encoders::EncoderChannel* e = encoders::EncoderOf(d, m.channel);
            if (e == nullptr) return f;
            f.exists = true;
            f.value = static_cast<float>(e->raw);
            f.scale = e->scale;
            f.scaleInv = e->scaleInv;
            f.bits = e->bits();
        } else {
            const encoders::StepperChannel* s = encoders::StepperOf(d, m.channel);
            if (s == nullptr) return f;
            f.exists = true;
            f.value = static_cast<float>(s->raw);
            f.scale = s->scale;
            f.scaleInv = s->scaleInv;
            f.bits = encoders::kPulseDirectionBits;
        }
    }
    return f;
}

}  // namespace

float MasterValue(const MasterSource& m) { return Facts(m).value; }

MasterReading MasterMovement(const MasterSource& m, float last) {
    const SourceFacts f = Facts(m);
    MasterReading r;
    r.present = f.value;
    // A missing source reads as present 0, movement 0 and not wrapped, whatever `last` was.
    if (!f.exists) return r;
    const float raw = f.value - last;
    if (f.bits == 0) {
        r.movement = axes::Wrap(raw);
    } else {
        // The difference is cut to 32 bits and then sign-extended from the counter's width:
        // -16777213 on a 24-bit counter has 3 in its low 24 bits, so the movement is 3. This holds
        // while the source moves less than half its range between two readings.
        const auto d = static_cast<uint32_t>(static_cast<int64_t>(f.value) - static_cast<int64_t>(last));
        r.movement = static_cast<float>(f.bits >= 32 ? static_cast<int32_t>(d) : encoders::SignExtend(d, f.bits));
    }
    // A fold shows as a movement that differs from the plain difference.
    r.wrapped = r.movement != raw;
    return r;
}

float MasterScale(const MasterSource& m) { return Facts(m).scale; }
float MasterScaleInv(const MasterSource& m) { return Facts(m).scaleInv; }

uint16_t SourceChannelCheck(int16_t kind, int32_t channel) {
    switch (kind) {
        case 0:
        case 4: {
            if (channel < 0 || channel >= axes::kAxes) return kErrAxisOutOfRange;
            axes::AxisData& d = axes::Axes();
            std::lock_guard<std::mutex> hold(d.lock);
            const axes::AxisRecord* a = axes::AxisOf(d, channel);
            return a == nullptr || a->config == 0 ? kErrConfiguration : 0;
        }
        // The sign test comes first, so a negative channel is refused before the lookup.
        case 1: return channel >= 0 && encoders::EncoderBits(channel) >= 0 ? 0 : kErrNoChannel;
        case 6: return channel >= 0 && encoders::PulseDirectionExists(channel) ? 0 : kErrNoChannel;
        default: return kErrRange;
    }
}

uint16_t MasterCheck(const MasterSource& m) {
    if (m.channel < 0) return kErrMasterChannel;
    if (m.kind != 0 && m.kind != 1 && m.kind != 4 && m.kind != 6) return kErrMasterChannel;
    // The detailed error (2, 3, 4 or 11) becomes 70 for the caller.
    return SourceChannelCheck(m.kind, m.channel) != 0 ? kErrMasterChannel : 0;
}

}  // namespace vm::simvanta::moves
