/*
 * Checks how position changes travel from setters to registered clients. A setter marks change
 * bits on the clients, and a broadcast then calls Update on enabled clients that have bits
 * pending. The publisher owns the clients it accepts and deletes those flagged for removal at a
 * later setter or broadcast. Further tests cover the core's own publishing, which sends just the
 * axes flagged as changed, and use from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/core/PosPublisher.h"

namespace veld::test {
namespace {

// Atomic because the threaded test creates clients on one thread while others may delete them.
std::atomic<int> g_alive{0};

class CountingClient : public CPosClient {
 public:
  CountingClient() { ++g_alive; }
  ~CountingClient() override { --g_alive; }
  int Init(const CPosClientSettings& settings) override {
    CPosClient::Init(settings);
    return refuse ? 1 : 0;
  }
  int Update() override {
    ++updates;
    // Taking the bits also clears them, so they are gathered here for the test to compare after
    // several updates.
    seen |= TakeChangeBits();
    if (onUpdate) onUpdate(this);
    return 0;
  }
  bool refuse = false;
  int updates = 0;
  uint32_t seen = 0;
  // Runs inside Update, which lets a test call back into the publisher at that moment.
  void (*onUpdate)(CountingClient*) = nullptr;
};

bool Add(PosPublisher& publisher, CPosClient* client) {
  const double factors[4] = {25.4, 25.4, 25.4, 50};
  return publisher.AddClient(client, 4, "XYZA", nullptr, nullptr, factors, factors);
}

TEST(PosPublisher, ClientRegisteredAfterAChangeStillSeesAllFourAxesChanged) {
  g_alive = 0;
  {
    PosPublisher publisher;
    const double pos[4] = {1, 2, 3, 4};
    // Just the first axis is marked, and no client exists yet to receive the bit.
    publisher.SetPositions(pos, 0x1);
    auto* client = new CountingClient;
    ASSERT_TRUE(Add(publisher, client));
    EXPECT_EQ(client->GetChangeBits(), kPosAxisBits);
    EXPECT_EQ(client->GetSettings().axisLetters[3], 'A');
    EXPECT_EQ(client->GetSettings().factors2[3], 50);

    client->SetEnabled(true);
    publisher.SetOffsets(pos);
    publisher.SetInch(false);
    publisher.Broadcast();
    EXPECT_EQ(client->updates, 1);
    EXPECT_EQ(client->seen, kPosAxisBits | kPosOffsets | kPosUnits);
    publisher.Broadcast();  // nothing changed since
    EXPECT_EQ(client->updates, 1);
  }
  EXPECT_EQ(g_alive, 0);  // the publisher deletes its clients
}

TEST(PosPublisher, DisabledClientsCollectBitsButAreNotUpdated) {
  PosPublisher publisher;
  auto* client = new CountingClient;
  ASSERT_TRUE(Add(publisher, client));
  publisher.SetCurrentCoordSystem(2);
  publisher.Broadcast();
  EXPECT_EQ(client->updates, 0);
  EXPECT_EQ(client->GetChangeBits(), kPosAxisBits | kPosCoordSystems);
}

TEST(PosPublisher, ClientWhoseInitRefusesIsNotRegistered) {
  g_alive = 0;
  PosPublisher publisher;
  // This client lives on the stack, so a refusal must leave ownership with the caller; a publisher
  // that deleted it would destroy it twice.
  CountingClient client;
  client.refuse = true;
  EXPECT_FALSE(Add(publisher, &client));
  EXPECT_EQ(publisher.ClientCount(), 0);
}

PosPublisher* g_publisher = nullptr;
int g_aliveDuringUpdate = 0;

void RemoveMeAndTriggerASetter(CountingClient* client) {
  client->RequestRemove();
  const double pos[4] = {};
  // A setter normally sweeps out flagged clients. Here the flagged one is still executing its
  // Update, so the sweep has to be put off.
  g_publisher->SetPositions(pos, 0x3);  // the next setter runs during the Update
  g_aliveDuringUpdate = g_alive.load();
}

TEST(PosPublisher, RemoveMeClientIsDeletedAtTheNextSetterOrBroadcastNeverDuringItsUpdate) {
  g_alive = 0;
  PosPublisher publisher;
  g_publisher = &publisher;
  auto* leaving = new CountingClient;
  auto* staying = new CountingClient;
  ASSERT_TRUE(Add(publisher, leaving));
  ASSERT_TRUE(Add(publisher, staying));
  leaving->SetEnabled(true);
  leaving->onUpdate = &RemoveMeAndTriggerASetter;
  publisher.Broadcast();
  EXPECT_EQ(g_aliveDuringUpdate, 2);  // still alive inside its own Update
  EXPECT_EQ(publisher.ClientCount(), 2);
  // The first setter after the Update has returned performs the postponed deletion.
  publisher.SetInch(true);
  EXPECT_EQ(publisher.ClientCount(), 1);
  EXPECT_EQ(g_alive, 1);

  // A client flagged between broadcasts goes at the broadcast.
  staying->RequestRemove();
  publisher.Broadcast();
  EXPECT_EQ(publisher.ClientCount(), 0);
  EXPECT_EQ(g_alive, 0);
}

TEST(PosPublisher, CorePublishesOnlyAxesWhosePositionChanged) {
  CtlCore core;
  core.axisCount = 3;
  core.axes = std::make_unique<CtlAxis[]>(3);
  core.publisher = std::make_unique<PosPublisher>();
  auto* client = new CountingClient;
  ASSERT_TRUE(Add(*core.publisher, client));
  // Registration marks all axes as changed. Clearing that here leaves only what the core
  // publishes.
  client->TakeChangeBits();
  for (int i = 0; i < 3; ++i) core.axes[i].pos = 10.0 + i;
  core.axes[0].positionChanged = 1;
  core.axes[2].positionChanged = 1;
  core.currentCoordSys = 0;
  ctl_publish_positions(&core, 0xF);
  // The mask 0xF asks for every axis, but just axes 0 and 2 are flagged: 0x1 | 0x4 = 0x5.
  EXPECT_EQ(client->TakeChangeBits(), 0x5u);
  double pos[4];
  core.publisher->GetPositions(pos);
  EXPECT_EQ(pos[0], 10.0);
  EXPECT_EQ(pos[1], 0.0);  // not sent
  EXPECT_EQ(pos[2], 12.0);
  EXPECT_EQ(core.axes[0].positionChanged.load(), 0);

  // A refresh publishes once and a coordinate-system change reaches the clients.
  core.currentCoordSys = 3;
  core.axes[1].positionChanged = 1;
  // The request is used up by the first call, which is why the second one below delivers no bits.
  core.refreshWanted = 1;
  ctl_publish_if_dirty(&core);
  EXPECT_EQ(client->TakeChangeBits(), 0x2u | kPosCoordSystems);
  ctl_publish_if_dirty(&core);
  EXPECT_EQ(client->TakeChangeBits(), 0u);
  ctl_set_units(&core, 1);
  EXPECT_FALSE(core.publisher->IsInch());
}

TEST(PosPublisher, SettersAndBroadcastsFromSeveralThreads) {
  g_alive = 0;
  PosPublisher publisher;
  for (int i = 0; i < 4; ++i) {
    auto* client = new CountingClient;
    ASSERT_TRUE(Add(publisher, client));
    client->SetEnabled(true);
  }
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    double pos[4] = {};
    for (int i = 0; i < 2000; ++i) {
      pos[0] = i;
      publisher.SetPositions(pos, 0xF);
      publisher.SetOffsets(pos);
    }
    stop = true;
  });
  std::thread adder([&] {
    for (int i = 0; i < 50; ++i) {
      auto* client = new CountingClient;
      if (Add(publisher, client)) {
        client->SetEnabled(true);
        // Flagging must be the last use of the pointer, since another thread may delete the client
        // straight after. Even values of i from 0 to 48 flag 25 of the 50 clients.
        if (i % 2 == 0) client->RequestRemove();
      }
    }
  });
  while (!stop.load()) publisher.Broadcast();
  setter.join();
  adder.join();
  // Clients flagged after the last sweep are removed here, so the count no longer depends on
  // thread timing: 4 from the start plus the 25 unflagged ones.
  publisher.Broadcast();
  EXPECT_EQ(publisher.ClientCount(), 4 + 25);
}

}  // namespace
}  // namespace veld::test
