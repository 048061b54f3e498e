// The machine as a host runs it beside a controller (the command prompt's): each request form of
// a controller call as the controller receives it, a repeated call resuming at its axis, calls
// that send nothing, and the host's error lines.
#include "MachineFixture.h"

namespace {

using namespace fixture;
using ScriptedCall = vm::vvm::testing::ScriptedVmHost::Call;

constexpr uint16_t kKeyword = 500;
constexpr uint32_t kRetry = 0x01, kTaskAxes = 0x02, kThird = 0x08, kPerAxis = 0x10, kString = 0x20, kResult = 0x40;

uint32_t CallWord(uint32_t form, int node = 0) {
    return Op(33, kKeyword | form << 16 | (static_cast<uint32_t>(node) & 0xF) << 20);
}
uint32_t SecondWord(int e, int f, uint32_t flags, uint32_t n = 0) {
    return (static_cast<uint32_t>(e) & 0xFF) << 24 | (static_cast<uint32_t>(f) & 0xFF) << 16 | flags << 8 | n;
}

class HostFormsTest : public MachineTest {
protected:
    void SetUp() override {
        parameters.hostBindings = true;
        host.numberOf[12] = 4;  // the task's axes: 0 to 3
        MachineTest::SetUp();
        host.answers[kKeyword] = [](bool, std::span<const uint32_t>, std::vector<uint32_t>* reply) -> uint16_t {
            if (reply) *reply = {0};
            return 0;
        };
    }
    // The requests of kKeyword while the call runs, after `pushed` of the constants (5, 6 and 7
    // unless others are given) have been pushed.
    std::vector<ScriptedCall> Requests(const std::vector<uint32_t>& call, int pushed,
                                       std::vector<uint32_t> constants = {5, 6, 7}) {
        ImageParts p;
        p.constants = std::move(constants);
        for (int i = 0; i < pushed; ++i) p.code.push_back(Op(kOpPushConstant, static_cast<uint32_t>(i)));
        p.code.insert(p.code.end(), call.begin(), call.end());
        p.code.push_back(Op(kOpStopTask, 0));
        EXPECT_EQ(Load(p), 0);
        host.ClearRecords();
        EXPECT_EQ(Run(), 0);
        std::vector<ScriptedCall> requests;
        for (const ScriptedCall& c : host.Calls())
            if (c.keyword == kKeyword) requests.push_back(c);
        return requests;
    }
};

TEST_F(HostFormsTest, EachFormBuildsItsRequest) {
    const struct {
        const char* what;
        std::vector<uint32_t> call;
        int pushed;
        std::vector<std::vector<uint32_t>> requests;
        bool write;
    } cases[] = {
        {"plain read after a zero word", {CallWord(6), SecondWord(1, 0, kResult)}, 1, {{0, 5}}, false},
        {"plain write", {CallWord(0), SecondWord(1, 1, 0)}, 2, {{5, 6}}, true},
        {"per axis, a value each", {CallWord(1), SecondWord(0, 2, kTaskAxes | kThird | kPerAxis), 0b11}, 2,
         {{0, 5}, {1, 6}}, true},
        {"per axis, the last value serves the rest", {CallWord(1), SecondWord(0, 1, kTaskAxes | kThird | kPerAxis), 0b111},
         1, {{0, 5}, {1, 5}, {2, 5}}, true},
        {"axis array: count, axes, the top values", {CallWord(2), SecondWord(0, 3, kTaskAxes | kThird), 0b101}, 3,
         {{2, 0, 2, 6, 7}}, true},
        {"axis array: the values repeat", {CallWord(2), SecondWord(0, 1, kTaskAxes | kThird), 0b11}, 1,
         {{2, 0, 1, 5, 5}}, true},
        {"axis array: the task's axes", {CallWord(2), SecondWord(0, 0, kTaskAxes)}, 0, {{4, 0, 1, 2, 3}}, true},
        {"per axis: a pattern beyond the task's axes stops", {CallWord(1), SecondWord(0, 1, kTaskAxes | kThird | kPerAxis),
         0b110000}, 1, {}, true},
        {"axis array: the count of words", {CallWord(2), SecondWord(2, 0, 0)}, 2, {{2, 5, 6}}, true},
        {"leading axes", {CallWord(3), SecondWord(1, 0, kTaskAxes, 2)}, 1, {{0, 1, 5}}, true},
        {"per axis and string together pass over", {CallWord(0), SecondWord(0, 0, kPerAxis | kString)}, 0, {}, true},
    };
    for (const auto& c : cases) {
        const std::vector<ScriptedCall> requests = Requests(c.call, c.pushed);
        ASSERT_EQ(requests.size(), c.requests.size()) << c.what;
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].args, c.requests[i]) << c.what << " #" << i;
            EXPECT_EQ(requests[i].write, c.write) << c.what;
        }
        EXPECT_EQ(host.Printed(), "") << c.what;
    }
}

// "Move buffer full" on the second axis of a marked call: the call waits and goes on at that
// axis; unmarked, it is the program's error, in the host's form.
TEST_F(HostFormsTest, AFullMoveBufferRepeatsAMarkedCallFromItsAxis) {
    int answered = 0;
    host.answers[kKeyword] = [&](bool, std::span<const uint32_t> args, std::vector<uint32_t>*) -> uint16_t {
        return args.size() == 2 && args[0] == 1 && answered++ == 0 ? kErrMoveBufferFull : 0;
    };
    std::vector<ScriptedCall> requests =
        Requests({CallWord(1), SecondWord(0, 2, kRetry | kTaskAxes | kThird | kPerAxis), 0b11}, 2);
    std::vector<std::vector<uint32_t>> args;
    for (const ScriptedCall& r : requests) args.push_back(r.args);
    EXPECT_EQ(args, (std::vector<std::vector<uint32_t>>{{0, 5}, {1, 6}, {1, 6}}));
    EXPECT_EQ(host.Printed(), "");

    answered = 0;
    requests = Requests({CallWord(1), SecondWord(0, 2, kTaskAxes | kThird | kPerAxis), 0b11}, 2);
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(host.Printed().rfind("Error 59: ", 0), 0u) << host.Printed();
    EXPECT_EQ(host.Printed().find(" on line"), std::string::npos) << "no line in the host's form";
}

// A string value on the stack is its packed characters with its length on top. The controller
// takes it as its length with the terminator and its characters, ended by a zero word when they
// fill their words exactly.
TEST_F(HostFormsTest, StringFormsCarryTheTextAsTheControllerTakesIt) {
    const uint32_t ab = 0x6261, abcd = 0x64636261;
    std::vector<ScriptedCall> requests = Requests({CallWord(0), SecondWord(0, 1, kString)}, 2, {ab, 2});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].args, (std::vector<uint32_t>{3, ab}));
    EXPECT_TRUE(requests[0].write);

    requests = Requests({CallWord(0), SecondWord(1, 1, kString)}, 3, {7, abcd, 4});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].args, (std::vector<uint32_t>{7, 5, abcd, 0}));

    requests = Requests({CallWord(0), SecondWord(0, 0, kString | kResult)}, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].write) << "a text read";
    EXPECT_EQ(host.Printed(), "");

    // 63 words of characters: with its count and zero word the request would be 65 words.
    std::vector<uint32_t> text(63, abcd);
    text.push_back(252);
    requests = Requests({CallWord(0), SecondWord(0, 1, kString)}, 64, text);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(host.Printed().rfind("Error 3109: ", 0), 0u) << host.Printed();
}

TEST_F(HostFormsTest, ACallForAnotherNodeSendsNothing) {
    const std::vector<ScriptedCall> requests = Requests({CallWord(0, 1), SecondWord(1, 0, 0)}, 1);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(host.Printed().rfind("Error 66: ", 0), 0u) << host.Printed();
    EXPECT_FALSE(vm.RunFlag());
}

}  // namespace
