// The limit and error inputs of an axis with their error-action modes acting through the
// supervision on a hand-driven tick, the abort and the cancel of every axis, the production data
// with its image and checksum, and the diagnostic keywords.
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "AxisFixture.h"
#include "Simvanta/FileStore.h"
#include "Simvanta/PackedText.h"
#include "Simvanta/ProductionData.h"

namespace {

using namespace fixture;

// All bits set, which reads back as -1: written as an input number it takes the assignment away,
// and as an index it is out of range.
constexpr uint32_t kNoInput = static_cast<uint32_t>(-1);

// The codes of the active errors of one axis (selector 3: axis errors).
std::vector<int32_t> AxisErrors(int axis) {
    // An error takes two words with its code first, so two active errors have their codes at words
    // 0 and 2. The buffer has room for kActiveNodes such pairs.
    std::array<uint32_t, 2 * kActiveNodes> pairs{};
    int count = 0;
    EXPECT_EQ(errors::ActiveList(3, axis, pairs, &count), 0);
    std::vector<int32_t> codes;
    for (int i = 0; i < count; ++i) codes.push_back(static_cast<int32_t>(pairs[static_cast<size_t>(2 * i)]));
    return codes;
}

// For checks where other errors may be active too; tests that allow no further error compare the
// whole list.
bool Has(const std::vector<int32_t>& codes, int32_t code) {
    for (int32_t c : codes)
        if (c == code) return true;
    return false;
}

// Selector 5 lists the errors of the controller itself, so it is called with -1 in place of an
// axis.
std::vector<int32_t> ControllerErrors() {
    std::array<uint32_t, 2 * kActiveNodes> pairs{};
    int count = 0;
    EXPECT_EQ(errors::ActiveList(5, -1, pairs, &count), 0);
    std::vector<int32_t> codes;
    for (int i = 0; i < count; ++i) codes.push_back(static_cast<int32_t>(pairs[static_cast<size_t>(2 * i)]));
    return codes;
}

class LimitsTest : public AxisTest {
protected:
    // The input word of bank 0 as the host gives it, taken in by the next tick.
    void Inputs(uint32_t word) {
        c->updateHardware(0, 0, static_cast<int32_t>(word));
        tick->advance(1);
    }
};

// Checks a mode both ways: through the keyword's read and in the action flags stored for each
// error code the keyword governs.
TEST_F(LimitsTest, ModeKeywordsStoreTheirFlagsForEachCodeAndReadBackTheMode) {
    struct Case {
        uint16_t keyword;
        std::vector<int> codes;  // offsets from 10000
        // Joined to the flags of a mode unless they are 0.
        int32_t extraBit;
        // The mode read before the first write.
        int32_t byDefault;
    };
    // 296 sets the actions of both hardware limit errors, 10001 and 10002, and 423 those of both
    // soft limits, 10003 and 10004. 2 and 166 govern one code each, 10000 and 10007.
    const Case keywords[] = {{296, {1, 2}, 0x40, 1}, {423, {3, 4}, 0x40, 0}, {2, {0}, 0, 1}, {166, {7}, 0, 1}};
    struct Mode {
        uint32_t mode;
        uint16_t status;
        int32_t flags;
        int32_t readBack;
    };
    // The -1 entries belong to refused modes and are not compared, as the loop moves on after the
    // status and the unchanged mode.
    const Mode modes[] = {{0, 0, 0, 0}, {1, 0, 7, 1}, {2, 0, 3, 2}, {3, 0, 9, 3}, {4, 3, -1, -1}, {5, 0, 1, 5}, {6, 3, -1, -1}};
    for (const Case& k : keywords) {
        EXPECT_EQ(Word(k.keyword, {0}), k.byDefault) << k.keyword;
        for (const Mode& m : modes) {
            // Starts from mode 5, so that a refused mode has a known value to leave in place and
            // an accepted one has to replace it.
            ASSERT_EQ(Write(k.keyword, {0, 5}), 0);
            EXPECT_EQ(Write(k.keyword, {0, m.mode}), m.status) << k.keyword << " mode " << m.mode;
            if (m.status != 0) {
                EXPECT_EQ(Word(k.keyword, {0}), 5) << "a refused mode changes nothing";
                continue;
            }
            EXPECT_EQ(Word(k.keyword, {0}), m.readBack) << k.keyword << " mode " << m.mode;
            for (int code : k.codes) {
                // Mode 2 gives 3 | 0x40 = 0x43 for the codes of 296, but plain 3 for keyword 2,
                // which has no extra bit. Mode 0 stores 0 without the extra bit.
                const int32_t want = m.flags == 0 ? 0 : m.flags | k.extraBit;
                EXPECT_EQ(Record(0).errorModes->errors[static_cast<size_t>(code)].actions, want)
                    << k.keyword << " mode " << m.mode << " code " << 10000 + code;
            }
        }
    }
    EXPECT_EQ(Write(296, {9, 1}), 11) << "no axis 9";
}

// Assigns forward limit, reverse limit and error input to bits 3, 4 and 5 and reads their states.
// 293 is 1 when either limit is on; the error input does not count for it.
TEST_F(LimitsTest, LimitAndErrorInputsReadTheirBankState) {
    EXPECT_EQ(Word(293, {0}), 0) << "no limit input assigned";
    EXPECT_EQ(Word(295, {0}), -1);
    ASSERT_EQ(Write(295, {0, 3}), 0);
    ASSERT_EQ(Write(298, {0, 4}), 0);
    ASSERT_EQ(Write(165, {0, 5}), 0);
    EXPECT_EQ(Word(295, {0}), 3);
    EXPECT_EQ(Word(298, {0}), 4);
    EXPECT_EQ(Word(165, {0}), 5);

    struct Row {
        uint32_t inputs;
        int32_t limit, forward, reverse, errorSwitch;
    };
    // 0x38 sets bits 3, 4 and 5 together.
    const Row rows[] = {{0, 0, 0, 0, 0}, {1u << 3, 1, 1, 0, 0}, {1u << 4, 1, 0, 1, 0}, {1u << 5, 0, 0, 0, 1}, {0x38, 1, 1, 1, 1}};
    for (const Row& r : rows) {
        Inputs(r.inputs);
        EXPECT_EQ(Word(293, {0}), r.limit) << std::hex << r.inputs;
        EXPECT_EQ(Word(294, {0}), r.forward) << std::hex << r.inputs;
        EXPECT_EQ(Word(297, {0}), r.reverse) << std::hex << r.inputs;
        EXPECT_EQ(Word(168, {0}), r.errorSwitch) << std::hex << r.inputs;
    }
    // Bank 0 has 20 inputs and no other bank exists.
    EXPECT_EQ(Write(295, {0, 20}), 4);
    EXPECT_EQ(Write(165, {0, 32}), 4);
    // Status 3 refuses a number the keyword cannot take at all, while 4 refuses one within its
    // range that names no existing input.
    EXPECT_EQ(Write(298, {0, 7680}), 3) << "outside the keyword's range";
    // The last row left bit 3 on, so the 0 read from 294 below comes from the missing assignment
    // and not from the input.
    ASSERT_EQ(Write(295, {0, kNoInput}), 0);
    EXPECT_EQ(Word(295, {0}), -1);
    EXPECT_EQ(Word(294, {0}), 0) << "an input no longer assigned reads 0";
}

TEST_F(LimitsTest, TheSupervisionRaisesLimitErrorsByDirectionAndMode) {
    tick->advance(1);  // the constructor's start
    ASSERT_EQ(Write(295, {0, 3}), 0);
    ASSERT_EQ(Write(298, {0, 4}), 0);
    ASSERT_EQ(Write(165, {0, 5}), 0);
    struct Case {
        const char* what;
        uint32_t inputs;
        float speed;
        float softForward, softReverse;
        uint32_t softMode;
        uint32_t limitMode;
        std::vector<int32_t> raised;
    };
    // The position is not set; the soft limits are placed around it. A forward limit of -5 is
    // already passed and one of 5 is not, so the axis stands between them. Softmode 0 keeps the
    // limits of 0 in the hardware cases from raising anything.
    const Case cases[] = {
        {"forward limit while moving forward", 1u << 3, 10, 0, 0, 0, 1, {10001}},
        {"forward limit while moving back", 1u << 3, -10, 0, 0, 0, 1, {}},
        {"reverse limit while moving back", 1u << 4, -10, 0, 0, 0, 1, {10002}},
        {"forward limit at rest", 1u << 3, 0, 0, 0, 0, 1, {}},
        {"forward limit with mode 0", 1u << 3, 10, 0, 0, 0, 0, {}},
        {"error input at rest", 1u << 5, 0, 0, 0, 0, 1, {10007}},
        {"past the forward soft limit, mode 0", 0, 10, -5, -10, 0, 1, {}},
        {"past the forward soft limit, mode 1", 0, 10, -5, -10, 1, 1, {10003}},
        {"before the reverse soft limit, mode 2", 0, -10, 10, 5, 2, 1, {10004}},
        {"within the soft limits", 0, 10, 5, -5, 1, 1, {}},
    };
    for (const Case& k : cases) {
        // Clears axis 0, given as a list of one, because the raised errors are compared as a whole
        // list and those of the case before would spoil it.
        ASSERT_EQ(Write(71, {1, 0}), 0);
        ASSERT_EQ(Write(422, {0, FloatBits(k.softForward)}), 0);
        ASSERT_EQ(Write(424, {0, FloatBits(k.softReverse)}), 0);
        ASSERT_EQ(Write(423, {0, k.softMode}), 0);
        ASSERT_EQ(Write(296, {0, k.limitMode}), 0);
        c->updateHardware(0, 0, static_cast<int32_t>(k.inputs));
        tick->advance(1);  // the inputs are taken in
        // The tick above ran with the speed of the previous case and can raise an error from it:
        // the second case starts with the forward input on and speed 10 left over. That error has
        // to go before the tick that counts.
        ASSERT_EQ(Write(71, {1, 0}), 0);
        // The sign of the demand speed gives the direction. It is stored by hand right before the
        // tick, so no motion has to be started.
        Record(0).demandSpeed.store(k.speed);
        tick->advance(1);
        const std::vector<int32_t> raised = AxisErrors(0);
        EXPECT_EQ(raised, k.raised) << k.what;
    }
    EXPECT_EQ(FloatWord(422, {0}), 5.0f);
}

TEST_F(LimitsTest, AbortFaultsEveryAxisAndCancelAllClearsThem) {
    tick->advance(1);
    EnableByHand(0);
    ASSERT_EQ(Write(1, {}), 0);
    // The abort bit is in the control word as soon as the write returns, while error 10000 is
    // looked for only after the next tick.
    for (int axis = 0; axis < 8; ++axis) EXPECT_NE(Drive(axis).controlWord.load() & 0x800, 0) << axis;
    tick->advance(1);
    for (int axis = 0; axis < 8; ++axis) EXPECT_TRUE(Has(AxisErrors(axis), 10000)) << axis;
    // The mask 0x4F keeps the status word bits that tell the drive states apart: 0x08 is fault,
    // 0x40 is switch on disabled.
    EXPECT_EQ(Drive(0).statusWord.load() & 0x4F, 0x08) << "the enabled axis is faulted";
    ASSERT_EQ(Write(72, {}), 0);
    for (int axis = 0; axis < 8; ++axis) EXPECT_TRUE(AxisErrors(axis).empty()) << axis;
    EXPECT_EQ(Drive(0).controlWord.load() & 0x800, 0) << "the fault reset clears the abort";
    tick->advance(2);
    EXPECT_TRUE(AxisErrors(0).empty()) << "no new abort error on the reset axis";
    EXPECT_EQ(Drive(0).statusWord.load() & 0x4F, 0x40);
}

// An abort and a clearing of every error right after it, with the controller ticking beside the
// host as it does for real: whether or not a tick comes between the two, the abort's error is
// raised and cleared, and the axis ends reset, its error gone and its drive out of fault.
TEST_F(LimitsTest, AnAbortAndAClearingRightAfterItAlwaysEndTheSameWay) {
    tick->advance(2);  // the system runs and the drives are ready
    Ticking ticking(*tick);
    // Where the ticks fall between the writes differs from round to round, so many rounds are
    // needed to meet both orders.
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(Write(140, {0, 1}), 0) << "enable, round " << round;
        ASSERT_EQ(Write(1, {}), 0) << "abort, round " << round;
        // The -1 in place of an error code clears whatever errors axis 0 has.
        ASSERT_EQ(Write(924, {0, static_cast<uint32_t>(-1)}), 0) << "clear, round " << round;
        // The fault reset's cycle and two more, on the controller's clock.
        const uint32_t start = c->ControllerTimeMs();
        while (c->ControllerTimeMs() - start < 3 * 8) std::this_thread::yield();
        ASSERT_EQ(AxisErrors(0), std::vector<int32_t>{}) << "round " << round;
        ASSERT_EQ(Drive(0).statusWord.load() & 0x4F, 0x40) << "switch on disabled, round " << round;
    }
}

TEST_F(LimitsTest, TheFactoryImageItsChecksumAndTheProductionWords) {
    uint8_t image[26];
    production::Read(0, 26, image);
    EXPECT_EQ(image[0], 0xE6);
    EXPECT_EQ(image[1], 24);
    // The serial number fills bytes 10 to 21, padded with blanks and without a terminating zero,
    // hence the explicit length of 12.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 10), 12), "VC001       ");
    EXPECT_EQ(image[22], 16);
    uint8_t counter[4];
    production::Read(240, 4, counter);
    // The start counter is four bytes at 240 with the low byte first, so a count of 1 shows in
    // counter[0].
    EXPECT_EQ(counter[0], 1) << "the start counts itself";

    std::vector<uint32_t> words;
    ASSERT_EQ(Read(538, {}, &words), 0);
    ASSERT_EQ(words.size(), 24u);
    // The 24 words are two texts of 8 words each, the serial number in words 16 to 18, and five
    // numbers from word 19 on. Four characters go into a word.
    EXPECT_EQ(text_unpack(words.data(), 32), "Virtual Controller");
    EXPECT_EQ(text_unpack(words.data() + 8, 32), "n/a");
    EXPECT_EQ(text_unpack(words.data() + 16, 12), "VC001       ");
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 19, words.end()), (std::vector<uint32_t>{0, 0, 1, 16, 0}));
    EXPECT_EQ(Word(867), 1);
    std::vector<uint32_t> serial;
    ASSERT_EQ(Read(809, {}, &serial), 0);
    EXPECT_EQ(text_unpack(serial.data(), 12), "VC001       ");

    // Words 0 to 15, the two texts, stay 0 in this write; the checks afterwards look at the words
    // from 16 on.
    std::vector<uint32_t> write(24, 0);
    text_pack("SN0123456789", write.data() + 16, 3);
    write[19] = 0x01020304;
    write[20] = 7;
    write[21] = 41;
    write[22] = 12;
    // Word 21 is the start counter, which keyword 867 reads back.
    ASSERT_EQ(Write(538, write), 0);
    ASSERT_EQ(Read(538, {}, &words), 0);
    EXPECT_EQ(text_unpack(words.data() + 16, 12), "SN0123456789");
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 19, words.end()), (std::vector<uint32_t>{0x01020304, 7, 41, 12, 0}));
    EXPECT_EQ(Word(867), 41);
    EXPECT_TRUE(production::CheckChecksum()) << "the checksum follows the new bytes";
    production::Read(0, 26, image);
    // The low byte of word 19, 0x01020304, lands in byte 2 of the image.
    EXPECT_EQ(image[2], 4);
    // 22 words end at word 21, so the number of controllable axes in word 22 is not there.
    EXPECT_EQ(Write(538, std::vector<uint32_t>(22, 0)), 3) << "the taken-over words are missing";
}

// Word 22 of the production data is the number of controllable axes. With 9, axis 8 takes the last
// slot and axis 9 is refused and stays at 0; with 10 the same write passes.
TEST_F(LimitsTest, ANewNumberOfControllableAxesBoundsTheNextConfig) {
    ASSERT_EQ(Write(856, {1}), 0);
    std::vector<uint32_t> write(24, 0);
    text_pack("VC001       ", write.data() + 16, 3);
    write[22] = 9;  // axes 0 to 7 take eight slots
    ASSERT_EQ(Write(538, write), 0);
    EXPECT_EQ(Write(97, {8, 5}), 0);
    EXPECT_EQ(Write(97, {9, 5}), 3) << "the tenth controllable axis";
    EXPECT_EQ(Word(97, {9}), 0);
    write[22] = 10;
    ASSERT_EQ(Write(538, write), 0);
    EXPECT_EQ(Write(97, {9, 5}), 0);
}

TEST_F(LimitsTest, AnImageFailingItsCheckRaises30002AndLoadsNothing) {
    // Byte 12 lies within the serial number. Changing it here leaves the stored checksum behind,
    // unlike a write of keyword 538, and so the load fails.
    production::Write(12, std::vector<uint8_t>{'X'}, true);
    EXPECT_FALSE(production::Load());
    EXPECT_TRUE(Has(ControllerErrors(), 30002));
    EXPECT_EQ(Word(867), 1) << "the start counter stays as loaded";
    production::WriteDefaults();
    EXPECT_TRUE(production::Load());
    // A successful load counts a start, which turns the 0 of the defaults into 1.
    EXPECT_EQ(Word(867), 1) << "the defaults hold start counter 0";
}

TEST_F(LimitsTest, TheMakerTextIsItemTwoOnly) {
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(712, {2}, &reply), 0);
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(text_unpack(reply.data(), 64), "ZELVANE__OCL");
    // The twelve characters fill words 0 to 2; the rest of the 16 words is zero.
    EXPECT_EQ(reply[3], 0u);
    EXPECT_EQ(reply[15], 0u);
    EXPECT_EQ(Read(712, {1}, &reply), 3);
    EXPECT_EQ(Read(712, {3}, &reply), 3);
}

TEST_F(LimitsTest, DiagnosticParameterItemsAndTheirIndexRanges) {
    struct Row {
        uint32_t item, index;
        uint16_t status;
        float value;
    };
    // A row is item, index, status and value; the value is compared only when the status is 0. An
    // index outside an item's own range gives 3, as with item 22 index 4, while an index that
    // names an unsuitable or missing axis gives 11, as with item 28 index 9.
    const Row reads[] = {
        {5, 5, 0, 0},       {5, 4, 3, 0},        {26, 1, 0, 3},       {26, 2, 3, 0},     {248, 0, 0, 0},
        {248, 1, 0, 8000},  {248, 2, 0, 8000},   {248, 3, 3, 0},      {249, 31, 0, 0},   {250, 32, 3, 0},
        {251, kNoInput, 3, 0}, {252, 0, 0, 0},    {2000, 7, 0, -1},    {1000, 0, 0, 0},   {1004, 8, 11, 0},
        {1000, 64, 11, 0},  {0x3005, 0, 11, 0},  {0x3010, 0, 11, 0},  {0x6041, 70, 11, 0}, {22, 4, 3, 0},
        {240, 0, 3, 0},     {999, 0, 3, 0},      {28, 0, 0, 0.05f},   {28, 9, 11, 0},
    };
    for (const Row& r : reads) {
        std::vector<uint32_t> reply;
        ASSERT_EQ(Read(711, {r.item, r.index}, &reply), r.status) << "item " << r.item << " index " << r.index;
        if (r.status == 0) {
            EXPECT_FLOAT_EQ(std::bit_cast<float>(reply[0]), r.value) << "item " << r.item;
        }
    }
    EXPECT_EQ(Write(711, {5, 5, FloatBits(1)}), 3) << "a read-only item";
    EXPECT_EQ(Write(711, {0x3000, 0, FloatBits(1)}), 11) << "axis 0 has no remote drive";
}

TEST_F(LimitsTest, DiagnosticParameterWrites) {
    // Calibration of analog channel 1: kept in the image as volts * 20.47, truncated.
    ASSERT_EQ(Write(711, {22, 1, FloatBits(2.5f)}), 0);
    // 2.5 * 20.47 = 51.175 is kept as 51, so the read gives about 2.4915 and not the 2.5 written.
    EXPECT_NEAR(FloatWord(711, {22, 1}), 51 * 0.048851978f, 1e-6);
    EXPECT_EQ(production::ReadCalibration(1), 51);
    EXPECT_TRUE(production::CheckChecksum());
    EXPECT_EQ(Write(711, {22, 1, FloatBits(5.5f)}), 3);
    EXPECT_EQ(Write(711, {22, 255, FloatBits(1)}), 0) << "accepted and ignored";
    EXPECT_EQ(production::ReadCalibration(1), 51);

    // The controller-wide float reads negated while the axis processing is off.
    ASSERT_EQ(Write(711, {26, 0, FloatBits(1.5f)}), 0);
    tick->advance(1);
    EXPECT_FLOAT_EQ(FloatWord(711, {26, 0}), 1.5f);
    ASSERT_EQ(Write(856, {1}), 0);
    EXPECT_FLOAT_EQ(FloatWord(711, {26, 0}), -1.5f);

    ASSERT_EQ(Write(711, {28, 2, FloatBits(0.25f)}), 0);
    EXPECT_FLOAT_EQ(Record(2).vectorAngleMinSpeed, 0.25f);

    // From here the item is a drive object number, the index is the axis, and the float is turned
    // into the integer the object holds.
    ASSERT_EQ(Write(711, {0x6040, 3, FloatBits(6.9f)}), 0);
    EXPECT_EQ(Drive(3).controlWord.load(), 6) << "truncated toward zero";
    ASSERT_EQ(Write(711, {0x6060, 3, FloatBits(3)}), 0);
    EXPECT_EQ(Drive(3).modeRequested.load(), 3);
    EXPECT_EQ(Write(711, {0x6041, 3, FloatBits(3)}), 3) << "the status word is read only";

    // Item 240 raises what its value names; axis codes go to axis 1, which must exist.
    ASSERT_EQ(Write(711, {240, 0, FloatBits(10009)}), 0);
    EXPECT_TRUE(Has(AxisErrors(1), 10009));
    ASSERT_EQ(Write(711, {240, 2, FloatBits(30005)}), 0);
    EXPECT_TRUE(Has(ControllerErrors(), 30005));
    // Configuration 0 takes axis 1 away, so an axis code has nowhere to go, whatever index is
    // given.
    ASSERT_EQ(Write(97, {1, 0}), 0);
    EXPECT_EQ(Write(711, {240, 1, FloatBits(20001)}), 11) << "axis 1 no longer exists";
    EXPECT_EQ(Write(711, {240, 4, FloatBits(30005)}), 3);
    // 3e9 is beyond the 2147483647 an int32_t can hold, and converting such a float or NaN to an
    // integer is undefined in C++. The value must be refused before it is converted.
    for (const float beyond : {3e9f, -3e9f, -1.7e38f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(Write(711, {240, 2, std::bit_cast<uint32_t>(beyond)}), 3) << beyond << " names no code";

    // Axis 0's spare servo words: in position units, the third in percent of its analog output.
    ASSERT_EQ(Write(711, {253, 0, FloatBits(12)}), 0);
    EXPECT_FLOAT_EQ(FloatWord(711, {253, 0}), 12.0f);
    // Index 2 is valid but needs an analog output, which gives 11; index 3 is outside the item and
    // gives 3.
    EXPECT_EQ(Read(711, {253, 2}, nullptr), 11) << "axis 0 has no analog output";
    EXPECT_EQ(Read(711, {253, 3}, nullptr), 3);
}

}  // namespace
