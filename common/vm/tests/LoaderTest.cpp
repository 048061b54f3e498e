// Loading images: the file read, the checks in their order, the section walk that refuses counts
// and indexes outside the image, the event bookkeeping and the run-time layout.
#include <functional>

#include "MachineFixture.h"

namespace {

using namespace fixture;
using vm::vvm::testing::AssembleWords;
using vm::vvm::testing::ImageParts;
using vm::vvm::testing::ModuleRecord;

// The smallest image the tests start from: two code words, so only 0 and 1 are valid code
// positions, and a single task. Tests that edit the assembled words rely on its exact layout.
ImageParts Basic() {
    ImageParts p;
    p.code = {Op(kOpNop), Op(kOpStopTask, 0)};
    p.sourceCrc = 0x5EC0DE;
    p.globalWords = 4;
    return p;
}

class LoaderTest : public MachineTest {};

TEST_F(LoaderTest, AValidImageIsReadInChunksCheckedAndIndexed) {
    ImageParts p = Basic();
    p.code.resize(700, Op(kOpNop));  // 2,8 kB: several chunks
    p.lineMap = {{10, 0}, {12, 5}};
    p.constants = {7, 8, 9};
    p.appendix = {0xAAAA, 0xBBBB};
    const std::vector<uint32_t> words = AssembleWords(p);
    ASSERT_EQ(LoadWords(words), 0);
    EXPECT_EQ(vm.LoadStatus(), 0);

    // The length word alone, then chunks of at most 1004 bytes, the file closed, the platform read.
    std::vector<uint32_t> reads;
    // The second argument of a file data request is the number of bytes asked for.
    for (const auto& c : host.Calls())
        if (c.keyword == kKeywordFileData) reads.push_back(c.args[1]);
    // The length word has already been read by itself, so four bytes fewer remain.
    const uint32_t rest = 4 * static_cast<uint32_t>(words.size()) - 4;
    std::vector<uint32_t> expected{4};
    // Full chunks come first and the remainder last: 2500 bytes would be asked for as 1004, 1004
    // and 492.
    for (uint32_t left = rest; left > 0; left -= std::min(left, kLoadChunkBytes)) expected.push_back(std::min(left, kLoadChunkBytes));
    EXPECT_EQ(reads, expected);
    const std::vector<uint16_t> keywords = host.Keywords();
    const auto close = std::find(keywords.begin(), keywords.end(), kKeywordFileClose);
    ASSERT_NE(close, keywords.end());
    EXPECT_EQ(*(close + 1), kKeywordPlatform);
    for (uint32_t i = 0; i < words.size(); ++i) ASSERT_EQ(memory[i], words[i]) << "word " << i;

    const ImageSections& s = vm.Sections();
    // This count includes the two appendix words, while `end` stops before them.
    EXPECT_EQ(s.imageWords, words.size());
    EXPECT_EQ(s.codeBase, kImageHeaderWords);
    EXPECT_EQ(s.codeCount, 700u);
    EXPECT_EQ(s.lineCount, 2u);
    EXPECT_EQ(s.taskCount, 1u);
    EXPECT_EQ(s.constantCount, 3u);
    // `constants` is the position of the section's count word, so the first constant is one
    // further on. `codeBase` differs: it is the first code word itself, because the code count is
    // the last word of the header.
    EXPECT_EQ(memory[s.constants + 1], 7u);
    EXPECT_EQ(s.end, words.size() - 2) << "the appendix is read and ignored";
    int32_t word = 0;
    EXPECT_EQ(vm.vm_status(13, &word), 0);
    EXPECT_EQ(word, 0x5EC0DE) << "source CRC";
    EXPECT_EQ(vm.vm_status(kStatusTaskCount, &word), 0);
    EXPECT_EQ(word, 1);
}

// Every refusal, with the first check that catches it; the program cannot start afterwards.
TEST_F(LoaderTest, BadImagesAreRefusedWithTheirCodes) {
    const uint32_t memoryBytes = 4 * kMemoryWords;
    // `change` damages the assembled words and `seal` is handed on to LoadWords. It is false where
    // the length or the checksum is to be caught, and true where the image has to get past the
    // checksum to a later check.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint32_t>&)> change;
        bool seal;
        uint16_t status;
    };
    // The order of the checks is part of what is tested. With both halves of word 2 wrong the
    // platform error is expected, so the platform in the upper half is compared before the format
    // in the lower. A length of 0x80000000 must count as a read error, not as too big. The case
    // without a task also removes the task's entry, so that the sections behind it still line up.
    const Case cases[] = {
        {"length below 8", [](auto& w) { w = {4}; }, false, kErrFileRead},
        {"length not whole words", [](auto& w) { w[0] = 4 * static_cast<uint32_t>(w.size()) - 2; }, false, kErrFileRead},
        {"negative length", [](auto& w) { w[0] = 0x80000000u; }, false, kErrFileRead},
        {"length exactly the memory size", [=](auto& w) { w[0] = memoryBytes; }, false, kErrFileTooBig},
        {"file ends before the length", [](auto& w) { w[0] += 8; }, false, kErrFileRead},
        {"CRC wrong", [](auto& w) { w[1] ^= 1; }, false, kErrChecksum},
        {"other platform, other format", [](auto& w) { w[2] = 13u << 16 | 14; }, true, kErrPlatform},
        {"other format", [](auto& w) { w[2] = 12u << 16 | 12; }, true, kErrImageFormat},
        {"header cut short", [](auto& w) { w.resize(5); }, true, kErrImageFormat},
        {"code count past the image", [](auto& w) { w[8] = 1000; }, true, kErrImageFormat},
        {"constant count past the image", [](auto& w) { w[18] = 5; }, true, kErrImageFormat},
        {"no task", [](auto& w) { w[14] = 0; w.erase(w.begin() + 15); }, true, kErrImageFormat},
        {"task entry past the code", [](auto& w) { w[15] = 2; }, true, kErrImageFormat},
        {"startup entry past the code", [](auto& w) { w[7] = kStartupPresent | 9; }, true, kErrImageFormat},
        {"global data beyond memory", [](auto& w) { w[6] = 0x3FFF0; }, true, kErrNoHeap},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words = AssembleWords(Basic());
        // Basic: header 0-8, code 9-10, line map 11, events 12, priorities 13, tasks 14-15,
        // modules 16, data tables 17, constants 18, watch 19.
        ASSERT_EQ(words.size(), 20u);
        c.change(words);
        // Clears the requests of the case before, so that the open and close counts below belong
        // to this load alone.
        host.ClearRecords();
        EXPECT_EQ(LoadWords(words, c.seal), c.status) << c.what;
        EXPECT_EQ(vm.LoadStatus(), c.status) << c.what;
        // A refused load keeps its code, and a later start command returns that same code.
        EXPECT_EQ(vm.vm_control(kCommandRun, 0, nullptr), c.status) << c.what << ": no start";
        // Starting at -1 makes the check fail if the status call writes nothing.
        int32_t tasks = -1;
        vm.vm_status(kStatusTaskCount, &tasks);
        EXPECT_EQ(tasks, 0) << c.what;
        const std::vector<uint16_t> keywords = host.Keywords();
        // A close must match the open on every way out, including a refusal after the first word.
        EXPECT_EQ(std::count(keywords.begin(), keywords.end(), kKeywordFileOpen),
                  std::count(keywords.begin(), keywords.end(), kKeywordFileClose))
            << c.what << ": the file is closed";
    }
}

TEST_F(LoaderTest, TheSizeTestIsNotBelowTheMemorySize) {
    // A whole image of one word less than the memory passes the size test and then finds no
    // room for its run-time areas; one of the memory's size never gets past the size test.
    ImageParts p = Basic();
    std::vector<uint32_t> words = AssembleWords(p);
    // The added zeros lie behind the last section, where they are ignored like an appendix, so the
    // size alone decides the result.
    words.resize(kMemoryWords - 1, 0);
    EXPECT_EQ(LoadWords(words), kErrNoHeap);
    words.resize(kMemoryWords, 0);
    host.ClearRecords();
    EXPECT_EQ(LoadWords(words), kErrFileTooBig);
    const std::vector<uint16_t> keywords = host.Keywords();
    EXPECT_EQ(std::count(keywords.begin(), keywords.end(), kKeywordFileData), 1) << "only the length word read";
}

TEST_F(LoaderTest, AChecksumErrorIsLoggedAndAFileOfFourBytesIsReadOnce) {
    std::vector<uint32_t> words = AssembleWords(Basic());
    // One bit of the stored checksum is flipped, and the load is left unsealed so that the damage
    // reaches the check.
    words[1] ^= 0x100;
    EXPECT_EQ(LoadWords(words, false), kErrChecksum);
    ASSERT_EQ(host.Logs().size(), 1u);
    EXPECT_EQ(host.Logs()[0].code, kErrChecksum);
    EXPECT_EQ(host.Logs()[0].kind, 107);

    host.ClearRecords();
    // The four bytes are the length 8 in little-endian order, the smallest the length test
    // accepts. The loader therefore asks for more and only then finds the end of the file.
    EXPECT_EQ(LoadBytes({8, 0, 0, 0}), kErrFileRead);
    const std::vector<uint16_t> keywords = host.Keywords();
    EXPECT_EQ(std::count(keywords.begin(), keywords.end(), kKeywordFileData), 2) << "the length, then the end";
}

TEST_F(LoaderTest, TheControllersAnswersDecideMissingFilesPlatformsAndRefusedLoads) {
    EXPECT_EQ(LoadNamed("missing.mex"), 171) << "the file store's own code";
    // A failed platform request ends the load, and its code comes back unchanged, as the file
    // store's does above.
    host.fails[kKeywordPlatform] = 132;
    EXPECT_EQ(Load(Basic()), 132);
    host.fails.clear();
    ImageParts tooMany = Basic();
    // Three tasks against a limit of two are refused; with one removed, exactly two load, so the
    // limit itself is allowed. Two tasks may start at the same code position.
    tooMany.tasks = {0, 1, 1};
    parameters.maxTasks = 2;
    Rebind();
    EXPECT_EQ(Load(tooMany), kErrTooManyTasks);
    tooMany.tasks.pop_back();
    EXPECT_EQ(Load(tooMany), 0);
    parameters.loadingAllowed = false;
    Rebind();
    host.ClearRecords();
    EXPECT_EQ(Load(Basic()), kErrNotAvailable);
    // The refusal comes after the open but before any data request, so not even the length word is
    // read.
    EXPECT_EQ(host.Keywords(), (std::vector<uint16_t>{kKeywordFileOpen, kKeywordFileClose}));
}

TEST_F(LoaderTest, IndexesIntoTheCodeAndTheTablesAreChecked) {
    struct Case {
        const char* what;
        std::function<void(ImageParts&)> change;
    };
    // An event word has the type in its top byte and the handler's code position below. Types end
    // at 31, and with two code words the positions 2 and 3 are outside. The module pair names
    // table position 1 where only position 0 exists.
    const Case cases[] = {
        {"event type 32", [](ImageParts& p) { p.events = {32u << 24 | 0}; }},
        {"handler past the code", [](ImageParts& p) { p.events = {3u << 24 | 2}; }},
        {"line map past the code", [](ImageParts& p) { p.lineMap = {{1, 3}}; }},
        {"module pair past the data tables",
         [](ImageParts& p) { p.modules = {ModuleRecord{true, {{0, 1}}}}; p.dataTables = {1u << 24}; }},
        {"module record past the image",
         [](ImageParts& p) { p.modules = {ModuleRecord{false, {}}}; p.dataTables.clear(); }},
    };
    for (const Case& c : cases) {
        ImageParts p = Basic();
        c.change(p);
        std::vector<uint32_t> words = AssembleWords(p);
        // ImageParts cannot describe a record that claims more pairs than it has, so the count is
        // overwritten in the finished words. The empty data tables, constants and watch sections
        // take one word each at the end, which makes the fourth word from the end the last of the
        // module record.
        if (std::string(c.what) == "module record past the image") words[words.size() - 4] = 0x400;  // k pairs
        EXPECT_EQ(LoadWords(words), kErrImageFormat) << c.what;
    }
    ImageParts ok = Basic();
    ok.events = {3u << 24 | kNoHandler, 4u << 24 | 1};
    EXPECT_EQ(Load(ok), 0) << "no handler is a valid entry";
}

TEST_F(LoaderTest, EventsCountTheirFirstBlockAndTakeThePrioritiesOfTheTypesListedBefore) {
    ImageParts p = Basic();
    // Three different types give three contexts. Type 3 has its block at entries 0 and 1, type 5
    // starts at entry 2, and the type 3 entry after it is not counted.
    p.events = {3u << 24 | 0, 3u << 24 | 1, 5u << 24 | 0, 3u << 24 | 1, 17u << 24 | kNoHandler};
    // Each word names one type by its bit, and its place in the list is the priority position:
    // type 5 at 0, type 17 at 1, type 3 at 2.
    p.priorities = {1u << 5, 1u << 17, 1u << 3, 0x6};  // the last is no single type
    ASSERT_EQ(Load(p), 0);
    EXPECT_EQ(vm.EventContextCount(), 3u);
    EXPECT_EQ(vm.FirstHandler(3), 0);
    EXPECT_EQ(vm.HandlerCount(3), 2u) << "the later entry of type 3 is another block";
    EXPECT_EQ(vm.FirstHandler(5), 2);
    EXPECT_EQ(vm.HandlerCount(17), 1u);
    EXPECT_TRUE(vm.Registered(17));
    EXPECT_FALSE(vm.Registered(4));
    EXPECT_EQ(vm.PriorityPosition(5), 0);
    EXPECT_EQ(vm.PriorityPosition(3), 2);
    EXPECT_EQ(vm.PriorityPosition(4), -1);
    // A type's mask holds its own bit, those of the types listed before it and the host command
    // bit. Type 4 is not listed, so it keeps the host command bit alone.
    EXPECT_EQ(vm.InterruptMask(5), kHostCommandBit | 1u << 5);
    EXPECT_EQ(vm.InterruptMask(3), kHostCommandBit | 1u << 5 | 1u << 17 | 1u << 3);
    EXPECT_EQ(vm.InterruptMask(4), kHostCommandBit);
    // The enable masks name the sub-events with handlers (type 17 entry 0 has none).
    EXPECT_EQ(vm.Word(vm.Layout().flagEnable), 0u);
}

TEST_F(LoaderTest, OneTaskWithoutHandlersTakesTheWholeStackAreaAndLeavesOneBreakpoint) {
    ASSERT_EQ(Load(Basic()), 0);
    const MemoryLayout& l = vm.Layout();
    const VMContext& task = vm.Context(0);
    EXPECT_EQ(l.globalData + l.globalWords, l.stacks);
    EXPECT_EQ(task.stackBase, l.stacks);
    // The last word of memory stays outside the stack, and it is the one breakpoint place.
    EXPECT_EQ(task.stackLast, kMemoryWords - 2) << "everything up to the last word";
    EXPECT_EQ(l.breakpointCapacity, 1u);
    // An empty stack has sp one below its first word and fp one above its last.
    EXPECT_EQ(task.sp, task.stackBase - 1);
    EXPECT_EQ(task.fp, task.stackLast + 1);
    // The areas in order behind the image: 24 banks, one flag word.
    EXPECT_EQ(l.inputPending, vm.Sections().imageWords);
    EXPECT_EQ(l.flagPending, l.inputPending + 24);
    EXPECT_EQ(l.type2Enable, l.flagPending + 1);
    EXPECT_EQ(l.inputsPerBank, l.type2Enable + 2 + 24 + 1);
    EXPECT_EQ(l.taskRecords, l.inputsPerBank + 48);
    EXPECT_EQ(l.globalData, l.taskRecords + kContextWords);
}

TEST_F(LoaderTest, EventContextsGetAQuarterOfATaskStackEachAboveTheTasks) {
    ImageParts p = Basic();
    p.tasks = {0, 1};
    p.events = {2u << 24 | 0, 8u << 24 | 1};
    ASSERT_EQ(Load(p), 0);
    const MemoryLayout& l = vm.Layout();
    const uint32_t rest = kMemoryWords - 1 - l.stacks;
    // Counted in quarters of a task stack, two tasks take eight shares and two event contexts two.
    // For 1005 words, a task gets 4 * 1005 / 10 = 402 and an event context (1005 - 804) / 2 = 100.
    const uint32_t task = 4 * rest / (2 + 4 * 2);
    EXPECT_EQ(l.taskStackWords, task);
    EXPECT_EQ(l.eventStackWords, (rest - 2 * task) / 2);
    uint32_t next = l.stacks;
    // Contexts 0 and 1 are the tasks, 2 and 3 the events; their stacks must join without a gap or
    // an overlap.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(vm.Context(i).stackBase, next) << i;
        next = vm.Context(i).stackLast + 1;
    }
    // Words lost to rounding go to the breakpoints together with the last word of memory. In the
    // example of 1005 words one is left over, which gives a capacity of 2.
    EXPECT_EQ(l.breakpointCapacity, kMemoryWords - 1 - next + 1);
    EXPECT_EQ(vm.Word(l.type2Enable), 1u);
    EXPECT_EQ(vm.Word(l.type8Enable), 1u);
}

TEST_F(LoaderTest, ContextsStartWithTheProbedTerminalsTheDefaultBusAndAllAxes) {
    // Bits 0 and 2 are set. The enable requests carry the bit values 1 and 4, not the terminal
    // numbers.
    host.terminals = 0x5;
    ImageParts p = Basic();
    p.tasks = {0, 1};
    ASSERT_EQ(Load(p), 0);
    std::vector<uint32_t> enabled;
    for (const auto& c : host.Calls())
        if (c.keyword == kKeywordTerminalEnable) enabled.push_back(c.args[0]);
    EXPECT_EQ(enabled, (std::vector<uint32_t>{1, 4}));
    const VMContext& c = vm.Context(1);
    EXPECT_EQ(c.terminals, 5u);
    // 17 has bits 0 and 4 set. The lowest one is taken, and buses count from 1.
    EXPECT_EQ(c.bus, 1) << "bus bitmap 17: bit 0";
    EXPECT_EQ(c.axisMap, 0xFFFFFFFFu) << "64 axes";
    // A task's entry is relative to the code, while ip is a position in memory, so the header's
    // length is added.
    EXPECT_EQ(c.ip, kImageHeaderWords + 1);
    EXPECT_EQ(c.priority, 10);
    EXPECT_EQ(c.slice, 10);
    EXPECT_EQ(c.state, kTaskStopped);

    // Bit 6 alone gives bus 7, and three axes give a map of the three lowest bits, which is also
    // 7.
    host.numberOf[25] = 0x40;
    host.numberOf[12] = 3;
    Rebind();
    ASSERT_EQ(Load(p), 0);
    EXPECT_EQ(vm.Context(0).bus, 7);
    EXPECT_EQ(vm.Context(0).axisMap, 7u);
    // Bit 8 lies outside the eight bits looked at, so the result is 0.
    host.numberOf[25] = 0x100;
    Rebind();
    ASSERT_EQ(Load(p), 0);
    EXPECT_EQ(vm.Context(0).bus, 0) << "no bus among bits 0-7";
}

}  // namespace
