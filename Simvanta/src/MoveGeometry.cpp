// The geometry of the path moves: a vector, circle or helix turned into a path length in counts
// of the reference axis, direction factors and end positions at load, the corner with the move
// loaded before it, the look-ahead of the contoured moves before it, and the demand positions at
// a remaining length. Single-precision floats in counts, positions in wrap form.
#include <algorithm>
#include <cmath>

#include "MoveLoad.h"

namespace vm::simvanta::moves {

namespace {

using axes::AxisRecord;
using axes::Wrap;

float Fold(float angle) {
    // Far out a float has no room for one turn's step: the whole turns come off at once. NaN and
    // infinities come back as NaN.
    if (!(std::fabs(angle) < 64 * kTwoPi)) angle = std::remainder(angle, kTwoPi);
    while (angle >= kPi) angle -= kTwoPi;
    while (angle < -kPi) angle += kTwoPi;
    return angle;
}

// The knife's start angle moved by whole turns towards +-limit over the move's own turn: down while
// its highest angle is above the limit and a turn less keeps its lowest within it, then up the
// other way round. Far out a float has no room for one turn's step: the turns due beyond a few
// come off at once, and the steps that finish are bounded. A start or turn that is not finite is
// not moved (and does not fit).
float ByWholeTurns(float start, float ownTurn, float limit) {
    const float whole = 6.283185f;
    constexpr double kSteps = 64;
    float moved = start;
    if (!std::isfinite(start) || !std::isfinite(ownTurn) || !(limit >= 0)) return moved;
    auto low = [&] { return std::fmin(moved, moved + ownTurn); };
    auto high = [&] { return std::fmax(moved, moved + ownTurn); };
    if (high() > limit) {
        const double turns = std::min(std::ceil((double{high()} - limit) / whole), std::floor((double{low()} + limit) / whole));
        if (turns > kSteps) moved = static_cast<float>(double{moved} - (turns - kSteps) * whole);
    }
    for (int i = 0; i < 2 * kSteps && high() > limit && low() - whole >= -limit; ++i) moved -= whole;
    if (low() < -limit) {
        const double turns = std::min(std::ceil((-double{limit} - low()) / whole), std::floor((double{limit} - high()) / whole));
        if (turns > kSteps) moved = static_cast<float>(double{moved} + (turns - kSteps) * whole);
    }
    for (int i = 0; i < 2 * kSteps && low() < -limit && high() + whole <= limit; ++i) moved += whole;
    return moved;
}

bool InRange(float v) { return v >= -axes::kHalfRange && v < axes::kHalfRange; }

// The move loaded last that has a direction (output moves are passed over), null for none.
MoveEntry* PathBefore(MoveGroup& g, MoveEntry& e) {
    for (MoveEntry* p = e.previous; p != &e; p = p->previous) {
        if (p->kind == kKindOutput) {
            if (p == g.buffer.head) return nullptr;
            continue;
        }
        return (p->kind & kPathKinds) != 0 ? p : nullptr;
    }
    return nullptr;
}

float AngleBetween(const std::array<float, kGroupAxes>& a, const std::array<float, kGroupAxes>& b) {
    float dot = 0, na = 0, nb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    if (na == 0 || nb == 0) return 0;
    return std::acos(std::clamp(dot / std::sqrt(na * nb), -1.0f, 1.0f));
}

// The knife mode of the group (its knife axis's own group has a KnifeMode), 0 when not in it.
int16_t KnifeModeOf(const MoveGroup& g) {
    if ((g.groupRequests.load() & kRequestKnife) == 0 || g.knifeAxis < 0 || g.knifeAxis >= axes::kAxes) return 0;
    const AxisRecord* k = axes::Axes().table[static_cast<size_t>(g.knifeAxis)].get();
    if (k == nullptr || k->config == 0 || k->ownGroup == nullptr) return 0;
    return k->ownGroup->knifeMode;
}

// The direction the move starts in, as an angle in the plane of its first two axes.
float StartAngle(const MoveEntry& e) {
    const bool arc = (e.kind & (kKindCircle | kKindHelix)) != 0;
    const auto x = static_cast<size_t>(arc ? e.circleAxes[0] : 0);
    const auto y = static_cast<size_t>(arc ? e.circleAxes[1] : 1);
    return std::atan2(e.startDir[y], e.startDir[x]);
}

// The knife's angle over the new move: it turns from the knife angle the moves before it leave
// to the move's start direction, then by the move's own turn. In KnifeMode 2 the angle must stay
// within the limit over the whole move: it is moved by whole turns, or the load fails with 166.
uint16_t KnifeAngles(MoveGroup& g, MoveEntry& e, int16_t mode, float ownTurn) {
    MoveEntry* before = nullptr;
    for (MoveEntry* p = e.previous; p != &e && p->kind != 0; p = p->previous) {
        if ((p->entryFlags & kEntryKnifeMove) != 0) {
            before = p;
            break;
        }
        if (p == g.buffer.head) break;
    }
    float previous;
    if (before != nullptr) {
        previous = before->knifeStart + before->knifeTurn;
    } else {
        const AxisRecord& k = *axes::Axes().table[static_cast<size_t>(g.knifeAxis)];
        previous = k.demandBase.load() * k.posScaleInv * kRadiansPerDegree;
    }
    const float direction = Fold(StartAngle(e) - g.contour[6]);
    const float turn = Fold(direction - Fold(previous));
    float start = previous + turn;
    bool restBefore = false;
    if (mode == 2) {
        const float limit = g.contour[5];
        auto fits = [&](float a) { return std::fmin(a, a + ownTurn) >= -limit && std::fmax(a, a + ownTurn) <= limit; };
        if (!fits(start)) {
            restBefore = true;
            const float moved = ByWholeTurns(start, ownTurn, limit);
            if (!fits(moved)) return kErrKnifeRange;
            start = moved;
        }
    }
    e.entryFlags |= kEntryKnifeMove | kEntryKnifeRest;
    if (before == nullptr) e.entryFlags |= kEntryKnifeFirst;
    if (before != nullptr && std::fabs(turn) < g.contour[2]) before->entryFlags &= ~kEntryKnifeRest;
    if (before != nullptr && restBefore) before->entryFlags |= kEntryKnifeRest;
    e.knifeStart = start;
    e.knifeTurn = ownTurn;
    return 0;
}

// The corner with the move loaded before: a sharp corner makes that move end at rest, a softer
// one sets its corner slow-down factor.
void CornerTest(MoveGroup& g, MoveEntry& e, bool knife) {
    MoveEntry* last = PathBefore(g, e);
    if (last == nullptr) return;
    constexpr uint32_t kTests = kEntryCornerTest | kEntryCornerSlow | kEntryLookAheadSlow | kEntryKnifeMove;
    if (!knife && (last->entryFlags & kTests) == 0) return;
    const float angle = AngleBetween(last->endDir, e.startDir);
    e.cornerAngle = angle;
    const float p0 = g.contour[0], p1 = g.contour[1];
    const uint32_t f = last->entryFlags;
    if ((f & kEntryKnifeRest) != 0 || ((f & (kEntryCornerTest | kEntryCornerSlow)) != 0 && angle >= p0)) {
        last->entryFlags = (last->entryFlags | kEntryCornerStop) & ~kEntryContoured;
    } else if ((f & kEntryCornerSlow) != 0 && angle >= p1 && p1 != p0) {
        last->cornerFactor = (angle - p0) / (p1 - p0);
        last->entryFlags |= kEntryCornerFactor;
    }
}

// Each contoured move before the new one looks ahead over it too.
void GrowLookAhead(MoveGroup& g, MoveEntry& e, float length) {
    for (MoveEntry* p = e.previous; p != &e && p->kind != 0 && (p->entryFlags & kEntryContoured) != 0; p = p->previous) {
        p->lookAhead += length;
        if (p == g.buffer.head) break;
    }
}

uint16_t Finish(MoveGroup& g, MoveEntry& e, float length, float ownTurn) {
    e.remaining = e.lookAhead = length;
    const int16_t knife = KnifeModeOf(g);
    if (knife != 0)
        if (const uint16_t rc = KnifeAngles(g, e, knife, ownTurn)) return rc;
    CornerTest(g, e, knife != 0);
    GrowLookAhead(g, e, length);
    return 0;
}

}  // namespace

uint16_t LoadVector(MoveGroup& g, const std::array<float, kGroupAxes>& distance, const std::array<bool, kGroupAxes>& takes,
                    bool test) {
    const int n = g.activeCount;
    std::array<float, kGroupAxes> scale{};
    for (int i = 0; i < n; ++i) scale[static_cast<size_t>(i)] = g.active[static_cast<size_t>(i)]->posScale;
    const float ref = takes[0] ? scale[0] : 1.0f;
    std::array<float, kGroupAxes> p{};
    float sum = 0;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(i);
        if (!takes[k]) continue;
        if (!InRange(distance[k])) return kErrRange;
        p[k] = ref / scale[k] * distance[k];
        sum += p[k] * p[k];
    }
    const float length = std::sqrt(sum);
    if (length == 0) return 0;
    MoveEntry& e = *g.buffer.write;
    FillEntry(g, e, kKindVector, 0);
    if (test && g.active[0]->localDrive) {
        e.limits = LimitsOf(g, g.active[0]->localDrive->limits, true);
        e.speed = e.limits.speed;
    }
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(i);
        if (!takes[k]) continue;
        e.axisKinds[k] = kKindVector;
        e.factor[k] = scale[k] / ref * (p[k] / length);
        e.end[k] = Wrap(e.end[k] + distance[k]);
        e.startDir[k] = e.endDir[k] = p[k] / length;
    }
    return Finish(g, e, length, 0.0f);
}

uint16_t LoadCircle(MoveGroup& g, const CircleSpec& c) {
    const auto x = static_cast<size_t>(c.x), y = static_cast<size_t>(c.y);
    AxisRecord& ax = *g.active[x];
    AxisRecord& ay = *g.active[y];
    const float sx = ax.posScale, sy = ay.posScale;
    const float startX = StartPosition(g, c.x), startY = StartPosition(g, c.y);
    const float dx = Wrap(c.centreX - startX);
    const float dy = sx / sy * Wrap(c.centreY - startY);
    const float r = std::sqrt(dx * dx + dy * dy);
    const float a = c.degrees * kRadiansPerDegree;
    const float arc = r * a;
    float z = 0, zStart = 0, sz = 1.0f;
    if (c.z >= 0) {
        sz = g.active[static_cast<size_t>(c.z)]->posScale;
        zStart = StartPosition(g, c.z);
        z = sx / sz * Wrap(c.zEnd - zStart);
    }
    const float length = std::sqrt(arc * arc + z * z);
    if (length == 0) return 0;
    MoveEntry& e = *g.buffer.write;
    const uint32_t kind = c.z >= 0 ? kKindHelix : kKindCircle;
    FillEntry(g, e, kind, c.x);
    const float p0 = std::atan2(-dy, -dx);
    const float p1 = p0 + a;
    e.angleRate = a / length;
    e.endAngle = p1;
    e.radius = r;
    e.circleAxes = {static_cast<int16_t>(c.x), static_cast<int16_t>(c.y)};
    e.radiusScale = {1.0f, sy / sx};
    e.centre = {Wrap(startX + dx), c.centreY};
    e.axisKinds[x] = e.axisKinds[y] = kind;
    e.end[x] = Wrap(std::cos(p1) * r + e.centre[0]);
    e.end[y] = Wrap(std::sin(p1) * (sy / sx) * r + e.centre[1]);
    // The tangents at both ends; a helix's share of the path along its arc and along Z.
    const float turn = a > 0 ? kHalfPi : -kHalfPi;
    const float t0 = Fold(p0 + turn), t1 = Fold(p1 + turn);
    const float along = std::fabs(arc) / length;
    e.startDir[x] = std::cos(t0) * along;
    e.startDir[y] = std::sin(t0) * along;
    e.endDir[x] = std::cos(t1) * along;
    e.endDir[y] = std::sin(t1) * along;
    if (c.z >= 0) {
        const auto k = static_cast<size_t>(c.z);
        e.axisKinds[k] = kind;
        e.end[k] = Wrap(zStart + sz / sx * z);
        e.factor[k] = sz / sx * z / length;
        e.startDir[k] = e.endDir[k] = z / length;
    }
    return Finish(g, e, length, a);
}

void PathPositions(MoveEntry& e) {
    const float remaining = e.remaining;
    const bool arc = (e.kind & (kKindCircle | kKindHelix)) != 0;
    const float angle = e.endAngle - e.angleRate * remaining;
    for (size_t i = 0; i < e.axes.size(); ++i) {
        AxisRecord* a = e.axes[i];
        if (a == nullptr || e.axisKinds[i] == 0) continue;
        float pos;
        if (arc && static_cast<int>(i) == e.circleAxes[0])
            pos = std::cos(angle) * (e.radiusScale[0] * e.radius) + e.centre[0];
        else if (arc && static_cast<int>(i) == e.circleAxes[1])
            pos = std::sin(angle) * (e.radiusScale[1] * e.radius) + e.centre[1];
        else
            pos = e.end[i] - e.factor[i] * remaining;
        a->demandBase.store(Wrap(pos));
    }
}

}  // namespace vm::simvanta::moves
