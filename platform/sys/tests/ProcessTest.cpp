/*
 * Runs real child programs to check how they are started, waited for, killed, talked to and timed
 * out. Process handles one child over its lifetime, while RunProcess and RunProcessForOutput start
 * a program, wait for it and return its exit code, or no value if it cannot start.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/sys/Clock.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"

namespace {

TEST(Process, PassesArgumentsVerbatimWithoutAShell) {
  const auto helper = vm::sys::ProgramFolder() / "vm_sys_test_helper";
  EXPECT_EQ(vm::sys::RunProcess(helper, {"exit", "7"}), 7);
  // A shell would run the second command and give 5.
  EXPECT_EQ(vm::sys::RunProcess(helper, {"exit", "0; exit 5"}), 0);  // atoi("0; ...") = 0
  setenv("VM_PROCESS_TEST", "a b;$(x)", 1);
  EXPECT_EQ(vm::sys::RunProcess(helper, {"env", "VM_PROCESS_TEST", "a b;$(x)"}), 0);
}

TEST(Process, ReportsAProgramThatCannotStart) {
  std::string error;
  EXPECT_FALSE(vm::sys::RunProcess(vm::sys::ProgramFolder() / "no-such-program", {}, &error));
  EXPECT_FALSE(error.empty());
}

TEST(Process, TryWaitAndKill) {
  auto process = vm::sys::Process::Start("/bin/sleep", {"60"});
  ASSERT_TRUE(process);
  EXPECT_FALSE(process->TryWait());
  process->Kill();
  EXPECT_EQ(process->Wait(), 128 + 9);
  // The code must be remembered after Wait, since the system reports a child's end only once.
  EXPECT_EQ(process->TryWait(), 128 + 9);
}

TEST(Process, DroppingARunningProgramLeavesItRunning) {
  pid_t pid = -1;
  {
    auto process = vm::sys::Process::Start("/bin/sleep", {"60"});
    ASSERT_TRUE(process);
    pid = process->Pid();
  }  // must not wait the minute
  // Signal 0 is not delivered; kill only checks that the process exists.
  EXPECT_EQ(::kill(pid, 0), 0);  // still there
  ::kill(pid, SIGKILL);
}

TEST(Process, AConnectedChildTalksOverTheChannel) {
  const auto helper = vm::sys::ProgramFolder() / "vm_sys_test_helper";
  vm::sys::UniqueFd channel;
  auto process = vm::sys::Process::StartConnected(helper, {"echo"}, &channel);
  ASSERT_TRUE(process);
  ASSERT_TRUE(channel.Valid());
  const std::string line = "progress 42\n";
  // Without MSG_NOSIGNAL, sending to a child that has ended would raise SIGPIPE and end the test
  // program.
  ASSERT_EQ(::send(channel.Get(), line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  std::string echoed;
  char buffer[64];
  // One read may return only part of the 12 bytes, so the pieces are collected. A result of 0
  // means the child closed its end, and the assertion stops the loop there.
  while (echoed.size() < line.size()) {
    const ssize_t got = ::read(channel.Get(), buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    echoed.append(buffer, static_cast<size_t>(got));
  }
  EXPECT_EQ(line, echoed);
  ::shutdown(channel.Get(), SHUT_WR);  // the child's input ends, so it ends
  EXPECT_EQ(process->Wait(), 0);
  // Writing to a child that has ended fails instead of raising a signal.
  EXPECT_LT(::send(channel.Get(), line.data(), line.size(), MSG_NOSIGNAL), 0);
}

TEST(Process, RunForOutputCollectsWhatTheChildWrites) {
  const auto helper = vm::sys::ProgramFolder() / "vm_sys_test_helper";
  std::string output;
  EXPECT_EQ(vm::sys::RunProcessForOutput(helper, {"print", "13 5\n"}, &output), 0);
  EXPECT_EQ("13 5\n", output);
  EXPECT_EQ(vm::sys::RunProcessForOutput(helper, {"exit", "3"}, &output), 3);
  // The string is replaced on each run, so nothing of the earlier "13 5" remains.
  EXPECT_EQ("", output);
  EXPECT_FALSE(vm::sys::RunProcessForOutput(vm::sys::ProgramFolder() / "no-such-program", {}, &output));
}

TEST(Process, RunForOutputKillsAChildThatOutlivesItsTime) {
  vm::sys::ManualClock clock;
  vm::sys::ScopedClock scoped(clock);
  std::optional<int> code;
  // The limit of 2000 ms runs on the manual clock, so neither it nor the child's 60 seconds pass
  // in real time. The output pointer may be null when only the code matters.
  std::thread runner([&] { code = vm::sys::RunProcessForOutput("/bin/sleep", {"60"}, nullptr, 2000); });
  clock.WaitForWaiters(1);
  clock.Advance(2000);
  runner.join();
  EXPECT_EQ(code, 128 + 9);
}

}  // namespace
