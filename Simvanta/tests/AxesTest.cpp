// The axes: the constructor's eight axes, configuration by type with the channels of the axis's
// channel map, control rates, and the refusals while the system runs.
#include <vector>

#include "FirmwareFixture.h"
#include "Simvanta/Axes.h"

namespace {

using namespace fixture;

using AxesTest = FirmwareTest;

// Axes are configured with the system stopped: the start the constructor asked for has listed
// the axes for the tick.
class StoppedAxesTest : public FirmwareTest {
protected:
    // A failed assertion here also keeps the test body from running, so no test configures axes on
    // a running system.
    void SetUp() override {
        FirmwareTest::SetUp();
        ASSERT_EQ(Write(856, {1}), 0);
    }
};

// All bits set, the word that stands for no channel in an axis's map.
constexpr uint32_t kNone = static_cast<uint32_t>(-1);

TEST_F(AxesTest, TheConstructorLeavesEightLocalAxesAt125Hz) {
    for (uint32_t axis = 0; axis < 8; ++axis) {
        EXPECT_EQ(Word(97, {axis}), 5) << axis;
        EXPECT_EQ(Word(816, {axis, 0}), 125) << axis;
        EXPECT_EQ(Word(816, {axis, 1}), 125) << axis;
        // The period is in microseconds: 1000000 / 125 = 8000.
        EXPECT_EQ(axes::ControlPeriod(static_cast<int>(axis), 1), 8000) << axis;
    }
    // Axis 8 is not configured, yet its map can be read. A bad rate index answers 3, a bad axis
    // number 2.
    EXPECT_EQ(Word(97, {8}), 0);
    EXPECT_EQ(Word(816, {8, 0}), 100) << "a map's initial rate";
    EXPECT_EQ(Read(816, {8, 2}, nullptr), 3);
    EXPECT_EQ(Read(97, {64}, nullptr), 2);
}

TEST_F(AxesTest, ControlRatesAndConfigurationWaitForAStoppedSystem) {
    struct Case {
        uint32_t rate;
        uint16_t status;
        int32_t period;
    };
    // 30 and 4001 lie just outside the accepted rates. The period for 31 is 1000 / 31 cut to 32
    // whole milliseconds, so 32000 and not 32258; 1500 is accepted with a period of 0, and 4000
    // gives 250.
    const Case cases[] = {{30, 3, 0}, {31, 0, 32000}, {4000, 0, 250}, {4001, 3, 0}, {1500, 0, 0}, {125, 0, 8000}};
    for (const Case& k : cases) {
        EXPECT_EQ(Write(816, {9, 0, k.rate}), k.status) << k.rate;
        // A refused row's period is only a filler, so it is not compared.
        if (k.status == 0) {
            EXPECT_EQ(axes::ControlPeriod(9, 0), k.period) << k.rate;
        }
    }
    EXPECT_EQ(Write(816, {9, 2, 125}), 3);
    // The writes above passed because no tick had run yet; from here the same kinds of write
    // answer 196 until keyword 856 stops the system.
    tick->advance(1);  // the system runs
    EXPECT_EQ(Write(816, {9, 0, 125}), 196);
    EXPECT_EQ(Write(97, {9, 5}), 196);
    EXPECT_EQ(Write(844, {9, 0}), 196);
    EXPECT_EQ(Write(856, {1}), 0);
    EXPECT_EQ(Write(97, {9, 5}), 0);
    EXPECT_EQ(Write(97, {9, 3}), 3);
    EXPECT_EQ(Write(97, {9, 26}), 3);
}

TEST_F(StoppedAxesTest, ServoAndStepperAxesTakeTheChannelsOfTheirMap) {
    struct Case {
        const char* text;
        uint32_t axis, type;
        uint16_t status;
        int32_t typeAfter;
    };
    // The maps are filled in first, because setting the type claims the channels they name. Two
    // maps may name one encoder until an axis owns it.
    ASSERT_EQ(Write(844, {9, 0}), 0);
    ASSERT_EQ(Write(844, {10, 0}), 0);  // the same encoder, named before either axis exists
    ASSERT_EQ(Write(694, {9, 1}), 0);
    ASSERT_EQ(Write(694, {10, 1}), 0);
    ASSERT_EQ(Write(871, {9, 0}), 0);
    ASSERT_EQ(Write(872, {12, 2}), 0);
    const Case cases[] = {
        {"no position encoder", 8, 1, 197, 0},
        {"servo axis", 9, 1, 0, 1},
        {"its encoder is in use", 10, 1, 89, 0},
        {"no pulse/direction channel", 11, 2, 200, 0},
        {"stepper axis", 12, 2, 0, 2},
        {"a remote drive axis", 13, 17, 0, 17},
        {"internal types read as 1 and 6", 14, 24, 0, 1},
        {"", 15, 25, 0, 6},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Write(97, {k.axis, k.type}), k.status) << k.text;
        // A refused type must leave the axis at 0.
        EXPECT_EQ(Word(97, {k.axis}), k.typeAfter) << k.text;
    }
    EXPECT_EQ(Write(109, {0, FloatBits(10)}), 89) << "the servo axis owns analog output 0";
    // Each correction to axis 10's map uncovers the next refusal: position encoder, then velocity
    // encoder, then the missing analog output.
    EXPECT_EQ(Write(844, {10, 2}), 0);
    EXPECT_EQ(Write(97, {10, 1}), 89) << "its velocity encoder is axis 9's";
    EXPECT_EQ(Write(694, {10, 2}), 0);
    EXPECT_EQ(Write(97, {10, 1}), 199) << "axis 10 has no analog output";
    EXPECT_EQ(Write(844, {9, kNone}), 89) << "a servo axis keeps a position encoder";
    // Axis 10 could name this encoder at the start; now that it has an owner, even naming it is
    // refused.
    EXPECT_EQ(Write(844, {11, 0}), 89) << "encoder 0 belongs to axis 9";
    EXPECT_EQ(Write(844, {11, 3}), 3) << "no encoder 3";
    // Config 0 gives the channels back.
    EXPECT_EQ(Write(97, {9, 0}), 0);
    EXPECT_EQ(Write(109, {0, FloatBits(10)}), 0);
    EXPECT_EQ(Write(844, {11, 0}), 0);
    std::vector<uint32_t> list;
    ASSERT_EQ(Read(915, {6}, &list), 0);
    // The first word counts the axes that follow: the constructor's eight and 12 to 15. Axis 9 is
    // gone since its type went back to 0.
    EXPECT_EQ(list, (std::vector<uint32_t>{12, 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15}));
}

// 16 controllable axes: the eight of the constructor and eight more; the seventeenth is refused.
TEST_F(StoppedAxesTest, ControllableAxesStopAtTheLimitWithWarning40006) {
    // Fills the eight slots the constructor's axes leave free.
    for (uint32_t axis = 8; axis < 16; ++axis) ASSERT_EQ(Write(97, {axis, 5}), 0) << axis;
    EXPECT_EQ(Write(97, {16, 5}), 3);
    EXPECT_EQ(Word(97, {16}), 0);
    EXPECT_EQ(Word(926, {40006, 0}), 1) << "the warning was raised";
    // The refusal left axis 16 free to take a type that does not count toward the limit.
    EXPECT_EQ(Write(97, {16, 18}), 0) << "a type without a slot";
    // Axis 15 gives up its slot and axis 17 can take it, so the limit is on how many axes are
    // controllable, not on their numbers.
    EXPECT_EQ(Write(97, {15, 0}), 0);
    EXPECT_EQ(Write(97, {17, 5}), 0) << "the slot came back";
}

}  // namespace
