// The XT changer on its serial link, against a scripted unit on a pseudo-terminal: the exact
// bytes of connecting, the settings download, a tool change's commands, the disconnection, and
// the status poll into the controller manager's inputs.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "ScriptedXtUnit.h"
#include "XtSettingsFile.h"
#include "XtTestChanger.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/realctl/TvxCtlSequences.h"
#include "VELDMARK/tooling/ToolChangeRecord.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "CtxFixture.h"
#include "platform/sys/Clock.h"
#include "platform/testing/PtyPair.h"

namespace veld::test {
namespace {

// A command as the host sends it: opcode, data, checksum, then the confirmation of the ACK.
Bytes Command(const Bytes& opcodeAndData) {
  Bytes out = opcodeAndData;
  std::uint8_t sum = 0;
  for (std::uint8_t b : opcodeAndData) sum ^= b;
  out.push_back(sum);
  out.push_back(0xAA);
  return out;
}

Bytes Query(std::uint8_t opcode) { return {opcode, opcode}; }

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

class XtSerialChangerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiPort(&ui);
    machine.WriteFile("ATC.CFG", XtSettingsFile("0x7000"));
    tvx.m_pfnInputHook = &PassingHook;
    changer.m_pTVX = &tvx;
    changer.m_bEnabled = 1;
  }
  void TearDown() override {
    // The test's thread now waits for the poll without the clock: the poll's own waits run on.
    stopping = true;
    changer.StopPollingForTest();
    SetUiPort(nullptr);
  }
  bool InputOn(int n) {
    std::lock_guard io(tvx.GetTVXIOCritSection());
    return tvx.IsInputOn(n);
  }

  vm::sys::ManualClock clock{1000, false};
  vm::sys::ScopedClock useClock{clock};
  ScriptedUiPort ui;
  XtMachine machine{"[XTSettings]\nATCPort=3\nInPosWindow=25\n"};
  vm::testing::PtyPair pty;
  vm::testing::ScopedComPort com3{3, pty.Device()};
  ScriptedXtUnit unit{pty.Master()};
  CTVX tvx;
  PtyXtChanger changer;
  std::atomic<bool> stopping{false};
  QuietClockDriver driver{clock, unit, [this] { return (stopping ? 0 : 1) + changer.PollingThreads(); }};
};

TEST_F(XtSerialChangerTest, ConnectingDownloadingAToolChangeAndDisconnectingByteForByte) {
  changer.m_nPollPeriod = 100000000;  // the poll stays out of the byte stream
  ASSERT_TRUE(changer.InitChanger(1, 0));
  EXPECT_EQ(changer.m_wFirmware, 0x0233);
  EXPECT_TRUE(ui.MessageBoxes().empty());

  // Two raw wake-up bytes, host mode, the firmware, the unit's flags; the unit has no settings.
  Bytes expected = {0xF0, 0xF0};
  Append(expected, Command({0xF0}));
  Append(expected, Query(1));
  Append(expected, Query(4));
  Append(expected, Command({34, 0x20, 0, 8, 0}));
  Append(expected, Command({35, 0x2C, 1, 0x90, 1}));
  Append(expected, Command({36, 0x50, 0xC3, 0, 0}));
  Append(expected, Command({37, 0x70, 0x11, 1, 0}));
  Append(expected, Command({11, 123, 0}));
  for (int i = 0; i < 20; ++i) {
    Append(expected, Command({38, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i + 1 - 10),
                              static_cast<std::uint8_t>(i + 1 < 10 ? 0xFF : 0)}));
  }
  Append(expected, Command({43, 0, 25, 0}));
  Append(expected, Command({8, 0x60, 0x70}));
  EXPECT_EQ(unit.FromHost(), expected);
  EXPECT_EQ(unit.Resyncs(), 0);

  // The commands of a tool change, in the order the tool-change step sends them.
  unit.ClearLog();
  {
    std::lock_guard io(tvx.GetTVXIOCritSection());
    Bits512_Set(&tvx.m_InputState, kXtInReady, true);
  }
  EXPECT_EQ(changer.SendStationCommand25(3), kXtOk);
  EXPECT_FALSE(InputOn(kXtInReady));
  EXPECT_EQ(changer.SendStationCommand26(7), kXtOk);
  EXPECT_EQ(changer.SendSimpleCommand27(), kXtOk);
  EXPECT_EQ(changer.SendSimpleCommand28(), kXtOk);
  EXPECT_EQ(changer.SendSimpleCommand14(), kXtOk);
  EXPECT_EQ(changer.SendSimpleCommand29(), kXtOk);
  EXPECT_EQ(changer.SendSimpleCommand19(), kXtOk);
  EXPECT_EQ(changer.SendSimpleCommand40(), kXtOk);
  EXPECT_EQ(changer.SendSimpleCommand22(), kXtOk);
  expected.clear();
  for (const Bytes& c : std::vector<Bytes>{{25, 3}, {26, 7}, {27}, {28}, {14}, {29}, {19}, {40}, {22}}) {
    Append(expected, Command(c));
  }
  EXPECT_EQ(unit.FromHost(), expected);

  // The close: the unit goes back to its console and the port is closed.
  unit.ClearLog();
  changer.OnClose(nullptr);
  EXPECT_EQ(unit.FromHost(), Command({0xF1}));
  EXPECT_FALSE(unit.HostMode());
  EXPECT_EQ(changer.SendSimpleCommand12(), kXtLinkLost);
}

TEST_F(XtSerialChangerTest, ThePollCopiesTheStatusIntoTheControllerManagersInputs) {
  unit.SetFlags(0x40);
  unit.SetStatus(0x00150008, 0x0002);
  ASSERT_TRUE(changer.InitChanger(1, 0));
  unit.ClearLog();
  while (unit.Queries().size() < 2) vm::sys::SleepMs(10);
  // Nothing but status queries.
  const Bytes sent = unit.FromHost();
  ASSERT_GE(sent.size(), 4u);
  for (std::uint8_t b : sent) EXPECT_EQ(b, 2);
  EXPECT_EQ(changer.m_dwStatus.load(), 0x00150008u);
  EXPECT_TRUE(InputOn(kXtInDrawbarOpen));
  EXPECT_TRUE(InputOn(176) && InputOn(178) && InputOn(180));
  EXPECT_FALSE(InputOn(177));
  EXPECT_TRUE(InputOn(kXtInReady));
  EXPECT_FALSE(InputOn(kXtInToolClamped));  // the controller-driven poll leaves input 111
  EXPECT_EQ(changer.GetSpindleToolState(), kSpindleNoState);
  EXPECT_TRUE(changer.IsHomed(nullptr) == false);

  unit.SetStatus(0x00150000, 0x0000);
  const std::size_t seen = unit.Queries().size();
  while (unit.Queries().size() < seen + 2) vm::sys::SleepMs(10);
  EXPECT_FALSE(InputOn(kXtInDrawbarOpen));
  EXPECT_FALSE(InputOn(kXtInReady));
  EXPECT_FALSE(changer.IsNotInSafeState());
}

TEST_F(XtSerialChangerTest, AToolChangesCommandBlocksReachTheUnitInTheSequencesOrder) {
  changer.m_nPollPeriod = 100000000;
  ASSERT_TRUE(changer.InitChanger(1, 0));
  EXPECT_EQ(changer.m_pfnSequence, &xt_sequence);
  CtlCore core;
  core.controllerKind = kCtlKindReal;
  core.atc = &changer;
  ToolingServices services;
  ctl_set_tooling(&services);
  ctxtest::Ctx c;
  ctxtest::Host host{c.ctx};
  host.host.core = &core;
  auto* r = new ToolChangeRecord{};
  r->nOldStation = 2;
  r->nOldTool = 3;
  r->nNewStation = 6;
  r->nNewTool = 7;
  NcBlock* gen = nc_block_new_object(4, 0, r, &xt_sequence);
  for (int calls = 0; calls < 300 && gen->object.step >= 0; ++calls) {
    gen->object.generator(host.interp(), gen);
    host.Flush();
  }
  EXPECT_LT(gen->object.step, 0);

  // Each command block's send phase, as the run thread reaches it; the ready waits send nothing.
  unit.ClearLog();
  std::vector<NcBlock*> commands;
  for (NcBlock* b : host.run) {
    if (b->type == kNcCallback && b->callback.fn == &tvx_ctl_atc_command && (b->callback.arg & 0xF) != 2) {
      commands.push_back(b);
    }
  }
  for (NcBlock* b : commands) {
    {
      std::lock_guard io(tvx.GetTVXIOCritSection());
      Bits512_Set(&tvx.m_InputState, kXtInReady, true);
    }
    EXPECT_EQ(tvx_ctl_atc_command(&core, b, kPhaseSend), 1);
    EXPECT_FALSE(InputOn(kXtInReady));  // until the next poll
  }
  EXPECT_EQ(ctl_status_code(&core), 0);
  // The settings' flags 0x7000 include 0x1000: the changer stays out after the unload.
  EXPECT_EQ(unit.Commands(), (std::vector<Bytes>{{25, 2}, {27}, {40}, {26, 6}, {28}, {18}, {14}, {29}}));

  // A unit that refuses the command fails the block: status 53 stops the run.
  unit.RefuseNextFrames(3);
  EXPECT_EQ(tvx_ctl_atc_command(&core, commands.front(), kPhaseSend), 1);
  EXPECT_EQ(ctl_status_code(&core), 53);

  host.FreeRun();
  nc_block_free(gen);
  ctl_set_tooling(nullptr);
  core.atc = nullptr;
}

}  // namespace
}  // namespace veld::test
