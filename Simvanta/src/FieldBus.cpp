// The simulated field bus: which nodes hold a drive, the cycle that exchanges process-data list 0
// with them, and the remote-object keyword (402). The drives are guarded by the bus's lock, which
// is never held while the process-data routines run (they take the axis table's lock).
#include "FieldBus.h"

#include <array>
#include <bitset>
#include <mutex>

#include "AxisData.h"
#include "SimulatedDrive.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/ProcessData.h"

namespace vm::simvanta::bus {

namespace {

// Result codes of the bus functions and the keyword handlers below; 0 means success.
constexpr uint16_t kErrValue = 3;
constexpr uint16_t kErrNodeNotLive = 22;
constexpr uint16_t kErrNodeRange = 26;
constexpr uint16_t kErrBus = 31;
constexpr int kCycleList = 0;  // the list of every cycle (no multiplexed cycles are run)

struct Bus {
    std::mutex lock;
    // Indexed by node number, with a drive object for every node whether or not an axis uses it. A
    // drive's state therefore outlasts its axis assignment until Reset.
    std::array<SimulatedDrive, kNodes> drives;
};

Bus& TheBus() {
    static Bus bus;
    return bus;
}

// Under the axis table's lock: the node each axis's remote drive sits at (-1 none), and the nodes
// that hold a drive.
struct Addresses {
    std::array<int16_t, axes::kAxes> nodeOfAxis;
    std::bitset<kNodes> live;
};

// Takes a snapshot and releases the axis table's lock on return, so Cycle can take the bus lock
// without nesting the two. Two axes on one node both map to it, but the node has a single live
// bit.
Addresses Addressed() {
    Addresses out;
    out.nodeOfAxis.fill(-1);
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    for (const auto& a : d.table) {
        if (!a || a->config == 0 || !a->remoteDrive) continue;
        if (a->axisBus != kBus || a->axisNode < 0 || a->axisNode >= kNodes) continue;
        // Indexed by the axis's own number, not its table position; the number must lie within 0
        // to kAxes - 1, as the array access does not check it.
        out.nodeOfAxis[static_cast<size_t>(a->axisNumber)] = a->axisNode;
        out.live.set(static_cast<size_t>(a->axisNode));
    }
    return out;
}

bool Live(int32_t node) {
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    for (const auto& a : d.table)
        if (a && a->config != 0 && a->remoteDrive && a->axisBus == kBus && a->axisNode == node) return true;
    return false;
}

// The bus is checked first, so a wrong bus gives 31 whatever the node is. Needs no lock.
uint16_t CheckRange(int32_t bus, int32_t node) {
    if (bus != kBus) return kErrBus;
    return node >= 0 && node < kNodes ? 0 : kErrNodeRange;
}

// Live releases the axis table's lock before this returns, so callers take the bus lock afterwards
// and never hold both.
uint16_t CheckAddress(int32_t bus, int32_t node) {
    if (const uint16_t e = CheckRange(bus, node)) return e;
    return Live(node) ? 0 : kErrNodeNotLive;
}

// Indexes the array unchecked, so callers must have passed the node through CheckRange or
// CheckAddress.
uint16_t Write(int32_t node, int32_t index, int32_t subIndex, int32_t size, int32_t value) {
    Bus& b = TheBus();
    std::lock_guard<std::mutex> hold(b.lock);
    return b.drives[static_cast<size_t>(node)].writeObject(index, subIndex, size, value);
}

}  // namespace

void Reset() {
    Bus& b = TheBus();
    std::lock_guard<std::mutex> hold(b.lock);
    for (SimulatedDrive& drive : b.drives) drive.reset();
}

// The order gives same-cycle feedback: drives take the values sent, advance by periodS, and only
// then are their values read back. One snapshot of the addresses serves the whole cycle, so an
// axis changed meanwhile takes effect in the next one.
void Cycle(float periodS) {
    const Addresses at = Addressed();
    const std::vector<pdo::SentValue> sent = pdo::TransmitList(kCycleList);
    Bus& b = TheBus();
    {
        std::lock_guard<std::mutex> hold(b.lock);
        for (const pdo::SentValue& s : sent) {
            // Sent values are keyed by axis and must be turned into a node; objects that do not
            // belong to an axis, and axes without a drive on this bus, are skipped.
            if (!pdo::AxisObject(s.object) || s.index < 0 || s.index >= axes::kAxes) continue;
            const int16_t node = at.nodeOfAxis[static_cast<size_t>(s.index)];
            if (node >= 0) b.drives[static_cast<size_t>(node)].take(s.object, s.value);
        }
        // Steps each live node once, even when several axes point at it or no value was sent to
        // it.
        for (int node = 0; node < kNodes; ++node)
            if (at.live.test(static_cast<size_t>(node))) b.drives[static_cast<size_t>(node)].step(periodS);
    }
    // Here the key is a node number, unlike the axis index of the sent values.
    auto live = [&](int key) { return key >= 0 && key < kNodes && at.live.test(static_cast<size_t>(key)); };
    pdo::ReceiveList(kCycleList, [&](int32_t object, int32_t, int key, int32_t* value) {
        if (!live(key) || !pdo::AxisObject(object)) return false;
        // Locked for each value: std::mutex is not recursive, so holding it around ReceiveList
        // would deadlock here.
        std::lock_guard<std::mutex> hold(b.lock);
        return b.drives[static_cast<size_t>(key)].give(object, value);
    });
    pdo::MarkNodes(kCycleList, live);
}

uint16_t ReadObject(int32_t bus, int32_t node, int32_t index, int32_t subIndex, int32_t* value) {
    if (const uint16_t e = CheckAddress(bus, node)) return e;
    Bus& b = TheBus();
    std::lock_guard<std::mutex> hold(b.lock);
    return b.drives[static_cast<size_t>(node)].readObject(index, subIndex, value);
}

uint16_t WriteObject(int32_t bus, int32_t node, int32_t index, int32_t subIndex, int32_t size, int32_t value) {
    if (const uint16_t e = CheckAddress(bus, node)) return e;
    return Write(node, index, subIndex, size, value);
}

// Checks the range only, so a drive can be written while no configured axis claims its node.
// Unlike WriteObject, the check does not take the axis table's lock.
uint16_t WriteAxisDrive(int32_t bus, int32_t node, int32_t index, int32_t subIndex, int32_t size, int32_t value) {
    if (const uint16_t e = CheckRange(bus, node)) return e;
    return Write(node, index, subIndex, size, value);
}

}  // namespace vm::simvanta::bus

namespace vm::simvanta::handlers {

namespace {

constexpr int kObjectAddressWords = 5;  // bus, node, index, sub-index, size

int32_t ObjectArg(const uint32_t* args, int i) { return static_cast<int32_t>(args[i]); }

}  // namespace

// (bus, node, index, sub-index, size): the object's value.
uint16_t ReadRemoteObject(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    // On entry the two counts say how many words are available; on success they are set to the
    // words used. Too few words return before either count changes.
    if (*argsUsed < kObjectAddressWords || *replyWords < 1) return bus::kErrValue;
    *argsUsed = kObjectAddressWords;
    int32_t value = 0;
    // The size word must be present and is counted as used, but the read does not depend on it.
    const uint16_t e = bus::ReadObject(ObjectArg(args, 0), ObjectArg(args, 1), ObjectArg(args, 2), ObjectArg(args, 3), &value);
    *replyWords = e == 0 ? 1 : 0;
    // The reply word is written only on success, matching a reply count of 0 on failure.
    if (e == 0) reply[0] = static_cast<uint32_t>(value);
    return e;
}

// (bus, node, index, sub-index, size, value).
uint16_t WriteRemoteObject(const uint32_t* args, int16_t* argsUsed) {
    // Needs six words: the five address words and then the value.
    if (*argsUsed < kObjectAddressWords + 1) return bus::kErrValue;
    *argsUsed = kObjectAddressWords + 1;
    return bus::WriteObject(ObjectArg(args, 0), ObjectArg(args, 1), ObjectArg(args, 2), ObjectArg(args, 3), ObjectArg(args, 4), ObjectArg(args, 5));
}

}  // namespace vm::simvanta::handlers
