// The process-data objects: mappings into the lists with their checks and the controller error
// of a failed mapping, the lists' capacity and their release by the reset, node records, remote
// addresses, net-data elements, the configuration check that a remote drive's mode change needs,
// and what the object routines do when a bus cycle runs them.
#include <vector>

#include "AxisFixture.h"
#include "Simvanta/Latches.h"
#include "Simvanta/ProcessData.h"

namespace {

using namespace fixture;

// Objects count axes from 1, so axis 10 is addressed as sub-index 11. Keywords such as 595 take
// the plain axis number, and mixing the two would reach the neighbouring axis.
constexpr uint32_t kRemoteAxis = 10;
constexpr uint32_t kRemoteAxisSub = kRemoteAxis + 1;
// The flags word of keyword 882 carries the direction in bits 14 and 15. Bit 13 says that the list
// word counts; with it clear the mapping goes to list 0 whatever that word holds.
constexpr uint32_t kTransmit = 0x4000;
constexpr uint32_t kReceive = 0x8000;
constexpr uint32_t kInList = 0x2000;

class ProcessDataTest : public AxisTest {
protected:
    // The base set-up runs first because both writes go through the controller it prepares.
    // Without the remote axis the mappings below would be refused with 11, as for a local axis.
    void SetUp() override {
        AxisTest::SetUp();
        ASSERT_EQ(Write(856, {1}), 0);
        ASSERT_EQ(Write(97, {kRemoteAxis, 17}), 0) << "a remote axis";
    }
    // Keyword 882: node 1, the unused word 0, position 0.
    uint16_t Map(uint32_t object, uint32_t sub, uint32_t flags, uint32_t list = 0, uint32_t key = 3) {
        // The key picks the node record that received objects share within a list. With its
        // default of 3, repeated receives into one list use a single record.
        return Write(882, {1, object, sub, 0, flags, 0, list, key});
    }
};

// A failed mapping also raises controller error 30019, which by default is neither logged nor
// acts (its action bits are 0), so nothing here can see it.
TEST_F(ProcessDataTest, MappingsGoToTheirListsOrAreRefusedByTheirChecks) {
    // These two writes must precede the table: its rows with sub-index 3 of 0x3008 (encoder 2) and
    // sub-index 7 of 0x302A (latch channel 6) are accepted only because both are remote by then.
    ASSERT_EQ(Write(910, {6, 2, 5, 4, 1}), 0) << "encoder 2 becomes a remote counter";
    ASSERT_EQ(Write(972, {0, 1, 6}), 0) << "latch channel 6 a remote latch";
    struct Row {
        const char* what;
        uint32_t object, sub, flags, list;
        uint16_t status;
        int listChecked;
        pdo::ListCounts counts;
    };
    // The rows build on each other, so their order matters: the counts are those of the checked
    // list after all mappings up to that row, and a refused row leaves them as they were. Key 3
    // gets one node record in list 5 and another in list 0, and transmits add none. The net
    // objects need no direction flag, since 0x3F83 counts as a transmit and 0x3F00 as a receive
    // with flags 0.
    const Row rows[] = {
        {"axis object, list bit clear", 0x3004, kRemoteAxisSub, kTransmit, 7, 0, 0, {0, 0, 1}},
        {"receive with a node record", 0x3001, kRemoteAxisSub, kReceive | kInList, 5, 0, 5, {1, 1, 0}},
        {"the same key reuses its record", 0x3005, kRemoteAxisSub, kReceive | kInList, 5, 0, 5, {1, 2, 0}},
        {"transmit wins over receive", 0x3025, kRemoteAxisSub, kTransmit | kReceive | kInList, 5, 0, 5, {1, 2, 1}},
        {"a local axis has no process data", 0x3004, 3, kTransmit, 0, 11, 0, {0, 0, 1}},
        {"axis 64", 0x3004, 65, kTransmit, 0, 2, 0, {0, 0, 1}},
        {"axis sub-index -2^31", 0x3004, 0x80000000, kTransmit, 0, 2, 0, {0, 0, 1}},
        {"unknown object", 0x3100, 1, kTransmit, 0, 189, 0, {0, 0, 1}},
        {"object -2^31", 0x80000000, 1, kTransmit, 0, 189, 0, {0, 0, 1}},
        {"net sub-index 251", 0x3F80, 251, kTransmit, 0, 190, 0, {0, 0, 1}},
        {"net transmit", 0x3F83, 250, 0, 0, 0, 0, {0, 0, 2}},
        {"net receive", 0x3F00, 1, 0, 0, 0, 0, {1, 1, 2}},
        {"list 33", 0x3001, kRemoteAxisSub, kReceive | kInList, 33, 3, 0, {1, 1, 2}},
        {"no direction", 0x3001, kRemoteAxisSub, 0, 0, 222, 0, {1, 1, 2}},
        {"a local encoder", 0x3008, 1, kReceive, 0, 11, 0, {1, 1, 2}},
        {"a remote encoder", 0x3008, 3, kReceive, 0, 0, 0, {1, 2, 2}},
        {"a missing encoder", 0x3008, 5, kReceive, 0, 4, 0, {1, 2, 2}},
        {"a missing input bank", 0x300A, 2, kReceive, 0, 213, 0, {1, 2, 2}},
        {"a local latch channel", 0x302A, 1, kReceive, 0, 11, 0, {1, 2, 2}},
        {"a remote latch channel", 0x302A, 7, kReceive, 0, 0, 0, {1, 3, 2}},
        {"a comms element keeps its sub-index", 0x302E, 99, kTransmit, 0, 0, 0, {1, 3, 3}},
        {"comms element 100", 0x302E, 100, kTransmit, 0, 3, 0, {1, 3, 3}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Map(r.object, r.sub, r.flags, r.list), r.status) << r.what;
        const pdo::ListCounts n = pdo::Counts(r.listChecked);
        EXPECT_EQ(n.nodes, r.counts.nodes) << r.what;
        EXPECT_EQ(n.receives, r.counts.receives) << r.what;
        EXPECT_EQ(n.transmits, r.counts.transmits) << r.what;
    }
    // Later receives went to list 0, but they belong to net data, an encoder and a latch, so the
    // axis still names list 5.
    EXPECT_EQ(Record(kRemoteAxis).processDataList, 5) << "the list its received objects went to";
}

TEST_F(ProcessDataTest, AListHoldsAFixedNumberOfRecordsAndTheResetFreesThem) {
    // Mapping the same object again is not merged with the earlier one: each accepted call uses up
    // a record. The loop ends at the first refusal, so the count is exactly what the list took.
    int mapped = 0;
    while (Map(0x3043, 1, kTransmit | kInList, 9) == 0) ++mapped;
    EXPECT_EQ(mapped, pdo::kListCapacity);
    EXPECT_EQ(Map(0x3043, 1, kTransmit | kInList, 9), 232) << "the PDO buffer is full";
    // Key 77 has no node record in list 9 yet, so this fails with 222 and not with the 232 of a
    // transmit that finds the list full.
    EXPECT_EQ(Map(0x3043, 1, kReceive | kInList, 9, 77), 222) << "no room for a new node record";
    EXPECT_EQ(Map(0x3043, 1, kTransmit | kInList, 8), 0) << "another list has room";
    // The reset has to empty both lists, not just the full one, and list 9 must then take a
    // mapping again.
    ASSERT_EQ(Write(383, {4}), 0) << "reset to defaults";
    EXPECT_EQ(pdo::Counts(9).transmits, 0);
    EXPECT_EQ(pdo::Counts(8).transmits, 0);
    EXPECT_EQ(Map(0x3043, 1, kTransmit | kInList, 9), 0);
}

TEST_F(ProcessDataTest, NodeRecordsAnswerValidityModeAndValue) {
    EXPECT_EQ(Read(1078, {4, 3}, nullptr), 31) << "only bus 5 carries process data";
    EXPECT_EQ(Word(1078, {5, 3}), 0) << "no record";
    EXPECT_EQ(Write(1146, {0, 3, 2}), 20) << "no record to set";
    // The same key is used in lists 4 and 12, so two node records answer to key 3. The checks
    // below give the key alone and no list.
    ASSERT_EQ(Map(0x3043, 1, kReceive | kInList, 4, 3), 0);
    ASSERT_EQ(Map(0x3044, 1, kReceive | kInList, 12, 3), 0);
    EXPECT_EQ(Word(1078, {5, 3}), 0) << "no bus cycle has made them active";
    EXPECT_EQ(Word(1146, {9, 3}), 0);
    ASSERT_EQ(Write(1146, {9, 3, 2}), 0);
    EXPECT_EQ(Word(1146, {9, 3}), 2);
    // A record that has received nothing reads 0, while a missing one reads -1, so the two cases
    // can be told apart.
    EXPECT_FLOAT_EQ(FloatWord(711, {2000, 3}), 0.0f) << "the record's value word";
    EXPECT_FLOAT_EQ(FloatWord(711, {2000, 4}), -1.0f) << "no record with key 4";
}

TEST_F(ProcessDataTest, RemoteAddressesOfAxesAndEncoders) {
    ASSERT_EQ(Write(910, {0, kRemoteAxis, 5, 7, 2}), 0);
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(910, {0, kRemoteAxis}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{5, 7, 2}));
    ASSERT_EQ(Write(910, {6, 1, 5, 8, 3}), 0);
    ASSERT_EQ(Read(910, {6, 1}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{5, 8, 3}));
    // Reading an unsupported kind succeeds with three zeros, but writing to it is refused with 3.
    ASSERT_EQ(Read(910, {3, 1}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{0, 0, 0})) << "another kind";
    EXPECT_EQ(Write(910, {3, 1, 5, 8, 3}), 3);
    EXPECT_EQ(Read(910, {6, 9}, &reply), 4) << "no encoder 9";
    EXPECT_EQ(Write(910, {6, 9, 5, 8, 3}), 4);
    EXPECT_EQ(Write(910, {0, 20, 5, 8, 3}), 11) << "no axis 20";
    EXPECT_EQ(Write(910, {6, 1, 5, 8}), 3) << "a word short";

    // The third address word is not kept: 0xDEAD goes in and 0 comes back, while the channel word
    // 4 survives. The word must still be sent, as the shorter write below is refused.
    ASSERT_EQ(Write(987, {6, 2, 5, 9, 0xDEAD, 4}), 0);
    ASSERT_EQ(Read(987, {6, 2}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{5, 9, 0, 4}));
    EXPECT_EQ(Read(987, {6, 9}, &reply), 4);
    EXPECT_EQ(Write(987, {6, 2, 5, 9, 0}), 3) << "the channel word is missing";
    // A remote counter cannot be a local latch's source.
    ASSERT_EQ(Write(965, {0, 1}), 0);
    // Encoder 2 got its remote address through 987 and encoder 1 through 910, and both are refused
    // as a source. Encoder 0 was left local and is accepted.
    EXPECT_EQ(Write(966, {0, 2}), 15);
    EXPECT_EQ(Write(966, {0, 1}), 15);
    EXPECT_EQ(Write(966, {0, 0}), 0);
}

TEST_F(ProcessDataTest, NetDataElementsOfBothObjectRanges) {
    // Each object covers 250 elements, so 0x3F01 sub-index 2 is element 1 * 250 + (2 - 1) = 251.
    // 0x3F81 reaches the same element from the other range.
    ASSERT_EQ(Write(836, {0x3F01, 2, 77}), 0);
    EXPECT_EQ(Word(1143, {251}), 77);
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(836, {0x3F81, 2}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{4, 77}));
    ASSERT_EQ(Read(836, {0x3F83, 250}, &reply), 0);
    // Sub-indices run from 1 to 250. Outside that this keyword answers 3, whereas mapping
    // sub-index 251 is refused with 190.
    EXPECT_EQ(Read(836, {0x3F00, 251}, &reply), 3);
    EXPECT_EQ(Read(836, {0x3F00, 0}, &reply), 3);
    EXPECT_EQ(Read(836, {0x3F04, 1}, &reply), 189);
    EXPECT_EQ(Write(836, {0x3E00, 1, 1}), 189);
}

TEST_F(ProcessDataTest, ARemoteDriveChangesModeOnlyWithItsSetPointMapped) {
    EXPECT_EQ(Write(595, {kRemoteAxis, 3}), 214) << "nothing is exchanged with the drive";
    struct Row {
        int mode;
        uint16_t status;
    };
    // This record belongs to no axis, so the check can be tried with chosen mapped marks and no
    // controller state involved.
    axes::DriveDataRecord data;
    const Row unmapped[] = {{1, 214}, {6, 214}, {3, 214}};
    for (const Row& r : unmapped) EXPECT_EQ(pdo::CheckDriveConfiguration(data, r.mode), r.status) << r.mode;
    data.controlWord.mapped = data.modeRequested.mapped = data.statusWord.mapped = data.modeDisplay.mapped = 1;
    data.posSetPoint.mapped = 1;
    // With the four common objects and the position set point present, modes 1, 7, -1 and 6 pass.
    // The others, 0 among them, are still refused.
    const Row positionOnly[] = {{1, 0}, {7, 0}, {-1, 0}, {6, 0}, {3, 214}, {-2, 214}, {4, 214}, {-3, 214}, {2, 214}, {0, 214}};
    for (const Row& r : positionOnly) EXPECT_EQ(pdo::CheckDriveConfiguration(data, r.mode), r.status) << r.mode;
    data.modeDisplay.mapped = 0;
    EXPECT_EQ(pdo::CheckDriveConfiguration(data, 1), 214) << "the mode display is not received";

    // The same through the object routines a bus cycle would run: velocity still missing.
    int32_t sent = 0;
    ASSERT_EQ(pdo::Transmit(0x3000, kRemoteAxisSub, &sent), 0);
    ASSERT_EQ(pdo::Transmit(0x3002, kRemoteAxisSub, &sent), 0);
    ASSERT_EQ(pdo::Receive(0x3001, kRemoteAxisSub, 0), 0);
    ASSERT_EQ(pdo::Receive(0x3003, kRemoteAxisSub, 1), 0);
    ASSERT_EQ(pdo::Transmit(0x3004, kRemoteAxisSub, &sent), 0);
    EXPECT_EQ(Write(595, {kRemoteAxis, 2}), 214) << "ControlMode 2 needs the velocity set point";
    // The refused write changed nothing here. The display value 1 received through 0x3003 reads
    // back as ControlMode 3, so the keyword translates the drive's mode number.
    EXPECT_EQ(Word(595, {kRemoteAxis}), 3) << "the mode display received";
}

TEST_F(ProcessDataTest, ObjectRoutinesReachTheirState) {
    // Received position: 24-bit counts, a jump across the wrap counts the rollover down.
    EXPECT_EQ(FloatWord(711, {0x3005, kRemoteAxis}), -99.0f) << "not valid yet: 1";
    // From 0, a step to 0x900000 (9437184) is more than half the 24-bit range, so it is taken as
    // backward travel: 9437184 - 16777216 = -7340032, with the rollover at -1.
    ASSERT_EQ(pdo::Receive(0x3005, kRemoteAxisSub, 0x900000), 0);
    EXPECT_EQ(Record(kRemoteAxis).posRollover.load(), -1);
    EXPECT_FLOAT_EQ(Record(kRemoteAxis).pos.load(), static_cast<float>(0x900000 - 0x1000000));
    EXPECT_FLOAT_EQ(FloatWord(711, {0x3005, kRemoteAxis}), static_cast<float>(0x900000 - 0x1000000));

    // Word tables, life counters and the controller word.
    ASSERT_EQ(pdo::Receive(0x303F, 3, 42), 0);
    EXPECT_FLOAT_EQ(FloatWord(711, {249, 2}), 42.0f);
    // Sub-index 3 above reached place 2, so sub-index 33 means place 32, just past the last one.
    EXPECT_EQ(pdo::Receive(0x303F, 33, 42), 3) << "index 32";
    int32_t sent = 0;
    ASSERT_EQ(pdo::Transmit(0x3041, 1, &sent), 0);
    // Each run of the routine advances the life counter, so the second call sends 2, and keyword
    // 711 reads the same count without advancing it.
    ASSERT_EQ(pdo::Transmit(0x3041, 1, &sent), 0);
    EXPECT_EQ(sent, 2);
    EXPECT_FLOAT_EQ(FloatWord(711, {251, 0}), 2.0f);
    ASSERT_EQ(Write(1065, {70000}), 0);
    EXPECT_EQ(Word(1065), 70000 - 65536) << "a 16-bit word";
    ASSERT_EQ(pdo::Transmit(0x3043, 1, &sent), 0);
    EXPECT_EQ(sent, 70000 - 65536);
    EXPECT_EQ(pdo::Receive(0x3000, kRemoteAxisSub, 1), 66) << "a transmitted object receives nothing";

    // A remote latch fed through its objects.
    ASSERT_EQ(Write(972, {7, 0, 2}), 0);
    ASSERT_EQ(pdo::Transmit(0x302B, 3, &sent), 0);
    ASSERT_EQ(Write(958, {2, 1}), 0);
    ASSERT_EQ(pdo::Receive(0x302A, 3, 0), 0);
    // The value arrives while the status is still 0. When the status then turns to 1, the 1500 is
    // already there for the latch to take.
    ASSERT_EQ(pdo::Receive(0x3029, 3, 1500), 0);
    ASSERT_EQ(pdo::Receive(0x302A, 3, 1), 0);
    EXPECT_EQ(Word(957, {2}), 1);
    EXPECT_FLOAT_EQ(FloatWord(970, {2}), 1500.0f) << "pulse/direction channel 0 has no wrap";
}

}  // namespace
