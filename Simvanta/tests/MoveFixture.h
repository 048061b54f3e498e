#pragma once
// Axes ready to move on a hand-driven tick: local axes (type 5) at 125 Hz, so that one tick is one
// profile sample, with the system started, their drives in profile position mode and operation
// enabled. Moves are loaded through the keywords as the host sends them; the tick then steps the
// profiler once per tick and waits for it, so demand positions are exact after each advance.
// Header-only; each test program includes it once.
#include <bit>
#include <initializer_list>
#include <vector>

#include "../src/MoveData.h"
#include "AxisFixture.h"

namespace fixture {

inline constexpr uint32_t kMoveA = 337, kMoveR = 351, kCircleA = 89, kCircleR = 90, kHelixR = 727;
inline constexpr uint32_t kIncA = 249, kIncR = 250, kJog = 261, kDoGo = 218, kDoStop = 450;
inline constexpr uint32_t kTriggerMode = 631, kSpeed = 426, kAccel = 3, kDecel = 122;
inline constexpr uint32_t kBufferStatus = 344, kBufferSize = 343, kBufferIdLast = 341, kBufferId = 340;
inline constexpr uint32_t kPos = 373;

class MoveTest : public AxisTest {
protected:
    // Configures, starts and enables local axes, each in its own group, ready for moves.
    void Ready(const std::vector<uint32_t>& list) {
        ASSERT_EQ(Write(856, {1}), 0);
        for (uint32_t axis : list) {
            ASSERT_EQ(Write(816, {axis, 0, 125}), 0);
            ASSERT_EQ(Write(816, {axis, 1, 125}), 0);
            ASSERT_EQ(Write(97, {axis, 5}), 0);
        }
        Start();
        for (uint32_t axis : list) Drive(static_cast<int>(axis)).modeRequested.store(1);
        tick->advance(1);
        for (uint32_t axis : list) EnableByHand(static_cast<int>(axis));
    }
    static float Base(int axis) { return Record(axis).demandBase.load(); }
    static moves::MoveGroup& Group(int index) { return moves::Moves().groups[static_cast<size_t>(index)]; }
    uint16_t Load(uint32_t keyword, std::initializer_list<uint32_t> axes, std::initializer_list<float> values) {
        std::vector<uint32_t> args(axes);
        for (float v : values) args.push_back(FloatBits(v));
        return Write(static_cast<uint16_t>(keyword), args);
    }
    uint16_t Go(std::initializer_list<uint32_t> axes) {
        std::vector<uint32_t> args{static_cast<uint32_t>(axes.size())};
        args.insert(args.end(), axes);
        return Write(kDoGo, args);
    }
    // Ticks until the axis's group lets it go (its moves done), at most `limit` ticks; answers the
    // ticks taken, -1 when the limit passed.
    int RunUntilIdle(int axis, int limit) {
        for (int n = 1; n <= limit; ++n) {
            tick->advance(1);
            if (Record(axis).activeGroup.load() == nullptr) return n;
        }
        return -1;
    }
};

}  // namespace fixture
