// The drive's PLC tasks, their list tables and the preset moves through the K7 sequencer against
// the scripted drive.
#include <gtest/gtest.h>

#include <bit>

#include "K7PLCTasks.h"
#include "K7SequencerTestSupport.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::testing {
namespace {

using Model = host::testing::K7DriveModel;

// Adds nothing to the scripted drive fixture; it gives these tests their own suite name.
class K7PLCTest : public K7SequencerDriveTest {};

// Every API condition and action the drive has a code for comes back as itself, and every drive
// code comes back as the code it was read from.
TEST(K7PLCCodes, DriveCodesAndApiMeaningsRoundTrip) {
    int conditions = 0;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int code = 0; code < 256; ++code) {
        const auto item = k7_plc::ConditionFromDriveCode(static_cast<uint8_t>(code));
        if (!item) continue;
        ++conditions;
        EXPECT_EQ(code, k7_plc::ConditionDriveCode(*item)) << code;
    }
    // The loop skips codes without a meaning, so a table that had lost entries would still pass
    // it; the total of 64 catches that.
    EXPECT_EQ(2 + 8 + 13 + 18 + 2 + 4 + 10 + 4 + 3, conditions);

    int actions = 0;
    for (int code = 0; code < 256; ++code) {
        const auto item = k7_plc::ActionFromDriveCode(static_cast<uint8_t>(code));
        if (!item) continue;
        ++actions;
        EXPECT_EQ(code, k7_plc::ActionDriveCode(*item)) << code;
    }
    EXPECT_EQ(100 - 1 - 1 - 9 - 7, actions);  // 0 to 99 but for 3, 7, 9 to 17 and 62 to 68

    struct Case {
        bool condition;
        int16_t api, parameter;
        int expected;  // -1: no drive code
    };
    const Case cases[] = {
        {true, 2, 3, 53},  {true, 2, 8, -1},   {true, 3, 0, -1},   {true, 30, 9, 58},  {true, 47, 0, 75},
        {true, 48, 1, 77}, {true, 49, 0, -1},  {true, 49, 4, 81},  {true, 50, 9, 109}, {true, 55, 2, 91},
        {true, 58, 5, 90}, {true, 18, 0, -1},  {true, 59, 0, -1},  {false, 1, 3, 37},  {false, 1, 4, -1},
        {false, 0, 0, -1}, {false, 14, 0, 18}, {false, 27, 0, 34}, {false, 33, 3, 56}, {false, 34, 0, 51},
        {false, 38, 29, 99}, {false, 38, 30, -1}, {false, 31, 0, -1}, {false, 30, 5, 45},
    };
    // One API number can cover several drive codes, chosen by its parameter: condition 2 with 3 is
    // code 53, while parameter 8 lies outside what the drive offers and gives no code.
    for (const Case& c : cases) {
        const k7_plc::Item item{c.api, c.parameter};
        const auto code = c.condition ? k7_plc::ConditionDriveCode(item) : k7_plc::ActionDriveCode(item);
        EXPECT_EQ(c.expected, code ? *code : -1) << (c.condition ? "condition " : "action ") << c.api << " "
                                                  << c.parameter;
    }
}

TEST_F(K7PLCTest, ATaskIsWrittenAsOneWordAndReadBack) {
    ASSERT_EQ(0, K7().SetPLCTask(0, TRUE, 2, 3, 1, 14, 0, 30, 5));
    // Task 0 lives in parameter 3401. From the high byte down the word holds condition 1 (0x35 =
    // 53), the operator (1), condition 2 (0x0E) and the action (0x2D = 45).
    EXPECT_EQ(static_cast<int32_t>(0x35010E2D), Drive().Parameter(3401));

    uint8_t enabled = 0;
    int16_t c1 = 0, p1 = 0, op = 0, c2 = 0, p2 = 0, action = 0, ap = 0;
    ASSERT_EQ(0, K7().GetPLCTask(0, &enabled, &c1, &p1, &op, &c2, &p2, &action, &ap));
    EXPECT_EQ((std::vector<int>{TRUE, 2, 3, 1, 14, 0, 30, 5}), (std::vector<int>{enabled, c1, p1, op, c2, p2, action, ap}));

    // Disabled: bit 23.
    ASSERT_EQ(0, K7().SetPLCTask(4, FALSE, 55, 3, 4, 49, 2, 1, 3));
    // The second byte is 0x84: bit 23, which marks the task disabled, over operator 4. The other
    // fields are stored as for an enabled task, so reading it back returns them.
    EXPECT_EQ(static_cast<int32_t>(0x5C844F25), Drive().Parameter(3405));
    ASSERT_EQ(0, K7().GetPLCTask(4, &enabled, &c1, &p1, &op, &c2, &p2, &action, &ap));
    EXPECT_EQ((std::vector<int>{FALSE, 55, 3, 4, 49, 2, 1, 3}), (std::vector<int>{enabled, c1, p1, op, c2, p2, action, ap}));
}

TEST_F(K7PLCTest, TaskFaults) {
    uint8_t enabled = 7;
    int16_t c1 = 7, p1 = 7, op = 7, c2 = 7, p2 = 7, action = 7, ap = 7;
    // The outputs start at 7 so that the check after the faults can tell an untouched one from a
    // written 0.
    auto get = [&](int16_t task) { return K7().GetPLCTask(task, &enabled, &c1, &p1, &op, &c2, &p2, &action, &ap); };
    struct Case {
        const char* name;
        int32_t word;
        int16_t code;
    };
    // Each word has one bad field, the rest being 0, which decodes. Operators end at 4; 0x3E is
    // 62, a gap among the actions, and 0x64 is 100, one past the last.
    const Case undecodable[] = {
        {"operator 5", 0x00050000, 224},
        {"condition 1 without a meaning", 0x03000000, 224},
        {"condition 2 without a meaning", 0x00000F00, 224},
        {"action 62", 0x0000003E, 224},
        {"action above 99", 0x00000064, 224},
    };
    for (const Case& c : undecodable) {
        Drive().SetParameter(3402, c.word);
        EXPECT_EQ(c.code, get(1)) << c.name;
    }
    EXPECT_EQ(7, c1);  // nothing written

    // Arguments wrong in themselves are answered before the drive is asked anything.
    const std::size_t before = FrameCount();
    EXPECT_EQ(4, get(-1));
    // An argument without a drive code answers 3, a task number out of range 4.
    EXPECT_EQ(3, K7().SetPLCTask(0, TRUE, 3, 0, 0, 0, 0, 1, 0));  // a condition without a drive code
    EXPECT_EQ(3, K7().SetPLCTask(0, TRUE, 0, 0, 5, 0, 0, 1, 0));  // operator 5
    EXPECT_EQ(3, K7().SetPLCTask(0, TRUE, 0, 0, 0, 0, 0, 2, 0));  // an action without a drive code
    EXPECT_EQ(before, FrameCount());

    // Tasks 0 to count - 1: 15 when the drive cannot tell (or says 1), else the drive's count.
    struct Count {
        int reported;  // -1: the drive does not know the item
        int16_t tasks;
    };
    for (const Count c : {Count{-1, 15}, Count{1, 15}, Count{8, 8}}) {
        // The entry must go, or the drive would still report the count of the case before.
        Drive().numbersOf.clear();
        if (c.reported >= 0) Drive().numbersOf[{42, 0}] = c.reported;
        EXPECT_EQ(4, get(c.tasks)) << c.reported;
        EXPECT_EQ(4, K7().SetPLCTask(c.tasks, TRUE, 0, 0, 0, 0, 0, 1, 0)) << c.reported;
        // The last valid task is accepted and the one after it refused: with a count of 8, task 7
        // is written and task 8 answers 4.
        EXPECT_EQ(0, K7().SetPLCTask(static_cast<int16_t>(c.tasks - 1), TRUE, 0, 0, 0, 0, 0, 1, 0)) << c.reported;
    }
}

TEST_F(K7PLCTest, DefaultsResetEveryTaskOfTheDriveOnly) {
    // Fills one parameter more than the 15 tasks assumed when the drive reports no count, so 3416
    // shows whether the reset runs past the last task.
    for (uint16_t p = 3401; p <= 3416; ++p) Drive().SetParameter(p, 0x01010101);
    EXPECT_EQ(3, K7().DoPLCDefault(1));
    EXPECT_EQ(0u, FrameCount());
    ASSERT_EQ(0, K7().DoPLCDefault(2));
    // Just bit 23 is set: disabled, with operator, conditions and action all at code 0.
    for (uint16_t p = 3401; p <= 3415; ++p) EXPECT_EQ(static_cast<int32_t>(0x00800000), Drive().Parameter(p)) << p;
    EXPECT_EQ(0x01010101, Drive().Parameter(3416));

    // The first failed write ends it.
    m_server->frames.clear();
    // Function 16 is the Modbus write of several registers. Exception codes start at 1 for an
    // illegal function, so code 4 is reported as that error plus 3.
    Drive().FailNext(16, -1, Model::Fault::Exception, 4);
    EXPECT_EQ(host::kErrModbusIllegalFunction + 3, K7().DoPLCDefault(2));
    // A single request shows that the remaining tasks were not tried after the failure.
    EXPECT_EQ(1u, Requests(16).size());
}

TEST_F(K7PLCTest, ListDataReportsOnlyWhatTheDriveSupports) {
    uint8_t supported = 7, isFloat = 7;
    int16_t enumeration = 7, first = 7, last = 7, kind = 7;
    std::string label = "kept";
    auto get = [&](int16_t list, int16_t index) {
        return K7().GetListData(list, index, &supported, &isFloat, &enumeration, &first, &last, &kind, label);
    };
    // List 0 holds the conditions and list 1 the actions. For an entry without a drive code the
    // call still succeeds; it writes the flag and the enumeration but leaves the range and the
    // label alone, so callers must look at supported first.
    ASSERT_EQ(0, get(0, 3));
    EXPECT_EQ(FALSE, supported);
    EXPECT_EQ(3, enumeration);
    EXPECT_EQ(7, first);
    EXPECT_EQ("kept", label);

    ASSERT_EQ(0, get(1, 27));
    EXPECT_EQ((std::vector<int>{TRUE, FALSE, 27, 1, 4, 4}), (std::vector<int>{supported, isFloat, enumeration, first, last, kind}));
    EXPECT_EQ("Parameter Table Select Enable", label);

    ASSERT_EQ(0, get(0, 0));
    EXPECT_EQ(TRUE, supported);
    EXPECT_EQ("False", label);
    EXPECT_EQ(-1, first);
    ASSERT_EQ(0, get(0, 58));
    EXPECT_EQ("Comp. A > B", label);
    // Action 50 is inside the list though unsupported, unlike 51 below, which is past its end and
    // answers 4.
    ASSERT_EQ(0, get(1, 50));
    EXPECT_EQ(FALSE, supported);

    EXPECT_EQ(4, get(0, 59));
    EXPECT_EQ(4, get(1, 51));
    EXPECT_EQ(4, get(1, -1));
    EXPECT_EQ(4, get(2, 0));
    // The answers come from tables on the host; the drive is not asked.
    EXPECT_EQ(0u, FrameCount());
}

TEST_F(K7PLCTest, EnableStatusAndTaskStatus) {
    BOOL enabled = FALSE;
    // The PLC counts as enabled when the operating mode in 1401 is 16. Disabling writes mode 11.
    Drive().SetParameter(1401, 16);
    ASSERT_EQ(0, K7().GetPLCEnable(&enabled));
    EXPECT_EQ(TRUE, enabled);
    ASSERT_EQ(0, K7().SetPLCEnable(FALSE));
    EXPECT_EQ(11, Drive().Parameter(1401));
    ASSERT_EQ(0, K7().GetPLCEnable(&enabled));
    EXPECT_EQ(FALSE, enabled);

    // The top bit is set to show that the status word passes through bit for bit, although it
    // reads as a negative int32_t.
    Drive().plcStatus = 0x80000005u;
    Drive().plcTaskStatus[3] = 2;
    int32_t status = 0;
    int16_t taskStatus = 0;
    ASSERT_EQ(0, K7().GetPLCStatus(&status));
    EXPECT_EQ(static_cast<int32_t>(0x80000005u), status);
    ASSERT_EQ(0, K7().GetPLCTaskStatus(3, &taskStatus));
    EXPECT_EQ(2, taskStatus);
}

TEST_F(K7PLCTest, PresetPositionsAreWholeTurnsAndEncoderCounts) {
    // With 1000 encoder lines, 3.25 splits into 3 whole turns for 3302 and 0.25 * 1000 = 250
    // counts for 3316. Reading joins them again as 3 + 250 / 1000.
    Drive().SetParameter(2408, 1000);
    ASSERT_EQ(0, K7().SetPresetMoveParameter(2, 0, 3.25f));
    EXPECT_EQ(3, Drive().Parameter(3302));
    EXPECT_EQ(250, Drive().Parameter(3316));
    ASSERT_EQ(0, K7().SetPresetMoveParameter(2, 1, 120.5f));
    EXPECT_EQ(120.5f, Drive().RealParameter(1003));

    // 77 must survive, since the subtype is not written for this drive; the two ramps are answered
    // as -1.
    int16_t type = 0, subtype = 77;
    float position = 0, speed = 0, accel = 0, decel = 0;
    ASSERT_EQ(0, K7().GetPresetMoveData(2, 0, &type, &subtype, &position, &speed, &accel, &decel));
    EXPECT_EQ(10, type);
    EXPECT_EQ(77, subtype);
    EXPECT_EQ(3.25f, position);
    EXPECT_EQ(120.5f, speed);
    EXPECT_EQ(-1.0f, accel);
    EXPECT_EQ(-1.0f, decel);

    struct Case {
        int16_t preset, type;
    };
    // The presets are picked at the edges of the groups: 6 still has type 10, 7 and 14 both have
    // 11, and 0 and 15 each have a type of their own.
    for (const Case c : {Case{0, 12}, Case{6, 10}, Case{7, 11}, Case{14, 11}, Case{15, 9}}) {
        ASSERT_EQ(0, K7().GetPresetMoveData(c.preset, 0, &type, &subtype, &position, &speed, &accel, &decel));
        EXPECT_EQ(c.type, type) << c.preset;
    }
}

TEST_F(K7PLCTest, PresetFaults) {
    // Preset 15 is refused for every selector, before anything is read.
    for (int16_t selector = -1; selector <= 8; ++selector) EXPECT_EQ(109, K7().SetPresetMoveParameter(15, selector, 1.0f));
    // A preset or selector the drive does not offer answers 109, a preset number outside 0 to 15
    // answers 4.
    EXPECT_EQ(109, K7().SetPresetMoveParameter(0, 0, 1.0f));  // preset 0 has no position
    EXPECT_EQ(109, K7().SetPresetMoveParameter(3, 2, 1.0f));  // ramps are not the drive's
    EXPECT_EQ(4, K7().SetPresetMoveParameter(16, 1, 1.0f));
    int16_t type = 0, subtype = 0;
    float position = 9.0f, speed = 0, accel = 0, decel = 0;
    EXPECT_EQ(4, K7().GetPresetMoveData(-1, 0, &type, &subtype, &position, &speed, &accel, &decel));
    EXPECT_EQ(0u, FrameCount());

    // A failed read of the encoder lines leaves the position unwritten.
    Drive().SetParameter(3303, 8);
    Drive().FailNext(3, -1, Model::Fault::Exception, 2);
    EXPECT_EQ(host::kErrModbusIllegalFunction + 1, K7().SetPresetMoveParameter(3, 0, 1.5f));
    EXPECT_EQ(8, Drive().Parameter(3303));
    EXPECT_TRUE(Requests(16).empty());

    // Counts without encoder lines cannot be read as a part of a turn.
    EXPECT_EQ(224, K7().GetPresetMoveData(3, 0, &type, &subtype, &position, &speed, &accel, &decel));
    EXPECT_EQ(9.0f, position);
}

TEST_F(K7PLCTest, OlderPresetReads) {
    struct Case {
        int32_t mode, inputs, index;
        int16_t expected;
    };
    // The mode chooses the source. Mode 3 takes the inputs from bit 3 up, so 0x68 gives 0xD; mode
    // 13 takes the index less 1, so 5 gives 4, while 256 is out of range. Mode 11 uses neither and
    // answers -1.
    for (const Case c : {Case{3, 0x68, 0, 0xD}, Case{13, 0, 5, 4}, Case{13, 0, 256, -1}, Case{11, 0x68, 5, -1}}) {
        Drive().SetParameter(1401, c.mode);
        Drive().SetParameter(17, c.inputs);
        Drive().SetParameter(106, c.index);
        int16_t value = 0;
        ASSERT_EQ(0, K7().GetPresetIndexOld(&value)) << c.mode;
        EXPECT_EQ(c.expected, value) << c.mode << " " << c.index;
    }
    int16_t value = 0;
    // The three calls below answer fixed values, so the frame count must not move.
    const std::size_t before = FrameCount();
    EXPECT_EQ(0, K7().GetPresetIndexModeOld(&value));
    EXPECT_EQ(1, value);
    EXPECT_EQ(0, K7().GetPresetIndexSourceOld(&value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(0, K7().GetPresetInputsMaxOld(&value));
    EXPECT_EQ(4, value);
    EXPECT_EQ(before, FrameCount());
}

}  // namespace
}  // namespace vm::vorn::testing
