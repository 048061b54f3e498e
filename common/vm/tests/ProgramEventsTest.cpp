// Events raised by the firmware, the debugger driven by host commands while a program runs, the
// watch of statics, keyword calls that wait for their replies, and the machine's bounds.
#include <bit>
#include <functional>

#include "MachineFixture.h"
#include "common/vm/testing/TextAssembler.h"

namespace {

using namespace fixture;

ImageParts Assemble(const std::string& text) {
    ImageParts parts;
    std::string error;
    EXPECT_TRUE(vm::vvm::testing::AssembleText(text, &parts, &error)) << error;
    return parts;
}

class ProgramEventsTest : public MachineTest {
protected:
    int32_t Status(int32_t item) {
        int32_t word = 0;
        EXPECT_EQ(vm.vm_status(item, &word), 0) << item;
        return word;
    }
    uint16_t Command(int32_t code, std::vector<int32_t> values = {}) {
        return vm.vm_control(code, static_cast<int32_t>(values.size()), values.data());
    }
};

// Task 0 waits until global 0 reaches 3; handlers of type 2 sub-events 0 and 2 add 1 and 2.
// The idle passes of its timed waits move the clock.
const char* kSubEvents = R"(
.globals 1
.event 2 first
.event 2 -
.event 2 third
.priority 2
.const three 3
.const one 1
wait:
  pushg 0
  pushc three
  lt.ii
  jf done
  pushc one
  wait
  jump wait
done:
  stop 0
first:
  pushga 0
  addat.i 1
  ret
third:
  pushga 0
  addat.i 2
  ret
)";

TEST_F(ProgramEventsTest, RaisedSubEventsRunTheirHandlersOnlyWhereHandlersExist) {
    ASSERT_EQ(Load(Assemble(kSubEvents)), 0);
    int idles = 0;
    host.onIdle = [&] {
        vm.vm_tick(1);
        // Bits 0, 1 and 2: bit 1 has no handler and is dropped at the raise.
        if (++idles == 1) vm.vm_event_raise(2, 0b111, 0);
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Global(0), 3u);
    EXPECT_EQ(vm.PendingMask(), 0u);
    EXPECT_EQ(vm.ActiveMask(), 0u);
}

TEST_F(ProgramEventsTest, AClearBeforeTheDispatchTakesTheEventBack) {
    ASSERT_EQ(Load(Assemble(kSubEvents)), 0);
    int idles = 0;
    host.onIdle = [&] {
        vm.vm_tick(1);
        ++idles;
        if (idles == 1) {
            vm.vm_event_raise(2, 0b101, 0);
            vm.vm_event_clear(2, 0b001, 0);
            EXPECT_EQ(vm.PendingMask(), 1u << 2) << "bit 2 still pending";
        }
        if (idles == 50) Command(kCommandBreakCancel);
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Global(0), 2u) << "only the handler of bit 2 ran";
}

// Lines 1, 2, 3 and 5 have code; line 4 none. The loop on lines 2-3 counts to 5.
const char* kLines = R"(
.globals 1
.const five 5
.const zero 0
.line 1
  pushga 0
  pushc zero
  store
.line 2
loop:
  pushga 0
  addat.i 1
.line 3
  pushg 0
  pushc five
  lt.ii
  jt loop
.line 5
  stop 0
)";

TEST_F(ProgramEventsTest, BreakpointsOnLinesWithoutCodeNeverHitAndRunToLineMovesToTheNextLineWithCode) {
    ASSERT_EQ(Load(Assemble(kLines)), 0);
    int32_t word = 0;
    const int32_t four = 4;
    ASSERT_EQ(vm.vm_status_ex(24, 1, &four, &word), 0);
    EXPECT_EQ(word, 5);
    Command(11, {1});
    Command(12, {4});
    std::vector<int32_t> pauses;
    host.onIdle = [&] {
        if (vm.DebugState() != 1) return;
        pauses.push_back(Status(21));
        Command(18);
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(Global(0), 5u);
    EXPECT_EQ(Status(22), 1);

    // A breakpoint on line 3 hits on each pass; the run-to-line target 4 stops at 5.
    ASSERT_EQ(Load(Assemble(kLines)), 0);
    Command(11, {1});
    Command(20);
    Command(12, {3});
    pauses.clear();
    host.onIdle = [&] {
        if (vm.DebugState() != 1) return;
        pauses.push_back(Status(21));
        if (pauses.size() == 2) {
            Command(13, {3});
            Command(17, {4});
        } else {
            Command(18);
        }
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(pauses, (std::vector<int32_t>{3, 3, 5}));
}

// The breakpoint table grows down from the last word of memory: more breakpoints than the words
// the stacks leave divide the stacks again, smaller by the breakpoint words, and the program runs
// on them; a breakpoint on a line that has one replaces it.
TEST_F(ProgramEventsTest, BreakpointsBeyondTheTableDivideTheStacksAgain) {
    ASSERT_EQ(Load(Assemble(kLines)), 0);
    ASSERT_EQ(vm.Layout().breakpointCapacity, 1u);
    const uint32_t stack = vm.Layout().taskStackWords;
    for (const uint32_t word : {1u, 2u, 3u, 5u, 3u | 0x1000000u}) EXPECT_EQ(vm.vm_add_breakpoint(word), 0) << word;
    EXPECT_EQ(Status(22), 4);
    EXPECT_EQ(vm.Layout().taskStackWords, stack - 3) << "three words more than the table had";
    EXPECT_GE(vm.Layout().breakpointCapacity, 4u);
    std::vector<int32_t> table;
    for (int32_t i = 0; i < 5; ++i) {
        int32_t word = 0;
        if (vm.vm_status_ex(23, 1, &i, &word) == 0) table.push_back(word);
    }
    EXPECT_EQ(table, (std::vector<int32_t>{1, 2, 3 | 0x1000000, 5}));
    EXPECT_EQ(vm.Context(0).stackLast + vm.Layout().breakpointCapacity, kMemoryWords - 1);

    Command(11, {1});
    Command(13, {1});
    std::vector<int32_t> pauses;
    host.onIdle = [&] {
        if (vm.DebugState() != 1) return;
        pauses.push_back(Status(21));
        Command(18);
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Global(0), 5u) << "the program ran whole on its new stack";
    EXPECT_EQ(pauses, (std::vector<int32_t>{2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 5}));
    EXPECT_EQ(Status(22), 3);
}

// Memory that runs out: the breakpoint that would leave a stack no word answers 9 and is not
// added; the ones before it stay.
TEST_F(ProgramEventsTest, ABreakpointThatLeavesNoStackIsRefused) {
    memory.assign(2048, 0);
    Rebind();
    ASSERT_EQ(Load(Assemble(kLines)), 0);
    const uint32_t room = vm.Layout().taskStackWords + vm.Layout().breakpointCapacity;
    uint32_t line = 1;
    while (vm.vm_add_breakpoint(line) == 0) ++line;
    EXPECT_EQ(vm.vm_add_breakpoint(line), kErrNoHeap);
    EXPECT_EQ(static_cast<uint32_t>(Status(22)), line - 1);
    EXPECT_EQ(line - 1, room - 1) << "every word but one stack word";
    EXPECT_EQ(vm.Layout().taskStackWords, 1u);
}

TEST_F(ProgramEventsTest, PauseThenStepIntoStopsAtTheNextLine) {
    ASSERT_EQ(Load(Assemble(kLines)), 0);
    Command(11, {1});
    std::vector<int32_t> pauses;
    int idles = 0;
    host.onIdle = [&] {
        if (vm.DebugState() != 1) return;
        pauses.push_back(Status(21));
        EXPECT_EQ(Status(26) & 0xFFFFFF, pauses.back());
        if (pauses.size() < 4)
            Command(15);
        else
            Command(11, {0});
        ++idles;
    };
    Command(19);
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(pauses.size(), 4u);
    for (size_t i = 1; i < pauses.size(); ++i) EXPECT_NE(pauses[i], pauses[i - 1]) << i;
}

// Statics: "main.count" (integer), "main.values" (25 words), "Main.Timer" (timer).
ImageParts Statics() {
    ImageParts p = Assemble(R"(
.globals 300
.const zero 0
  stop 0
)");
    auto name = [](const std::string& text) {
        std::vector<uint32_t> words = vm::vvm::testing::PackName(text);
        if ((words.back() >> 24) != 0) words.push_back(0);
        return words;
    };
    std::vector<uint32_t> watch = name("MAIN");
    watch.push_back(3);
    const struct {
        uint32_t offset;
        const char* name;
    } statics[] = {{0, "count"}, {1, "values"}, {290, "Timer"}};
    for (const auto& s : statics) {
        watch.push_back(s.offset);
        const auto n = name(s.name);
        watch.insert(watch.end(), n.begin(), n.end());
    }
    p.watch = watch;
    // Data tables: integer, array of 250 integers, timer.
    p.dataTables = {kDataInteger << 24, kDataArray << 24 | 1, 1, 250, 1, 0, kDataTimer << 24};
    p.modules = {vm::vvm::testing::ModuleRecord{true, {{0, 0}, {1, 1}, {290, 6}}}};
    return p;
}

TEST_F(ProgramEventsTest, StaticsAreFoundByQualifiedNameAndWrittenInChunks) {
    ASSERT_EQ(Load(Statics()), 0);
    int32_t handle = 0;
    EXPECT_EQ(vm.vm_watch_find("main.VALUES", &handle), 0);
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(vm.vm_watch_find("other.values", &handle), kErrStaticNotFound);
    EXPECT_EQ(handle, -1);
    uint32_t info[5] = {};
    ASSERT_EQ(vm.vm_watch_info(1, info), 0);
    EXPECT_EQ(std::vector<uint32_t>(info, info + 5), (std::vector<uint32_t>{1, 250, 1, 3, 2}));
    ASSERT_EQ(vm.vm_watch_info(2, info), 0);
    EXPECT_EQ(info[0], 5u);
    EXPECT_EQ(vm.vm_watch_info(3, info), kErrStaticHandle);
    EXPECT_EQ(Status(9), 3);

    // 253 words (header and elements) in two chunks: 148 for the first, 0 for the last.
    std::vector<uint32_t> words(200);
    for (uint32_t i = 0; i < 200; ++i) words[i] = i;
    EXPECT_EQ(vm.vm_watch_write(1, 1, 0, 253, words), kErrStaticUnderrun);
    EXPECT_EQ(vm.vm_watch_write(1, 1, 1, 253, std::span(words).first(53)), 0);
    EXPECT_EQ(vm.vm_watch_write(1, 1, 1, 253, std::span(words).first(54)), kErrStaticOverrun);
    EXPECT_EQ(vm.vm_watch_write(1, 1, 2, 253, std::span(words).first(1)), kErrStaticChunk);
    std::vector<uint32_t> read;
    ASSERT_EQ(vm.vm_watch_read(1, 1, 1, 253, &read), 0);
    ASSERT_EQ(read.size(), 53u);
    EXPECT_EQ(read[52], 52u);
    // Nothing beyond the global data, whatever the host asks.
    EXPECT_EQ(vm.vm_watch_read(299, 1, 0, 2, &read), kErrStaticOverrun);
    EXPECT_EQ(vm.vm_watch_write(0xFFFFFFF0u, 1, 0, 0x20, std::span(words).first(1)), kErrStaticOverrun);
    EXPECT_EQ(vm.vm_watch_read(0, 1, 0xFFFFFFFFu, 1, &read), kErrStaticChunk);

    // Timers read and write as the time since their stored value.
    vm.vm_tick(1000);
    const uint32_t ago[] = {250};
    ASSERT_EQ(vm.vm_watch_write(290, 5, 0, 1, ago), 0);
    EXPECT_EQ(Global(290), 750u);
    ASSERT_EQ(vm.vm_watch_read(290, 5, 0, 1, &read), 0);
    EXPECT_EQ(read, std::vector<uint32_t>{250});
}

// A host whose keyword replies come later, as the command server sends them.
class DeferredHost : public vm::vvm::testing::ScriptedVmHost {
public:
    struct Request {
        uint32_t id;
        uint16_t keyword;
        std::vector<uint32_t> args;
    };
    std::vector<Request> sent;
    // Called with each request as it is sent.
    std::function<void(VirtualMachine&)> onSend;
    uint16_t SendRequest(VirtualMachine& machine, uint32_t requestId, uint16_t keyword, uint8_t,
                         std::span<const uint32_t> args) override {
        sent.push_back({requestId, keyword, {args.begin(), args.end()}});
        if (onSend) onSend(machine);
        return 0;
    }
};

TEST(KeywordCredits, AtMostTwoRequestsAreOutstandingAndABlockedTaskSendsWhenOneReturns) {
    DeferredHost host;
    std::vector<uint32_t> memory(kMemoryWords);
    VirtualMachine vm{host};
    vm.Attach(memory, MachineParameters{});
    vm.ReadControllerCounts();
    // Three tasks each read keyword 1000 of their own number into their global.
    std::string text = ".globals 3\n";
    for (int t = 0; t < 3; ++t) text += ".task t" + std::to_string(t) + "\n";
    text += ".const stop 0\n  run 1\n  run 2\n";
    for (int t = 0; t < 3; ++t) {
        text += "t" + std::to_string(t) + ":\n  pushga " + std::to_string(t) + "\n";
        text += "  pushga " + std::to_string(t) + "\n  kw 1000\n  word 0x00014000\n  store\n";
        text += t == 0 ? "  stop 0\n" : "  stop " + std::to_string(t) + "\n";
    }
    ImageParts parts = Assemble(text);
    // Task 0 starts the others first, then waits for all.
    parts.code.insert(parts.code.begin(), {});
    parts = Assemble(std::string(".globals 3\n.task main\n.task t1\n.task t2\n") +
                     "main:\n  run 1\n  run 2\n  pushga 0\n  pushga 0\n  kw 1000\n  word 0x00014000\n  store\n"
                     "w1:\n  state 1\n  jt w1\n"
                     "w2:\n  state 2\n  jt w2\n  stop 0\n"
                     "t1:\n  pushga 1\n  pushga 1\n  kw 1000\n  word 0x00014000\n  store\n  stop 1\n"
                     "t2:\n  pushga 2\n  pushga 2\n  kw 1000\n  word 0x00014000\n  store\n  stop 2\n");
    host.files["prog.mex"] = vm::vvm::testing::AssembleImage(parts);
    const auto name = vm::vvm::testing::PackName("prog.mex");
    ASSERT_EQ(vm.vm_control(kCommandLoad, 9, reinterpret_cast<const int32_t*>(name.data())), 0);
    size_t delivered = 0;
    size_t most = 0;
    int idles = 0;
    host.onIdle = [&] {
        most = std::max(most, host.sent.size() - delivered);
        if (++idles % 20 != 0 || delivered == host.sent.size()) return;
        const auto& r = host.sent[delivered++];
        const uint32_t doubled[] = {2 * r.args[0]};
        EXPECT_TRUE(vm.vm_keyword_reply(r.id, 0, doubled));
        EXPECT_FALSE(vm.vm_keyword_reply(r.id, 0, doubled)) << "a second reply finds no caller";
    };
    ASSERT_EQ(vm.vm_control(kCommandRun, 0, nullptr), 0);
    vm.vm_schedule();
    EXPECT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(most, 2u);
    const uint32_t base = vm.Layout().globalData;
    for (uint32_t t = 0; t < 3; ++t) EXPECT_EQ(vm.Word(base + t), 2 * (base + t)) << t;
}

// Two tasks each wait on a keyword call; both replies come while the machine idles, inside the
// second task's call. That call takes its own reply when it next runs, but it completes the first
// task's call at once, in the first task's context: when the first task is switched in again it
// is already past its call and goes straight on to send its next request.
TEST(KeywordCallTest, ACallCompletesTheOtherTasksCallsWhoseRepliesCame) {
    DeferredHost host;
    std::vector<uint32_t> memory(kMemoryWords);
    VirtualMachine vm{host};
    vm.Attach(memory, MachineParameters{});
    vm.ReadControllerCounts();
    const ImageParts parts = Assemble(R"(
.globals 2
.task t0
.task t1
t0:
  run 1
  kw 1000
  word 0x00000000
  kw 1000
  word 0x00000000
w:
  state 1
  jt w
  stop 0
t1:
  kw 1000
  word 0x00000000
  kw 1000
  word 0x00000000
  stop 1
)");
    host.files["two.mex"] = vm::vvm::testing::AssembleImage(parts);
    const std::vector<uint32_t> name = vm::vvm::testing::PackName("two.mex");
    ASSERT_EQ(vm.vm_control(kCommandLoad, 8, reinterpret_cast<const int32_t*>(name.data())), 0);
    ASSERT_EQ(vm.TaskCount(), 2u);
    // Both replies at once, as soon as both requests are out.
    size_t delivered = 0;
    host.onIdle = [&] {
        if (host.sent.size() - delivered < 2) return;
        for (; delivered < host.sent.size(); ++delivered) vm.vm_keyword_reply(host.sent[delivered].id, 0, {});
    };
    // The sending task's record at the third request: where its call stood when it was last
    // switched in.
    std::vector<uint32_t> sender;  // task, instruction
    host.onSend = [&](VirtualMachine& machine) {
        if (host.sent.size() != 3) return;
        for (uint32_t t = 0; t < 2; ++t)
            if (machine.Context(t).state == kTaskRunning) sender = {t, machine.Context(t).ip};
    };
    ASSERT_EQ(vm.vm_control(kCommandRun, 0, nullptr), 0);
    vm.vm_schedule();
    EXPECT_EQ(host.sent.size(), 4u);
    const uint32_t base = vm.Sections().codeBase;
    ASSERT_EQ(sender.size(), 2u);
    EXPECT_EQ(sender[0], 0u) << "the first task sends the third request";
    EXPECT_EQ(sender[1], base + 3) << "switched in past its first call (code 1), at its second";
}

TEST_F(ProgramEventsTest, EveryIllegalOpcodePrintsItsNumberAndStops) {
    const std::vector<uint32_t> illegal = {35, 40, 41, 63, 64, 175, 187, 217, 220, 239, 255};
    for (uint32_t op : illegal) {
        ImageParts p;
        p.code = {Op(op), Op(kOpStopTask, 0)};
        ASSERT_EQ(Load(p), 0);
        host.ClearRecords();
        ASSERT_EQ(Run(), 0);
        char expected[64];
        std::snprintf(expected, sizeof expected, "Illegal instruction %X encountered\r\n", op);
        EXPECT_EQ(host.Printed(), expected) << op;
        EXPECT_EQ(host.Keywords().back(), kKeywordAbort) << op;
    }
}

TEST_F(ProgramEventsTest, RandomNumbersFollowTaus88FromTheFixedSeeds) {
    ImageParts p = Assemble(".globals 2\n  pushga 0\n  rnd\n  store\n  pushga 1\n  rnd\n  store\n  stop 0\n");
    ASSERT_EQ(Load(p), 0);
    ASSERT_EQ(Run(), 0);
    EXPECT_NEAR(std::bit_cast<float>(Global(0)), 0.6286851f, 1e-6);
    const float second = std::bit_cast<float>(Global(1));
    EXPECT_GE(second, 0.0f);
    EXPECT_LT(second, 1.0f);
}

TEST_F(ProgramEventsTest, EndlessRecursionStopsWithStackOverflow) {
    ImageParts p = Assemble(".globals 0\n.line 9\nf:\n  frame\n  call 0\n  word f\n");
    ASSERT_EQ(Load(p), 0);
    ASSERT_EQ(Run(), 0);
    EXPECT_NE(host.Printed().find("Error 3102"), std::string::npos);
    EXPECT_NE(host.Printed().find(" on line 9\r\n"), std::string::npos);
}

}  // namespace
