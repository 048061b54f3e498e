// The move groups on a hand-driven tick: the own group each axis takes, the group assignment with
// its refusals, the move buffer's keywords and status word, and the group's contour and
// feed-rate settings.
#include <vector>

#include "AxisFixture.h"
#include "../src/MoveData.h"
#include "../src/MoveLoad.h"

namespace {

using namespace fixture;

// Checks the group records behind the keywords, not just the keywords' own answers. No test of
// this class advances the tick, so a group keeps what the keywords or the test itself put into it.
class MoveGroupsTest : public AxisTest {
protected:
    void SetUp() override {
        AxisTest::SetUp();
        ASSERT_EQ(Write(856, {1}), 0);
    }
    // Answers a reference into the shared group array, so a test can change the live group. The
    // index is a group number, not an axis number; the two agree only while an axis still sits in
    // the group it took first.
    static moves::MoveGroup& Group(int index) { return moves::Moves().groups[static_cast<size_t>(index)]; }
};

// Keyword words are unsigned, so "no group" is written as the unsigned form of -1; Word reads it
// back as -1.
constexpr uint32_t kNoGroup = static_cast<uint32_t>(-1);

TEST_F(MoveGroupsTest, EachAxisTakesTheFirstFreeGroupAndGivesItBack) {
    for (uint32_t axis = 0; axis < 8; ++axis) EXPECT_EQ(Word(920, {axis}), static_cast<int32_t>(axis));
    EXPECT_EQ(c->ConfiguredGroups(), 0xFFu);
    EXPECT_EQ(Group(0).profileRate, 125);
    // 1000000 us / 125 Hz = 8000 us.
    EXPECT_EQ(Group(0).profilePeriodUs, 8000);
    EXPECT_EQ(Group(0).dividerReload, 1);
    // Type 0 takes the axis out of its group, and bit 3 goes: 0xFF becomes 0xF7. Axis 9 then fills
    // that gap rather than taking group 8.
    ASSERT_EQ(Write(97, {3, 0}), 0);
    EXPECT_EQ(c->ConfiguredGroups(), 0xF7u) << "group 3 is free again";
    EXPECT_EQ(Group(3).buffer.size, 0) << "its ring is freed";
    ASSERT_EQ(Write(97, {9, 5}), 0);
    EXPECT_EQ(Word(920, {9}), 3) << "the first free group";
    EXPECT_EQ(Word(343, {9}), 2) << "a new group's ring has 2 entries";

    // Sixteen groups: an axis beyond them has none.
    std::vector<uint32_t> production(24, 0);
    production[22] = 32;
    ASSERT_EQ(Write(538, production), 0);
    // Groups 0 to 7 are taken, group 3 by axis 9, so these eight axes get groups 8 to 15 and the
    // mask is full. Axis 18 can still be configured, but it reads group -1 and its buffer keywords
    // answer 206.
    for (uint32_t axis = 10; axis < 18; ++axis) ASSERT_EQ(Write(97, {axis, 5}), 0) << axis;
    EXPECT_EQ(c->ConfiguredGroups(), 0xFFFFu);
    ASSERT_EQ(Write(97, {18, 5}), 0);
    EXPECT_EQ(Word(920, {18}), -1);
    EXPECT_EQ(Read(343, {18}, nullptr), 206);
}

TEST_F(MoveGroupsTest, TheGroupAssignmentAndItsRefusals) {
    ASSERT_EQ(Write(920, {1, 0}), 0);
    ASSERT_EQ(Write(920, {2, 0}), 0);
    EXPECT_EQ(Group(0).ownerCount, 3);
    EXPECT_EQ(c->ConfiguredGroups() & 0x6u, 0u) << "groups 1 and 2 were left empty";
    EXPECT_EQ(Write(920, {3, 0}), 188) << "three axes at most";
    EXPECT_EQ(Word(920, {3}), 3) << "a refused assignment leaves the axis where it was";

    // Axis 8 takes the lowest group just left empty, so the refusal below concerns the move to
    // group 4, whose axis runs at another rate.
    ASSERT_EQ(Write(816, {8, 0, 31}), 0);
    ASSERT_EQ(Write(97, {8, 5}), 0);
    EXPECT_EQ(Write(920, {8, 4}), 205) << "group 4 runs at 125 Hz";
    ASSERT_EQ(Write(816, {9, 0, 4000}), 0);
    ASSERT_EQ(Write(97, {9, 5}), 0);
    EXPECT_EQ(Write(920, {9, 12}), 1) << "250 us is no whole number of profiler periods";
    ASSERT_EQ(Write(920, {8, 13}), 0);
    // The empty group takes its rate from axis 8: 32000 us is four times the 8000 us for which the
    // divider reloads with 1.
    EXPECT_EQ(Group(13).dividerReload, 4) << "32000 us";

    ASSERT_EQ(Write(920, {1, kNoGroup}), 0);
    EXPECT_EQ(Word(920, {1}), -1);
    EXPECT_EQ(Group(0).ownerCount, 2);
    ASSERT_EQ(Write(97, {10, 17}), 0);
    EXPECT_EQ(Write(920, {10, 5}), 11) << "a remote-only axis has no group";
    // Groups are numbered 0 to 15, so 16 is the first number out of range.
    EXPECT_EQ(Write(920, {0, 16}), 3);
}

TEST_F(MoveGroupsTest, MoveBufferKeywordsAndTheStatusWord) {
    EXPECT_EQ(Word(343, {0}), 2);
    EXPECT_EQ(Word(339, {0}), 2);
    EXPECT_EQ(Word(340, {0}), 0);
    EXPECT_EQ(Word(341, {0}), 0);
    EXPECT_EQ(Word(344, {0}), 8) << "empty: idle, not full";
    EXPECT_EQ(Write(342, {0, 1}), 0) << "size - 1";
    EXPECT_EQ(Write(342, {0, 2}), 3) << "size";
    // Sizes run from 2 to 200; 1 and 201 are the nearest values outside.
    EXPECT_EQ(Write(343, {0, 1}), 3);
    EXPECT_EQ(Write(343, {0, 201}), 3);
    ASSERT_EQ(Write(343, {0, 200}), 0);
    EXPECT_EQ(Word(339, {0}), 200);
    // Back to two entries while the ring is still empty, so that the two moves below fill it.
    ASSERT_EQ(Write(343, {0, 2}), 0);
    ASSERT_EQ(Write(340, {0, 77}), 0);

    // Two moves fill a ring of 2: the write entry is the head again.
    moves::MoveGroup& g = Group(0);
    {
        // The ring is edited by hand under the profiler's mutex. A nonzero kind marks an entry as
        // loaded, and the write pointer can stay, since in a full ring it stands at the head.
        std::lock_guard<vm::sys::RecursiveMutex> profiler(c->profilerMutex());
        g.buffer.head->kind = 2;
        g.buffer.head->id = 77;
        g.buffer.head->entryFlags = moves::kEntryContoured | moves::kEntryOverride;
        g.buffer.head->next->kind = 2;
    }
    EXPECT_EQ(Word(339, {0}), 0);
    EXPECT_EQ(Word(344, {0}), (1 << 4) | (1 << 2) | (1 << 1)) << "full, contoured, override";
    EXPECT_EQ(Word(340, {0}), 77);
    EXPECT_EQ(Write(343, {0, 10}), 142) << "the ring holds moves";
    {
        std::lock_guard<vm::sys::RecursiveMutex> profiler(c->profilerMutex());
        // The entry cleared last leaves its identifier in keyword 341, so the head goes last; the
        // other order would not leave 77 there.
        g.buffer.head->next->clear();
        g.buffer.head->clear();
    }
    EXPECT_EQ(Word(341, {0}), 77) << "the identifier of the last retired move";
    EXPECT_EQ(Write(343, {0, 10}), 0);
}

// A group that drops its moves (a cancel, a stop, a drive leaving operation enabled) clears them
// all, the head last: MoveBufferIDLast then names the move it was executing, whatever the ring held
// behind it (before, the last of them in the ring's storage: here the newest, as if it had run).
TEST_F(MoveGroupsTest, DroppedMovesLeaveTheExecutingMoveTheLastRetired) {
    ASSERT_EQ(Write(343, {0, 4}), 0);
    moves::MoveGroup& g = Group(0);
    {
        std::lock_guard<vm::sys::RecursiveMutex> profiler(c->profilerMutex());
        // The head one entry into the ring, the two moves loaded behind it up to its last entry.
        g.buffer.head = g.buffer.entries[1].get();
        // Entry 0 follows entry 3 round the ring and is the one free slot. The moves in entries 1
        // to 3 get identifiers 11 to 13, so clearing in storage order would end with 13 instead of
        // the head's 11.
        g.buffer.write = g.buffer.entries[0].get();
        for (int16_t i = 1; i <= 3; ++i) {
            g.buffer.entries[static_cast<size_t>(i)]->kind = 2;
            g.buffer.entries[static_cast<size_t>(i)]->id = static_cast<int16_t>(10 + i);
        }
        moves::ClearAll(g);
    }
    EXPECT_EQ(Word(341, {0}), 11) << "the move at the head";
    EXPECT_EQ(Word(340, {0}), 0) << "the buffer is empty";
    EXPECT_EQ(Word(339, {0}), 4);
}

TEST_F(MoveGroupsTest, GroupSettings) {
    struct Row {
        uint32_t index;
        float degrees;
        uint16_t status;
    };
    // The rows run in order on one group and build on each other: 20 at index 1 comes while index
    // 0 holds 10, and 4 at index 0 while index 1 holds 5. Moving a row can change its expected
    // status.
    const Row contour[] = {{4, 1.0f, 0}, {4, 0.0f, 3}, {4, 1.5f, 3}, {0, 10.0f, 0}, {1, 20.0f, 3},
                           {1, 5.0f, 0},  {0, 4.0f, 3}, {2, 9.0f, 3},  {2, 30.0f, 0}, {3, 181.0f, 3},
                           {5, 100.0f, 3}, {5, 200.0f, 0}, {6, -190.0f, 3}, {6, -90.0f, 0}};
    EXPECT_NEAR(FloatWord(765, {0, 0}), 15.0f, 1e-4);
    for (const Row& r : contour) {
        EXPECT_EQ(Write(765, {0, r.index, FloatBits(r.degrees)}), r.status) << r.index << " " << r.degrees;
        if (r.status == 0) {
            EXPECT_NEAR(FloatWord(765, {0, r.index}), r.degrees, 1e-3) << r.index;
        }
    }
    EXPECT_EQ(Write(765, {0, 7, FloatBits(1)}), 3);

    EXPECT_FLOAT_EQ(FloatWord(203, {1}), 100.0f);
    ASSERT_EQ(Write(203, {1, FloatBits(50)}), 0);
    // The keyword takes percent and the group stores a factor: 50 becomes 0.5. Index 1 of keyword
    // 848 reads the same setting, while index 2 holds one of its own.
    EXPECT_FLOAT_EQ(Group(1).feedrateOverride, 0.5f);
    EXPECT_FLOAT_EQ(FloatWord(848, {1, 1}), 50.0f);
    ASSERT_EQ(Write(848, {1, 2, FloatBits(25)}), 0);
    EXPECT_FLOAT_EQ(FloatWord(848, {1, 2}), 25.0f);
    EXPECT_EQ(Write(848, {1, 3, FloatBits(25)}), 3);

    ASSERT_EQ(Write(796, {2, 1}), 0);
    ASSERT_EQ(Write(796, {2, 2}), 0);
    EXPECT_EQ(Word(796, {2}), 2) << "one bit clears the other";
    // 3 would set both bits at once, which is refused rather than reduced to one.
    EXPECT_EQ(Write(796, {2, 3}), 3);
    ASSERT_EQ(Write(101, {2, 5}), 0);
    EXPECT_EQ(Word(101, {2}), 5);
    EXPECT_EQ(Write(101, {2, 16}), 3);

    ASSERT_EQ(Write(996, {2, 1}), 0);
    EXPECT_EQ(Word(996, {2}), 1);
    // The write also raises a request bit in the group, besides the value that reads back.
    EXPECT_NE(Group(2).groupRequests.load() & moves::kRequestErrorStop, 0u);
    // Without a group the axis has nowhere to read these settings from, so both reads answer 206.
    ASSERT_EQ(Write(920, {2, kNoGroup}), 0);
    EXPECT_EQ(Read(996, {2}, nullptr), 206);
    EXPECT_EQ(Read(101, {2}, nullptr), 206);
}

}  // namespace
