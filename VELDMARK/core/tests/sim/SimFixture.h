/*
 * Gives each test a core, the fakes it talks to and a session that ties them together. Tests call
 * Start, begin a motion and then use Advance, which moves the clock and polls. The order of the
 * members matters: the session refers to the ones above it and the folder comes from the session.
 */
#pragma once
// A core started as the simulation control on a machine folder, with the manual clock and no
// timing jitter.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRandom.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/SpindleTracker.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/core/testing/SimCoreSession.h"
#include "platform/sys/Clock.h"

namespace veld::test {

class DetailsShell : public FakeShell {
 public:
  // Holds copies, so the texts stay valid after the caller's buffer is gone.
  std::vector<std::string> details;
  void ShowControlDetails(const char* text) override { details.push_back(text); }
};

class SimCoreTest : public ::testing::Test {
 protected:
  // Runs while the core and the fakes still exist, before the members are destroyed.
  void TearDown() override { session.Stop(); }
  void WriteProfile(const std::string& text) { session.WriteProfile(text); }
  bool Start(const std::string& profile = "") { return session.Start(profile); }
  // Advances the clock and runs a status poll.
  void Advance(uint64_t ms) {
    // Moving the clock alone leaves the positions in the core stale; the poll after it computes
    // them.
    clock.Advance(ms);
    ctl_update_status(&core);
  }
  // 0xF asks for all four possible axes, whatever number the profile sets.
  int Moving() { return ctl_axes_moving(&core, 0xF); }

  vm::sys::ManualClock clock{5000};
  vm::sys::ScopedClock useClock{clock};
  FakeInterpreter interp;
  DetailsShell shell;
  FakeTooling tooling;
  ScriptedUiPort ui;
  CtlCore core;
  veld::testing::SimCoreSession session{core, "sim", {&interp, &shell, &tooling, &ui}};
  std::filesystem::path folder = session.Folder();
};

}  // namespace veld::test
