// The stopped program of the driver tests: once it counts as stopped, none of its threads runs,
// also where the system has not yet run them since the stop (a loaded machine).
#include <gtest/gtest.h>
#include <sched.h>

#include "platform/sys/Process.h"
#include "platform/testing/AheadOfOrdinaryThreads.h"
#include "platform/testing/StoppedDriver.h"

#include <optional>

namespace {

// This thread held on the processor it runs on, ahead of every ordinary thread there (a real-time
// policy), for the life of a scope.
class OnOneProcessor {
 public:
  OnOneProcessor() {
    m_held = sched_getaffinity(0, sizeof m_before, &m_before) == 0 && (m_cpu = sched_getcpu()) >= 0;
    CPU_ZERO(&m_one);
    if (m_held) CPU_SET(m_cpu, &m_one);
    m_held = m_held && sched_setaffinity(0, sizeof m_one, &m_one) == 0;
    if (m_held) m_first.emplace();
    m_held = m_held && m_first->Held();
  }
  ~OnOneProcessor() {
    m_first.reset();
    sched_setaffinity(0, sizeof m_before, &m_before);
  }
  OnOneProcessor(const OnOneProcessor&) = delete;
  OnOneProcessor& operator=(const OnOneProcessor&) = delete;

  bool Held() const { return m_held; }
  const cpu_set_t& Set() const { return m_one; }

 private:
  cpu_set_t m_before{};
  cpu_set_t m_one{};
  int m_cpu = -1;
  std::optional<vm::testing::AheadOfOrdinaryThreads> m_first;
  bool m_held = false;
};

// The program shares this thread's processor, where it cannot run while this thread (real-time)
// does: after the stop signal it cannot stop before this thread lets go of the processor, as a
// driver on a busy machine stops only once the system gets round to it. (Where this process may
// not take a real-time policy, there is nothing to hold the program back with.)
TEST(StoppedProcess, NoThreadRunsOnceTheProgramCountsAsStopped) {
  const OnOneProcessor processor;
  if (!processor.Held()) GTEST_SKIP() << "no real-time policy for this process";
  auto program = vm::sys::Process::Start("/bin/sleep", {"60"});
  ASSERT_TRUE(program);
  const bool beside = sched_setaffinity(program->Pid(), sizeof processor.Set(), &processor.Set()) == 0;
  if (beside) {
    vm::testing::StoppedProcess stopped(program->Pid());
    EXPECT_TRUE(stopped.Stopped());
    EXPECT_EQ(vm::testing::ThreadStates(program->Pid()), "T");
    EXPECT_TRUE(stopped.Continue());
    // Running again, it stops again (the stop of one scope is not left behind).
    vm::testing::StoppedProcess again(program->Pid());
    EXPECT_TRUE(again.Stopped());
  }
  program->Kill();
  program->Wait();
  ASSERT_TRUE(beside);
}

// A program that is gone does not count as stopped, and is not continued.
TEST(StoppedProcess, AProgramThatIsGoneIsNotStopped) {
  auto program = vm::sys::Process::Start("/bin/sleep", {"60"});
  ASSERT_TRUE(program);
  const pid_t pid = program->Pid();
  program->Kill();
  program->Wait();
  vm::testing::StoppedProcess stopped(pid);
  EXPECT_FALSE(stopped.Stopped());
  EXPECT_FALSE(stopped.Continue());
  EXPECT_EQ(vm::testing::ThreadStates(pid), "");
}

}  // namespace
