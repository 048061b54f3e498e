#pragma once
// The move groups: 16 groups, each with its move buffer (a ring of entries built one by one from
// the heap), two side entries, up to three owner axes and up to 16 active axes. A ring, an active
// list or a side entry changes only under the profiler mutex (taken before the axis table's
// lock); single settings words are read and written without it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "AxisData.h"

namespace vm::simvanta::moves {

inline constexpr int kGroups = 16;
inline constexpr int kGroupAxes = 16;
inline constexpr int kOwners = 3;
inline constexpr int kContourParameters = 7;
inline constexpr int16_t kMinRing = 2;
inline constexpr int16_t kMaxRing = 200;
inline constexpr uint32_t kProfilerPeriodUs = 8000;

inline constexpr uint16_t kErrHeap = 9;
inline constexpr uint16_t kErrMoving = 10;
inline constexpr uint16_t kErrConfiguration = 11;
inline constexpr uint16_t kErrBufferNotEmpty = 142;
inline constexpr uint16_t kErrResource = 188;
inline constexpr uint16_t kErrRate = 205;
inline constexpr uint16_t kErrNotInFrame = 206;
inline constexpr uint16_t kErrNotSameFrame = 207;

// entryFlags bits the buffer keywords read.
inline constexpr uint32_t kEntrySpeedFrozen = 1u << 8;
inline constexpr uint32_t kEntryOverride = 1u << 11;
inline constexpr uint32_t kEntrySecondFactor = 1u << 12;
inline constexpr uint32_t kEntryContoured = 1u << 13;
inline constexpr uint32_t kEntryCornerStop = 1u << 15;
inline constexpr uint32_t kEntryKnifeRest = 1u << 27;

// groupRequests bits.
inline constexpr uint32_t kRequestSuspend = 1u << 2;
inline constexpr uint32_t kRequestErrorStop = 1u << 7;

struct MoveGroup;
struct MoveBuffer;

struct MoveEntry {
    MoveGroup* group = nullptr;
    MoveBuffer* buffer = nullptr;
    MoveEntry* next = nullptr;
    MoveEntry* previous = nullptr;
    void* profileState = nullptr;  // the profiler's, while the move executes
    uint32_t entryFlags = 0;
    uint32_t kind = 0;  // one bit; 0 = empty
    int16_t ringIndex = 0;
    int16_t id = 0;
    std::array<axes::AxisRecord*, kGroupAxes> axes{};
    std::array<uint32_t, kGroupAxes> axisKinds{};
    float remaining = 0, lookAhead = 0;
    std::array<float, kGroupAxes> end{};
    float direction = 1.0f;
    int16_t carrier = 0;

    // Empties the entry (kind and flags 0, axis lists and end words cleared).
    void clear();
};

struct MoveBuffer {
    int16_t size = 0;
    int16_t free = 0;
    int16_t id = 0;      // stamped on the next loaded move
    int16_t low = 0;     // 0 = no event
    int16_t idLast = 0;  // of the last retired move
    MoveEntry* head = nullptr;
    MoveEntry* write = nullptr;
    MoveGroup* group = nullptr;
    std::vector<std::unique_ptr<MoveEntry>> entries;  // in ring order

    // Recomputes free from the head and write indexes.
    void recount();
};

struct MoveGroup {
    int16_t index = 0;
    int32_t profileRate = 0;
    float profilePeriodS = 0;
    int32_t profilePeriodUs = 0;
    int16_t dividerReload = 0;
    int16_t dividerCounter = 0;
    std::atomic<uint32_t> groupRequests{0};
    uint32_t groupFlags = 0;
    int16_t profileMode = 0;
    int16_t feedrateMode = 0;
    float feedrateOverride = 1.0f;
    float feedrateSecond = 1.0f;
    int16_t contourMode = 0;
    std::array<float, kContourParameters> contour{};
    int16_t knifeMode = 0;
    int16_t knifeStatus = 0;
    int16_t knifeMaster = -1;
    int16_t knifeAxis = -1;
    int16_t blendControl = 0;
    float blendValue = 0;
    MoveBuffer buffer;
    MoveEntry superimposed;
    MoveEntry offset;
    std::array<axes::AxisRecord*, kOwners> owners{};
    int16_t ownerCount = 0;
    std::array<axes::AxisRecord*, kGroupAxes> active{};
    int16_t activeCount = 0;

    // The defaults of a group handed to a new owner (ring of 2, side entries cleared).
    uint16_t reset();
};

struct MoveData {
    std::array<MoveGroup, kGroups> groups;
};

MoveData& Moves();

// Builds a ring of n entries: 9 (and a ring of 0) when an entry cannot be allocated.
uint16_t BuildRing(MoveBuffer& b, int16_t n);
// The group's bit in the configured-group mask.
void SetGroupBit(int index, bool on);
// The group's profile timing from an axis's rate 0 (tick divider: period / 8000 us).
void TakeRate(MoveGroup& g, const axes::AxisChannelMap& map);
// Whether any entry of the ring or a side entry holds a move.
bool HoldsMove(const MoveGroup& g);
// The status word of MoveBufferStatus for an axis of the group.
uint32_t BufferStatus(const MoveGroup& g, const axes::AxisRecord& a);

}  // namespace vm::simvanta::moves
