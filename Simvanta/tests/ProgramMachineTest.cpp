// The program virtual machine inside the controller: started by the system start, it loads
// "default.mex" from the file store, answers the program-control keywords 307 and 605, prints its
// break message on the terminal, and ends with the controller.
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "FirmwareFixture.h"
#include "../src/ProgramMachine.h"
#include "Simvanta/Errors.h"
#include "Simvanta/PackedText.h"
#include "common/vm/Opcodes.h"
#include "common/vm/VirtualMachine.h"
#include "common/vm/testing/ImageAssembler.h"
#include "common/vm/testing/TextAssembler.h"
#include "platform/testing/Eventually.h"

namespace {

using namespace fixture;
using vm::testing::Eventually;
namespace vvm = vm::vvm;

class ProgramMachineTest : public FirmwareTest {
protected:
    int32_t Status(uint32_t item) { return Word(605, {item}); }
    // The program text assembled as the controller's "default.mex", loaded by the system start.
    void StoreAndStart(const char* program, int32_t tasks) {
        vvm::testing::ImageParts parts;
        std::string error;
        ASSERT_TRUE(vvm::testing::AssembleText(program, &parts, &error)) << error;
        parts.platform = vm::simvanta::kPlatform;
        ASSERT_EQ(StoreFile("default.mex", vvm::testing::AssembleImage(parts)), 0);
        tick->advance(1);
        ASSERT_TRUE(WaitForLoad(tasks));
    }
};

// Task 0 yields in a loop on line 3; task 1 does nothing.
std::vector<uint8_t> LoopingImage(size_t tasks) {
    vvm::testing::ImageParts p;
    p.code = {vvm::Instruction(vvm::kOpYield), vvm::Instruction(vvm::kOpJump, 0)};
    p.lineMap = {{3, 0}};
    p.tasks.assign(tasks, 0);
    return vvm::testing::AssembleImage(p);
}

// Every request slot of the controller, held as a busy host's transactions hold them, until
// released (at the latest when it goes). A slot that the last transaction's channel has not
// freed yet is taken once it is.
class HeldSlots {
public:
    explicit HeldSlots(CSimvanta& c) : c_(c) {
        Eventually([&] {
            while (PacketSlot* slot = c_.TakeRequestSlot()) slots_.push_back(slot);
            return slots_.size() == static_cast<size_t>(PacketPool::kSlots);
        });
    }
    ~HeldSlots() { release(); }
    size_t count() const { return slots_.size(); }
    void release() {
        for (PacketSlot* slot : slots_) c_.FreeSlot(slot);
        slots_.clear();
    }

private:
    CSimvanta& c_;
    std::vector<PacketSlot*> slots_;
};

TEST_F(ProgramMachineTest, TheSystemStartLoadsDefaultMexAndTheHostRunsAndBreaksIt) {
        EXPECT_EQ(Status(vvm::kStatusSchedulerActive), 0) << "answers from the constructor on";
    ASSERT_EQ(StoreFile("default.mex", LoopingImage(2)), 0);
    tick->advance(1);  // the constructor's start: command 21
    ASSERT_TRUE(WaitForLoad(2));

    EXPECT_EQ(Write(307, {4, 1, 0}), 0) << "run task 0: the program";
    ASSERT_TRUE(Eventually([&] { return Status(vvm::kStatusSchedulerActive) == 1; }));
    EXPECT_EQ(Write(307, {0, 0}), vvm::kErrProgramRunning);
    EXPECT_EQ(Write(307, {1, 0}), 0) << "break";
    ASSERT_TRUE(Eventually([&] { return Status(vvm::kStatusSchedulerActive) == 0; }));
    std::string text;
    ASSERT_TRUE(Eventually([&] {
        text += Terminal();
        return text.find("\r\n") != std::string::npos;
    }));
    EXPECT_EQ(text, "Break at line 3\r\n");

    EXPECT_EQ(Write(307, {3, 0}), vvm::kErrCommandInvalid) << "idle";
    EXPECT_EQ(Read(605, {12345}, nullptr), vvm::kErrCommandInvalid);
}

TEST_F(ProgramMachineTest, Command8LoadsANamedFileAndAShortRequestIsRefused) {
    tick->advance(1);  // the controller's own start: its load finds no "default.mex"
    ASSERT_TRUE(Eventually([&] { return c->programMachine().machine().LoadStatus() == 180; }));
        ASSERT_EQ(StoreFile("two.mex", LoopingImage(3)), 0);
    std::vector<uint32_t> name(3, 0);
    text_pack("two.mex", name.data(), 0);
    EXPECT_EQ(Write(307, {8, 8, name[0], name[1]}), 0);
    EXPECT_EQ(Status(vvm::kStatusTaskCount), 3);
    EXPECT_EQ(Write(307, {8, 8, name[0]}), 3) << "the name's second word missing";
    EXPECT_EQ(Write(307, {4, 2, 0}), 3) << "a value missing";
    std::vector<uint32_t> none(3, 0);
    text_pack("none.mex", none.data(), 0);
    EXPECT_EQ(Write(307, {8, 9, none[0], none[1], none[2]}), 180) << "no such file: the store's code";
    EXPECT_EQ(Write(307, {0, 0}), 180) << "the failed load's status refuses the start";
}

// With the error registers on, the error event takes the controller's active errors one record
// at a time, oldest first, and runs its handler once for each: the controller error that was
// already active, then the program's own division by zero with its line. The records are read
// off the list, as ErrorReadNext reads them.
TEST_F(ProgramMachineTest, TheErrorHandlerRunsOnceForEachActiveErrorRecord) {
    const char* program = R"(
.globals 1
.flags 0x80
.event 1 onerror
.priority 1
.const zero 0
.const one 1
.line 4
  pushga 0
  pushc one
  pushc zero
  idiv.ii
  store
.line 5
  stop 0
onerror:
.line 10
  item 0
  print.i 0x02
  item 1
  print.i 0x02
  item 2
  print.i 0x01
  ret
)";
    StoreAndStart(program, 1);
    if (HasFatalFailure()) return;

    const int32_t data[] = {7};
    vm::simvanta::errors::RaiseControllerError(30011, data);
    ASSERT_EQ(Word(922, {0, static_cast<uint32_t>(-1)}), 1) << "an active error before the run";
    ASSERT_EQ(Write(307, {0, 0}), 0);
    std::string text;
    ASSERT_TRUE(Eventually([&] {
        text += Terminal();
        return text.size() >= 2 && text.find("3100") != std::string::npos && text.back() == '\n';
    })) << text;
    ASSERT_TRUE(Eventually([&] { return Status(vvm::kStatusSchedulerActive) == 0; }));
    text += Terminal();
    EXPECT_EQ(text, "30011\t-1\t-1\r\n3100\t4\t-1\r\n");
    EXPECT_EQ(Word(922, {0, static_cast<uint32_t>(-1)}), 0) << "both records were taken";
}

// Each start of the system has the machine read the controller's counts and load default.mex
// through the firmware's own keyword client; each stop sends it a reload from inside the keyword.
// A stop through that same client while the machine loads is served at once (the machine never
// holds what the stop waits for while it waits for the client), and the machine ends loaded.
TEST_F(ProgramMachineTest, AStopWhileTheMachineLoadsIsServedAndTheNextStartLoadsAgain) {
    ASSERT_EQ(StoreFile("default.mex", LoopingImage(2)), 0);
    tick->advance(1);  // the constructor's start
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(Internal(856, true, {1}), 0) << "stop, round " << round;
        ASSERT_EQ(Write(856, {3}), 0) << "start, round " << round;
        tick->advance(1);  // running: the machine's start, while the stop's reload may still be on
    }
    EXPECT_TRUE(WaitForLoad(2)) << "loaded after the last start";
    EXPECT_EQ(Status(vvm::kStatusSchedulerActive), 0);
}

}  // namespace

namespace {

// The machine's load makes its keyword calls while every request slot is taken, as the host's
// transactions take them for a moment on a busy machine: each call waits for a slot rather than
// failing the load with "Host busy", so the program and the controller's counts are there once
// the slots come free.
TEST_F(ProgramMachineTest, ALoadThatFindsEveryRequestSlotTakenGoesOnOnceOneIsFree) {
    ASSERT_EQ(StoreFile("default.mex", LoopingImage(2)), 0);
    ASSERT_EQ(Internal(0, false, {}), 0) << "the client's last status: no refusal yet";
    HeldSlots held(*c);
    ASSERT_EQ(held.count(), static_cast<size_t>(PacketPool::kSlots));
    tick->advance(1);  // the constructor's start: the machine reads the counts and loads
    ASSERT_TRUE(Eventually([&] { return c->LastInternalStatus() == kErrHostBusy; })) << "the machine found no slot";
    held.release();
    ASSERT_TRUE(WaitForLoad(2));
    EXPECT_EQ(c->programMachine().machine().Counts().inputBanks, 24u) << "read, not refused";
    EXPECT_EQ(Write(307, {4, 1, 0}), 0) << "the program runs";
    EXPECT_TRUE(Eventually([&] { return Status(vvm::kStatusSchedulerActive) == 1; }));
}

// A slot that never comes free: each call gives up after the client's 2000 ms of controller
// time, the load fails with "Host busy" and a start is refused with it; the next start, with the
// slots free again, loads.
TEST_F(ProgramMachineTest, AWaitForASlotThatNeverComesFreeEndsOnControllerTime) {
    ASSERT_EQ(StoreFile("default.mex", LoopingImage(2)), 0);
    std::future<uint16_t> run;  // before the slots: they are let go before a failed test waits for it
    ASSERT_EQ(Internal(0, false, {}), 0) << "the client's last status: no refusal yet";
    HeldSlots held(*c);
    ASSERT_EQ(held.count(), static_cast<size_t>(PacketPool::kSlots));
    tick->advance(1);
    ASSERT_TRUE(Eventually([&] { return c->LastInternalStatus() == kErrHostBusy; }));
    // A run while the machine loads waits for the load's end (the ticks go on meanwhile) and is
    // refused with the failed load's status; so is a run after it.
    for (int n = 0; n < 2; ++n) {
        run = std::async(std::launch::async, [&] { return c->programHooks().callCommand(vvm::kCommandRun); });
        ASSERT_TRUE(RunUntil([&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(c->programMachine().machine().LoadStatus(), kErrHostBusy);
        EXPECT_EQ(run.get(), kErrHostBusy) << n;
        EXPECT_TRUE(c->programMachine().machine().IdleFlag()) << "nothing runs";
    }

    held.release();
    ASSERT_EQ(Internal(856, true, {1}), 0) << "stop";
    ASSERT_EQ(Write(856, {3}), 0) << "start";
    tick->advance(1);
    EXPECT_TRUE(WaitForLoad(2));
}

// The machine told to end while a call waits for a slot ends at once, with no tick at all: a
// controller being destroyed must not wait for controller time that no tick will bring.
TEST_F(ProgramMachineTest, ATerminateEndsTheMachinesWaitForASlotAtOnce) {
    ASSERT_EQ(StoreFile("default.mex", LoopingImage(2)), 0);
    ASSERT_EQ(Internal(0, false, {}), 0) << "the client's last status: no refusal yet";
    HeldSlots held(*c);
    ASSERT_EQ(held.count(), static_cast<size_t>(PacketPool::kSlots));
    tick->advance(1);
    ASSERT_TRUE(Eventually([&] { return c->LastInternalStatus() == kErrHostBusy; }));
    EXPECT_EQ(c->programHooks().callCommand(kVmTerminate), 0);
    int32_t ended = 0;
    EXPECT_TRUE(Eventually([&] { return c->programHooks().callStatus(vvm::kStatusThreadEnded, &ended) == 0 && ended != 0; }));
}

}  // namespace

namespace {

// A host that takes the task count for "loaded" sends its run at once after a start; the run
// comes to the command server while the machine's load makes its own keyword calls through that
// same server. The run waits for the load's end (the load's calls are served meanwhile) and starts
// the program it loaded, and the count shows only a finished load, round after round.
TEST_F(ProgramMachineTest, AHostRunWhileTheMachineLoadsIsAnsweredAtTheLoadsEndAndRunsItsProgram) {
    ASSERT_EQ(StoreFile("default.mex", LoopingImage(2)), 0);
    tick->advance(1);  // the constructor's start
    ASSERT_TRUE(WaitForLoad(2));
    for (int round = 0; round < 100; ++round) {
        const int32_t count = 3 + round % 2;
        ASSERT_EQ(Internal(856, true, {1}), 0) << "stop, round " << round;
        ASSERT_TRUE(RunUntil([&] { return Status(vvm::kStatusSchedulerActive) == 0; }, 10000)) << "round " << round;
        ASSERT_EQ(StoreFile("default.mex", LoopingImage(static_cast<size_t>(count))), 0);
        ASSERT_EQ(Write(856, {3}), 0) << "start, round " << round;
        tick->advance(1);  // the machine reads the counts and loads through the keyword client
        std::future<uint16_t> run = std::async(std::launch::async, [&] { return Write(307, {0, 0}); });
        // The count read while the load goes on is the finished load's or none.
        const int32_t tasks = Status(vvm::kStatusTaskCount);
        EXPECT_TRUE(tasks == 0 || tasks == count) << tasks << ", round " << round;
        ASSERT_TRUE(RunUntil([&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000))
            << "the run still waits, round " << round;
        const uint16_t status = run.get();
        ASSERT_EQ(status, 0) << "round " << round;
        // Loaded, and running: the program runs.
        ASSERT_TRUE(RunUntil([&] { return Status(vvm::kStatusTaskCount) == count; }, 10000)) << "round " << round;
        ASSERT_EQ(c->programMachine().machine().LoadStatus(), 0) << "round " << round;
        EXPECT_EQ(Status(vvm::kStatusSchedulerActive), 1) << "round " << round;
        EXPECT_TRUE(RunUntil([&] { return Status(6) == 3; }, 10000)) << "on its line, round " << round;
    }
}

// A request routed as the host's transaction routes it, in a slot the caller took.
void RouteHostRequest(CSimvanta& c, PacketSlot* slot, uint16_t keyword, bool write, const std::vector<uint32_t>& args) {
    slot->words.fill(0);
    slot->setTransport(2, kNodeHost, static_cast<uint16_t>(12 + 4 * args.size()));
    slot->words[2] = vm::simvanta::testing::HostCommand(keyword, write);
    std::copy(args.begin(), args.end(), slot->words.begin() + kPacketHeaderWords);
    ASSERT_TRUE(c.Route(slot));
}

// A host whose run waits in a channel for the machine's load sends its next request before the
// run is answered (its own wait for the answer ran out): that request waits at the head of the
// command server's queue while the load's keyword calls overtake it, each leaving its place
// empty. The load makes more calls than the queue has places; none is dropped, the load ends
// with the program, the run starts it and the waiting request is answered after it.
TEST_F(ProgramMachineTest, TheLoadsCallsPastAHostRequestWaitingForTheBusyServerAreNotDropped) {
    vvm::VirtualMachine& machine = c->programMachine().machine();
    ASSERT_EQ(StoreFile("default.mex", LoopingImage(2)), 0);
    tick->advance(1);  // the constructor's start
    ASSERT_TRUE(WaitForLoad(2));
    ASSERT_EQ(StoreFile("default.mex", LoopingImage(3)), 0);
    ASSERT_EQ(Internal(856, true, {1}), 0) << "stop";
    ASSERT_EQ(Write(856, {3}), 0) << "start";
    ASSERT_EQ(Internal(0, false, {}), 0) << "the client's last status: no refusal yet";
    std::vector<PacketSlot*> slots;
    ASSERT_TRUE(Eventually([&] {
        while (PacketSlot* slot = c->TakeRequestSlot()) slots.push_back(slot);
        return slots.size() == static_cast<size_t>(PacketPool::kSlots);
    }));
    tick->advance(1);  // the tick takes the start: the load's first call waits for a slot
    ASSERT_TRUE(Eventually([&] { return c->LastInternalStatus() == kErrHostBusy; })) << "the load found no slot";
    RouteHostRequest(*c, slots[0], 307, true, {0, 0});
    ASSERT_TRUE(Eventually([&] { return !c->HostRequestWaiting(); })) << "a channel takes the run, which waits";
    RouteHostRequest(*c, slots[1], 605, false, {vvm::kStatusTaskCount});
    EXPECT_TRUE(c->HostRequestWaiting()) << "the status read waits for the busy server";
    // The two other slots go back: the load goes on, one call at a time.
    c->FreeSlot(slots[2]);
    c->FreeSlot(slots[3]);
    ASSERT_TRUE(RunUntil([&] { return !c->HostRequestWaiting(); })) << "the status read is answered after the run";
    EXPECT_EQ(machine.LoadStatus(), 0) << "no call refused with \"Host busy\"";
    int32_t active = 0;
    EXPECT_EQ(c->programHooks().callStatus(vvm::kStatusSchedulerActive, &active), 0);
    EXPECT_EQ(active, 1) << "the run started the program it waited for";
    EXPECT_EQ(Status(vvm::kStatusTaskCount), 3);
}

}  // namespace

namespace {

// The host stores its program, starts the system and runs at once, before any tick has taken
// the start: the run takes the start, waits for its load and runs the program it loads. It is not
// refused with the status of the last load: 66 while the controller's own start is still to be
// taken (the host's start changes nothing then), 180 after that start's load found no file and
// the host stopped the system.
class RunAfterStartTest : public ProgramMachineTest {
protected:
    void StoreStartAndRunAtOnce() {
        ASSERT_EQ(Status(vvm::kStatusTaskCount), 0);
        ASSERT_EQ(StoreFile("default.mex", LoopingImage(2)), 0);
        ASSERT_EQ(Write(856, {3}), 0) << "start";
        EXPECT_EQ(Write(307, {0, 0}), 0) << "run, sent before a tick";
        EXPECT_EQ(Status(vvm::kStatusSchedulerActive), 1) << "running from the moment it is taken";
        ASSERT_TRUE(RunUntil([&] { return Status(6) == 3; }, 10000)) << "the program runs on its line";
        EXPECT_EQ(c->programMachine().machine().LoadStatus(), 0);
        EXPECT_EQ(Status(vvm::kStatusTaskCount), 2);
    }
};

TEST_F(RunAfterStartTest, BeforeTheControllersOwnStartIsTaken) { StoreStartAndRunAtOnce(); }

TEST_F(RunAfterStartTest, AfterAStopThatFollowedALoadWithNoFile) {
    tick->advance(1);  // the constructor's start: no "default.mex"
    ASSERT_TRUE(Eventually([&] { return c->programMachine().machine().LoadStatus() == 180; }));
    ASSERT_EQ(Internal(856, true, {1}), 0) << "stop";
    StoreStartAndRunAtOnce();
}

// Status item 9 while the machine's load waits for a request slot shows no statics, as the task
// count shows no tasks: not the failure of the load before it.
TEST_F(ProgramMachineTest, StatusItem9ShowsNoStaticsWhileTheMachineLoads) {
    constexpr uint16_t kNoFile = 180;
    vvm::VirtualMachine& machine = c->programMachine().machine();
    tick->advance(1);  // the constructor's start: no "default.mex"
    ASSERT_TRUE(Eventually([&] { return machine.LoadStatus() == kNoFile; }));
    EXPECT_EQ(Status(9), -99) << "refused with the failed load's status";
    ASSERT_EQ(StoreFile("default.mex", LoopingImage(2)), 0);
    ASSERT_EQ(Internal(856, true, {1}), 0) << "stop";
    ASSERT_EQ(Write(856, {3}), 0) << "start";
    ASSERT_EQ(Internal(0, false, {}), 0) << "the client's last status: no refusal yet";
    {
        HeldSlots held(*c);
        tick->advance(1);  // the tick takes the start: the machine's load waits for a slot
        ASSERT_TRUE(Eventually([&] { return c->LastInternalStatus() == kErrHostBusy; })) << "the load found no slot";
        int32_t word = -1;
        EXPECT_EQ(c->programHooks().callStatus(9, &word), 0) << "not the last load's 180";
        EXPECT_EQ(word, 0);
        EXPECT_EQ(c->programHooks().callStatus(vvm::kStatusTaskCount, &word), 0);
        EXPECT_EQ(word, 0);
    }
    EXPECT_TRUE(WaitForLoad(2));
    EXPECT_EQ(Status(9), 0) << "loaded: the program's statics";
}

}  // namespace

namespace {

// A Print whose text the terminal cannot be given (every request slot stays taken, so neither the
// room call nor the print call gets through within the print's wait) is not dropped without a
// word: the program stops with the print's error on the print's line.
TEST_F(ProgramMachineTest, APrintTheTerminalCannotBeGivenStopsTheProgramWithItsError) {
    const char* program = R"(
.const pause 400
.const text "Hello" 8
.line 2
  pushc pause
  wait
.line 3
  pushca text
  print.s 0x01
.line 4
  stop 0
)";
    StoreAndStart(program, 1);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Write(307, {0, 0}), 0) << "run: the program waits on line 2, its clock held by the hand tick";
    auto status = [&](int32_t item) {
        int32_t word = -1;
        return c->programHooks().callStatus(item, &word) == 0 ? word : -99;
    };
    {
        HeldSlots held(*c);
        ASSERT_TRUE(RunUntil([&] { return status(vvm::kStatusSchedulerActive) == 0; })) << "the program ended";
        EXPECT_EQ(status(2), kErrHostBusy) << "the print's error";
        EXPECT_EQ(status(3), 3) << "on the print's line";
    }
    EXPECT_EQ(Terminal().find("Hello"), std::string::npos);
}

}  // namespace
