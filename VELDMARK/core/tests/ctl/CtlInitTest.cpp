#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/core/ProgramArgs.h"
#include "VELDMARK/core/ScriptedUiPort.h"

namespace veld::test {
namespace {

// Kept in one global because the steps are free functions that cannot reach the fixture. SetUp
// replaces it with a fresh value, so counts and the failure switch do not carry over between
// tests.
struct InitCounters {
  int installs = 0;
  int finishes = 0;
  int configLoads = 0;
  int stateLoads = 0;
  int stateSaves = 0;
  bool failConfigLoad = false;
};
InitCounters g_init;

bool InstallFake(CtlCore* core) {
  ++g_init.installs;
  core->driver = &CurrentFakeDriver()->table;
  core->controllerKind = kCtlKindSimulation;
  return true;
}

// Both tables are filled with null, so no block type has a handler unless a test adds one.
bool FinishFake(CtlCore* core) {
  ++g_init.finishes;
  core->handlers = std::make_unique<CtlHandlerTable>();
  core->handlers->fill(nullptr);
  core->expanders = std::make_unique<CtlExpandTable>();
  core->expanders->fill(nullptr);
  core->nodeLimit = 1;
  return true;
}

// The configuration load allocates the axis records (freed with the record on a Retry).
bool LoadConfigFake(CtlCore* core) {
  ++g_init.configLoads;
  // A count already in the core is kept, and the axis array is sized from it. The default of 3
  // gives the letters X, Y and Z, which the start test reads back as "XYZ".
  if (core->axisCount == 0) core->axisCount = 3;
  core->axes = std::make_unique<CtlAxis[]>(core->axisCount);
  for (int i = 0; i < core->axisCount; ++i) {
    core->axes[i].letter = static_cast<uint8_t>('X' + i);
    core->axes[i].index = static_cast<uint8_t>(i);
  }
  core->toolOffsets.assign(200, 0.0);
  core->motionNodeLimit = 1;
  // Failure is reported only after the allocations above, so a failed try leaves something for the
  // next start to release.
  return !g_init.failConfigLoad;
}

bool ConfigLoadSaveFake(CtlCore*, bool save) {
  // The conditional yields one of the two counters itself, not a copy, so the increment lands in
  // g_init.
  ++(save ? g_init.stateSaves : g_init.stateLoads);
  return true;
}

class CtlInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_init = InitCounters{};
    ctl_set_interpreter_link(&interp);
    ctl_set_shell(&shell);
    ctl_set_tooling(&tooling);
    CtlInitSteps& steps = ctl_services().steps;
    steps.installSimulation = &InstallFake;
    steps.finishSimulation = &FinishFake;
    steps.loadConfiguration = &LoadConfigFake;
    steps.configLoadSave = &ConfigLoadSaveFake;
    SetUiPort(&ui);
  }
  void TearDown() override {
    // Must come before the services are reset, because ctl_free still uses the state-save step and
    // the interpreter, shell and tooling fakes. Tests whose start failed have no pool and skip it.
    if (ctl_node_pool_exists()) ctl_free(&core);
    ctl_reset_services();
    // The port and the program arguments point into objects that end with the test, so both are
    // withdrawn here.
    SetUiPort(nullptr);
    SetProgramArgs(0, nullptr);
  }

  FakeDriver driver;
  FakeInterpreter interp;
  FakeShell shell;
  FakeTooling tooling;
  ScriptedUiPort ui;
  CtlCore core;
};

TEST_F(CtlInitTest, ControlTypesOtherThanSimulationAndRealFailWithoutTouchingAnything) {
  for (int type : {1, 2, 3, 5, -1}) {
    EXPECT_FALSE(ctl_init(&core, type)) << type;
  }
  EXPECT_EQ(g_init.installs, 0);
  EXPECT_TRUE(driver.calls.empty());
  EXPECT_EQ(ctl_get_core(), nullptr);
  EXPECT_FALSE(ctl_node_pool_exists());
}

TEST_F(CtlInitTest, SimulationStartBuildsTheCore) {
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_EQ(ctl_get_core(), &core);
  EXPECT_EQ(g_init.installs, 1);
  EXPECT_EQ(g_init.finishes, 1);
  EXPECT_EQ(g_init.stateLoads, 1);
  EXPECT_EQ(interp.creates, 1);
  EXPECT_STREQ(core.axisLetters, "XYZ");
  EXPECT_EQ(core.activeOffset, -1);
  EXPECT_TRUE(ctl_node_pool_exists());
  EXPECT_EQ(driver.nodeInits, kCtlNodePoolSize);
  EXPECT_NE(core.publisher, nullptr);
  EXPECT_EQ(tooling.made, 1);
  EXPECT_EQ(tooling.attached, 1);
  EXPECT_EQ(tooling.addOns, 1);
  EXPECT_EQ(shell.loads, 1);
  EXPECT_NE(ctl_status(&core) & kStFeedOverride, 0u);
  EXPECT_EQ(driver.Count(kSlotFeedOverrideOn), 1);
  // Output 208 is bit 16 of word 6, since 208 = 6 * 32 + 16.
  EXPECT_TRUE((core.validOutputs.w[208 / 32] >> (208 % 32)) & 1u);
  EXPECT_EQ(core.scale[3], 1.0);
  EXPECT_EQ(core.jogOverride, 1.0);
  EXPECT_EQ(core.feedOverride, 1.0);
  EXPECT_STREQ(ctl_name_map_text(&core, kMapOutputNames, 3), "Output");
  EXPECT_STREQ(ctl_name_map_text(&core, kMapInputOff, 3), "OFF");
  ctl_name_map_set(&core, kMapInputNames, 7, "Door switch closed and locked");
  // A stored name keeps its first 16 characters.
  EXPECT_STREQ(ctl_name_map_text(&core, kMapInputNames, 7), "Door switch clos");
  EXPECT_EQ(core.maxSubs, 20);
  // No custom code file problem to report.
  EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(CtlInitTest, CommandLineSwitchDsDisablesTheSpindleAndFlowSettingsHaveAFloor) {
  char prog[] = "veldmark";
  char ds[] = "/DS";
  char* args[] = {prog, ds};
  SetProgramArgs(2, args);
  std::filesystem::create_directories(GetDataFolder());
  ASSERT_TRUE(GetAppProfile().WriteProfileInt("FlowCtl", "MaxSubs", 3));
  GetAppProfile().WriteProfileInt("FlowCtl", "MaxSubDepth", 30);
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_NE(ctl_status(&core) & kStSpindleDisabled, 0u);
  // The 3 from the profile is raised to the floor of 5, while the depth of 30 is above its floor
  // and is kept.
  EXPECT_EQ(core.maxSubs, 5);
  EXPECT_EQ(core.maxSubDepth, 30);
  // SimulationStartBuildsTheCore expects maxSubs to be 20, so the values written above must not
  // stay in the profile.
  GetAppProfile().WriteProfileString("FlowCtl", nullptr, nullptr);
}

TEST_F(CtlInitTest, ATableWithoutARequiredEntryIsRefused) {
  driver.table.slots[kSlotPollActive] = nullptr;
  EXPECT_FALSE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_FALSE(ctl_node_pool_exists());
}

TEST_F(CtlInitTest, RealControllerWithoutItsLayerFails) {
  EXPECT_FALSE(ctl_init(&core, kCtlTypeReal));
}

TEST_F(CtlInitTest, CustomCodFileErrorsOtherThanNotFoundAreShown) {
  interp.hasCustomCodes = false;
  // Result 1025 stays silent and 1026 brings up one message box, yet the start succeeds in both
  // cases.
  interp.customCodResult = 1025;
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_TRUE(ui.MessageBoxes().empty());
  interp.customCodResult = 1026;
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "Error loading Custom.cod file.");
}

TEST_F(CtlInitTest, RetryAfterAFailedStartReleasesWhatTheFirstTryAllocated) {
  g_init.failConfigLoad = true;
  EXPECT_FALSE(ctl_init(&core, kCtlTypeSimulation));
  g_init.failConfigLoad = false;
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  // A second start after a whole one gives back the pool, the changer and the interpreter.
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  // The first try failed before it had a pool or a changer. The second made both, and the third
  // released them and made new ones: two rounds of node set-ups, one of frees.
  EXPECT_EQ(driver.nodeFrees, kCtlNodePoolSize);
  EXPECT_EQ(driver.nodeInits, 2 * kCtlNodePoolSize);
  EXPECT_EQ(tooling.made, 2);
  EXPECT_EQ(tooling.deleted, 1);
  EXPECT_EQ(interp.destroys, 1);
  EXPECT_EQ(driver.Count(kSlotClose), 2);  // each earlier start's controller was closed
  EXPECT_EQ(core.axisCount, 3);

  EXPECT_EQ(ctl_free(&core), driver.closeResult);
  EXPECT_EQ(tooling.deleted, 2);
  EXPECT_EQ(interp.destroys, 2);
  EXPECT_EQ(g_init.stateSaves, 1);
  EXPECT_EQ(shell.unloads, 1);
  EXPECT_FALSE(ctl_node_pool_exists());
  EXPECT_EQ(driver.nodeFrees, 2 * kCtlNodePoolSize);
  // A start after the shut-down closes nothing twice.
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  // The third close came from ctl_free; the start after it adds none.
  EXPECT_EQ(driver.Count(kSlotClose), 3);
}

TEST_F(CtlInitTest, RefusedNodeMakesThePoolCreationAndTheStartFail) {
  driver.nodeInitRefuseAt = 100;
  EXPECT_FALSE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_FALSE(ctl_node_pool_exists());
  // The refusal comes at index 100, so nodes 0 to 99 had been set up.
  EXPECT_EQ(driver.nodeFrees, 100);  // the nodes set up before it are given back
  driver.nodeInitRefuseAt = -1;
  // Called here because TearDown skips ctl_free when there is no pool.
  ctl_free(&core);  // frees the changer and the interpreter of the failed start
  EXPECT_EQ(tooling.deleted, tooling.made);
}

}  // namespace
}  // namespace veld::test
