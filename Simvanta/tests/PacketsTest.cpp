// The fixed pools, queues and terminal rings: their capacities and what happens at the edge.
#include <gtest/gtest.h>

#include "Simvanta/PacketSlot.h"

namespace {

using namespace vm::simvanta;

TEST(PacketQueue, HoldsSevenAndDropsOrKeepsTheEighthAsAsked) {
    PacketQueue queue;
    std::array<PacketSlot, 9> slots;
    for (int i = 0; i < 7; ++i) {
        slots[i].inUse = 1;
        ASSERT_TRUE(queue.push(&slots[i]));
    }
    EXPECT_EQ(queue.size(), 7);
    slots[7].inUse = 1;
    EXPECT_FALSE(queue.push(&slots[7], /*keepOnFull=*/true));
    EXPECT_EQ(slots[7].inUse.load(), 1) << "a push that will be retried keeps its slot";
    EXPECT_FALSE(queue.push(&slots[7]));
    EXPECT_EQ(slots[7].inUse.load(), 0) << "a dropped packet is freed";

    // A request taken from the middle leaves an empty place until the pops reach it.
    queue.leaveEmptyPlace(1);
    EXPECT_EQ(queue.at(1), nullptr);
    queue.pop();
    EXPECT_EQ(queue.at(0), nullptr);
    queue.pop();
    EXPECT_EQ(queue.at(0), &slots[2]);
    EXPECT_EQ(queue.size(), 5);
}

// A request waits at the head while those behind it are taken one by one, each leaving its place
// empty: the places close up for the next packet rather than it being dropped, and the order of
// what waits is kept. A queue full of packets still drops.
TEST(PacketQueue, EmptyPlacesCloseUpBeforeAPacketIsDropped) {
    PacketQueue queue;
    std::array<PacketSlot, 9> slots;
    for (PacketSlot& s : slots) s.inUse = 1;
    ASSERT_TRUE(queue.push(&slots[0]));
    for (int call = 0; call < 6; ++call) {
        ASSERT_TRUE(queue.push(&slots[1])) << call;
        queue.leaveEmptyPlace(queue.size() - 1);
    }
    ASSERT_EQ(queue.size(), 7) << "the head and six empty places";
    ASSERT_TRUE(queue.push(&slots[2])) << "the next packet";
    EXPECT_EQ(slots[2].inUse.load(), 1);
    ASSERT_EQ(queue.size(), 2);
    EXPECT_EQ(queue.at(0), &slots[0]);
    EXPECT_EQ(queue.at(1), &slots[2]);
    EXPECT_EQ(queue.find(&slots[2]), 1);
    for (int i = 3; i < 8; ++i) ASSERT_TRUE(queue.push(&slots[i])) << i;
    EXPECT_FALSE(queue.push(&slots[8])) << "seven packets: full";
    EXPECT_EQ(slots[8].inUse.load(), 0) << "dropped";
    for (int i = 0; i < 7; ++i) EXPECT_EQ(queue.at(i), &slots[i == 0 ? 0 : i + 1]) << i;
}

TEST(PacketPool, TakesFourSlotsFromTheFirstFree) {
    PacketPool pool;
    PacketSlot* taken[4];
    for (auto& t : taken) ASSERT_NE(t = pool.take(), nullptr);
    EXPECT_EQ(pool.take(), nullptr);
    taken[2]->inUse = 0;
    EXPECT_EQ(pool.take(), taken[2]);
    EXPECT_TRUE(pool.owns(taken[0]));
    EXPECT_EQ(pool.inUse(), 4);
}

TEST(PacketSlot, TransportWordKeepsTheLengthBigEndian) {
    PacketSlot p;
    p.setTransport(6, 0x80, 0x0123);
    EXPECT_EQ(p.words[1], 0x23018006u);  // bytes 06 80 01 23 as a little-endian word
    EXPECT_EQ(p.type(), 6);
    EXPECT_EQ(p.node(), 0x80);
    EXPECT_EQ(p.length(), 0x0123);
    p.setTransport(7, 0, 12);
    EXPECT_EQ(p.dataWords(), 0);
}

TEST(TerminalRing, Holds8191CharactersAndTheNextDropsTheOldest) {
    TerminalRing ring;
    for (int i = 0; i < 8191; ++i) ring.put(static_cast<uint8_t>(i));
    EXPECT_EQ(ring.count(), 8191);
    ring.put(0xAB);
    EXPECT_EQ(ring.count(), 8191);
    uint8_t c = 0;
    ASSERT_TRUE(ring.take(&c));
    EXPECT_EQ(c, 1) << "character 0 gave way";
    for (int i = 0; i < 8189; ++i) ring.take(&c);
    ASSERT_TRUE(ring.take(&c));
    EXPECT_EQ(c, 0xAB);
    EXPECT_FALSE(ring.take(&c));
}

}  // namespace
