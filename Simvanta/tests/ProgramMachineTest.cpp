// The program virtual machine inside the controller: started by the system start, it loads
// "default.mex" from the file store, answers the program-control keywords 307 and 605, prints its
// break message on the terminal, and ends with the controller.
#include <string>

#include "FirmwareFixture.h"
#include "Simvanta/PackedText.h"
#include "common/vm/Opcodes.h"
#include "common/vm/VirtualMachine.h"
#include "common/vm/testing/ImageAssembler.h"
#include "platform/testing/Eventually.h"

namespace {

using namespace fixture;
using vm::testing::Eventually;
namespace vvm = vm::vvm;

class ProgramMachineTest : public FirmwareTest {
protected:
    int32_t Status(uint32_t item) { return Word(605, {item}); }
};

// Task 0 yields in a loop on line 3; task 1 does nothing.
std::vector<uint8_t> LoopingImage(size_t tasks) {
    vvm::testing::ImageParts p;
    p.code = {vvm::Instruction(vvm::kOpYield), vvm::Instruction(vvm::kOpJump, 0)};
    p.lineMap = {{3, 0}};
    p.tasks.assign(tasks, 0);
    return vvm::testing::AssembleImage(p);
}

TEST_F(ProgramMachineTest, TheSystemStartLoadsDefaultMexAndTheHostRunsAndBreaksIt) {
        EXPECT_EQ(Status(vvm::kStatusSchedulerActive), 0) << "answers from the constructor on";
    ASSERT_EQ(StoreFile("default.mex", LoopingImage(2)), 0);
    tick->advance(1);  // the constructor's start: command 21
    ASSERT_TRUE(Eventually([&] { return Status(vvm::kStatusTaskCount) == 2; }));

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

}  // namespace
