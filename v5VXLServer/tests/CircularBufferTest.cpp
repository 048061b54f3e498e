/*
 * Checks the ring through its public calls alone: it holds one element less than its size, and
 * once full it either drops the oldest or refuses the new one, as the second constructor argument
 * says. The NotFull and NotEmpty events follow the fill level. The last test replaces the process
 * clock with a manual one, so time-outs are stepped through instead of slept.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sys/Clock.h"
#include "v5VXLServer/links/CircularBuffer.h"

namespace vm::vxl {
namespace {

TEST(CCircularBufferTest, HoldsOneLessThanItsSizeAndOverwritesTheOldest) {
    CCircularBuffer<uint8_t> ring(1024, true);
    for (int i = 0; i < 1100; ++i) ASSERT_TRUE(ring.Put(static_cast<uint8_t>(i)));
    EXPECT_EQ(ring.FillLevel(), 1023u);
    EXPECT_FALSE(ring.NotFull().IsSet());
    // The 1024th unread byte and every later one discarded the oldest: 1100 - 1023 = 77 are gone.
    uint8_t b = 0;
    ASSERT_TRUE(ring.Get(b, true));
    EXPECT_EQ(b, 77);
    EXPECT_TRUE(ring.NotFull().IsSet());
    EXPECT_EQ(ring.FillLevel(), 1022u);
}

TEST(CCircularBufferTest, WithoutOverwriteAFullRingRefusesNewElements) {
    CCircularBuffer<int> ring(4, false);
    EXPECT_TRUE(ring.Put(1));
    EXPECT_TRUE(ring.Put(2));
    EXPECT_TRUE(ring.NotFull().IsSet());
    // A ring of 4 holds three elements, so this third Put is the one that clears NotFull.
    EXPECT_TRUE(ring.Put(3));
    EXPECT_FALSE(ring.NotFull().IsSet());
    EXPECT_FALSE(ring.Put(4));
    int v = 0;
    ASSERT_TRUE(ring.Get(v, true));
    EXPECT_EQ(v, 1);  // the oldest stayed
}

TEST(CCircularBufferTest, FillPercentPeekAndClear) {
    CCircularBuffer<uint8_t> ring(1024, true);
    for (int i = 0; i < 512; ++i) ring.Put(static_cast<uint8_t>(i));
    EXPECT_EQ(ring.FillPercent(), 50);
    uint8_t b = 0;
    ASSERT_TRUE(ring.Get(b, false));  // a look without taking
    EXPECT_EQ(b, 0);
    EXPECT_EQ(ring.FillLevel(), 512u);
    EXPECT_TRUE(ring.NotEmpty().IsSet());
    ring.Clear();
    EXPECT_EQ(ring.FillLevel(), 0u);
    EXPECT_FALSE(ring.NotEmpty().IsSet());
    EXPECT_TRUE(ring.NotFull().IsSet());
    EXPECT_FALSE(ring.Get(b, true));
}

TEST(CCircularBufferTest, ASizeThatIsNotAPowerOfTwoGetsNoStorage) {
    for (uint32_t size : {0u, 3u, 1000u}) {
        CCircularBuffer<uint8_t> ring(size, true);
        EXPECT_FALSE(ring.HasStorage()) << size;
        EXPECT_FALSE(ring.Put(1)) << size;
        EXPECT_EQ(ring.FillPercent(), 0) << size;
    }
    CCircularBuffer<uint8_t> ring(512, true);
    EXPECT_TRUE(ring.HasStorage());
}

TEST(CCircularBufferTest, AGetWaitsOnTheProcessClockUntilAnElementComesOrTheTimeIsUp) {
    sys::ManualClock clock;
    sys::ScopedClock use(clock);
    CCircularBuffer<std::vector<uint8_t>> ring(16, false);

    bool got = true;
    std::thread empty([&] {
        std::vector<uint8_t> e;
        got = ring.GetWithTimeout(e, 100);
    });
    // The thread must be waiting before time moves; otherwise its 100 ms would count from the
    // later time, and the join below would hang.
    clock.WaitForWaiters(1);
    clock.Advance(99);
    clock.WaitForWaiters(1);  // still waiting one millisecond before the end
    clock.Advance(1);
    // Joining first makes the plain bool, written by the other thread, readable here.
    empty.join();
    EXPECT_FALSE(got);

    std::vector<uint8_t> element;
    std::thread taker([&] { got = ring.GetWithTimeout(element, 10000); });
    clock.WaitForWaiters(1);
    // The clock stands still in this half, so only the new element can end the wait.
    ring.Put({1, 2, 3});
    taker.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(element, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace vm::vxl
