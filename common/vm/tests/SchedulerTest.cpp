// The scheduler: the choice of the next task, priorities and slices, timed waits across the
// clock's wrap, task control, the Startup block and the errors that end a run.
#include "MachineFixture.h"

namespace {

using namespace fixture;

// Adds nothing to the fixture but the suite's name. Each test gets a new machine, but the cases
// looped over inside one test share it, clock and host records included.
class SchedulerTest : public MachineTest {};

// The cases fit a score of priority times (waitRounds + 1), kept to 32 bits. Priority 10 after one
// round ties with priority 20 after none, 10 * 2 = 20 * 1, and 20 wins. In the last case 65535 *
// 65538 wraps to 65534 and loses to 1 * 65535.
TEST(TaskSelection, HighestScoreWinsTiesGoToTheHigherPriorityThenTheLowerNumber) {
    struct Task {
        uint16_t priority;
        uint32_t waitRounds;
        uint16_t state;
    };
    const struct {
        const char* what;
        std::vector<Task> tasks;
        // The answer when no task is ready or running; it gives no advantage in a tie, as the
        // first case shows.
        size_t previous;
        size_t winner;
        // Ready and running tasks gain one round, the winner included; blocked, stopped and
        // suspended tasks keep their count.
        std::vector<uint32_t> roundsAfter;
    } cases[] = {
        {"equal priorities and scores", {{10, 0, kTaskRunning}, {10, 0, kTaskReady}}, 1, 0, {1, 1}},
        {"the longer wait", {{10, 0, kTaskRunning}, {10, 1, kTaskReady}}, 0, 1, {1, 2}},
        {"equal scores, higher priority later", {{10, 1, kTaskReady}, {20, 0, kTaskRunning}}, 1, 1, {2, 1}},
        {"equal scores, higher priority first", {{20, 0, kTaskRunning}, {10, 1, kTaskReady}}, 0, 0, {1, 2}},
        {"nobody eligible keeps the last winner", {{10, 3, kTaskStopped}, {10, 3, kTaskSuspended}}, 1, 1, {3, 3}},
        {"a blocked task waits its turn", {{50, 4, kTaskBlocked}, {10, 0, kTaskReady}}, 0, 1, {4, 1}},
        {"the score is unsigned 32-bit", {{65535, 65537, kTaskReady}, {1, 65534, kTaskReady}}, 0, 1, {65538, 65535}},
    };
    for (const auto& c : cases) {
        std::vector<VMContext> contexts;
        for (const Task& t : c.tasks) {
            VMContext k;
            k.priority = t.priority;
            k.waitRounds = t.waitRounds;
            k.state = t.state;
            contexts.push_back(k);
        }
        // The call updates waitRounds in the contexts it is given, so the counts are collected
        // only after it.
        EXPECT_EQ(VirtualMachine::SelectTask(contexts, c.previous), c.winner) << c.what;
        std::vector<uint32_t> rounds;
        for (const VMContext& k : contexts) rounds.push_back(k.waitRounds);
        EXPECT_EQ(rounds, c.roundsAfter) << c.what;
    }
}

// Task 0 sets priorities and slices of tasks 1 and 2, starts them and suspends itself; each
// counts its turns in a global (one loop of eight instructions per slice of eight); task 1 stops
// the program after `turns` turns.
ImageParts CountingTasks(uint32_t priority1, uint32_t priority2, uint32_t turns) {
    ImageParts p;
    p.globalWords = 2;
    // The code pushes these by position: 0 and 1 are the priorities of tasks 1 and 2, and 2 is the
    // slice of 8 for both.
    p.constants = {priority1, priority2, 8, 0};
    // Both counters start at 0 with every load.
    p.dataTables = {kDataInteger << 24 | 3};
    p.modules = {vm::vvm::testing::ModuleRecord{true, {{0, 1u << 24}, {1, 1u << 24}}}};
    // Task 0 sets everything before it starts the others, so they compete on these values from
    // their first slice. The last jump is at index 11 and targets itself; an instruction added
    // before it must move that target too.
    p.code = {Op(kOpPushConstant, 0), Op(kOpSetPriority, 1), Op(kOpPushConstant, 1), Op(kOpSetPriority, 2),
              Op(kOpPushConstant, 2), Op(kOpSetSlice, 1),    Op(kOpPushConstant, 2), Op(kOpSetSlice, 2),
              Op(kOpRunTask, 1),      Op(kOpRunTask, 2),     Op(kOpSuspendTask, 0),  Op(kOpJump, 11)};
    for (uint32_t task = 1; task <= 2; ++task) {
        const auto start = static_cast<uint32_t>(p.code.size());
        const uint32_t g = task - 1;
        // Task 2 must not end the run: its limit lies far beyond the roughly 600 turns it can
        // reach while task 1 counts to 300.
        const uint32_t limit = task == 1 ? turns : 0xFFFFFF;
        // Offsets 0 to 7 are the loop and 8 is the stop. Subtracting the limit gives 0 on the last
        // turn, which takes the jump to start + 8. The loop's length must stay equal to the slice,
        // or a count no longer stands for one turn.
        p.code.insert(p.code.end(), {Op(kOpPushGlobalAddress, g), Op(kOpPushGlobal, g), Op(kOpAddOperand, 1),
                                     Op(kOpStore), Op(kOpPushGlobal, g), Op(kOpSubtractOperand, limit),
                                     Op(kOpJumpIfFalse, start + 8), Op(kOpJump, start), Op(kOpStopTask, 0)});
        p.tasks.push_back(start);
    }
    return p;
}

TEST_F(SchedulerTest, ATaskOfTwiceThePriorityRunsTwiceAsManySlicesWhicheverItsNumber) {
    const struct {
        uint32_t priority1, priority2;
    } cases[] = {{10, 20}, {20, 10}, {10, 10}};
    for (const auto& c : cases) {
        ASSERT_EQ(Load(CountingTasks(c.priority1, c.priority2, 300)), 0);
        ASSERT_EQ(Run(), 0);
        // Priorities 10 and 20 give a ratio of 2, so task 2 should make about 600 turns; the 2
        // percent tolerance allows 12 either way.
        const double expected = static_cast<double>(c.priority2) / c.priority1;
        EXPECT_EQ(Global(0), 300u);
        EXPECT_NEAR(Global(1) / 300.0, expected, 0.02 * expected)
            << "priorities " << c.priority1 << ", " << c.priority2 << ": " << Global(1) << " turns";
        // The ratio shows only how the priorities relate, so the values themselves are read back
        // from the contexts.
        EXPECT_EQ(vm.Context(1).priority, c.priority1);
        EXPECT_EQ(vm.Context(2).slice, 8);
    }
}

TEST_F(SchedulerTest, AWaitEndsOnlyWhenTheClockHasPassedItsEndAlsoAcrossTheWrap) {
    const struct {
        // `end` is the clock when the run is over, not start + ms. The clock moves in steps of 8,
        // so a wait from 1000 to 1100 ends at 1104, after 13 ticks; a wait of 0 ends without a
        // tick.
        uint32_t start, ms, end;
    } cases[] = {
        {1000, 100, 1104},
        {0xFFFFFFC0u, 100, 0x28},  // ends past 2^32
        {0xFFFFFFF8u, 8, 0},       // ends exactly at the wrap
        {0xFFFFFFF6u, 12, 6},      // the tick that wraps the clock steps over the end (2)
        {5000, 0, 5000},
    };
    for (const auto& c : cases) {
        ImageParts p;
        p.constants = {c.ms};
        p.code = {Op(kOpPushConstant, 0), Op(kOpWait), Op(kOpStopTask, 0)};
        ASSERT_EQ(Load(p), 0);
        // The tick is an advance, so the clock is brought from where the last case left it to this
        // case's start, in unsigned arithmetic.
        vm.vm_tick(c.start - vm.VmMillis());
        // The clock moves only while the machine idles in its wait.
        uint32_t ticks = 0;
        host.onIdle = [&] {
            vm.vm_tick(8);
            ++ticks;
        };
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(vm.VmMillis(), c.end) << c.start << " + " << c.ms << " after " << ticks << " ticks";
        // The callback holds a reference to this pass's `ticks`, which is about to go out of
        // scope.
        host.onIdle = nullptr;
    }
}

TEST_F(SchedulerTest, WhileEveryTaskWaitsTheMachineIdlesAndABusyTaskNeverLetsIt) {
    ImageParts p;
    p.constants = {80};
    p.globalWords = 1;
    // Task 0 starts task 1 and waits 80 ms, then stops the program; task 1 waits as long.
    p.code = {Op(kOpRunTask, 1), Op(kOpPushConstant, 0), Op(kOpWait), Op(kOpStopTask, 0),
              Op(kOpPushConstant, 0), Op(kOpWait), Op(kOpStopTask, 1)};
    p.tasks = {0, 4};
    ASSERT_EQ(Load(p), 0);
    host.onIdle = [&] { vm.vm_tick(8); };
    ASSERT_EQ(Run(), 0);
    // The clock stands still outside the idle passes, so both waits start at the same time and end
    // together after 80 / 8 = 10 passes.
    EXPECT_EQ(host.Idles(), 10) << "one idle pass per tick until both waits end";

    // Task 1 counts to 200 without waiting and then stops the program: no idle pass meanwhile.
    p.code.resize(4);
    // Task 1 still starts at index 4, and the jump targets 4 and 12 are the loop's start and the
    // final stop. Without idle passes the clock does not move, so task 0 stays in its wait and
    // task 1 has to end the run.
    p.code.insert(p.code.end(), {Op(kOpPushGlobalAddress, 0), Op(kOpPushGlobal, 0), Op(kOpAddOperand, 1), Op(kOpStore),
                                 Op(kOpPushGlobal, 0), Op(kOpSubtractOperand, 200), Op(kOpJumpIfFalse, 12),
                                 Op(kOpJump, 4), Op(kOpStopTask, 0)});
    ASSERT_EQ(Load(p), 0);
    // Clears the ten idle passes of the first run, which would otherwise be counted below.
    host.ClearRecords();
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Global(0), 200u);
    EXPECT_EQ(host.Idles(), 0);
}

TEST_F(SchedulerTest, RunningATaskWhileTask0IsStoppedChangesNothing) {
    ImageParts p;
    p.code = {Op(kOpStopTask, 0), Op(kOpNop), Op(kOpNop)};
    p.tasks = {0, 2};
    ASSERT_EQ(Load(p), 0);
    // A copy, since the context itself is what the call might change; `after` can be a reference.
    // Nothing is scheduled in this test, so the states come from the direct calls alone.
    const VMContext before = vm.Context(1);
    ASSERT_EQ(vm.Context(0).state, kTaskStopped);
    vm.vm_run_task(1);
    const VMContext& after = vm.Context(1);
    EXPECT_EQ(after.state, before.state);
    EXPECT_EQ(after.ip, before.ip);
    EXPECT_EQ(after.sp, before.sp);
    EXPECT_EQ(after.waitPhase, before.waitPhase);
    // Once task 0 is running, the same call that had no effect above makes task 1 ready.
    vm.vm_run_task(0);
    EXPECT_EQ(vm.Context(0).state, kTaskRunning);
    vm.vm_run_task(1);
    EXPECT_EQ(vm.Context(1).state, kTaskReady);
    vm.vm_suspend_task(1);
    EXPECT_EQ(vm.Context(1).state, kTaskSuspended);
    vm.vm_resume_task(1);
    EXPECT_EQ(vm.Context(1).state, kTaskReady);
    vm.vm_stop_task(1);
    EXPECT_EQ(vm.Context(1).state, kTaskStopped);
}

TEST_F(SchedulerTest, EventSourcesAttachAtOnceOrWhenTheStartupBlockRunsTask0) {
    ImageParts p;
    p.events = {6u << 24 | 0};
    p.code = {Op(kOpStopTask, 0)};
    ASSERT_EQ(Load(p), 0);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(host.EventLog(), (std::vector<std::string>{"attach 6", "detach"}));

    // The Startup block waits (the clock moves in the idle pass), then runs task 0.
    p.constants = {16};
    // Task 0 is the stop at index 0 and the Startup block begins at index 1. Its wait of 16 ms
    // takes two idle passes of 8, hence the two entries expected in `seen`.
    p.code = {Op(kOpStopTask, 0), Op(kOpPushConstant, 0), Op(kOpWait), Op(kOpRunTask, 0)};
    p.startup = kStartupPresent | 1;
    ASSERT_EQ(Load(p), 0);
    host.ClearRecords();
    std::vector<size_t> seen;
    host.onIdle = [&] {
        seen.push_back(host.EventLog().size());
        vm.vm_tick(8);
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(seen, (std::vector<size_t>{0, 0})) << "nothing attached while the Startup block runs";
    EXPECT_EQ(host.EventLog(), (std::vector<std::string>{"attach 6", "detach"}));
}

TEST_F(SchedulerTest, BadInstructionsAndAddressesStopTheProgramWithTheirError) {
    const struct {
        const char* what;
        std::vector<uint32_t> code;
        uint32_t globals;
        std::string printed;
    } cases[] = {
        {"illegal opcode", {Op(35)}, 0, "Illegal instruction 23 encountered\r\n"},
        {"jump past the code", {Op(kOpLineMarker, 7), Op(kOpJump, 9)}, 0, "\r\nError 3103: Index out of range on line 7\r\n"},
        {"pop of an empty stack", {Op(kOpJumpIfTrue, 0)}, 0, "\r\nError 3108: Error text unavailable on line 0\r\n"},
        {"global past the data", {Op(kOpPushGlobal, 4)}, 4, "\r\nError 3103: Index out of range on line 0\r\n"},
        {"store past the memory", {Op(kOpPushConstant, 0), Op(kOpPushConstant, 0), Op(kOpStore)}, 0,
         "\r\nError 3103: Index out of range on line 0\r\n"},
        {"stack overflow", {Op(kOpPushConstant, 0), Op(kOpJump, 0)}, 0x3F000, "\r\nError 3102: Error text unavailable on line 0\r\n"},
    };
    for (const auto& c : cases) {
        ImageParts p;
        p.code = c.code;
        p.globalWords = c.globals;
        // An address far above the 0x40000 words of memory for the store case; the overflow case
        // just pushes it repeatedly, with 0x3F000 words of globals leaving little room for the
        // stack.
        p.constants = {0xFFFFFFF0u};
        // These programs must load without complaint, since their faults are meant to show only
        // when the instructions run.
        ASSERT_EQ(Load(p), 0) << c.what;
        host.ClearRecords();
        ASSERT_EQ(Run(), 0) << c.what;
        EXPECT_EQ(host.Printed(), c.printed) << c.what;
        EXPECT_FALSE(vm.RunFlag()) << c.what;
        const std::vector<uint16_t> keywords = host.Keywords();
        // The abort is searched for in the whole list, so its place among the other keywords does
        // not matter.
        EXPECT_NE(std::find(keywords.begin(), keywords.end(), kKeywordAbort), keywords.end()) << c.what << ": motion aborted";
    }
}

}  // namespace
