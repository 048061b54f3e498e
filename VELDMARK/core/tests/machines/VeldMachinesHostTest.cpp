// VELDMARK's host of the machine-folder model is installed by whoever runs the model, for as long
// as it runs: a program's run started inside a test that holds the host leaves it installed.
#include "VELDMARK/core/VeldMachinesHost.h"

#include <gtest/gtest.h>

namespace {

TEST(ScopedVeldMachinesHost, InstallsTheHostAndPutsBackTheOneFoundBefore) {
  ASSERT_EQ(SetMachinesHost(nullptr), nullptr);  // a plain test starts with none
  {
    const veld::ScopedVeldMachinesHost test;
    EXPECT_EQ(&GetMachinesHost(), &veld::GetVeldMachinesHost());
    { const veld::ScopedVeldMachinesHost run; }
    EXPECT_EQ(&GetMachinesHost(), &veld::GetVeldMachinesHost());
  }
  EXPECT_EQ(SetMachinesHost(nullptr), nullptr);
}

}  // namespace
