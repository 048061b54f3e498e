// The host's way in: the thread body started and ended by commands 21 and 23, the program loaded
// from "default.mex", started with command 0 or 4 and stopped by command 1 or 22, the command
// ring and the status items.
#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "MachineFixture.h"
#include "common/vm/testing/TestPrograms.h"
#include "common/vm/testing/TextAssembler.h"
#include "platform/testing/Eventually.h"

namespace {

using namespace fixture;
using vm::testing::Eventually;

// Task 0 loops on a yield until it is stopped; line 5 throughout.
ImageParts Looping() {
    ImageParts p;
    p.code = {Op(kOpYield), Op(kOpJump, 0)};
    p.lineMap = {{5, 0}};
    p.tasks = {0, 0};
    return p;
}

int32_t Status(VirtualMachine& vm, int32_t item) {
    int32_t word = -99;
    return vm.vm_status(item, &word) == 0 ? word : -1000 - vm.vm_status(item, &word);
}

class ControlTest : public MachineTest {};

TEST_F(ControlTest, TheThreadLoadsOnCommand21RunsOnCommand0AndEndsOnCommand23) {
    host.files["default.mex"] = vm::vvm::testing::AssembleImage(Looping());
    std::thread thread([&] { vm.vm_main(memory, parameters); });
    ASSERT_TRUE(Eventually([&] { return host.Hooks() == &vm; }));
    EXPECT_EQ(Status(vm, kStatusThreadEnded), 0);
    EXPECT_EQ(vm.LoadStatus(), kErrNotAvailable) << "nothing loaded before command 21";
    EXPECT_EQ(vm.vm_control(kCommandRun, 0, nullptr), kErrNotAvailable);

    ASSERT_EQ(vm.vm_control(kCommandStart, 0, nullptr), 0);
    // The task count reads 0 until the load has ended, also for a while after its status is set.
    ASSERT_TRUE(Eventually([&] { return Status(vm, kStatusTaskCount) != 0; }));
    EXPECT_EQ(vm.LoadStatus(), 0);
    EXPECT_EQ(Status(vm, kStatusTaskCount), 2);
    const std::vector<uint16_t> keywords = host.Keywords();
    EXPECT_EQ(keywords[0], kKeywordNumberOf) << "the controller's counts before the load";
    EXPECT_EQ(vm.Counts().inputBanks, 24u);

    const int32_t run[] = {0};
    EXPECT_EQ(vm.vm_control(kCommandRunTask, 1, run), 0);
    ASSERT_TRUE(Eventually([&] { return Status(vm, kStatusSchedulerActive) == 1; }));
    EXPECT_EQ(vm.vm_control(kCommandRun, 0, nullptr), kErrProgramRunning);
    EXPECT_EQ(vm.vm_control(kCommandMakeCurrent, 0, nullptr), kErrProgramRunning);

    // Break: the program stops, its motion is aborted and the line it was on is reported.
    EXPECT_EQ(vm.vm_control(kCommandBreakAbort, 0, nullptr), 0);
    ASSERT_TRUE(Eventually([&] { return Status(vm, kStatusSchedulerActive) == 0; }));
    EXPECT_EQ(host.Printed(), "Break at line 5\r\n");
    const std::vector<uint16_t> after = host.Keywords();
    EXPECT_NE(std::find(after.begin(), after.end(), kKeywordAbort), after.end());
    EXPECT_EQ(vm.vm_control(kCommandMakeCurrent, 0, nullptr), kErrCommandInvalid) << "idle";
    EXPECT_EQ(vm.vm_control(kCommandBreakAbort, 0, nullptr), 0) << "idle: nothing to break";

    EXPECT_EQ(vm.vm_control(kCommandTerminate, 0, nullptr), 0);
    thread.join();
    EXPECT_EQ(Status(vm, kStatusThreadEnded), 1);
}

TEST_F(ControlTest, AnIdleThreadSleepsUntilACommandComesInsteadOfPolling) {
    // No "default.mex": the load fails and the thread idles with nothing to run.
    std::thread thread([&] { vm.vm_main(memory, parameters); });
    ASSERT_TRUE(Eventually([&] { return host.Hooks() == &vm; }));
    ASSERT_EQ(vm.vm_control(kCommandStart, 0, nullptr), 0);
    ASSERT_TRUE(Eventually([&] { return !host.Keywords().empty(); }));
    // Queued commands wake it, each taken in turn: debug dispatch on (11 with 1), then off again.
    const int32_t on[] = {1};
    const int32_t off[] = {0};
    ASSERT_EQ(vm.vm_control(11, 1, on), 0);
    ASSERT_TRUE(Eventually([&] { return Status(vm, 20) == 1; }));
    ASSERT_EQ(vm.vm_control(11, 1, off), 0);
    ASSERT_TRUE(Eventually([&] { return Status(vm, 20) == 0; }));
    // Between the two commands a polling thread has passed its idle hook at least once.
    EXPECT_EQ(host.Idles(), 0) << "the idle thread woke to look for work";

    ASSERT_EQ(vm.vm_control(kCommandTerminate, 0, nullptr), 0);
    thread.join();
    EXPECT_EQ(Status(vm, kStatusThreadEnded), 1);
}

TEST_F(ControlTest, CommandsReachARunningProgramThroughTheRingAndReloadReadsTheFileAgain) {
    ImageParts p = Looping();
    p.code = {Op(kOpYield), Op(kOpJump, 0), Op(kOpYield), Op(kOpJump, 2)};
    p.tasks = {0, 2};
    host.files["default.mex"] = vm::vvm::testing::AssembleImage(p);
    std::thread thread([&] { vm.vm_main(memory, parameters); });
    ASSERT_TRUE(Eventually([&] { return host.Hooks() == &vm; }));
    ASSERT_EQ(vm.vm_control(kCommandStart, 0, nullptr), 0);
    ASSERT_TRUE(Eventually([&] { return vm.LoadStatus() == 0; }));
    ASSERT_EQ(vm.vm_control(kCommandRun, 0, nullptr), 0);
    ASSERT_TRUE(Eventually([&] { return Status(vm, kStatusSchedulerActive) == 1; }));

    // Task 1 started, suspended and resumed by host commands (values beyond the tasks ignored).
    const int32_t one[] = {1};
    const int32_t nine[] = {9};
    EXPECT_EQ(vm.vm_control(kCommandRunTask, 1, one), 0);
    EXPECT_EQ(vm.vm_control(kCommandRunTask, 1, nine), 0);
    ASSERT_TRUE(Eventually([&] { return (vm.Context(1).state & (kTaskRunning | kTaskReady)) != 0; }));
    EXPECT_EQ(vm.vm_control(kCommandSuspendTask, 1, one), 0);
    ASSERT_TRUE(Eventually([&] { return vm.Context(1).state == kTaskSuspended; }));
    EXPECT_EQ(vm.vm_control(kCommandResumeTask, 1, one), 0);
    ASSERT_TRUE(Eventually([&] { return vm.Context(1).state != kTaskSuspended; }));

    // 22: the run stops and the thread waits for 21, then reads the (new) file.
    ImageParts three = p;
    three.tasks = {0, 2, 2};
    host.files["default.mex"] = vm::vvm::testing::AssembleImage(three);
    EXPECT_EQ(vm.vm_control(kCommandReload, 0, nullptr), 0);
    ASSERT_TRUE(Eventually([&] { return Status(vm, kStatusSchedulerActive) == 0; }));
    EXPECT_EQ(Status(vm, kStatusTaskCount), 2);
    ASSERT_EQ(vm.vm_control(kCommandStart, 0, nullptr), 0);
    ASSERT_TRUE(Eventually([&] { return Status(vm, kStatusTaskCount) == 3; }));
    EXPECT_EQ(vm.vm_control(kCommandTerminate, 0, nullptr), 0);
    thread.join();
}

// A run the host asks for before the machine's thread has taken it up (the thread slow to be
// scheduled, here still waiting for its start), followed by a stop and a start of the system (22,
// then 21), as a controller's configuration sends them right after the host started its program:
// the thread reads the file again and the run goes ahead with it, to its end. The stop has done
// its work with the reload; nothing of it is left to stop the run as it starts.
TEST_F(ControlTest, ARunAskedForBeforeAReloadRunsThroughWithTheFileReadAgain) {
    ImageParts printing;
    std::string error;
    ASSERT_TRUE(vm::vvm::testing::AssembleText(vm::vvm::testing::PrintLoopProgram("ran", 2), &printing, &error)) << error;
    host.files["default.mex"] = vm::vvm::testing::AssembleImage(printing);
    std::thread thread([&] { vm.vm_main(memory, parameters); });
    ASSERT_TRUE(Eventually([&] { return host.Hooks() == &vm; }));
    ASSERT_EQ(LoadNamed("default.mex"), 0);
    ASSERT_EQ(vm.vm_control(kCommandRun, 0, nullptr), 0);
    EXPECT_EQ(Status(vm, kStatusSchedulerActive), 1) << "a run taken reads as running before it has begun";
    ASSERT_EQ(vm.vm_control(kCommandReload, 0, nullptr), 0);
    ASSERT_EQ(vm.vm_control(kCommandStart, 0, nullptr), 0);
    ASSERT_TRUE(Eventually([&] {
        const std::vector<std::string> events = host.EventLog();
        return std::find(events.begin(), events.end(), "detach") != events.end();
    })) << "the run ended";
    EXPECT_EQ(host.Printed(), "ran\r\nran\r\n");
    EXPECT_TRUE(Eventually([&] { return Status(vm, kStatusSchedulerActive) == 0; })) << "ended";
    EXPECT_EQ(Status(vm, 2), 0) << "no error";
    EXPECT_EQ(vm.vm_control(kCommandTerminate, 0, nullptr), 0);
    thread.join();
}

// A run asked for before the thread's load cannot start when that load fails: the host learns it
// from its next run, which answers the load's failure, and the machine stays idle.
TEST_F(ControlTest, ARunAskedForBeforeTheThreadsLoadIsDroppedWhenTheLoadFails) {
    host.files["other.mex"] = vm::vvm::testing::AssembleImage(Looping());
    std::thread thread([&] { vm.vm_main(memory, parameters); });
    ASSERT_TRUE(Eventually([&] { return host.Hooks() == &vm; }));
    ASSERT_EQ(LoadNamed("other.mex"), 0);
    ASSERT_EQ(vm.vm_control(kCommandRun, 0, nullptr), 0);
    // No "default.mex": the start's load fails.
    ASSERT_EQ(vm.vm_control(kCommandStart, 0, nullptr), 0);
    ASSERT_TRUE(Eventually([&] { return vm.LoadStatus() != 0; }));
    EXPECT_EQ(vm.vm_control(kCommandRun, 0, nullptr), vm.LoadStatus()) << "idle, with no program to run";
    EXPECT_EQ(Status(vm, kStatusSchedulerActive), 0);
    EXPECT_TRUE(host.EventLog().empty()) << "no run started";
    EXPECT_EQ(vm.vm_control(kCommandTerminate, 0, nullptr), 0);
    thread.join();
}

// A start (21) sent to a machine idle after its cycle's load belongs to the next cycle, which only
// a reload begins: a run right after it, in each form a host sends one, runs the program that
// cycle loaded, or is refused with that load's status when it loaded none. It never waits for a
// load that does not come, nor schedules with no program.
TEST_F(ControlTest, AStartToAMachineIdleAfterItsLoadLeavesARunToTheProgramItHas) {
    const struct {
        const char* what;
        int32_t code;
        std::vector<int32_t> values;
    } runs[] = {{"run", kCommandRun, {}}, {"run with value 0", kCommandRun, {0}}, {"run task 0", kCommandRunTask, {0}}};
    for (const bool loaded : {false, true}) {
        for (const auto& r : runs) {
            SCOPED_TRACE(std::string(r.what) + (loaded ? ", program loaded" : ", no program"));
            VirtualMachine machine(host);
            host.files.clear();
            if (loaded) host.files["default.mex"] = vm::vvm::testing::AssembleImage(Looping());
            std::thread thread([&] { machine.vm_main(memory, parameters); });
            ASSERT_TRUE(Eventually([&] { return host.Hooks() == &machine; }));
            // The cycle's load has ended: it has opened the file and item 9 answers the statics, or
            // the load's failure (which it also answers before any load).
            const std::vector<uint16_t> before = host.Keywords();
            const auto opensBefore = std::count(before.begin(), before.end(), kKeywordFileOpen);
            auto loadEnded = [&](long loads) {
                const std::vector<uint16_t> keywords = host.Keywords();
                const int32_t statics = Status(machine, 9);
                return std::count(keywords.begin(), keywords.end(), kKeywordFileOpen) - opensBefore >= loads &&
                       (loaded ? statics == 0 : statics <= -1000) &&
                       Status(machine, kStatusTaskCount) == (loaded ? 2 : 0);
            };
            ASSERT_EQ(machine.vm_control(kCommandStart, 0, nullptr), 0);
            ASSERT_TRUE(Eventually([&] { return loadEnded(1); }));

            ASSERT_EQ(machine.vm_control(kCommandStart, 0, nullptr), 0);
            const uint16_t status = machine.vm_control(r.code, static_cast<int32_t>(r.values.size()), r.values.data());
            if (loaded) {
                EXPECT_EQ(status, 0);
                EXPECT_TRUE(Eventually([&] { return machine.RunFlag(); })) << "the loaded program runs";
                EXPECT_EQ(machine.vm_control(kCommandBreakCancel, 0, nullptr), 0);
            } else {
                EXPECT_NE(machine.LoadStatus(), 0);
                EXPECT_EQ(status, machine.LoadStatus()) << "refused with the load's status";
            }
            EXPECT_TRUE(Eventually([&] { return Status(machine, kStatusSchedulerActive) == 0; }));
            // The start was not kept for the next cycle: after a reload the machine waits for a
            // start of its own, and loads the file as it is then.
            ASSERT_EQ(machine.vm_control(kCommandReload, 0, nullptr), 0);
            ImageParts three = Looping();
            three.tasks = {0, 0, 0};
            host.files["default.mex"] = vm::vvm::testing::AssembleImage(three);
            ASSERT_EQ(machine.vm_control(kCommandStart, 0, nullptr), 0);
            EXPECT_TRUE(Eventually([&] {
                const std::vector<uint16_t> keywords = host.Keywords();
                return std::count(keywords.begin(), keywords.end(), kKeywordFileOpen) - opensBefore == 2 &&
                       Status(machine, kStatusTaskCount) == 3;
            })) << "the file stored after the reload is loaded";
            EXPECT_EQ(machine.vm_control(kCommandTerminate, 0, nullptr), 0);
            thread.join();
            host.InstallHooks(nullptr);
        }
    }
}

// A run sent right after a start, in each form a host sends one, before the machine's thread has
// taken that start or while it loads: the run waits for the load's end, and then runs the program
// just loaded or is refused with the load's status. So after the first start, and after a reload
// (the host's stop, store, start and run).
TEST_F(ControlTest, ARunRightAfterAStartRunsWhatTheStartLoadsOrIsRefusedWithItsStatus) {
    const std::vector<uint8_t> program = vm::vvm::testing::AssembleImage(Looping());
    std::vector<uint8_t> broken = program;
    broken.back() ^= 0x5A;
    const struct {
        const char* what;
        int32_t code;
        std::vector<int32_t> values;
    } runs[] = {{"run", kCommandRun, {}}, {"run with value 0", kCommandRun, {0}}, {"run task 0", kCommandRunTask, {0}}};
    const struct {
        const char* what;
        std::optional<std::vector<uint8_t>> file;
        uint16_t status;
    } files[] = {{"a program", program, 0}, {"a broken file", broken, kErrChecksum}, {"no file", std::nullopt, 0}};
    for (const bool afterReload : {false, true}) {
        for (const auto& f : files) {
            for (const auto& r : runs) {
                SCOPED_TRACE(std::string(r.what) + " after a start loading " + f.what +
                             (afterReload ? ", after a reload" : ", the first start"));
                VirtualMachine machine(host);
                host.files.clear();
                host.files["default.mex"] = program;
                std::thread thread([&] { machine.vm_main(memory, parameters); });
                ASSERT_TRUE(Eventually([&] { return host.Hooks() == &machine; }));
                if (afterReload) {
                    // A cycle with the program, ended by the host's stop.
                    ASSERT_EQ(machine.vm_control(kCommandStart, 0, nullptr), 0);
                    ASSERT_TRUE(Eventually([&] { return Status(machine, kStatusTaskCount) == 2; }));
                    ASSERT_EQ(machine.vm_control(kCommandReload, 0, nullptr), 0);
                }
                host.files.erase("default.mex");
                if (f.file) host.files["default.mex"] = *f.file;
                ASSERT_EQ(machine.vm_control(kCommandStart, 0, nullptr), 0);
                const uint16_t status = machine.vm_control(r.code, static_cast<int32_t>(r.values.size()), r.values.data());
                EXPECT_NE(machine.LoadStatus(), kErrNotAvailable) << "answered after the start's load";
                if (f.file && f.status == 0) {
                    EXPECT_EQ(status, 0);
                    EXPECT_TRUE(Eventually([&] { return Status(machine, 6) == 5; })) << "the program loaded runs";
                    EXPECT_EQ(Status(machine, kStatusTaskCount), 2);
                    EXPECT_EQ(machine.vm_control(kCommandBreakCancel, 0, nullptr), 0);
                } else {
                    EXPECT_NE(machine.LoadStatus(), 0);
                    if (f.status != 0) EXPECT_EQ(machine.LoadStatus(), f.status);
                    EXPECT_EQ(status, machine.LoadStatus()) << "refused with the load's status";
                    EXPECT_EQ(Status(machine, kStatusSchedulerActive), 0) << "nothing runs";
                    EXPECT_EQ(Status(machine, 9), -1000 - machine.LoadStatus());
                    EXPECT_EQ(Status(machine, kStatusTaskCount), 0);
                }
                EXPECT_TRUE(Eventually([&] { return Status(machine, kStatusSchedulerActive) == 0; }));
                EXPECT_EQ(machine.vm_control(kCommandTerminate, 0, nullptr), 0);
                thread.join();
                host.InstallHooks(nullptr);
            }
        }
    }
}

// A run asked for between the cycles (after a reload, before the next start) runs the program the
// next start loads; a break takes it back, and a load that fails leaves it refused after the fact:
// nothing reads as running and the error status tells the load's failure.
TEST_F(ControlTest, ARunBetweenTheCyclesRunsTheNextProgramOrTheStatusSaysWhyNot) {
    ImageParts three = Looping();
    three.tasks = {0, 0, 0};
    const std::vector<uint8_t> next = vm::vvm::testing::AssembleImage(three);
    std::vector<uint8_t> broken = next;
    broken.back() ^= 0x5A;
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        bool broken;
        bool breakFirst;
    } cases[] = {{"the next program", next, false, false},
                 {"a broken file", broken, true, false},
                 {"a break before the start", next, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualMachine machine(host);
        host.files.clear();
        host.files["default.mex"] = vm::vvm::testing::AssembleImage(Looping());
        std::thread thread([&] { machine.vm_main(memory, parameters); });
        ASSERT_TRUE(Eventually([&] { return host.Hooks() == &machine; }));
        ASSERT_EQ(machine.vm_control(kCommandStart, 0, nullptr), 0);
        ASSERT_TRUE(Eventually([&] { return Status(machine, kStatusTaskCount) == 2; }));
        ASSERT_EQ(machine.vm_control(kCommandReload, 0, nullptr), 0);
        ASSERT_EQ(machine.vm_control(kCommandRun, 0, nullptr), 0) << "taken for the next cycle";
        EXPECT_EQ(Status(machine, kStatusSchedulerActive), 1) << "a run taken reads as running";
        if (c.breakFirst) {
            EXPECT_EQ(machine.vm_control(kCommandBreakAbort, 0, nullptr), 0);
            EXPECT_EQ(Status(machine, kStatusSchedulerActive), 0) << "taken back";
        }
        host.files["default.mex"] = c.file;
        ASSERT_EQ(machine.vm_control(kCommandStart, 0, nullptr), 0);
        // A host's status read after the start: its load has ended.
        ASSERT_TRUE(Eventually([&] { return machine.LoadStatus() != 0 || Status(machine, kStatusTaskCount) == 3; }));
        if (c.broken || c.breakFirst) {
            EXPECT_TRUE(Eventually([&] { return Status(machine, kStatusSchedulerActive) == 0; })) << "nothing runs";
            EXPECT_FALSE(machine.RunFlag());
            EXPECT_EQ(Status(machine, 2), c.broken ? kErrChecksum : 0) << "the last error";
            EXPECT_EQ(Status(machine, 6), -1);
        } else {
            EXPECT_TRUE(Eventually([&] { return Status(machine, 6) == 5; })) << "the next program runs";
            EXPECT_EQ(machine.vm_control(kCommandRun, 0, nullptr), kErrProgramRunning);
            EXPECT_EQ(machine.vm_control(kCommandBreakCancel, 0, nullptr), 0);
            EXPECT_TRUE(Eventually([&] { return Status(machine, kStatusSchedulerActive) == 0; }));
        }
        EXPECT_EQ(machine.vm_control(kCommandTerminate, 0, nullptr), 0);
        thread.join();
        host.InstallHooks(nullptr);
    }
}

// Command 23 ends the machine's thread from any state it is in; from then on every command is
// refused with "Function not available" (the machine is gone), and the status items say so:
// nothing runs, no line, the thread has ended.
TEST_F(ControlTest, AfterATerminateTheThreadHasEndedAndEveryCommandIsRefused) {
    const int32_t zero[] = {0};
    const std::vector<uint32_t> name = vm::vvm::testing::PackName("default.mex");
    const int32_t* nameWords = reinterpret_cast<const int32_t*>(name.data());
    const struct {
        const char* what;
        std::function<void(VirtualMachine&)> before;
    } states[] = {
        {"waiting for its first start", [](VirtualMachine&) {}},
        {"idle with its program",
         [&](VirtualMachine& m) {
             ASSERT_EQ(m.vm_control(kCommandStart, 0, nullptr), 0);
             ASSERT_TRUE(Eventually([&] { return Status(m, kStatusTaskCount) == 2; }));
         }},
        {"running",
         [&](VirtualMachine& m) {
             ASSERT_EQ(m.vm_control(kCommandStart, 0, nullptr), 0);
             ASSERT_EQ(m.vm_control(kCommandRun, 0, nullptr), 0);
             ASSERT_TRUE(Eventually([&] { return Status(m, 6) == 5; }));
         }},
        {"with a run for the next cycle",
         [&](VirtualMachine& m) {
             ASSERT_EQ(m.vm_control(kCommandStart, 0, nullptr), 0);
             ASSERT_TRUE(Eventually([&] { return Status(m, kStatusTaskCount) == 2; }));
             ASSERT_EQ(m.vm_control(kCommandReload, 0, nullptr), 0);
             ASSERT_EQ(m.vm_control(kCommandRun, 0, nullptr), 0);
         }},
    };
    const struct {
        const char* what;
        int32_t code;
        int32_t count;
        const int32_t* values;
    } commands[] = {{"run", kCommandRun, 0, nullptr},        {"run with value 0", kCommandRun, 1, zero},
                    {"run task 0", kCommandRunTask, 1, zero}, {"start", kCommandStart, 0, nullptr},
                    {"reload", kCommandReload, 0, nullptr},   {"terminate", kCommandTerminate, 0, nullptr},
                    {"break", kCommandBreakAbort, 0, nullptr}, {"load", kCommandLoad, 12, nameWords},
                    {"make current", kCommandMakeCurrent, 0, nullptr}, {"debug on", 11, 1, zero}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.what);
        VirtualMachine machine(host);
        host.files["default.mex"] = vm::vvm::testing::AssembleImage(Looping());
        std::thread thread([&] { machine.vm_main(memory, parameters); });
        ASSERT_TRUE(Eventually([&] { return host.Hooks() == &machine; }));
        state.before(machine);
        ASSERT_EQ(machine.vm_control(kCommandTerminate, 0, nullptr), 0);
        thread.join();
        EXPECT_EQ(Status(machine, kStatusThreadEnded), 1);
        for (const auto& c : commands) {
            EXPECT_EQ(machine.vm_control(c.code, c.count, c.values), kErrNotAvailable) << c.what;
            EXPECT_EQ(Status(machine, kStatusSchedulerActive), 0) << "after " << c.what;
            EXPECT_EQ(Status(machine, 6), -1) << "after " << c.what;
        }
        EXPECT_FALSE(machine.RunFlag());
        host.InstallHooks(nullptr);
    }
}

// The scheduler asked to run with no program started (nothing loaded, or a load that failed)
// runs nothing and leaves the machine idle.
TEST_F(ControlTest, TheSchedulerWithNoProgramRunsNothing) {
    for (const bool failedLoad : {false, true}) {
        if (failedLoad) {
            host.files["broken.mex"] = {1, 2, 3, 4};
            ASSERT_NE(LoadNamed("broken.mex"), 0);
        }
        vm.vm_schedule();
        EXPECT_TRUE(vm.IdleFlag()) << failedLoad;
        EXPECT_FALSE(vm.RunFlag()) << failedLoad;
        EXPECT_EQ(Status(vm, kStatusSchedulerActive), 0) << failedLoad;
    }
}

TEST_F(ControlTest, AnImageWithTheAutoFlagStartsAfterItsLoadWhenTheThreadAllowsIt) {
    ImageParts p = Looping();
    p.flags = kFlagAuto;
    host.files["default.mex"] = vm::vvm::testing::AssembleImage(p);
    parameters.autoStart = true;
    std::thread thread([&] { vm.vm_main(memory, parameters); });
    ASSERT_TRUE(Eventually([&] { return host.Hooks() == &vm; }));
    ASSERT_EQ(vm.vm_control(kCommandStart, 0, nullptr), 0);
    ASSERT_TRUE(Eventually([&] { return Status(vm, kStatusSchedulerActive) == 1; }));
    // A terminate while running ends the run and the thread.
    EXPECT_EQ(vm.vm_control(kCommandTerminate, 0, nullptr), 0);
    thread.join();
    EXPECT_EQ(Status(vm, kStatusSchedulerActive), 0);
    EXPECT_EQ(Status(vm, kStatusThreadEnded), 1);
}

TEST_F(ControlTest, TheRingRefusesACommandThatWouldFillItAndLoadsTakeTheirNameAsText) {
    // Idle: commands the machine takes later queue up; the write index never reaches the read index.
    const int32_t values[8] = {};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vm.vm_control(11, 8, values), 0) << i;  // 27 words
    EXPECT_EQ(vm.vm_control(11, 4, values), kErrCommandInvalid) << "5 more would fill the ring";
    EXPECT_EQ(vm.vm_control(11, 3, values), 0) << "4 more leave one word free";
    EXPECT_EQ(vm.vm_control(11, 0, nullptr), kErrCommandInvalid);
    EXPECT_EQ(vm.vm_control(11, -1, nullptr), kErrCommandInvalid);
    EXPECT_EQ(Status(vm, 17), 0) << "the host-command bit is not shown";
    vm.vm_process_commands();
    EXPECT_EQ(vm.vm_control(11, 8, values), 0) << "drained";

    host.files["other.mex"] = vm::vvm::testing::AssembleImage(Looping());
    EXPECT_EQ(LoadNamed("other.mex"), 0);
    const auto calls = host.Calls();
    const auto open = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.keyword == kKeywordFileOpen; });
    ASSERT_NE(open, calls.end());
    EXPECT_EQ(open->args, (std::vector<uint32_t>{10, 0x6568746F, 0x656D2E72, 0x78, 1, 0, 0}))
        << "length with the NUL, the name words, key 1, read, size 0";
}

TEST_F(ControlTest, StatusItemsAnswerTheirValuesAndUnknownItems126) {
    parameters.status14 = 7;
    parameters.maxTasks = 300;
    parameters.status16 = 9;
    Rebind();
    const struct {
        int32_t item;
        int32_t value;
    } cases[] = {{0, 13}, {1, -43}, {5, 0}, {10, 8}, {11, 0}, {14, 7}, {15, 300}, {16, 9}, {19, 1}, {27, 6000},
                 {28, 0}, {99, -1000 - kErrCommandInvalid}};
    for (const auto& c : cases) EXPECT_EQ(Status(vm, c.item), c.value) << "item " << c.item;
}

}  // namespace
