// A host that goes stops the motion it started, all of it, and nobody else's: real client programs
// of one controller, each in its own process, on the card (handles of their own on the card
// driver's program, its card answering as the simulated controller) and on the communication
// server's simulated controller. Program A runs a long move of axis 0 all along; for each case a
// program B does what the case says and goes (ends, or is killed). This test is the third client:
// it reads the axes, and sets one moving where a case says. A's move goes on, never stopped or
// aborted; what B left moving stops, though this client set the same axis moving after B.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pcidriver/ControlCodes.h"
#include "common/vm/testing/ImageAssembler.h"
#include "common/vm/testing/TextAssembler.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/KilledDriver.h"
#include "v5VXLServer/testing/ControllerRoad.h"
#include "v5VXLServer/testing/ServerProcess.h"

namespace {

using vm::testing::Eventually;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kPos = 373;
constexpr uint16_t kIdle = 244;
constexpr uint16_t kAxisStatusWord = 1082;
constexpr uint16_t kMoveR = 351;
constexpr uint16_t kDoStop = 450;
// A drive in operation, neither stopping nor in fault.
constexpr uint32_t kOperationEnabled = 0x27;
// How long a moving axis is watched for a step of motion, and an axis at rest for none.
constexpr auto kWatch = std::chrono::milliseconds(400);

enum class Road { Card, Simvanta };

// The controller as this test reads it, over a handle or a server object of its own.
class Reader {
 public:
  explicit Reader(std::unique_ptr<vm::vxl::testing::ControllerRoad> road) : road_(std::move(road)) {}
  int Transact(uint16_t keyword, bool write, const std::vector<uint32_t>& args, std::vector<uint32_t>* reply) {
    return road_->Transact(keyword, write, args, reply);
  }
  // The first reply word of a read, or nothing when it was refused.
  std::optional<uint32_t> Read(uint16_t keyword, const std::vector<uint32_t>& args) {
    std::vector<uint32_t> reply;
    if (Transact(keyword, false, args, &reply) != 0 || reply.empty()) return std::nullopt;
    return reply[0];
  }
  int Write(uint16_t keyword, const std::vector<uint32_t>& args) {
    std::vector<uint32_t> reply;
    return Transact(keyword, true, args, &reply);
  }
  std::optional<float> Pos(uint32_t axis) {
    const std::optional<uint32_t> word = Read(kPos, {axis});
    if (!word) return std::nullopt;
    return std::bit_cast<float>(*word);
  }
  bool Idle(uint32_t axis) { return Read(kIdle, {axis}).value_or(0) == 1; }
  bool Enabled(uint32_t axis) {
    const std::optional<uint32_t> status = Read(kAxisStatusWord, {axis});
    return status && (*status & 0x6F) == kOperationEnabled;
  }
  // Whether the axis moved over the watch (it was read each time).
  std::optional<bool> Moves(uint32_t axis) {
    const std::optional<float> before = Pos(axis);
    std::this_thread::sleep_for(kWatch);
    const std::optional<float> after = Pos(axis);
    if (!before || !after) return std::nullopt;
    return *after != *before;
  }
  // Whether it still moves a watch later: a stop that came meanwhile has brought it to rest by then.
  bool KeepsMoving(uint32_t axis) { return Moves(axis) == true && Moves(axis) == true; }

 private:
  std::unique_ptr<vm::vxl::testing::ControllerRoad> road_;
};

std::unique_ptr<Reader> OpenReader(Road road) {
  auto way = road == Road::Card ? vm::vxl::testing::OpenCardRoad() : vm::vxl::testing::OpenServerRoad(vm::host::setSimvantaLink);
  return way ? std::make_unique<Reader>(std::move(way)) : nullptr;
}

// A client program (tests/fixture/MotionClient.cpp) that has sent its requests and holds the
// controller until it is let go or killed.
class Client {
 public:
  Client(Road road, const std::vector<std::string>& steps) {
    std::vector<std::string> args = {road == Road::Card ? "card" : "simvanta"};
    args.insert(args.end(), steps.begin(), steps.end());
    std::string error;
    process_ = vm::sys::Process::StartConnected(VXL_MOTION_CLIENT_PROGRAM, args, &channel_, &error);
    EXPECT_TRUE(process_) << error;
  }
  ~Client() {
    if (process_ && !process_->TryWait()) process_->Kill();
    if (process_) process_->Wait();
  }
  // What it printed up to "ready" (its answers, one line a request); empty when it never got there.
  std::string Ready() {
    std::string out;
    char c = 0;
    while (process_ && ::read(channel_.Get(), &c, 1) == 1) {
      out += c;
      if (out.size() >= 6 && out.compare(out.size() - 6, 6, "ready\n") == 0) return out;
    }
    return {};
  }
  // Ends it as a program ends (its input closes and it lets the controller go), or kills it.
  bool Go(bool kill) {
    if (!process_) return false;
    if (kill) {
      process_->Kill();
    } else {
      ::shutdown(channel_.Get(), SHUT_WR);
    }
    const int code = process_->Wait();
    return kill ? code == 128 + SIGKILL : code == 0;
  }

 private:
  std::optional<vm::sys::Process> process_;
  vm::sys::UniqueFd channel_;
};

class HostGoneTest : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    if (GetParam() == Road::Card) {
      ASSERT_TRUE(vm::kernel::RegisterDriverService(tavrixpci::kServiceName, tavrixpci::kInterfaceClass,
                                                    std::string("\"") + VM_TAVRIXPCI_PROGRAM +
                                                        "\" --idle-ms 3600000 --cards 2 --simvanta 0"));
    } else {
      server_ = std::make_unique<vm::vxl::testing::ServerProcess>(VXL_SERVER_PROGRAM);
      ASSERT_TRUE(server_->Started());
    }
  }
  void TearDown() override {
    if (server_) server_->Stop();
    if (GetParam() == Road::Card) {
      EXPECT_TRUE(vm::testing::KillServingDriver(tavrixpci::kServiceName));
      vm::kernel::UnregisterDriverService(tavrixpci::kServiceName, tavrixpci::kInterfaceClass);
    }
  }
  std::unique_ptr<vm::vxl::testing::ServerProcess> server_;
};

// An axis that has come to rest and stays there.
bool ComesToRest(Reader& reader, uint32_t axis) {
  return Eventually([&] { return reader.Idle(axis); }, 10000) && reader.Moves(axis) == false;
}

TEST_P(HostGoneTest, AHostThatGoesStopsWhatItSetMovingAndNothingElse) {
  const Road road = GetParam();
  // A: axis 0's drive on, a move of eight million counts loaded and started.
  Client a(road, {"w 140 0 1", "w 351 0 f8e6", "w 218 1 0"});
  ASSERT_EQ(a.Ready(), "140 0\n351 0\n218 0\nready\n");
  std::unique_ptr<Reader> reader = OpenReader(road);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->Moves(0), true) << "A's move runs";

  struct Case {
    const char* text;
    std::vector<std::string> steps;
    const char* answers;  // B's answers, then "ready"
    int settledAxis;       // an axis B's move must have ended on before B goes, or -1
    bool kill;
    int stops;  // the axis B left moving, which must stop when B goes; or -1
    // Then this test's own client sets an axis moving (keyword, then its words), which must go on
    // when B goes (unless B's going stops it); the client stops it itself after.
    std::vector<uint32_t> readerMoves = {};
    int goesOn = -1;
  };
  const Case cases[] = {
      {"a move refused (the drive is off), then it ends", {"w 351 1 f100"}, "351 40\n", -1, false, -1},
      {"a jog of an axis whose drive is off, refused, then killed", {"w 261 3 f5"}, "261 40\n", -1, true, -1},
      {"a jog of an axis beyond the controller's axes, refused, then killed", {"w 261 239 f5"}, "261 2\n", -1, true, -1},
      {"a move on another axis that ended before it ends",
       {"w 140 1 1", "w 631 1 0", "w 351 1 f200"},
       "140 0\n631 0\n351 0\n",
       1,
       false,
       -1},
      {"a batch that loads and starts a move, then killed",
       {"w 140 2 1", "w 1003 2 0 w:351 2 f8e6 w:218 1 2"},
       "140 0\n1003 0 2 65281 65281\n",
       -1,
       true,
       2},
      {"a test move, then killed", {"w 140 2 1", "w 631 2 0", "w 593 2 3 f8e6"}, "140 0\n631 0\n593 0\n", -1, true, 2},
      {"a batch, then it ends", {"w 1003 2 0 w:351 2 f8e6 w:218 1 2"}, "1003 0 2 65281 65281\n", -1, false, 2},
      {"a jog, then killed", {"w 261 1 f2000"}, "261 0\n", -1, true, 1},
      // A program's handle or object that set the axis moving closes while the program holds
      // another, as one controller instance of a program with several does: the program has not
      // gone, and nothing stops; when the program goes, its motion stops.
      {"a jog through a second instance that closes, then killed",
       {"--second", "w 261 1 f2000", "close"},
       "261 0\nclosed\n",
       -1,
       true,
       1},
      // Two programs set one axis moving: B, then this test's client, whose move waits behind
      // B's. B's going stops the axis, the client's motion with it: nothing B started moves on.
      {"a long move, another program's move queued behind it, then killed",
       {"w 140 2 1", "w 631 2 0", "w 351 2 f8e6"},
       "140 0\n631 0\n351 0\n",
       -1,
       true,
       2,
       {kMoveR, 2, std::bit_cast<uint32_t>(1000.0f)}},
      // B's move on the axis ended before the client set it moving: B's going stops nothing.
      {"a short move that ended, then another program's long move, then killed",
       {"w 140 2 1", "w 631 2 0", "w 351 2 f200"},
       "140 0\n631 0\n351 0\n",
       2,
       true,
       -1,
       {kMoveR, 2, std::bit_cast<uint32_t>(8e6f)},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    {
      Client b(road, c.steps);
      ASSERT_EQ(b.Ready(), std::string(c.answers) + "ready\n");
      if (c.settledAxis >= 0) ASSERT_TRUE(ComesToRest(*reader, static_cast<uint32_t>(c.settledAxis)));
      if (!c.readerMoves.empty()) {
        const std::vector<uint32_t> words(c.readerMoves.begin() + 1, c.readerMoves.end());
        ASSERT_EQ(reader->Write(static_cast<uint16_t>(c.readerMoves[0]), words), 0);
      }
      if (c.stops >= 0) ASSERT_TRUE(reader->KeepsMoving(static_cast<uint32_t>(c.stops))) << "B's motion runs";
      ASSERT_TRUE(b.Go(c.kill));
    }
    if (c.stops >= 0) EXPECT_TRUE(ComesToRest(*reader, static_cast<uint32_t>(c.stops))) << "what B left moving stopped";
    if (c.goesOn >= 0) {
      EXPECT_TRUE(reader->KeepsMoving(static_cast<uint32_t>(c.goesOn))) << "the client's move goes on";
      ASSERT_EQ(reader->Write(kDoStop, {1, static_cast<uint32_t>(c.goesOn)}), 0);
      EXPECT_TRUE(ComesToRest(*reader, static_cast<uint32_t>(c.goesOn)));
    }
    EXPECT_TRUE(reader->KeepsMoving(0)) << "A's move goes on";
    EXPECT_TRUE(reader->Enabled(0)) << "nothing stopped or aborted A's axis";
  }

  // A reader that opens the controller, reads and lets it go, fifty times.
  for (int i = 0; i < 50; ++i) {
    std::unique_ptr<Reader> brief = OpenReader(road);
    ASSERT_NE(brief, nullptr) << i;
    ASSERT_TRUE(brief->Pos(0)) << i;
  }
  EXPECT_TRUE(reader->KeepsMoving(0)) << "A's move goes on after the readers";
  EXPECT_TRUE(reader->Enabled(0));

  // A itself goes: its move stops.
  ASSERT_TRUE(a.Go(true));
  EXPECT_TRUE(ComesToRest(*reader, 0)) << "A's move stopped when A went";
}

// A program the controller runs on its own moves axis 0 (the first axis of its task): a long move
// loaded and started by its keyword calls, then it waits for ever.
const char* kMovingProgram = R"(
.globals 1
.const distance 8000000.0
.const zero 0
.line 1
  pushga 0
  pushc zero
  store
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
  stop 0
)";

// The image stored as "default.mex" in the controller's file store (open, write, close).
void StoreProgram(Reader& controller, const std::vector<uint8_t>& image) {
  const std::vector<uint32_t> name = vm::vvm::testing::PackName("default.mex");
  std::vector<uint32_t> open = {12, name[0], name[1], name[2], 1, 1, static_cast<uint32_t>(image.size())};
  open.resize(20, 0);
  std::vector<uint32_t> handle;
  ASSERT_EQ(controller.Transact(860, false, open, &handle), 0);
  ASSERT_FALSE(handle.empty());
  std::vector<uint32_t> data = {handle[0] & 0xFFFF, static_cast<uint32_t>(image.size())};
  for (size_t i = 0; i < image.size(); i += 4) {
    uint32_t w = 0;
    for (size_t b = 0; b < 4 && i + b < image.size(); ++b) w |= uint32_t{image[i + b]} << (8 * b);
    data.push_back(w);
  }
  ASSERT_EQ(controller.Write(862, data), 0);
  ASSERT_EQ(controller.Write(861, {handle[0] & 0xFFFF}), 0);
}

// Program B moves axis 1 (the move ends: B set an axis moving), then starts the controller's
// program, which moves axis 0, and goes: the program's move goes on.
TEST_P(HostGoneTest, AProgramTheControllerRunsGoesOnWhenTheHostThatStartedItGoes) {
  const Road road = GetParam();
  std::unique_ptr<Reader> reader = OpenReader(road);
  ASSERT_NE(reader, nullptr);
  vm::vvm::testing::ImageParts parts;
  std::string error;
  ASSERT_TRUE(vm::vvm::testing::AssembleText(kMovingProgram, &parts, &error)) << error;
  ASSERT_TRUE(Eventually([&] { return reader->Read(605, {5}) == 0u; })) << "the program machine answers";
  ASSERT_NO_FATAL_FAILURE(StoreProgram(*reader, vm::vvm::testing::AssembleImage(parts)));
  ASSERT_EQ(reader->Write(307, {22, 0}), 0);  // load it again
  ASSERT_EQ(reader->Write(307, {21, 0}), 0);  // start
  ASSERT_TRUE(Eventually([&] { return reader->Read(605, {11}) == 1u; })) << "loaded";
  {
    Client b(road, {"w 140 1 1", "w 631 1 0", "w 351 1 f200", "w 140 0 1", "w 307 21 0", "w 307 0 0"});
    ASSERT_EQ(b.Ready(), "140 0\n631 0\n351 0\n140 0\n307 0\n307 0\nready\n");
    ASSERT_TRUE(ComesToRest(*reader, 1)) << "B's own move ended";
    ASSERT_EQ(reader->Moves(0), true) << "the program moves axis 0";
    ASSERT_TRUE(b.Go(false));
  }
  EXPECT_TRUE(reader->KeepsMoving(0)) << "the program's move goes on";
  EXPECT_TRUE(reader->Enabled(0)) << "nothing stopped or aborted it";
  EXPECT_NE(reader->Read(605, {5}).value_or(0), 0u) << "the program runs";
  EXPECT_EQ(reader->Write(307, {2, 0}), 0) << "the program stopped";
}

INSTANTIATE_TEST_SUITE_P(Roads, HostGoneTest, ::testing::Values(Road::Card, Road::Simvanta),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           return std::string(info.param == Road::Card ? "Card" : "ServerSimulatedLink");
                         });

}  // namespace
