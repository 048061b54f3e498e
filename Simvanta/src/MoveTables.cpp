// The move-data tables: keyword 127 allocates and keyword 476 writes the five tables of an axis's
// own move group (1 and 2 the cam's positions and master distances, 3 to 5 the spline's) and the
// table of a cam box channel (kind 13, the argument then being the channel). The program virtual
// machine writes them in the same way, at most 251 words at a time.
#include <mutex>
#include <new>

#include "AxisKeywordSupport.h"
#include "CamBox.h"
#include "MasterSource.h"
#include "MoveLoad.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

constexpr int32_t kCamBoxKind = 13;

// The table of a kind (0 to 4 and 8 to 12): its index 0 to 4, and how its values are scaled.
enum class Scale { Position, Source, Speed, None };
struct KindInfo {
    int table = -1;
    Scale scale = Scale::None;
    bool allocates = false;
    bool firstUnscaled = false;
};

KindInfo InfoOf(int32_t kind) {
    switch (kind) {
        case 0: return {0, Scale::Position, true, true};
        case 1: return {1, Scale::Source, true, false};
        case 2: return {2, Scale::Position, true, true};
        case 3: return {3, Scale::Speed, true, false};
        case 4: return {4, Scale::None, true, false};
        case 8: return {2, Scale::Position, false, false};
        case 9: return {3, Scale::Speed, false, false};
        case 10: return {4, Scale::None, false, false};
        case 11: return {0, Scale::Position, false, false};
        case 12: return {1, Scale::Source, false, false};
        default: return {};
    }
}

// The axis's record (2 out of range, 11 missing).
uint16_t AxisFor(uint32_t word, axes::AxisRecord** out) {
    const auto axis = static_cast<int32_t>(word);
    if (axis < 0 || axis >= axes::kAxes) return 2;
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    axes::AxisRecord* a = axes::AxisOf(d, axis);
    if (a == nullptr || a->config == 0) return kErrConfiguration;
    *out = a;
    return 0;
}

void FreeGroupTables() {
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    for (MoveGroup& g : Moves().groups) {
        if (g.superimposed.kind == kKindCam) g.superimposed.clear();
        for (auto& t : g.master.tables) t = TableWords{};
        g.master.tableLength = 0;
    }
}

void FreeAllTables() {
    FreeGroupTables();
    cambox::FreeTables();
}

}  // namespace

uint16_t ResizeTable(TableWords& t, int32_t n) {
    // The old table goes first: its words are free for the new one.
    t = TableWords{};
    return NewTable(n, &t);
}

uint16_t NewTable(int32_t n, TableWords* t) {
    try {
        *t = TableWords(static_cast<size_t>(n), 0.0f);
    } catch (const std::bad_alloc&) {
        return kErrHeap;
    }
    return 0;
}

void InstallTableHooks() { FirmwareResetHooks().freeTables = &FreeAllTables; }

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

using namespace moves;

uint16_t WriteTableSize(const uint32_t* args) {
    const auto kind = static_cast<int32_t>(args[1]);
    const auto size = static_cast<int32_t>(args[2]);
    if (size < 0) return kErrRange;
    if (kind == kCamBoxKind) return cambox::AllocateTable(static_cast<int32_t>(args[0]), size);
    const KindInfo info = InfoOf(kind);
    if (info.table < 0) return kErrRange;
    axes::AxisRecord* a = nullptr;
    if (const uint16_t e = AxisFor(args[0], &a)) return e;
    // The old table is taken out and freed, and the new one made, outside the profiler's lock: the
    // tick does not wait for the pages of a large table.
    TableWords old;
    {
        std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
        if (a->ownGroup == nullptr) return kErrConfiguration;
        if (!info.allocates) return 0;
        MasterWords& m = a->ownGroup->master;
        if (kind == 0) {
            m.tableLength = 0;
            m.camStart = m.camEnd = 1;
        }
        old.swap(m.tables[static_cast<size_t>(info.table)]);
    }
    old = TableWords{};
    TableWords fresh;
    const uint16_t e = NewTable(size, &fresh);
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    if (a->ownGroup == nullptr) return e != 0 ? e : kErrConfiguration;
    a->ownGroup->master.tables[static_cast<size_t>(info.table)].swap(fresh);
    return e;
}

uint16_t WriteTableData(const uint32_t* args, int16_t* argsUsed) {
    if (*argsUsed < 4) return kErrRange;
    const auto kind = static_cast<int32_t>(args[1]);
    const auto first = static_cast<int32_t>(args[2]);
    const auto count = static_cast<int32_t>(args[3]);
    if (count < 0 || count > *argsUsed - 4) return kErrRange;
    *argsUsed = static_cast<int16_t>(4 + count);
    std::vector<float> values(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) values[static_cast<size_t>(k)] = axes::AsFloat(args[4 + k]);
    if (kind == kCamBoxKind) return cambox::WriteTable(static_cast<int32_t>(args[0]), first, values.data(), count);
    const KindInfo info = InfoOf(kind);
    if (info.table < 0 || first < 0) return kErrRange;
    axes::AxisRecord* a = nullptr;
    if (const uint16_t e = AxisFor(args[0], &a)) return e;
    MasterSource source;
    {
        std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
        if (a->ownGroup == nullptr) return kErrConfiguration;
        source = a->ownGroup->master.source;
    }
    float scale = 1.0f;
    switch (info.scale) {
        case Scale::Position: scale = a->posScale; break;
        case Scale::Speed: scale = a->speedScale; break;
        case Scale::Source: scale = MasterCheck(source) == 0 ? MasterScale(source) : 0.0f; break;
        case Scale::None: break;
    }
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    if (a->ownGroup == nullptr) return kErrConfiguration;
    TableWords& t = a->ownGroup->master.tables[static_cast<size_t>(info.table)];
    if (static_cast<int64_t>(first) + count > static_cast<int64_t>(t.size())) return kErrRange;
    for (int32_t k = 0; k < count; ++k) {
        const bool raw = info.firstUnscaled && first + k == 0;
        t[static_cast<size_t>(first + k)] = raw ? values[static_cast<size_t>(k)] : values[static_cast<size_t>(k)] * scale;
    }
    return 0;
}

}  // namespace vm::simvanta::handlers
