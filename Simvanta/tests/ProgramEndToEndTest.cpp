// A whole program in the controller: stored through the file keywords and loaded by the system
// start, it prints,
// moves an axis through keyword calls, waits for an input event raised by the host's hardware
// update, and is paused, stepped and continued by the host with DoVornCommand (307). The host
// reads the terminal with GetSerialChar.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "MoveFixture.h"
#include "common/vm/VirtualMachine.h"
#include "common/vm/testing/ImageAssembler.h"
#include "common/vm/testing/TestPrograms.h"
#include "common/vm/testing/TextAssembler.h"

namespace {

using namespace fixture;
namespace vvm = vm::vvm;

// Line 2 loads a relative move of 3000 counts for the task's first axis (keyword 351, implicit
// axis), line 3 starts it (218, axis list from the third word), lines 4 and 5 wait for the
// input handler, line 6 prints the end.
const char* kProgram = R"(
.globals 1
.event 7 oninput
.priority 7
.const distance 3000.0
.const moving "Moving" 8
.const done "Input seen" 16
.const one 1
.const zero 0
.line 1
  pushga 0
  pushc zero
  store
  pushca moving
  print.s 0x01
.line 2
  pushc distance
  kw 351+0x10000
  word 0x00010000
.line 3
  kw 218+0x20000
  word 0x00000800
  word 1
.line 4
wait:
  pushg 0
.line 5
  jf wait
.line 6
  pushca done
  print.s 0x01
  stop 0
oninput:
.line 10
  pushga 0
  pushc one
  store
  ret
)";

class ProgramEndToEndTest : public MoveTest {
protected:
    int32_t Status(uint32_t item) { return Word(605, {item}); }
};

TEST_F(ProgramEndToEndTest, AProgramPrintsMovesAnAxisHandlesAnInputAndIsSteppedByTheHost) {
    // The program is the controller's "default.mex": the system start loads it.
    vvm::testing::ImageParts parts;
    std::string error;
    ASSERT_TRUE(vvm::testing::AssembleText(kProgram, &parts, &error)) << error;
    parts.platform = kPlatform;
    ASSERT_EQ(StoreFile("default.mex", vvm::testing::AssembleImage(parts)), 0);
    Ready({0});
    ASSERT_TRUE(WaitForLoad(1));

    ASSERT_EQ(Write(307, {0, 0}), 0);
    std::string text;
    ASSERT_TRUE(RunUntil([&] {
        text += Terminal();
        const int32_t line = Status(6);
        return text.find("Moving\r\n") != std::string::npos && Base(0) >= 2999.0f && (line == 4 || line == 5);
    })) << text << " at " << Base(0) << " on line " << Status(6);

    // The host pauses the waiting program, steps it into its other line, and lets it go on.
    ASSERT_EQ(Write(307, {11, 1, 1}), 0);
    ASSERT_EQ(Write(307, {19, 0}), 0);
    int32_t paused = 0;
    ASSERT_TRUE(RunUntil([&] { return (paused = Status(21)) != 0; }));
    EXPECT_TRUE(paused == 4 || paused == 5) << paused;
    EXPECT_EQ(Status(26) & 0x0FFFFFFF, (1 << 27) | paused);
    ASSERT_EQ(Write(307, {15, 0}), 0);
    const int32_t next = paused == 4 ? 5 : 4;
    ASSERT_TRUE(RunUntil([&] { return Status(21) == next; })) << "stepped to line " << next;
    ASSERT_EQ(Write(307, {18, 0}), 0);

    // The input: bank 0 input 0 goes high, the handler runs, the program prints and ends.
    c->updateHardware(0, 0, 1);
    ASSERT_TRUE(RunUntil([&] {
        text += Terminal();
        return Status(5) == 0;
    })) << text;
    text += Terminal();
    EXPECT_EQ(text, "Moving\r\nInput seen\r\n");
    EXPECT_FLOAT_EQ(Base(0), 3000.0f);
    EXPECT_EQ(Status(2), 0) << "no error";
}

// Four tasks make thousands of keyword calls while the host transacts beside them: every call is
// answered through the command server's channels, so a queue event lost while all of them were
// in a pass, or a reply the machine never takes, leaves the run waiting for good.
TEST_F(ProgramEndToEndTest, FourTasksMakingThousandsOfKeywordCallsBesideTheHostAllEnd) {
    constexpr uint32_t kCallsPerTask = 1500;
    vvm::testing::ImageParts parts;
    std::string error;
    ASSERT_TRUE(vvm::testing::AssembleText(vvm::testing::KeywordLoopProgram(4, kCallsPerTask, "All calls made"), &parts, &error)) << error;
    parts.platform = kPlatform;
    ASSERT_EQ(StoreFile("default.mex", vvm::testing::AssembleImage(parts)), 0);
    Ready({0});
    ASSERT_TRUE(WaitForLoad(4));

    ASSERT_EQ(Write(307, {0, 0}), 0);
    // A hang guard only: the calls take well under a second on a quiet machine.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string text;
    int hostReads = 0;
    while (text.find("All calls made\r\n") == std::string::npos && std::chrono::steady_clock::now() < giveUp) {
        EXPECT_EQ(Word(0), static_cast<int32_t>(vm::simvanta::kBuild)) << "the host's own reads are answered meanwhile";
        ++hostReads;
        text += Terminal();
    }
    EXPECT_EQ(text, "All calls made\r\n") << "after " << hostReads << " host reads";
    ASSERT_TRUE(RunUntil([&] { return Status(5) == 0; })) << "the run ends";
    EXPECT_EQ(Status(2), 0) << "no error";
}

// Every line a program prints reaches the host, while the host's own transactions keep the
// packet slots busy: a print refused for want of a slot is sent again, not dropped. The whole
// text fits the terminal's output ring (8191 characters), whose oldest characters give way when
// it is full: a host that the program outpaces on a loaded machine still reads every line.
TEST_F(ProgramEndToEndTest, EveryPrintedLineArrivesWhileTheHostTransacts) {
    constexpr uint32_t kLines = 340;
    const std::string line = "Line of a busy printer";
    static_assert(kLines * 24 < TerminalRing::kSize, "the text fits the output ring");
    vvm::testing::ImageParts parts;
    std::string error;
    ASSERT_TRUE(vvm::testing::AssembleText(vvm::testing::PrintLoopProgram(line, kLines), &parts, &error)) << error;
    parts.platform = kPlatform;
    ASSERT_EQ(StoreFile("default.mex", vvm::testing::AssembleImage(parts)), 0);
    Ready({0});
    ASSERT_TRUE(WaitForLoad(1));

    ASSERT_EQ(Write(307, {0, 0}), 0);
    const std::string expected = [&] {
        std::string all;
        for (uint32_t i = 0; i < kLines; ++i) all += line + "\r\n";
        return all;
    }();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string text;
    while (text.size() < expected.size() && std::chrono::steady_clock::now() < giveUp) {
        Word(0);
        text += Terminal();
    }
    ASSERT_TRUE(RunUntil([&] {
        text += Terminal();
        return Status(5) == 0;
    })) << "the run ends";
    text += Terminal();
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected) << "the lines arrive whole and in order";
}

}  // namespace
