// Remote axes on the simulated field bus, through the keywords a host sends: an axis whose drive
// sits at a node of bus 5, its process data mapped into list 0, started, enabled, moved and homed
// while the bus exchanges its control word, mode and set point for the drive's status, mode,
// position and homing phase on every cycle; the remote-object keyword's refusals; and maps a
// careless or hostile host gives the bus.
#include <vector>

#include "MoveFixture.h"
#include "Simvanta/ProcessData.h"

namespace remote_axes_test {

using namespace fixture;

constexpr uint32_t kAxis = 8;
constexpr uint32_t kSub = kAxis + 1;  // an axis object's sub-index names the axis plus one
constexpr uint32_t kBus = 5;
constexpr uint32_t kNode = 3;
constexpr uint32_t kTransmit = 0x4000;
constexpr uint32_t kReceive = 0x8000;
constexpr uint16_t kRemoteObject = 402;
constexpr uint16_t kHome = 227, kHomePhase = 581, kIdle = 244, kDriveEnable = 140, kStatusWord = 1082;

class RemoteAxesTest : public MoveTest {
protected:
    // Axis 8 as a remote drive the controller profiles (type 22), at node 3 of bus 5, at 125 Hz.
    void Configure(uint32_t type = 22) {
        ASSERT_EQ(Write(856, {1}), 0);
        ASSERT_EQ(Write(816, {kAxis, 0, 125}), 0);
        ASSERT_EQ(Write(816, {kAxis, 1, 125}), 0);
        ASSERT_EQ(Write(97, {kAxis, type}), 0);
        ASSERT_EQ(Write(910, {0, kAxis, kBus, kNode, 0}), 0);
    }
    uint16_t Map(uint32_t object, uint32_t flags, uint32_t sub = kSub, uint32_t key = kNode) {
        return Write(882, {kNode, object, sub, 0, flags, 0, 0, key});
    }
    // What a drive in interpolated position mode needs, and what it reports.
    void MapDrive() {
        for (uint32_t object : {0x3000u, 0x3002u, 0x3004u}) ASSERT_EQ(Map(object, kTransmit), 0) << object;
        for (uint32_t object : {0x3001u, 0x3003u, 0x3005u, 0x3007u, 0x3016u}) ASSERT_EQ(Map(object, kReceive), 0) << object;
    }
    uint16_t Ticked(uint16_t keyword, const std::vector<uint32_t>& args) {
        Ticking ticking(*tick);
        return Write(keyword, args);
    }
    float Pos() { return FloatWord(kPos, {kAxis}); }
};

TEST_F(RemoteAxesTest, ARemoteAxisIsEnabledMovedAndHomedOverTheBus) {
    Configure();
    MapDrive();
    ASSERT_EQ(Write(856, {3}), 0) << "a remote axis no longer stops the start";
    EXPECT_EQ(c->FirmwareClock(0), 8000u) << "the bus runs on the base period";
    tick->advance(3);
    EXPECT_EQ(Word(kStatusWord, {kAxis}) & 0x24F, 0x240) << "switch on disabled, remote, as the drive sent it";
    EXPECT_EQ(Word(1078, {kBus, kNode}), 1) << "the node answers on the bus";

    ASSERT_EQ(Ticked(kDriveEnable, {kAxis, 1}), 0);
    EXPECT_EQ(Word(kDriveEnable, {kAxis}), 1);
    EXPECT_EQ(Word(kStatusWord, {kAxis}) & 0x6F, 0x27) << "the drive reports operation enabled";

    // A move the controller profiles: its set points reach the drive, whose position comes back.
    ASSERT_EQ(Write(kSpeed, {kAxis, FloatBits(2000.0f)}), 0);
    {
        Ticking ticking(*tick);
        ASSERT_EQ(Load(kMoveA, {kAxis}, {1000.0f}), 0);
        ASSERT_EQ(Go({kAxis}), 0);
    }
    ASSERT_TRUE(TickUntil([&] { return Pos() == 1000.0f; }, 400)) << Pos();

    // Home mode 2048 writes method 17 to the drive, which searches and backs off, reporting its
    // phases, and makes its home position 0.
    ASSERT_EQ(Ticked(kHome, {kAxis, 2048}), 0);
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(kRemoteObject, {kBus, kNode, 0x6098, 0, 2}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{17}));
    std::vector<int32_t> phases;  // from the first phase the drive reports
    ASSERT_TRUE(TickUntil(
        [&] {
            const int32_t phase = Word(kHomePhase, {kAxis});
            if (phases.empty() ? phase != 0 : phases.back() != phase) phases.push_back(phase);
            return phase == 0 && !phases.empty() && Word(kIdle, {kAxis}) == 1;
        },
        400));
    EXPECT_EQ(phases, (std::vector<int32_t>{1, 2, 0})) << "search, back-off, home";
    EXPECT_EQ(Pos(), 0.0f);
    EXPECT_EQ(Word(kStatusWord, {kAxis}) & 0x1400, 0x1400) << "homing attained, target reached";

    // Moved again from the home: the drive goes back to interpolated position.
    {
        Ticking ticking(*tick);
        ASSERT_EQ(Load(kMoveA, {kAxis}, {-300.0f}), 0);
        ASSERT_EQ(Go({kAxis}), 0);
    }
    ASSERT_TRUE(TickUntil([&] { return Pos() == -300.0f; }, 400)) << Pos();

    // Pos presets the drive's position (object 0x5024), reported back on the bus.
    ASSERT_TRUE(TickUntil([&] { return Word(kIdle, {kAxis}) == 1; }, 100));
    ASSERT_EQ(Ticked(kPos, {kAxis, FloatBits(250.0f)}), 0);
    ASSERT_TRUE(TickUntil([&] { return Pos() == 250.0f; }, 10));

    ASSERT_EQ(Write(856, {1}), 0);
    EXPECT_EQ(c->FirmwareClock(0), 0u) << "the stop gives the bus cycle back";
}

TEST_F(RemoteAxesTest, AHostsBusCycleStaysAndMustFitTheRates) {
    Configure();
    ASSERT_EQ(Write(888, {2, 5, 4000}), 0) << "the host sets the bus cycle";
    ASSERT_EQ(Write(856, {3}), 0);
    ASSERT_EQ(Write(856, {1}), 0);
    EXPECT_EQ(c->FirmwareClock(0), 4000u);
    ASSERT_EQ(Write(888, {2, 5, 3000}), 0);
    EXPECT_EQ(Write(856, {3}), 1) << "8000 is no whole number of 3000 µs cycles";
    ASSERT_EQ(Write(888, {2, 5, 0xFFFFFFFF}), 0);
    EXPECT_EQ(Write(856, {3}), 1) << "a cycle no period divides";
}

TEST_F(RemoteAxesTest, HomingAndItsPhaseNeedTheDriveAndItsProcessData) {
    Configure();
    ASSERT_EQ(Write(816, {9, 0, 125}), 0);
    ASSERT_EQ(Write(816, {9, 1, 125}), 0);
    ASSERT_EQ(Write(97, {9, 17}), 0) << "a remote axis without an address or process data";
    ASSERT_EQ(Write(856, {3}), 0);
    tick->advance(2);
    EXPECT_EQ(Read(kHomePhase, {kAxis}, nullptr), 214) << "the phase is not received";
    EXPECT_EQ(Read(kHomePhase, {9}, nullptr), 214);
    ASSERT_EQ(Write(856, {1}), 0);
    MapDrive();
    ASSERT_EQ(Write(856, {3}), 0);
    tick->advance(2);
    EXPECT_EQ(Word(kHomePhase, {kAxis}), 0);
    EXPECT_EQ(Write(kHome, {kAxis, 2048}), 40) << "the drive is not enabled";
    ASSERT_EQ(Ticked(kDriveEnable, {kAxis, 1}), 0);
    EXPECT_EQ(Write(kHome, {kAxis, 5}), 3) << "no method for mode 5";
    // Mode 1024 writes no method: the drive keeps its own (none, so it homes where it stands).
    ASSERT_EQ(Write(kRemoteObject, {kBus, kNode, 0x6098, 0, 2, 0}), 0);
    ASSERT_EQ(Ticked(kPos, {kAxis, FloatBits(40.0f)}), 0);
    ASSERT_TRUE(TickUntil([&] { return FloatWord(kPos, {kAxis}) == 40.0f; }, 10));
    ASSERT_EQ(Ticked(kHome, {kAxis, 1024}), 0);
    EXPECT_EQ(Word(kRemoteObject, {kBus, kNode, 0x6098, 0, 2}), 0);
    ASSERT_TRUE(TickUntil([&] { return Word(kIdle, {kAxis}) == 1; }, 20));
    EXPECT_EQ(FloatWord(kPos, {kAxis}), 0.0f);
    // The axis moves to node 7, but its maps still read node 3, which no longer answers.
    ASSERT_EQ(Write(910, {0, kAxis, kBus, 7, 0}), 0);
    tick->advance(2);
    EXPECT_EQ(Word(1078, {kBus, kNode}), 0);
    EXPECT_EQ(Word(1078, {kBus, 7}), 0) << "no map names node 7";
}

// A type 17 axis is profiled by its drive: the move's end goes to the drive as a new set point on
// GO, which the drive acknowledges and travels to at its own speed.
TEST_F(RemoteAxesTest, ADriveProfiledAxisTravelsToTheSetPointItAcknowledged) {
    Configure(17);
    MapDrive();
    ASSERT_EQ(Write(856, {3}), 0);
    tick->advance(2);
    ASSERT_EQ(Ticked(kDriveEnable, {kAxis, 1}), 0);
    {
        Ticking ticking(*tick);
        ASSERT_EQ(Load(kMoveA, {kAxis}, {3200.0f}), 0);
    }
    tick->advance(3);
    EXPECT_EQ(Pos(), 0.0f) << "the drive waits for GO";
    ASSERT_EQ(Go({kAxis}), 0);
    std::vector<float> seen;
    ASSERT_TRUE(TickUntil(
        [&] {
            seen.push_back(Pos());
            return seen.back() == 3200.0f;
        },
        100));
    EXPECT_GE(seen.size(), 10u) << "at 40000 counts/s, 320 counts a cycle";
    EXPECT_EQ(Word(kStatusWord, {kAxis}) & 0x1400, 0x400) << "target reached, the set point taken";
    EXPECT_EQ(Word(kIdle, {kAxis}), 1);
}

TEST_F(RemoteAxesTest, TheRemoteObjectKeywordRefusesWhatNoDriveHas) {
    Configure();
    struct Case {
        const char* what;
        bool write;
        std::vector<uint32_t> args;
        uint16_t status;
    };
    const std::vector<Case> cases{
        {"the homing method", true, {kBus, kNode, 0x6098, 0, 2, 0xFFFF}, 0},
        {"read back", false, {kBus, kNode, 0x6098, 0, 2}, 0},
        {"another bus", false, {4, kNode, 0x6098, 0, 2}, 31},
        {"a node out of range", false, {kBus, 256, 0x6098, 0, 2}, 26},
        {"a negative node", true, {kBus, 0xFFFFFFFF, 0x6098, 0, 2, 1}, 26},
        {"a node with no drive", false, {kBus, 7, 0x6098, 0, 2}, 22},
        {"an object the drive lacks", false, {kBus, kNode, 0x1234, 0, 2}, 189},
        {"a sub-index", true, {kBus, kNode, 0x6098, 1, 2, 1}, 190},
        {"a size of 3 bytes", true, {kBus, kNode, 0x6098, 0, 3, 1}, 3},
        {"a method out of range", true, {kBus, kNode, 0x6098, 0, 4, 300}, 176},
        {"a read-only status word", true, {kBus, kNode, 0x6041, 0, 2, 1}, 141},
        {"a position beyond 24 bits", true, {kBus, kNode, 0x5024, 0, 4, 0x1000000}, 176},
        {"a word short", true, {kBus, kNode, 0x6098, 0, 2}, 3},
        {"a read a word short", false, {kBus, kNode, 0x6098, 0}, 3},
    };
    for (const Case& k : cases) EXPECT_EQ(Host(kRemoteObject, k.write, k.args), k.status) << k.what;
    EXPECT_EQ(Word(kRemoteObject, {kBus, kNode, 0x6098, 0, 2}), -1) << "the 2-byte method is signed";
}

// Maps that name nodes with no drive, other axes' objects, I/O a drive does not send, and a list
// filled to its capacity: the bus runs them all and the mapped drive still answers.
TEST_F(RemoteAxesTest, HostileMapsRunOnTheBusWithoutHarm) {
    Configure();
    MapDrive();
    ASSERT_EQ(Write(856, {3}), 0);
    EXPECT_EQ(Map(0x3001, kReceive, 1, 200), 11) << "axis 0 (local) has no process data";
    ASSERT_EQ(Map(0x3001, kReceive, kSub, 200), 0) << "a status word from a node with no drive";
    ASSERT_EQ(Map(0x3043, kReceive, 1, kNode), 0) << "a controller word the drive does not send";
    ASSERT_EQ(Map(0x3041, kTransmit, 1), 0) << "a life counter nobody takes";
    int mapped = 0;
    while (Map(0x3005, kReceive, kSub, static_cast<uint32_t>(mapped % 300)) == 0) ++mapped;
    EXPECT_EQ(Map(0x3005, kReceive, kSub, kNode), 232) << "the list is full";
    EXPECT_GT(mapped, 0);
    tick->advance(1);
    const float counted = FloatWord(711, {251, 0});
    tick->advance(20);
    EXPECT_EQ(Word(1078, {kBus, 200}), 0) << "node 200 never answered";
    EXPECT_EQ(Word(1078, {kBus, kNode}), 1);
    EXPECT_EQ(Word(kStatusWord, {kAxis}) & 0x24F, 0x240);
    EXPECT_EQ(FloatWord(711, {251, 0}) - counted, 20.0f) << "the life counter counts each cycle";
    EXPECT_EQ(Word(0), static_cast<int32_t>(vm::simvanta::kBuild)) << "the controller still answers";
}

}  // namespace remote_axes_test
