// The simulated I/O as a whole: the channels the registry's counts configure, their release when
// the controller goes, and the controller-wide resets that restore them.
#include <bit>
#include <memory>
#include <vector>

#include "FirmwareFixture.h"
#include "Simvanta/AnalogIo.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Encoders.h"
#include "platform/profile/Registry.h"

namespace {

using namespace fixture;

using SimulatedIoTest = FirmwareTest;

// One expected reading: the keyword, read with these arguments, must answer the value. Both the
// default and the reset test run through tables of these.
struct Count {
    uint16_t keyword;
    std::vector<uint32_t> args;
    int32_t value;
};

TEST_F(SimulatedIoTest, WithoutARegistryKeyTheControllerHasTheDefaultChannels) {
    // Most rows come in pairs, a channel that exists and the first one past the end, which reads
    // 0. Together they pin the count: encoder 2 has 24 bits and encoder 3 is absent, so there are
    // three.
    const Count counts[] = {
        {906, {0}, 20}, {906, {1}, 0},  {907, {0}, 13}, {907, {1}, 0},  {904, {0}, 12}, {904, {1}, 12},
        {904, {2}, 0},  {905, {3}, 12}, {905, {4}, 0},  {909, {0}, 24}, {909, {2}, 24}, {909, {3}, 0},
        {338, {2, 0}, 20}, {338, {3, 0}, 13},
    };
    for (const Count& k : counts) EXPECT_EQ(Word(k.keyword, k.args), k.value) << k.keyword << " " << k.args[0];
    std::vector<uint32_t> list;
    ASSERT_EQ(Read(915, {26}, &list), 0);
    // The list begins with its own length: four entries, then 0 to 3.
    EXPECT_EQ(list, (std::vector<uint32_t>{4, 0, 1, 2, 3}));
    ASSERT_EQ(Read(915, {14}, &list), 0);
    EXPECT_EQ(list, (std::vector<uint32_t>{4, 0, 1, 2, 3}));
}

// A plain TEST without the fixture, because the registry values must be in place before the
// controller is constructed.
TEST(SimulatedIo, RegistryCountsConfigureTheChannelsAndTheControllerReleasesThem) {
    auto key = vm::profile::RegKey::Create(vm::profile::Hive::CurrentUser, kSimvantaRegistryKey);
    ASSERT_TRUE(key);
    key->SetString("CountDigitalInputBanks", "2");
    key->SetString("InputsBank1", "7");
    // Three banks are asked for, but only bank 2 gets a size. Bank 1 therefore shows the default
    // of 13 outputs below.
    key->SetString("CountDigitalOutputBanks", "3");
    key->SetString("OutputsBank2", "32");
    key->SetString("CountAnalogInputs", "0");
    key->SetString("AnalogOutput1Resolution", "16");
    key->SetString("AnalogOutput2Resolution", "1");  // no full scale: left out
    key->SetString("CountEncoders", "5");
    key->SetString("CountPulseDirectionOutputs", "1");
    {
        // The inner scope destroys the controller before the second group of checks, which expects
        // its channels to be gone: -1 for a count, resolution or width, and false for a pulse
        // output.
        SimvantaOptions options;
        options.tick = std::make_shared<ManualTick>();
        CSimvanta controller(options);
        EXPECT_EQ(digital::InputCount(1), 7);
        EXPECT_EQ(digital::OutputCount(1), 13);
        EXPECT_EQ(digital::OutputCount(2), 32);
        EXPECT_EQ(analog::InputResolution(0), -1);
        EXPECT_EQ(analog::OutputResolution(1), 16);
        EXPECT_EQ(analog::OutputResolution(2), -1);
        EXPECT_EQ(analog::OutputResolution(3), 12);
        EXPECT_EQ(encoders::EncoderBits(4), 24);
        EXPECT_EQ(encoders::EncoderBits(5), -1);
        EXPECT_TRUE(encoders::PulseDirectionExists(0));
        EXPECT_FALSE(encoders::PulseDirectionExists(1));
    }
    EXPECT_EQ(digital::InputCount(0), -1);
    EXPECT_EQ(digital::OutputCount(2), -1);
    EXPECT_EQ(analog::OutputResolution(1), -1);
    EXPECT_EQ(encoders::EncoderBits(0), -1);
    EXPECT_FALSE(encoders::PulseDirectionExists(0));
    // The checks after the key's creation are EXPECTs, so a failure still reaches this line and
    // the counts don't leak into tests that rely on the defaults.
    vm::profile::RegKey::DeleteTree(vm::profile::Hive::CurrentUser, kSimvantaRegistryKey);
}

TEST_F(SimulatedIoTest, ResetsRestoreSettingsAndReleaseChannelsAboveTheCounts) {
    // These five writes add channels beyond the default counts, and the reset must remove them.
    // The later writes change settings on default channels, which must stay but return to their
    // defaults.
    ASSERT_EQ(Write(906, {3, 7}), 0);
    ASSERT_EQ(Write(907, {1, 4}), 0);
    ASSERT_EQ(Write(904, {4, 12}), 0);
    ASSERT_EQ(Write(905, {5, 12}), 0);
    ASSERT_EQ(Write(909, {5, 24}), 0);
    ASSERT_EQ(Word(338, {2, 3}), 7);
    ASSERT_EQ(Write(247, {0, 0x3}), 0);
    ASSERT_EQ(Write(13, {1, FloatBits(50)}), 0);
    ASSERT_EQ(Write(159, {2, FloatBits(10)}), 0);
    ASSERT_EQ(Write(111, {0, 16}), 0);
    ASSERT_EQ(Write(960, {3, FloatBits(2)}), 0);
    ASSERT_EQ(Write(364, {0, 0x3}), 0);
    // Bank 0, output 7, and its mask: 1 shifted left by 7 is 0x80.
    digital::Point p{0, 7, 0x80};
    digital::AddOutputUse(p);
    ASSERT_EQ(analog::ClaimOutput(2, 0), 0);

    ASSERT_EQ(Write(383, {4}), 0);
    // 0xFFFFF is twenty one-bits, one for each of the 20 default inputs of bank 0.
    const Count after[] = {
        {906, {3}, 0},      {907, {1}, 0},      {904, {4}, 0},          {905, {5}, 0},     {909, {5}, 0},
        {338, {2, 3}, 0},   {906, {0}, 20},     {247, {0}, 0xFFFFF},    {111, {0}, 0},     {364, {0}, 0},
        {13, {1}, static_cast<int32_t>(FloatBits(100))}, {159, {2}, static_cast<int32_t>(FloatBits(1))},
        {960, {3}, static_cast<int32_t>(FloatBits(1))},
    };
    for (const Count& k : after) EXPECT_EQ(Word(k.keyword, k.args), k.value) << k.keyword << " " << k.args[0];
    std::vector<uint32_t> list;
    ASSERT_EQ(Read(915, {35}, &list), 0);
    EXPECT_EQ(list, (std::vector<uint32_t>{1, 0}));
    // What axes hold is theirs to give back.
    EXPECT_EQ(Write(366, {7, 1}), 95);
    // Analog output 2 was claimed before the reset and is still refused, just as digital output 7
    // is with 95.
    EXPECT_EQ(Write(109, {2, FloatBits(1)}), 89);

    // The system defaults restore the settings too.
    ASSERT_EQ(Write(253, {0, 0x1}), 0);
    // Keyword 253 was written after the first reset, so the 0 read next can only come from this
    // command.
    ASSERT_EQ(Write(645, {}), 0);
    EXPECT_EQ(Word(253, {0}), 0);
}

}  // namespace
