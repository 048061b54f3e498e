// The reading of processor times from /proc that the timed runs compare.
#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <iterator>
#include <thread>

#include "platform/testing/Eventually.h"
#include "platform/testing/ProcessTimes.h"
#include "platform/testing/ThreadWaits.h"

namespace vm::testing {
namespace {

constexpr const char* kTwin = "TimesTwin";

// Two threads of one name, both waiting until `release` is set.
TEST(ThreadTimesByName, SumsTheThreadsOfOneName) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto body = [released] {
    pthread_setname_np(pthread_self(), kTwin);
    released.wait();
  };
  std::thread first(body);
  std::thread second(body);
  std::map<std::string, ThreadTime> threads;
  int twins = 0;
  const bool named = Eventually([&] {
    threads = ThreadTimes("self");
    twins = 0;
    for (const auto& [id, time] : threads) twins += time.name == kTwin ? 1 : 0;
    return twins == 2;
  });
  long long sum = 0;
  for (const auto& [id, time] : threads) {
    if (time.name != kTwin) continue;
    EXPECT_GT(time.ns, 0) << id;
    sum += time.ns;
  }
  // The twins only wait: what they spent can only have grown since.
  const std::map<std::string, long long> byName = ThreadTimesByName("self");
  release.set_value();
  first.join();
  second.join();
  ASSERT_TRUE(named) << twins;
  ASSERT_EQ(byName.count(kTwin), 1u);
  EXPECT_GE(byName.at(kTwin), sum);
}

TEST(ThreadTimes, OfAProcessThatIsNotThereAreNone) {
  EXPECT_TRUE(ThreadTimes("999999999").empty());
  EXPECT_TRUE(ThreadTimesByName("999999999").empty());
  EXPECT_EQ(ProcessNs("999999999"), 0);
  EXPECT_GT(ProcessNs("self"), 0);
}

// Two readings of a session: process 10 with a thread that ran on, one that started and one that
// ended in between; process 20 ended, process 30 started.
TEST(SpentBetween, CountsWhatRanSinceAndWholeWhatStarted) {
  const SessionThreads before = {{"10", {{"11", {"main", 1000, 7}}, {"12", {"pool", 50, 2}}}},
                                 {"20", {{"21", {"gone", 70, 1}}}}};
  const SessionThreads after = {{"10", {{"11", {"main", 1600, 10}}, {"13", {"pool", 40, 4}}}},
                                {"30", {{"31", {"new", 90, 5}}}}};
  const SessionThreads spent = SpentBetween(before, after);
  struct Case {
    const char* process;
    const char* thread;
    const char* name;
    long long ns;
    long long runs;
  };
  const Case cases[] = {{"10", "11", "main", 600, 3}, {"10", "13", "pool", 40, 4}, {"30", "31", "new", 90, 5}};
  size_t threads = 0;
  for (const auto& [pid, process] : spent) threads += process.size();
  EXPECT_EQ(threads, std::size(cases));
  EXPECT_EQ(spent.count("20"), 0u);
  for (const Case& c : cases) {
    ASSERT_EQ(spent.count(c.process), 1u) << c.process;
    const auto& process = spent.at(c.process);
    ASSERT_EQ(process.count(c.thread), 1u) << c.thread;
    EXPECT_EQ(process.at(c.thread).name, c.name) << c.thread;
    EXPECT_EQ(process.at(c.thread).ns, c.ns) << c.thread;
    EXPECT_EQ(process.at(c.thread).runs, c.runs) << c.thread;
  }
}

// A thread woken a number of times counts at least as many times put on a processor, and so does
// the group of this process.
TEST(ThreadTimes, CountTheTimesAThreadWasWoken) {
  constexpr int kWakes = 20;
  std::promise<pid_t> started;
  std::promise<void> turns[kWakes + 1];
  std::promise<void> taken[kWakes];
  std::thread sleeper([&] {
    started.set_value(CurrentThreadId());
    for (int i = 0; i < kWakes; ++i) {
      turns[i].get_future().wait();
      taken[i].set_value();
    }
    turns[kWakes].get_future().wait();
  });
  const std::string id = std::to_string(started.get_future().get());
  const GroupUse groupBefore = UseOf({});
  const long long before = ThreadTimes("self").at(id).runs;
  for (int i = 0; i < kWakes; ++i) {
    // Asleep for its turn, so that giving it wakes it.
    ASSERT_TRUE(Eventually([&] { return ThreadSleepsIn(std::stoi(id), SYS_futex); })) << i;
    turns[i].set_value();
    taken[i].get_future().wait();
  }
  const long long after = ThreadTimes("self").at(id).runs;
  const GroupUse groupAfter = UseOf({});
  turns[kWakes].set_value();
  sleeper.join();
  EXPECT_GE(after - before, kWakes);
  EXPECT_GE(groupAfter.runs - groupBefore.runs, kWakes);
  EXPECT_GT(groupAfter.ns, groupBefore.ns);
}

}  // namespace
}  // namespace vm::testing
