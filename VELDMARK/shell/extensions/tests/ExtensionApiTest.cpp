// The functions the program exports for extension libraries, with a real controller (a controller
// manager over the recording controller interface) and with the simulation control.
#include <dlfcn.h>

#include "CtvxFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/shell/ExtensionApi.h"

namespace veld::testing {
namespace {

// The mirror of the raw outputs lives outside the fixture, so it is cleared before each test;
// otherwise bits left by an earlier test would break the exact comparisons.
class ExtensionApiTest : public StartedCtvxTest {
 protected:
  void SetUp() override {
    StartedCtvxTest::SetUp();
    ResetRawOutputMirror();
  }
};

// The steps build on each other: the refused calls must leave the mirror at 0, the write of output
// 3 adds one bit, and the failed write of 7 adds the next.
TEST_F(ExtensionApiTest, RawOutputsFollowTheOutputMapWithARealController) {
  Start();
  CtlCore core;
  // Entry -128 is not connected and 25 is past the map: refused, the mirror keeps its value.
  EXPECT_EQ(ExtSetRawOutput(&core, tvx_.get(), 14, true), 0);
  EXPECT_EQ(ExtSetRawOutput(&core, tvx_.get(), 25, true), 0);
  EXPECT_EQ(RawOutputMirror(), 0u);
  EXPECT_TRUE(w_->Calls().empty());

  // Entry -3: the controller's digital output 3, read back from the mirror.
  EXPECT_EQ(ExtSetRawOutput(&core, tvx_.get(), 3, true), 1);
  EXPECT_EQ(w_->CallsOf({"setOUTx"}), std::vector<std::string>{"setOUTx(3,1)"});
  EXPECT_EQ(ExtGetRawOutputs(&core, tvx_.get()) & (1u << 3), 1u << 3);

  // A failed write still moves the mirror.
  w_->SetResult("setOUTx", 5);
  EXPECT_EQ(ExtSetRawOutput(&core, tvx_.get(), 7, true), 0);
  // Bits 3 and 7 together make 0x88, although the second call answered 0.
  EXPECT_EQ(RawOutputMirror(), (1u << 3) | (1u << 7));

  // Entry 0 or more reads the controller manager's output set: index 13 is logical output 8.
  Bits512_Set(&tvx_->GetOutputStateStruct(), 8, true);
  EXPECT_NE(ExtGetRawOutputs(&core, tvx_.get()) & (1u << 13), 0u);
  Bits512_Set(&tvx_->GetOutputStateStruct(), 8, false);
  // The bit goes out again with the logical output, so this entry is read live and not held in the
  // mirror.
  EXPECT_EQ(ExtGetRawOutputs(&core, tvx_.get()) & (1u << 13), 0u);
}

TEST_F(ExtensionApiTest, ControllerTablesAndRecordsWithARealController) {
  Start();
  CtlCore core;
  w_->SetOutput("GetDPRLong", {0x1234});
  // The scripted value must come back unchanged, and the call list proves that a single controller
  // read fetched it.
  EXPECT_EQ(ExtGetRawInputs(&core, tvx_.get()), 0x1234u);
  EXPECT_EQ(w_->CallsOf({"GetDPRLong"}), std::vector<std::string>{"GetDPRLong(280)"});

  // This 0 is no refusal, since the next line reads 77 back. The calls outside the table answer 0
  // as well, so the result does not tell the two apart.
  EXPECT_EQ(ExtSetADC(tvx_.get(), 4, 77), 0);
  EXPECT_EQ(ExtGetADC(tvx_.get(), 4), 77);
  // Outside the table nothing is read or written.
  EXPECT_EQ(ExtSetADC(tvx_.get(), CTVX::kADCValues, 9), 0);
  EXPECT_EQ(ExtSetADC(tvx_.get(), -1, 9), 0);
  EXPECT_EQ(ExtGetADC(tvx_.get(), CTVX::kADCValues), 0);
  EXPECT_EQ(ExtGetADC(tvx_.get(), -1), 0);

  // Addresses are compared, not contents: an extension must get the controller's own locks and
  // sets, since locking or changing a copy would have no effect on the program.
  EXPECT_EQ(ExtGetTVXCritSection(tvx_.get()), &tvx_->GetTVXCritSection());
  EXPECT_EQ(ExtGetTVXIOCritSection(tvx_.get()), &tvx_->GetTVXIOCritSection());
  EXPECT_EQ(ExtGetInputStateStruct(&core, tvx_.get()), &tvx_->GetInputStateStruct());
  EXPECT_EQ(ExtGetOutputStateStruct(&core, tvx_.get()), &tvx_->GetOutputStateStruct());
  EXPECT_EQ(ExtAddDetailInfo(tvx_.get(), "from an extension"), 1);
  EXPECT_EQ(ExtAddDetailInfo(tvx_.get(), nullptr), 0);
}

// A null controller selects the simulation, where reads and writes go straight to the core's sets
// and no output map is applied: raw output 5 is bit 5.
TEST(ExtensionApiSimulationTest, SimulationControlUsesTheCoresSets) {
  ResetRawOutputMirror();
  CtlCore core;
  EXPECT_EQ(ExtSetRawOutput(&core, nullptr, 5, true), 1);
  EXPECT_EQ(ExtSetRawOutput(&core, nullptr, 511, true), 1);
  EXPECT_EQ(ExtSetRawOutput(&core, nullptr, 512, true), 0);  // past the set: nothing changes
  // Output 511 is on too, but it does not fit into this result; it is checked in the core's set on
  // the next line.
  EXPECT_EQ(ExtGetRawOutputs(&core, nullptr), 1u << 5);
  EXPECT_TRUE(Bits512_Test(&core.outputStates, 511));
  // The mirror belongs to the real controller's path and stays untouched here.
  EXPECT_EQ(RawOutputMirror(), 0u);
  Bits512_Set(&core.inputStates, 2, true);
  EXPECT_EQ(ExtGetRawInputs(&core, nullptr), 1u << 2);
  EXPECT_EQ(ExtGetADC(nullptr, 0), 0);
  // Without a controller there is no lock to hand out, so an extension has to expect null.
  EXPECT_EQ(ExtGetTVXCritSection(nullptr), nullptr);
  EXPECT_EQ(ExtGetTVXIOCritSection(nullptr), nullptr);
  EXPECT_EQ(ExtGetInputStateStruct(&core, nullptr), &core.inputStates);
  EXPECT_EQ(ExtGetOutputStateStruct(&core, nullptr), &core.outputStates);
  EXPECT_EQ(ExtAddDetailInfo(nullptr, "text"), 0);
}

TEST(ExtensionApiSimulationTest, TargetPositionOfTheActiveBlock) {
  CtlCore core;
  double position[4] = {-1, -1, -1, -1};
  EXPECT_EQ(ExtGetTargetPosition(&core, position), 0);
  // With no active block the caller's array keeps its old values; the -1 put in above shows it.
  EXPECT_EQ(position[0], -1);

  NcAxisPos target{{1.5, 2.5, -3, 90}, kNcPosAbsolute, 0x7};
  const double start[4] = {};
  CtlMotionNode node{};
  node.block = nc_block_new_rapid_move(&target, start);
  ctl_set_active_node(&core, &node);
  // The result is the target's axis mask. 0x7 has bits 0 to 2 set, and only those three positions
  // are compared; the fourth value, 90, lies outside the mask.
  EXPECT_EQ(ExtGetTargetPosition(&core, position), 0x7);
  EXPECT_EQ(position[0], 1.5);
  EXPECT_EQ(position[1], 2.5);
  EXPECT_EQ(position[2], -3);
  // The node is taken from the core before its block is freed, so the core never points to a freed
  // block.
  ctl_set_active_node(&core, nullptr);
  EXPECT_EQ(ExtGetTargetPosition(&core, position), 0);
  nc_block_free(node.block);
}

// The lookup searches the symbols the running program makes visible to libraries. It fails if a
// function is not exported or if its name is mangled, which a normal call inside the program would
// not show.
TEST(ExtensionExportsTest, TheProgramExportsItsFunctionsByName) {
  for (const char* name : {"GetAppVersion", "GetRawInputs", "GetRawOutputs", "SetRawOutput", "GetADC",
                           "GetTVXCritSection", "GetTVXHandle", "GetInputStateStruct", "GetOutputStateStruct",
                           "GetTVXIOCritSection", "AddDetailInfo", "GetMainWindow", "GetTargetPosition",
                           "GetControlPointer", "SetADC", "SetJogOverride", "GetRunMode"}) {
    EXPECT_NE(::dlsym(RTLD_DEFAULT, name), nullptr) << name;
  }
  using VersionFn = int();
  auto* version = reinterpret_cast<VersionFn*>(::dlsym(RTLD_DEFAULT, "GetAppVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 259);
}

TEST(ExtensionExportsTest, GetTVXHandleTellsOnceAndLeavesTheProgramRunning) {
  ScriptedUiPort port;
  SetUiPort(&port);
  using HandleFn = void*();
  auto* handle = reinterpret_cast<HandleFn*>(::dlsym(RTLD_DEFAULT, "GetTVXHandle"));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle(), nullptr);
  EXPECT_EQ(handle(), nullptr);
  // Two calls, one box: the second call still answers null but stays silent.
  ASSERT_EQ(port.MessageBoxes().size(), 1u);
  EXPECT_EQ(port.MessageBoxes()[0].text, "ERROR - GetTVXHandle() Not Implemented");
  EXPECT_TRUE(port.PostedMessages().empty());  // no quit request
  // The port is a local object, so the global pointer must be cleared before it goes out of scope.
  SetUiPort(nullptr);
}

}  // namespace
}  // namespace veld::testing
