// Framed connections, the listening side with its credential check, and the start helpers.
#include "platform/com/remote/Activation.h"
#include "platform/com/remote/ChannelServer.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

namespace {

using namespace vm::ipc;

// What one end of a channel received, for the test to wait on.
struct Received {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<std::uint8_t>> frames;
  std::optional<CloseReason> closed;

  Channel::Handlers Handlers() {
    return {[this](std::vector<std::uint8_t>&& payload) {
              std::lock_guard<std::mutex> hold(lock);
              frames.push_back(std::move(payload));
              changed.notify_all();
            },
            [this](CloseReason reason) {
              std::lock_guard<std::mutex> hold(lock);
              closed = reason;
              changed.notify_all();
            }};
  }
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(20), done);
  }
};

std::pair<UniqueFd, UniqueFd> SocketPair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

TEST(Channel, CarriesFramesBothWaysAndClosesOnBadLengths) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> raw;
  };
  const Case cases[] = {
      {"length over the limit", {0x01, 0x01, 0, 0, 1}},  // 257 > 256
      {"length zero", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [a, b] = SocketPair();
    Received got;
    auto channel = Channel::Make(std::move(a), 256);
    channel->Start(got.Handlers());
    const std::uint8_t frame[] = {3, 0, 0, 0, 'a', 'b', 'c'};
    ASSERT_TRUE(WriteAll(b.Get(), frame, sizeof(frame)));
    ASSERT_TRUE(got.WaitFor([&] { return got.frames.size() == 1; }));
    EXPECT_EQ(got.frames[0], (std::vector<std::uint8_t>{'a', 'b', 'c'}));

    const std::uint8_t reply[] = {'x', 'y'};
    ASSERT_TRUE(channel->Send(reply));
    std::uint8_t back[6];
    ASSERT_TRUE(ReadAll(b.Get(), back, sizeof(back)));
    EXPECT_EQ(back[0], 2);
    EXPECT_EQ(back[5], 'y');
    EXPECT_FALSE(channel->Send(std::vector<std::uint8_t>(257, 0)));  // never sends what the peer must refuse

    ASSERT_TRUE(WriteAll(b.Get(), c.raw.data(), c.raw.size()));
    ASSERT_TRUE(got.WaitFor([&] { return got.closed.has_value(); }));
    EXPECT_EQ(*got.closed, CloseReason::Malformed);
    EXPECT_FALSE(channel->IsOpen());
    channel->Join();
  }
}

TEST(Channel, ReportsThePeerClosing) {
  auto [a, b] = SocketPair();
  Received got;
  auto channel = Channel::Make(std::move(a));
  channel->Start(got.Handlers());
  b.Reset();
  ASSERT_TRUE(got.WaitFor([&] { return got.closed.has_value(); }));
  EXPECT_EQ(*got.closed, CloseReason::PeerClosed);
  channel->Join();
}

TEST(PeerPolicy, SameUserOrConfiguredGroup) {
  const PeerPolicy sameUser{1000, std::nullopt};
  const PeerPolicy withGroup{1000, 2000};
  EXPECT_TRUE(sameUser.Allows({0, 1000, 5}));
  EXPECT_FALSE(sameUser.Allows({0, 1001, 2000}));
  EXPECT_TRUE(withGroup.Allows({0, 1001, 2000}));
  EXPECT_FALSE(withGroup.Allows({0, 1001, 2001}));
  // A supplementary group counts too: this process's own groups.
  gid_t groups[64];
  const int count = ::getgroups(64, groups);
  if (count > 0) {
    const PeerPolicy supplementary{::getuid() + 1, groups[count - 1]};
    EXPECT_TRUE(supplementary.Allows({::getpid(), ::getuid(), ::getgid() + 1}));
  }
}

struct EchoServer {
  explicit EchoServer(ChannelServer::Options options) : server(options) {}
  ChannelServer server;
  std::mutex lock;
  std::vector<std::shared_ptr<Channel>> channels;

  bool Start(const std::filesystem::path& path) {
    if (!server.Listen(path)) return false;
    return server.Start([this](std::shared_ptr<Channel> channel, const PeerCredentials&) {
      std::weak_ptr<Channel> weak = channel;
      channel->Start({[weak](std::vector<std::uint8_t>&& payload) {
                        auto self = weak.lock();
                        if (!self) return;
                        if (payload[0] == 0xEE)
                          self->Close(CloseReason::Malformed);  // the owner refuses this payload
                        else
                          self->Send(payload);
                      },
                      {}});
      std::lock_guard<std::mutex> hold(lock);
      channels.push_back(std::move(channel));
    });
  }
  ~EchoServer() {
    server.Stop();
    for (auto& channel : channels) {
      channel->Close();
      channel->Join();
    }
  }
};

bool Echoes(int fd, std::uint8_t value) {
  const std::uint8_t frame[] = {1, 0, 0, 0, value};
  std::uint8_t back[5] = {};
  return WriteAll(fd, frame, sizeof(frame)) && ReadAll(fd, back, sizeof(back)) && back[4] == value;
}

TEST(ChannelServer, RefusedFrameClosesOnlyThatConnection) {
  const auto path = vm::sys::RuntimeSubFolder("test") / "echo.sock";
  EchoServer echo({});
  ASSERT_TRUE(echo.Start(path));
  UniqueFd good = ConnectUnixSocket(path);
  UniqueFd bad = ConnectUnixSocket(path);
  ASSERT_TRUE(good.Valid() && bad.Valid());
  EXPECT_TRUE(Echoes(good.Get(), 1));
  const std::uint8_t refused[] = {1, 0, 0, 0, 0xEE};
  ASSERT_TRUE(WriteAll(bad.Get(), refused, sizeof(refused)));
  char byte;
  EXPECT_FALSE(ReadAll(bad.Get(), &byte, 1));
  EXPECT_TRUE(Echoes(good.Get(), 2));

  echo.server.StopListening();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(ConnectUnixSocket(path).Valid());
  EXPECT_TRUE(Echoes(good.Get(), 3));  // open connections stay
}

TEST(ChannelServer, PeerOfAnotherUserIsClosedUnread) {
  const auto path = vm::sys::RuntimeSubFolder("test") / "strict.sock";
  ChannelServer::Options options;
  options.policy = PeerPolicy{::getuid() + 1, std::nullopt};  // nobody here is allowed
  EchoServer echo(options);
  ASSERT_TRUE(echo.Start(path));
  UniqueFd client = ConnectUnixSocket(path);
  ASSERT_TRUE(client.Valid());
  char byte;
  EXPECT_FALSE(ReadAll(client.Get(), &byte, 1));
  EXPECT_EQ(echo.server.Refused(), 1u);
}

TEST(Activation, ServerCommandSplitsAQuotedPathFromItsArguments) {
  struct Case {
    const char* command;
    const char* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"/opt/v5/VXLServer5500", "/opt/v5/VXLServer5500", {}},
      {"/opt/my programs/server", "/opt/my programs/server", {}},
      {"\"/opt/my programs/server\" --idle-ms=10  -x", "/opt/my programs/server", {"--idle-ms=10", "-x"}},
      {"\"/opt/unterminated", "/opt/unterminated", {}},
  };
  for (const auto& c : cases) {
    const auto launch = ParseServerCommand(c.command);
    EXPECT_EQ(launch.program, c.program) << c.command;
    EXPECT_EQ(launch.args, c.args) << c.command;
  }
}

TEST(Activation, MissingProgramIsReportedAtOnce) {
  std::string error;
  EXPECT_FALSE(StartDetached({vm::testing::MakeTempFolder() / "none", {}}, &error));
  EXPECT_NE(error.find("cannot start"), std::string::npos) << error;

  ActivationOptions options;
  options.startLockName = "channel-test-start";
  options.startTimeoutMs = 200;
  const auto path = vm::sys::RuntimeSubFolder("test") / "nobody.sock";
  EXPECT_FALSE(ConnectOrStart(path, {vm::testing::MakeTempFolder() / "none", {}}, options, &error).Valid());
}

TEST(Activation, StartedProgramRunsDetached) {
  const auto marker = vm::testing::MakeTempFolder() / "ran";
  ASSERT_TRUE(StartDetached({"/bin/sh", {"-c", "touch '" + marker.string() + "'"}}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
