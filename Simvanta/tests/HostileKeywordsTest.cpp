// Keyword writes a hostile or broken host sends: each is answered (refused with its code, or
// taken as harmless), loads nothing that never ends, and the controller goes on serving.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MoveFixture.h"

namespace {

using namespace fixture;

constexpr uint16_t kVectorA = 505, kVectorR = 506, kHelixA = 726;
constexpr uint16_t kPosScaleUnits = 827, kVelScaleUnits = 828, kAccelScaleUnits = 829;
constexpr float kHuge = 1e30f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class HostileKeywordsTest : public MoveTest {};

TEST_F(HostileKeywordsTest, ABrokenMoveIsRefusedAndLeavesTheRingEmpty) {
    Ready({0, 1, 2});
    ASSERT_EQ(Write(kTriggerMode, {0, 0}), 0);
    struct Case {
        const char* text;
        uint16_t keyword;
        std::vector<uint32_t> args;
        uint16_t status;
    };
    const Case cases[] = {
        {"VectorA of no axis has no length", kVectorA, {0}, 0},
        {"VectorR of no axis has no length", kVectorR, {0}, 0},
        {"CircleR through 1e30 degrees", kCircleR, {0, 1, FloatBits(100), FloatBits(0), FloatBits(kHuge)}, 3},
        {"CircleR through -1e30 degrees", kCircleR, {0, 1, FloatBits(100), FloatBits(0), FloatBits(-kHuge)}, 3},
        {"CircleR through NaN degrees", kCircleR, {0, 1, FloatBits(100), FloatBits(0), FloatBits(kNaN)}, 3},
        {"CircleA round a centre at 1e30", kCircleA, {0, 1, FloatBits(kHuge), FloatBits(0), FloatBits(90)}, 3},
        {"CircleR round a centre at -1e30", kCircleR, {0, 1, FloatBits(0), FloatBits(-kHuge), FloatBits(90)}, 3},
        {"CircleA round an infinite centre", kCircleA, {0, 1, FloatBits(0), FloatBits(kInf), FloatBits(90)}, 3},
        {"HelixA to a NaN height", kHelixA, {0, 1, 2, FloatBits(100), FloatBits(0), FloatBits(90), FloatBits(kNaN)}, 3},
        {"IncA to 1e30", kIncA, {0, FloatBits(kHuge)}, 3},
        {"IncA to NaN", kIncA, {0, FloatBits(kNaN)}, 3},
        {"IncR by NaN", kIncR, {0, FloatBits(kNaN)}, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Write(c.keyword, c.args), c.status) << c.text;
        EXPECT_EQ(Word(kBufferStatus, {0}) & 0x08, 0x08) << c.text << ": the ring stays empty";
        EXPECT_EQ(Record(0).activeGroup.load(), nullptr) << c.text << ": no axis is left in a group";
    }
    // The controller goes on: a quarter circle still loads and ends where it should.
    ASSERT_EQ(Load(kCircleR, {0, 1}, {100, 0, 90}), 0);
    ASSERT_GT(RunUntilIdle(0, 500), 0);
    EXPECT_NEAR(Base(0), 100.0f, 0.05f);
    EXPECT_NEAR(Base(1), -100.0f, 0.05f);
}

// A counted text whose count leaves no room for itself in any request: a unit text, a printed one,
// a program's name.
TEST_F(HostileKeywordsTest, ATextCountedBeyondTheRequestIsRefused) {
    Ready({0});
    for (uint16_t keyword : {kPosScaleUnits, kVelScaleUnits, kAccelScaleUnits}) {
        for (uint32_t count : {0x7FFFFFFFu, 0x7FFFFFFEu, 0x80000000u, 3u}) {
            EXPECT_EQ(Write(keyword, {0, count, 0x41414141u}), 3) << keyword << " count " << count;
        }
        EXPECT_EQ(Write(keyword, {0, 1, 0x41414141u}), 0) << keyword;
    }
    for (uint32_t count : {0x7FFFFFFFu, 0x7FFFFFFEu, 0x7FFFFFFDu, 0x80000000u, 6u})
        EXPECT_EQ(Write(716, {count, 0x41414141u}), 3) << "printed text of count " << count;
    for (uint32_t count : {0x7FFFFFFFu, 0x7FFFFFFEu, 0x7FFFFFFDu})
        EXPECT_EQ(Write(307, {8, count, 0x41414141u}), 3) << "program name of length " << count;
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(kPosScaleUnits, {0}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{2, 0x41414141u, 0})) << "the text of the last good write";
}

// A latch inhibit distance far beyond any position is kept without overflowing its distance in
// counts; not a number is refused.
TEST_F(HostileKeywordsTest, ALatchInhibitValueFarOutIsKept) {
    struct Case {
        float value;
        uint16_t status;
        float kept;
    };
    for (const Case& c : {Case{1e30f, 0, 1e30f}, Case{-1e30f, 0, -1e30f}, Case{kNaN, 3, -1e30f}, Case{2.5f, 0, 2.5f}}) {
        EXPECT_EQ(Write(963, {0, FloatBits(c.value)}), c.status) << c.value;
        std::vector<uint32_t> reply;
        ASSERT_EQ(Read(963, {0}, &reply), 0) << c.value;
        EXPECT_EQ(reply, std::vector<uint32_t>{FloatBits(c.kept)}) << c.value;
    }
}

// A block of the net data array whose first element and count each fit a word but whose end
// wraps past 2^31.
TEST_F(HostileKeywordsTest, ANetDataBlockWhoseEndWrapsIsRefused) {
    for (uint16_t keyword : {uint16_t{1144}, uint16_t{1145}}) {
        EXPECT_EQ(Write(keyword, {0x798FAA8Eu, 0x7FFFFFFEu, 1, 2}), 3) << keyword;
        std::vector<uint32_t> reply;
        EXPECT_EQ(Read(keyword, {0x7FFFFFFFu, 0x7FFFFFFFu}, &reply), 3) << keyword;
        ASSERT_EQ(Write(keyword, {998, 1, 7}), 0) << keyword;
        ASSERT_EQ(Read(keyword, {998, 1}, &reply), 0) << keyword;
        EXPECT_EQ(reply, std::vector<uint32_t>{7}) << keyword;
    }
}

// Table sizes a host sets (keyword 127: the move-data tables 0 to 4 of an axis, kind 13 a cam box
// channel's) take their words from the controller's fixed table heap. A size beyond what is free
// is refused with 9 at once and takes nothing (sizes near 2^31 were allocated and filled, the
// controller away for seconds to minutes); size 0 frees a table and gives its words back, and a
// new size frees the old table before it takes the new one.
TEST_F(HostileKeywordsTest, TableSizesComeFromTheTableHeap) {
    Ready({0});
    const size_t before = moves::TableWordsInUse();
    const auto heap = static_cast<uint32_t>(moves::kTableHeapWords);
    ASSERT_EQ(Write(127, {0, 0, heap + 1}), 9) << "one word beyond the heap";
    EXPECT_EQ(moves::TableWordsInUse(), before);
    for (const uint32_t size : {0x7FFFFFFFu, 0x40000001u, 0x10000000u, 2 * heap}) {
        for (const uint32_t kind : {0u, 1u, 2u, 3u, 4u}) EXPECT_EQ(Write(127, {0, kind, size}), 9) << kind << " " << size;
        EXPECT_EQ(Write(127, {2, 13, size}), 9) << size;
    }
    EXPECT_EQ(moves::TableWordsInUse(), before);

    // Tables that fit one by one but not together.
    ASSERT_EQ(Write(127, {0, 0, heap / 2}), 0);
    EXPECT_EQ(moves::TableWordsInUse(), before + heap / 2);
    EXPECT_EQ(Write(127, {2, 13, heap / 2 + 1}), 9);
    EXPECT_EQ(moves::TableWordsInUse(), before + heap / 2);
    ASSERT_EQ(Write(127, {2, 13, heap / 4}), 0);
    ASSERT_EQ(Write(127, {0, 0, heap / 2 + heap / 4}), 0) << "the old table is freed first";
    EXPECT_EQ(moves::TableWordsInUse(), before + heap);
    ASSERT_EQ(Write(127, {0, 0, 0}), 0);
    ASSERT_EQ(Write(127, {2, 13, 0}), 0);
    EXPECT_EQ(moves::TableWordsInUse(), before);

    // The controller goes on serving: a small table is written and the cam takes its length.
    ASSERT_EQ(Write(127, {0, 0, 3}), 0);
    ASSERT_EQ(Write(476, {0, 0, 0, 3, FloatBits(2), FloatBits(40), FloatBits(60)}), 0);
    EXPECT_EQ(Write(476, {0, 0, 2, 2, FloatBits(1), FloatBits(1)}), 3) << "beyond the table";
}

}  // namespace
