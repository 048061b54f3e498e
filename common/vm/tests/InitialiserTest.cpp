// Static variables initialised at load from the data tables: scalars, strings, timers, arrays
// with and without initialiser lists, structures; tables that would write past the global data
// or refer to themselves are refused.
#include "MachineFixture.h"

namespace {

using namespace fixture;
using vm::vvm::testing::ModuleRecord;

// A table entry's first word: the kind in the top byte, the operand below it. The operand is a
// constant's index for scalars, strings and timers, the number of dimensions for an array, and the
// number of members for a structure.
constexpr uint32_t Tag(uint32_t kind, uint32_t operand) { return kind << 24 | operand; }
// Set in a pair's second word, above the table position. Without it the variable is laid out but
// gets no value.
constexpr uint32_t kInit = 1u << 24;

// Builds an image whose only module record is static. Each pair is a global offset and the
// position of a data table entry.
ImageParts WithStatics(uint32_t globalWords, std::vector<uint32_t> tables, std::vector<uint32_t> constants,
                       std::vector<std::pair<uint32_t, uint32_t>> pairs) {
    ImageParts p;
    p.code = {Op(kOpStopTask, 0)};
    p.globalWords = globalWords;
    p.dataTables = std::move(tables);
    p.constants = std::move(constants);
    p.modules = {ModuleRecord{true, std::move(pairs)}};
    return p;
}

class InitialiserTest : public MachineTest {
protected:
    std::vector<uint32_t> Globals(uint32_t n) const {
        std::vector<uint32_t> g;
        for (uint32_t i = 0; i < n; ++i) g.push_back(Global(i));
        return g;
    }
};

TEST_F(InitialiserTest, ScalarsStringsAndTimersTakeTheirConstants) {
    // The clock has to be set before the load, as the timer is stored relative to it: 1000 - 300 =
    // 700.
    vm.vm_tick(1000);
    // Constants: 0: 42, 1: float 1.5, 2-4: the string "Hello" (header then characters), 5: 300.
    const std::vector<uint32_t> constants{42, 0x3FC00000, 5u << 16 | 5, 0x6C6C6548, 0x6F, 300};
    // The numbers on the right are word positions, not entry counts: a string entry takes two
    // words, so the one after position 2 is at 4.
    const std::vector<uint32_t> tables{
        Tag(kDataInteger, 0),   // 0
        Tag(kDataFloat, 1),     // 1
        Tag(kDataString, 2), 8, // 2: capacity 8
        Tag(kDataString, 2), 3, // 4: capacity 3: clipped
        Tag(kDataTimer, 5),     // 6
    };
    // A string takes a header and one word per four characters of capacity. Capacity 8 at offset 2
    // therefore fills words 2 to 4, and capacity 3 at offset 5 fills words 5 and 6.
    ASSERT_EQ(Load(WithStatics(16, tables, constants,
                               {{0, 0 | kInit}, {1, 1 | kInit}, {2, 2 | kInit}, {5, 4 | kInit}, {7, 6 | kInit},
                                {8, 2}})),
              0);
    EXPECT_EQ(Global(0), 42u);
    EXPECT_EQ(Global(1), 0x3FC00000u);
    EXPECT_EQ(Global(2), 5u << 16 | 8);
    EXPECT_EQ(Global(3), 0x6C6C6548u);
    EXPECT_EQ(Global(4), 0x6Fu);
    EXPECT_EQ(Global(5), 3u << 16 | 3);
    EXPECT_EQ(Global(6), 0x6C6548u) << "three characters, the fourth byte zero";
    EXPECT_EQ(Global(7), 700u) << "vmMillis - 300";
    EXPECT_EQ(Global(8), 8u) << "not initialised: an empty string of its capacity";
}

TEST_F(InitialiserTest, ArraysAndStructuresLayOutTheirElementsInTurn) {
    const std::vector<uint32_t> constants{1, 2, 3, 0, 9};
    // Lists and members refer to other entries by their word position in this table, so inserting
    // a word shifts every later reference.
    const std::vector<uint32_t> tables{
        Tag(kDataInteger, 0),  // 0: 1
        Tag(kDataInteger, 1),  // 1: 2
        Tag(kDataInteger, 2),  // 2: 3
        Tag(kDataInteger, 3),  // 3: 0
        // 4: array (1 to 5) with the list {1, 2}, filling on with the last
        Tag(kDataArray, 1), 1, 5, kArrayInitialiserList | kArrayKeepFilling | 2, 0, 1,
        // 10: array (0 to 3) with the list {3}, not filling on
        Tag(kDataArray, 1), 0, 3, kArrayInitialiserList | 1, 2,
        // 15: structure {integer 3, array 4}
        Tag(kDataStructure, 2), 2, 4,
        // 18: 2 x 2 array of structures 15, entries used in turn
        Tag(kDataArray, 2), 0, 1, 0, 1, 0x01000001, 15,
    };
    ImageParts p = WithStatics(64, tables, constants, {{0, 4 | kInit}, {8, 10 | kInit}, {20, 18 | kInit}});
    // The pattern tells words the load never wrote from words it set to zero.
    std::fill(memory.begin(), memory.end(), 0xEEEEEEEEu);
    ASSERT_EQ(Load(p), 0);
    // The header is the number of dimensions and the two bounds; the elements 1, 2, 2, 2, 2
    // follow.
    EXPECT_EQ(Globals(8), (std::vector<uint32_t>{1, 1, 5, 1, 2, 2, 2, 2}));
    std::vector<uint32_t> second;
    for (uint32_t i = 8; i < 15; ++i) second.push_back(Global(i));
    EXPECT_EQ(second, (std::vector<uint32_t>{1, 0, 3, 3, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}))
        << "beyond the list without filling on: laid out, not given values";
    // 2 x 2 of {3, array (1 to 5)}: header 5 words, then 4 x 9 words.
    EXPECT_EQ(Global(20), 2u);
    EXPECT_EQ(Global(25), 3u);
    EXPECT_EQ(Global(26), 1u) << "the member array's header";
    EXPECT_EQ(Global(25 + 3 * 9), 3u) << "the fourth element";
    // The fourth element starts at 25 + 27 = 52 and its last word is 60, so 61 must still hold the
    // pattern.
    EXPECT_EQ(Global(25 + 3 * 9 + 8), 2u);
    EXPECT_EQ(Global(25 + 4 * 9), 0xEEEEEEEEu) << "nothing past the variable";
}

TEST_F(InitialiserTest, TablesThatReachPastTheGlobalsOrIntoThemselvesAreRefused) {
    // Each case breaks one rule. An array of ten needs 3 + 10 = 13 words where 8 exist; offset 4
    // is already outside four globals; and a structure listing its own position would never finish
    // being laid out.
    const struct {
        const char* what;
        uint32_t globals;
        std::vector<uint32_t> tables;
        uint32_t entry;
        uint32_t offset;
    } cases[] = {
        {"array longer than the globals", 8, {Tag(kDataInteger, 0), Tag(kDataArray, 1), 1, 10, 0x02000001, 0}, 1, 0},
        {"string longer than the globals", 4, {Tag(kDataString, 0), 64}, 0, 0},
        {"variable at the end of the globals", 4, {Tag(kDataInteger, 0)}, 0, 4},
        {"structure containing itself", 64, {Tag(kDataStructure, 1), 0}, 0, 0},
        {"array of nothing", 64, {Tag(kDataArray, 1), 0, 3, 0x02000000}, 0, 0},
        {"bounds the wrong way", 64, {Tag(kDataArray, 1), 5, 1, 0x02000001, 0}, 0, 0},
        {"member past the tables", 64, {Tag(kDataStructure, 1), 5}, 0, 0},
        {"constant past the pool", 64, {Tag(kDataInteger, 7)}, 0, 0},
        {"unknown kind", 64, {Tag(9, 0)}, 0, 0},
    };
    // The pool holds the single constant 5, so index 0 is the only valid one.
    for (const auto& c : cases)
        EXPECT_EQ(Load(WithStatics(c.globals, c.tables, {5}, {{c.offset, c.entry | kInit}})), kErrImageFormat) << c.what;
}

TEST_F(InitialiserTest, OnlyStaticRecordsAreInitialisedAtLoad) {
    ImageParts p = WithStatics(4, {Tag(kDataInteger, 0)}, {77}, {{0, kInit}});
    // This record names the same table entry for offset 1 but is not static, so 77 must not appear
    // there.
    p.modules.push_back(ModuleRecord{false, {{1, kInit}}});
    ASSERT_EQ(Load(p), 0);
    EXPECT_EQ(Global(0), 77u);
    EXPECT_EQ(Global(1), 0u);
}

}  // namespace
