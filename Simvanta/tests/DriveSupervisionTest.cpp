// The CiA 402 state machine of a local drive: one table of cases, each a state, a control word,
// what the cycle saw and the axis error word, with the next state, the control word left, the
// status word and the enable output's fate.
#include <gtest/gtest.h>

#include "../src/DriveSupervision.h"

namespace {

using namespace vm::simvanta::axes;

// One row: the input of a step and everything expected from it. The two flags default to false, so
// only rows that release or set the enable output name them.
struct Case {
    const char* text;
    DriveStepIn in;
    int16_t state;
    uint16_t controlWord;
    uint16_t status;
    bool release = false;
    bool setOutput = false;
};

// A running drive in mode 1 with no errors, which the rows then vary. With previous left at 0, a
// fault-reset bit in cw counts as rising; a row that wants it held passes the same word twice.
DriveStepIn In(int16_t state, uint16_t cw, uint16_t previous = 0) {
    DriveStepIn in;
    in.state = state;
    in.controlWord = cw;
    in.previousControlWord = previous;
    in.running = true;
    in.mode = 1;
    return in;
}

// Edits its own copy of the input and returns it, so a row can change single fields inside the
// table.
template <typename Fn>
DriveStepIn With(DriveStepIn in, Fn fn) {
    fn(in);
    return in;
}

TEST(DriveSupervisionTest, TransitionsByStateAndControlWord) {
    // Each status here is the state with 0x10 added, such as 0x27 to 0x37, plus extra bits like
    // 0x1000 for the set point acknowledge. The step can also rewrite the control word: a suspend
    // turns 0x0F into 0x10F, a switched-off enable output turns it into 7, and leaving quick stop
    // turns 0x0B into 0x0F. Error word 7 contains bit 2 (0x4) and faults an enabled drive at once;
    // 3 does not, so the drive goes through state 15 first.
    const Case cases[] = {
        {"not ready stays while processing is off", With(In(0, 0), [](DriveStepIn& i) { i.running = false; }), 0, 0, 0x10},
        {"not ready becomes switch on disabled once running", In(0, 0), 0x40, 0, 0x50},
        {"shutdown readies the drive", In(0x40, 6), 0x21, 6, 0x31},
        {"shutdown with the fault-reset bit does not", In(0x40, 0x86, 0x86), 0x40, 0x86, 0x50},
        {"switch on", In(0x21, 7), 0x23, 7, 0x33},
        {"disable voltage from ready", In(0x21, 0), 0x40, 0, 0x50},
        {"enable operation", In(0x23, 0x0F), 0x27, 0x0F, 0x37},
        {"enable operation sets the enable output",
         With(In(0x23, 0x0F), [](DriveStepIn& i) { i.enableOutputAssigned = true; }), 0x27, 0x0F, 0x37, false, true},
        {"shutdown from switched on", In(0x23, 6), 0x21, 6, 0x31},
        {"operation enabled holds", In(0x27, 0x0F), 0x27, 0x0F, 0x37},
        {"disable operation", In(0x27, 7), 0x23, 7, 0x33, true},
        {"an enable output switched off disables operation in the same cycle",
         With(In(0x27, 0x0F), [](DriveStepIn& i) { i.enableOutputAssigned = true; }), 0x23, 7, 0x33, true},
        {"quick stop", In(0x27, 2), 7, 2, 0x17},
        {"disable voltage from operation enabled", In(0x27, 0), 0x40, 0, 0x50, true},
        {"the stop input stops an axis that moves in a group",
         With(In(0x27, 0x0F), [](DriveStepIn& i) { i.activeGroup = i.stopInput = true; }), 7, 0x0F, 0x17},
        {"a suspend sets the halt bit", With(In(0x27, 0x0F), [](DriveStepIn& i) { i.suspend = true; }), 0x27, 0x10F, 0x37},
        {"a new set point is acknowledged in profile position", In(0x27, 0x1F), 0x27, 0x1F, 0x1037},
        {"an error action with bit 2 faults an enabled drive at once",
         With(In(0x27, 0x0F), [](DriveStepIn& i) { i.errorWord = 7; }), 8, 0x0F, 0x18, true},
        {"an error action without bit 2 holds it in fault reaction",
         With(In(0x27, 0x0F), [](DriveStepIn& i) { i.errorWord = 3; }), 15, 0x0F, 0x1F},
        {"a rising fault reset ends the fault reaction", In(15, 0x8F, 0x0F), 0x27, 0x8F, 0x37},
        {"a rising fault reset clears a fault", In(8, 0x80, 0), 0x40, 0x80, 0x50},
        {"a fault reset held from the last cycle does not", In(8, 0x80, 0x80), 8, 0x80, 0x18},
        {"an error action faults a disabled drive", With(In(0x40, 0), [](DriveStepIn& i) { i.errorWord = 3; }), 8, 0, 0x18},
        {"quick stop ends with enable operation", In(7, 0x0B), 0x27, 0x0F, 0x37},
        {"quick stop with disable voltage", In(7, 0), 0x40, 0, 0x50, true},
        {"limit action and warning show in the status",
         With(In(0x27, 0x0F), [](DriveStepIn& i) {
             // 0x60 shares no bit with the 3 and 7 used above, so the state stays 0x27 and only
             // the status changes. Its bit 0x20 is the following error, which gives 0x2000 in mode
             // 1.
             i.errorWord = 0x60;
             i.warningWord = 1;
         }),
         0x27, 0x0F, 0x37 | 0x80 | 0x800 | 0x2000},
    };
    for (const Case& k : cases) {
        const DriveStepOut out = DriveTransition(k.in);
        EXPECT_EQ(out.state, k.state) << k.text;
        EXPECT_EQ(out.controlWord, k.controlWord) << k.text;
        // The status word is built separately, from the state after the step but the error and
        // warning words that went in. Target reached is held false here and has its own test.
        EXPECT_EQ(DriveStatusWord(out.state, out.setPointAcknowledge, k.in.errorWord, k.in.warningWord, false, k.in.mode),
                  k.status)
            << k.text;
        // The release comes with leaving operation for switched on, switch on disabled or fault.
        // Entering quick stop or fault reaction does not release yet.
        EXPECT_EQ(out.release, k.release) << k.text;
        EXPECT_EQ(out.setEnableOutput, k.setOutput) << k.text;
    }
}

TEST(DriveSupervisionTest, TheStatusWordReportsTheTargetReached) {
    // The target reached adds 0x400 to 0x37.
    EXPECT_EQ(DriveStatusWord(0x27, false, 0, 0, true, 3), 0x437);
    EXPECT_EQ(DriveStatusWord(0x27, false, 0x20, 0, false, 3), 0x37) << "following-error bit in mode 1 only";
}

}  // namespace
