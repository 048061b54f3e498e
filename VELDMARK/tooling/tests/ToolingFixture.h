#pragma once
// A machine folder with a tool library of five tools (T1-T4 in stations 1-4, T5 without a
// station), the tooling services with the test changer as "4Station", and the simulation control
// started on it with the default block handlers. Run() runs a program from its run start (driver
// slot 31) to its run end (slot 32) on a hand-moved clock and keeps the block stream the core
// took, as "veld-nc blocks" prints it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/core/testing/SimCoreSession.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcBlockText.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "VELDMARK/tooling/testing/TestChanger.h"
#include "platform/sys/Clock.h"

namespace veld::test {

inline constexpr const char* kFiveTools =
    "[ToolMaterials]\nToolMaterialCount=1\n[Material01]\nName=HSS\n"
    "[Tool01]\nType=1\nMatl=HSS\nDiam=0.25\nStation=1\nDesc=Quarter inch end mill\n"
    "[Tool02]\nType=2\nMatl=HSS\nDiam=0.5\nStation=2\nDesc=Half inch ball mill\n"
    "[Tool03]\nType=4\nMatl=HSS\nDiam=0.125\nStation=3\nDesc=Eighth drill\n"
    "[Tool04]\nType=1\nMatl=HSS\nDiam=0.375\nStation=4\n"
    "[Tool05]\nType=1\nMatl=HSS\nDiam=0.75\nDesc=Fly cutter\n";

inline constexpr const char* kChangerMachine =
    "[Settings]\nEnableATC=1\nATCType=4Station\nSimATCNumHolders=4\n";
inline constexpr const char* kPlainMachine = "[Settings]\nEnableATC=0\nATCType=4Station\n";

// The core's block stream, line by line.
class RecordingLink : public NcDefaultHandlersLink {
 public:
  int NextBlock(NcInterpreter* interp, CtlMotionNode* node) override {
    const int result = NcDefaultHandlersLink::NextBlock(interp, node);
    if (result == 0 && node->block != nullptr) {
      std::string line = describe ? describe(node->block) : std::string();
      stream += (line.empty() ? nc_block_stream_line(node->block) : line) + "\n";
    }
    return result;
  }
  std::string stream;
  // A reviewer's text for a block (callbacks by name), or empty for the tool's own line.
  std::function<std::string(const NcBlock*)> describe;
};

class ToolingRunTest : public ::testing::Test {
 protected:
  // The machine profile; the changer made for "4Station" is set up by `configure`. Without
  // `useTestChanger` the machine's own changer classes answer.
  void Start(const char* profile, std::function<void(TestChanger&)> configure = {}) {
    const std::string tools = (folder / "QRZTools.INI").string();
    std::ofstream(tools, std::ios::binary) << toolLibrary;
    auto library = std::make_shared<CToolLibrary>();
    ASSERT_TRUE(library->Load(tools));
    SetToolLibrary(library, tools);
    if (useTestChanger) {
      services.AddChangerClass("4Station", [configure] {
        auto* changer = new TestChanger();
        if (configure) configure(*changer);
        return changer;
      });
    }
    ASSERT_TRUE(session.Start(profile));
    source = session.AttachTextSource();
    ctl_set_homed(&core, true);
  }
  void TearDown() override {
    session.Stop();
    SetToolLibrary(nullptr, "");
  }

  CATC* Changer() const { return core.atc; }
  TestChanger* Test() const { return dynamic_cast<TestChanger*>(core.atc); }

  // A known machine: no tool in the spindle, stations 1-4 holding tools 1-4.
  void LoadStations() {
    core.currentTool = 0;
    Changer()->SetCurrentTool(kAtcNoStation);
    for (int s = 0; s < 4; ++s) Changer()->SetStationTool(s, s + 1);
  }

  // Runs from slot 31 to slot 32; false when slot 31 refused the run.
  bool Run(const std::string& program, int startLine = 0) {
    link.stream.clear();
    TextSource_Attach(source, new CTextBufferServer(program));
    core.startLine = startLine;
    ctl_update_status(&core);
    ctl_refresh_position_vector(&core);
    if (!ctl_run_prepare(&core)) return false;
    EXPECT_EQ(nc_interp_run_reset(core.interpreter), 0);
    if (onRunStart) onRunStart();
    core.statusWord.fetch_and(~(kStInterpHeld | kStWaitAnswer));
    core.statusWord.fetch_or(kStRunning);
    for (int steps = 0; ctl_step(&core) != 0; ++steps) {
      if (steps >= 100000) {
        ADD_FAILURE() << "the run did not end";
        break;
      }
      clock.Advance(10);
      ctl_update_status(&core);
      if (onStep) onStep();
    }
    core.statusWord.fetch_and(~kStRunning);
    if (onRunEnd) onRunEnd();
    if (auto runEnd = ctl_slot<kSlotRunEnd>(core.driver)) runEnd(&core);
    ctl_release_all_nodes(&core);
    return true;
  }

  // The application's run-start and run-end events, where a test needs them: after the run's
  // preparation, and before the driver's run end.
  std::function<void()> onRunStart;
  std::function<void()> onRunEnd;
  // Called after every step of a run.
  std::function<void()> onStep;

  bool useTestChanger = true;
  // The machine's tool library, written by Start().
  std::string toolLibrary = kFiveTools;
  // Sleeps of the sequences move the clock themselves.
  vm::sys::ManualClock clock{5000, true};
  vm::sys::ScopedClock useClock{clock};
  RecordingLink link;
  FakeShell shell;
  ToolingServices services;
  ScriptedUiPort ui;
  CtlCore core;
  veld::testing::SimCoreSession session{core, "atcmachine", {&link, &shell, &services, &ui}};
  std::filesystem::path folder = session.Folder();
  CTextSource* source = nullptr;
};

}  // namespace veld::test
