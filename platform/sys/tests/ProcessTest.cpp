#include <gtest/gtest.h>
#include <signal.h>

#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"

namespace {

TEST(Process, PassesArgumentsVerbatimWithoutAShell) {
  const auto helper = vm::sys::ProgramFolder() / "vm_sys_test_helper";
  EXPECT_EQ(vm::sys::RunProcess(helper, {"exit", "7"}), 7);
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
  EXPECT_EQ(process->TryWait(), 128 + 9);
}

TEST(Process, DroppingARunningProgramLeavesItRunning) {
  pid_t pid = -1;
  {
    auto process = vm::sys::Process::Start("/bin/sleep", {"60"});
    ASSERT_TRUE(process);
    pid = process->Pid();
  }  // must not wait the minute
  EXPECT_EQ(::kill(pid, 0), 0);  // still there
  ::kill(pid, SIGKILL);
}

}  // namespace
