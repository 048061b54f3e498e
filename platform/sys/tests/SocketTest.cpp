/*
 * Exercises TCP and UDP sockets over real loopback traffic, and the conversion between IPv4
 * addresses and text. The TCP tests get from Connect the client under test and the server's
 * descriptor, and play the peer with plain reads, writes and closes. Blocking calls run in
 * std::async while the test thread sends, cancels, shuts down or moves the clock. Under a
 * ManualClock the order matters: WaitForWaiters comes before Advance, since a wait that began
 * after the advance would count its time-out from the later time.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/Clock.h"
#include "platform/sys/Socket.h"
#include "platform/testing/LoopbackSockets.h"

namespace vm::sys {
namespace {

using testing::LoopbackAddress;
using testing::LoopbackListener;
using testing::TestFd;

// A client socket connected to `listener`, and the server's end of the connection.
struct Connection {
  // Null when the connect did not succeed, so tests check it before using either end.
  std::unique_ptr<TcpSocket> client;
  TestFd server;
};

// Connects first and accepts afterwards, on one thread. This works because the kernel completes
// the handshake from the listen queue before Accept is called. A failed connect returns early with
// a null client, so Accept is not left waiting for a connection that never comes.
Connection Connect(LoopbackListener& listener) {
  Connection c;
  c.client = TcpSocket::Create();
  if (!c.client) return c;
  auto state = c.client->StartConnect(listener.Address(), listener.Port());
  if (state == TcpSocket::ConnectState::Pending) state = c.client->WaitConnected(20000);
  if (state != TcpSocket::ConnectState::Connected) {
    c.client.reset();
    return c;
  }
  c.server = listener.Accept();
  return c;
}

TEST(Ipv4TextTest, DottedTextsAndTheirNumbers) {
  struct Case {
    const char* text;
    std::optional<Ipv4Address> address;
  };
  const Case cases[] = {
      {"127.0.0.1", 0x7F000001},  {"192.168.10.200", 0xC0A80AC8}, {"0.0.0.0", 0},
      {"255.255.255.255", 0xFFFFFFFF},
      {"127.1", 0x7F000001},  // the classic parser's short form
      {"", std::nullopt},     {"controller", std::nullopt},      {"1.2.3.4.5", std::nullopt},
      {"256.1.1.1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIpv4(c.text), c.address) << c.text;
  EXPECT_EQ(ParseIpv4(std::string_view("127.0.0.1\0x", 11)), std::nullopt);
  EXPECT_EQ(FormatIpv4(0xC0A80AC8), "192.168.10.200");
  EXPECT_EQ(FormatIpv4(0), "0.0.0.0");
}

TEST(Ipv4TextTest, HostNamesResolveThroughTheSystem) {
  EXPECT_EQ(ResolveIpv4("localhost"), kLoopbackIpv4Address);
  // Dotted text is accepted as well as a name, while an empty name is refused and not taken for
  // some default host.
  EXPECT_EQ(ResolveIpv4("127.0.0.2"), LoopbackAddress(2));
  EXPECT_EQ(ResolveIpv4(""), std::nullopt);
}

TEST(TcpSocketTest, ConnectsSendsAndReceivesOverLoopback) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.Listening());
  Connection c = Connect(listener);
  ASSERT_TRUE(c.client);
  ASSERT_TRUE(c.server.Valid());
  EXPECT_EQ(c.client->LocalAddress(), kLoopbackIpv4Address);
  // The system picks the local port, so the test can only ask that there is one.
  EXPECT_NE(c.client->LocalPort(), 0);

  const std::vector<uint8_t> request{1, 2, 3, 4, 5};
  const IoResult sent = c.client->Send(request.data(), request.size(), 100);
  EXPECT_EQ(sent.status, IoStatus::Done);
  EXPECT_EQ(sent.bytes, request.size());
  std::vector<uint8_t> got(5);
  ASSERT_TRUE(testing::ReadAllBytes(c.server.Get(), got.data(), got.size()));
  EXPECT_EQ(got, request);

  // A receive takes what has come, never more than asked.
  const std::vector<uint8_t> reply{9, 8, 7};
  ASSERT_TRUE(testing::WriteAllBytes(c.server.Get(), reply.data(), reply.size()));
  // Three bytes meet a buffer of two: the first call takes 9 and 8, the second the remaining 7.
  uint8_t buffer[2];
  IoResult r = c.client->ReceiveSome(buffer, 2, 20000);
  EXPECT_EQ(r.status, IoStatus::Done);
  ASSERT_EQ(r.bytes, 2u);
  EXPECT_EQ(buffer[0], 9);
  r = c.client->ReceiveSome(buffer, 2, 20000);
  ASSERT_EQ(r.bytes, 1u);
  EXPECT_EQ(buffer[0], 7);
}

// The result of the connect is examined: a refused connection is not a connection.
TEST(TcpSocketTest, ARefusedConnectFails) {
  // Kept beyond the block, where the listener is closed. Nobody listens on this port any more, so
  // the connect is refused.
  uint16_t port;
  {
    LoopbackListener gone;
    ASSERT_TRUE(gone.Listening());
    port = gone.Port();
  }
  auto client = TcpSocket::Create();
  ASSERT_TRUE(client);
  auto state = client->StartConnect(kLoopbackIpv4Address, port);
  // The refusal may show in StartConnect itself or only after the wait; both ways lead to the same
  // check.
  if (state == TcpSocket::ConnectState::Pending) state = client->WaitConnected(20000);
  EXPECT_EQ(state, TcpSocket::ConnectState::Failed);
}

// Under a test's clock a receive that gets nothing ends only when the clock passes its time-out,
// and data that arrives ends it at once without the clock moving.
TEST(TcpSocketTest, ReceiveTimeOutsRunOnTheProcessClock) {
  LoopbackListener listener;
  Connection c = Connect(listener);
  ASSERT_TRUE(c.client);
  // Installed only after Connect, whose own wait would otherwise depend on a clock that nobody
  // advances.
  ManualClock clock(1000);
  ScopedClock installed(clock);

  auto waiting = std::async(std::launch::async, [&] {
    uint8_t b[4];
    return c.client->ReceiveSome(b, sizeof b, 500);
  });
  clock.WaitForWaiters(1);
  // The clock now stands at 1499 and the receive is due at 1500. The 20 ms of real time below give
  // a receive that ended too early the chance to show it.
  clock.Advance(499);
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  clock.Advance(1);
  const IoResult timedOut = waiting.get();
  EXPECT_EQ(timedOut.status, IoStatus::TimedOut);
  EXPECT_EQ(timedOut.bytes, 0u);

  auto arriving = std::async(std::launch::async, [&] {
    uint8_t b[4];
    return c.client->ReceiveSome(b, sizeof b, 500);
  });
  clock.WaitForWaiters(1);
  const uint8_t one = 0x42;
  ASSERT_TRUE(testing::WriteAllBytes(c.server.Get(), &one, 1));
  const IoResult arrived = arriving.get();
  EXPECT_EQ(arrived.status, IoStatus::Done);
  EXPECT_EQ(arrived.bytes, 1u);
  // This is 1000 + 499 + 1 from the first receive; the second one added nothing.
  EXPECT_EQ(clock.NowMs(), 1500u);
}

// A peer that reads nothing: the send gives up when its time-out passes and tells how much went.
TEST(TcpSocketTest, ASendThatCannotFinishStopsAtItsTimeOut) {
  LoopbackListener listener;
  Connection c = Connect(listener);
  ASSERT_TRUE(c.client);
  ManualClock clock;
  ScopedClock installed(clock);
  // At 32 MiB this has to be more than the socket buffers of both ends take, so that a part goes
  // out and the rest must wait.
  const std::vector<uint8_t> flood(32 << 20, 0x55);
  auto sending = std::async(std::launch::async, [&] { return c.client->Send(flood.data(), flood.size(), 100); });
  clock.WaitForWaiters(1);
  clock.Advance(100);
  const IoResult r = sending.get();
  EXPECT_EQ(r.status, IoStatus::TimedOut);
  EXPECT_GT(r.bytes, 0u);
  EXPECT_LT(r.bytes, flood.size());
}

TEST(TcpSocketTest, ThePeersCloseEndsTheWaitAndTheStream) {
  LoopbackListener listener;
  Connection c = Connect(listener);
  ASSERT_TRUE(c.client);
  auto watching = std::async(std::launch::async, [&] { return c.client->WaitPeerClosed(); });
  // This byte must neither end the wait as if it were a close nor be consumed by it, since it is
  // still read below.
  const uint8_t last = 7;
  ASSERT_TRUE(testing::WriteAllBytes(c.server.Get(), &last, 1));
  c.server.Reset();
  EXPECT_EQ(watching.get(), IoStatus::Closed);
  // What was sent before the close is still read, then the end of the stream.
  uint8_t b[4];
  IoResult r = c.client->ReceiveSome(b, sizeof b, 20000);
  EXPECT_EQ(r.bytes, 1u);
  r = c.client->ReceiveSome(b, sizeof b, 20000);
  EXPECT_EQ(r.status, IoStatus::Closed);
}

TEST(TcpSocketTest, CancelAndShutdownEndWaitsOfOtherThreads) {
  LoopbackListener listener;
  Connection c = Connect(listener);
  ASSERT_TRUE(c.client);
  auto watching = std::async(std::launch::async, [&] { return c.client->WaitPeerClosed(); });
  // Cancel may run before the other thread has begun to wait. As the cancellation lasts, the
  // result is the same in either order.
  c.client->Cancel();
  EXPECT_EQ(watching.get(), IoStatus::Cancelled);
  EXPECT_EQ(c.client->WaitPeerClosed(), IoStatus::Cancelled);  // for good

  auto receiving = std::async(std::launch::async, [&] {
    uint8_t b[4];
    return c.client->ReceiveSome(b, sizeof b, kInfinite);
  });
  // The receive has no time-out, so the shutdown has to end it. It reports Closed, although Cancel
  // was called on this socket before.
  c.client->Shutdown();
  EXPECT_EQ(receiving.get().status, IoStatus::Closed);
}

// Our half-close reaches the peer as the end of the stream while it can still answer.
TEST(TcpSocketTest, ShutdownSendLetsThePeerFinish) {
  LoopbackListener listener;
  Connection c = Connect(listener);
  ASSERT_TRUE(c.client);
  c.client->ShutdownSend();
  uint8_t b;
  // For a buffer that is not empty, recv gives 0 on a stream only at its end.
  EXPECT_EQ(::recv(c.server.Get(), &b, 1, 0), 0);
  const uint8_t answer = 3;
  ASSERT_TRUE(testing::WriteAllBytes(c.server.Get(), &answer, 1));
  const IoResult r = c.client->ReceiveSome(&b, 1, 20000);
  EXPECT_EQ(r.bytes, 1u);
  EXPECT_EQ(b, 3);
}

TEST(UdpReceiverTest, ReceivesWholeDatagramsWithTheirSender) {
  // With port 0 the system picks a free port, which Port() then reports. A fixed number could
  // collide with another process.
  auto receiver = UdpReceiver::Bind(0, kLoopbackIpv4Address);
  ASSERT_TRUE(receiver);
  ASSERT_NE(receiver->Port(), 0);
  ASSERT_TRUE(testing::SendDatagram(LoopbackAddress(2), kLoopbackIpv4Address, receiver->Port(), {1, 2, 3}));
  ASSERT_TRUE(testing::SendDatagram(LoopbackAddress(3), kLoopbackIpv4Address, receiver->Port(),
                                    std::vector<uint8_t>(17, 9)));

  uint8_t buffer[16] = {};
  UdpReceiver::Datagram d;
  ASSERT_EQ(receiver->Receive(buffer, sizeof buffer, &d, 20000), IoStatus::Done);
  // Only 3 bytes, although the buffer has room for 16: datagrams are not joined as the bytes of a
  // stream are.
  EXPECT_EQ(d.size, 3u);
  EXPECT_EQ(d.sender, LoopbackAddress(2));
  EXPECT_NE(d.senderPort, 0);
  EXPECT_EQ(buffer[2], 3);
  // A datagram longer than the buffer reports its whole length.
  ASSERT_EQ(receiver->Receive(buffer, sizeof buffer, &d, 20000), IoStatus::Done);
  // A size above the 16 bytes of the buffer tells the caller that the datagram was cut.
  EXPECT_EQ(d.size, 17u);
  EXPECT_EQ(d.sender, LoopbackAddress(3));
}

TEST(UdpReceiverTest, ABoundPortIsRefusedToASecondReceiver) {
  auto first = UdpReceiver::Bind(0);
  ASSERT_TRUE(first);
  std::string error;
  EXPECT_FALSE(UdpReceiver::Bind(first->Port(), kAnyIpv4Address, &error));
  // The message must name the port that was refused.
  EXPECT_NE(error.find(std::to_string(first->Port())), std::string::npos) << error;
}

TEST(UdpReceiverTest, CancelEndsAWaitingReceiveAndEveryLaterOne) {
  auto receiver = UdpReceiver::Bind(0, kLoopbackIpv4Address);
  ASSERT_TRUE(receiver);
  auto waiting = std::async(std::launch::async, [&] {
    uint8_t b[16];
    UdpReceiver::Datagram d;
    return receiver->Receive(b, sizeof b, &d);
  });
  receiver->Cancel();
  EXPECT_EQ(waiting.get(), IoStatus::Cancelled);
  // Even with a datagram sent to it, the receiver goes on reporting Cancelled.
  ASSERT_TRUE(testing::SendDatagram(kLoopbackIpv4Address, kLoopbackIpv4Address, receiver->Port(), {1}));
  uint8_t b[16];
  UdpReceiver::Datagram d;
  EXPECT_EQ(receiver->Receive(b, sizeof b, &d), IoStatus::Cancelled);
}

TEST(UdpReceiverTest, ATimedReceiveEndsOnTheProcessClock) {
  auto receiver = UdpReceiver::Bind(0, kLoopbackIpv4Address);
  ASSERT_TRUE(receiver);
  ManualClock clock;
  ScopedClock installed(clock);
  auto waiting = std::async(std::launch::async, [&] {
    uint8_t b[16];
    UdpReceiver::Datagram d;
    return receiver->Receive(b, sizeof b, &d, 250);
  });
  clock.WaitForWaiters(1);
  // Nothing is sent, so only the clock can end this receive.
  clock.Advance(250);
  EXPECT_EQ(waiting.get(), IoStatus::TimedOut);
}

}  // namespace
}  // namespace vm::sys
