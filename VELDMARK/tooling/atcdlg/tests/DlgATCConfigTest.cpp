// "Automatic Tool Changer Control" of the XT changers as a model: the carousel strip's cells, the
// unit's status in the controls, the commands each button sends and when it may, the spindle's
// safety check, the terminal and how the dialog ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AtcDialogsFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ScopedAppProfile.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/AtcQuillon.h"
#include "VELDMARK/tooling/atcdlg/DlgATCConfig.h"
#include "platform/ui/DataExchange.h"
#include "xt/XtTestChanger.h"

namespace veld::test {
namespace {

// Tests the XT changer control without a window: first the carousel strip's cell arithmetic, then
// the dialog's model against a simulated changer whose link records the commands sent to it. The
// dialog tests write the changer's status word directly, call OnTimer by hand so that the model
// takes it in, press controls through OnCommand, and then look at the bytes, messages or check
// marks. That order matters, because ticks and opening may send bytes of their own, which have to
// be discarded before a command is judged.
TEST(CarouselStripTest, TheMiddleCellShowsThePositionAndTheStripWrapsAround) {
  CarouselStrip strip(20);
  strip.SetClientWidth(400);
  EXPECT_EQ(strip.m_nCellWidth, 20);
  EXPECT_EQ(strip.StationAtCell(10), 0);  // station 1 in the middle
  // A cell shows the position plus its distance from the middle cell, wrapped to the station
  // count: cell 0 gives 0 - 10, which wraps to 10, and cell 19 gives 9.
  EXPECT_EQ(strip.StationAtCell(0), 10);  // station 11 on the left
  EXPECT_EQ(strip.StationAtCell(19), 9);
  EXPECT_EQ(strip.CellX(0), 200);
  EXPECT_EQ(strip.CellX(10), 0);
  // Division by the cell width of 20 finds the cell: 205 falls in cell 10, the middle, and 15 in
  // cell 0.
  EXPECT_EQ(strip.StationAtX(205), 0);
  EXPECT_EQ(strip.StationAtX(15), 10);

  // SetPos wraps out-of-range positions, -1 to 19 and 21 to 1, and returns whether the position
  // changed, so repeating 1 gives false.
  EXPECT_TRUE(strip.SetPos(-1));
  EXPECT_EQ(strip.m_nPos, 19);
  EXPECT_EQ(strip.StationAtCell(10), 19);
  EXPECT_EQ(strip.CellX(19), 200);
  EXPECT_TRUE(strip.SetPos(21));
  EXPECT_EQ(strip.m_nPos, 1);
  EXPECT_FALSE(strip.SetPos(1));
  // SetMode also reports a change only, and a new strip is already in mode 1.
  EXPECT_FALSE(strip.SetMode(1));
  EXPECT_TRUE(strip.SetMode(0));

  CarouselStrip odd(7);
  // With an odd count the middle is 7 / 2 = 3, so cell 0 lies three stations back: -3 wraps to 4.
  EXPECT_EQ(odd.StationAtCell(3), 0);
  EXPECT_EQ(odd.StationAtCell(0), 4);
}

class DlgATCConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiPort(&ui);
    xt.m_pCore = &core;
    xt.m_nStations = 12;
    core.atc = &xt;
  }
  void TearDown() override {
    core.atc = nullptr;
    SetUiPort(nullptr);
  }
  // Returns the commands recorded since the last call and empties the record, so a bare call
  // serves to discard earlier traffic.
  std::vector<RecordingXtLink::Bytes> Sent() {
    auto sent = xt.link->Commands();
    xt.link->Clear();
    return sent;
  }
  // Changes only the changer's word; the tests follow it with OnTimer so that the dialog picks it
  // up.
  void Status(std::uint32_t status) { xt.m_dwStatus = status; }

  // Has to stay ahead of profile, whose initialiser uses this folder, because members are built in
  // the order they are declared.
  XtMachine machine{"[Settings]\n[XTSettings]\nDebugATC=1\n"};
  ScopedAppProfile profile{(machine.folder / "VELDMARK.ini").string()};
  ScriptedUiPort ui;
  CtlCore core;
  RecordingXt<CAtcXTSim> xt;
};

using Bytes = RecordingXtLink::Bytes;

TEST_F(DlgATCConfigTest, TheStatusShowsInTheSensorsAndTheRadiosAndTheCarouselFollowsTheUnit) {
  xt.m_wFirmware = 0x0233;
  xt.link->carousel = 6;
  CDlgATCConfig dialog(&core, xt);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_TRUE(dialog.ShowsParms());
  EXPECT_FALSE(dialog.ShowsSpindleButtons());
  EXPECT_TRUE(dialog.WantsTerminalAtOnce());  // the simulation control
  EXPECT_EQ(core.spindleFlags & kSpindleFlagSetupDialog, kSpindleFlagSetupDialog);
  auto& c = static_cast<vm::ui::MemoryControls&>(dialog.Controls());

  // Platter up, changer in, fork down, drawbar unclamped, empty.
  Status((1u << 16) | (1u << 18) | (1u << 20) | (1u << 3) | (1u << 4) | (1u << 23));
  xt.m_wStatus2 = 0x2;
  // Four ticks are one short of the carousel query: the sensors already show the status, while the
  // strip still stands at 0.
  for (int tick = 0; tick < 4; ++tick) dialog.OnTimer();
  EXPECT_EQ(c.GetCheck(kIdcSensorPlatterUp), 1);
  EXPECT_EQ(c.GetCheck(kIdcSensorForkDown), 1);
  EXPECT_EQ(c.GetCheck(kIdcSensorForkUp), 0);
  EXPECT_EQ(c.GetCheck(kIdcDrawbarUnclamp), 1);
  EXPECT_EQ(c.GetCheck(kIdcForkDown), 1);  // bit 2 clear: the fork's second button
  EXPECT_EQ(c.GetCheck(kIdcPlatterUp), 1);
  EXPECT_EQ(c.GetCheck(kIdcReady), 1);
  EXPECT_EQ(c.GetCheck(kIdcEmpty), 1);
  EXPECT_EQ(dialog.Strip().m_nPos, 0);
  dialog.OnTimer();  // the fifth tick asks where the carousel is
  EXPECT_EQ(dialog.Strip().m_nPos, 6);
}

TEST_F(DlgATCConfigTest, EachButtonSendsItsCommandOnlyWhileItsSensorAllowsIt) {
  xt.m_wFirmware = 0x0103;
  CDlgATCConfig dialog(&core, xt);
  dialog.OnInitDialog();
  Sent();
  Status(0);
  dialog.OnTimer();
  const struct {
    int id;
    std::uint32_t status;
    Bytes sent;
  } cases[] = {
      {kIdcPlatterUp, 0, {}},
      {kIdcPlatterUp, 1u << 18, {12}},
      {kIdcChangerOut, 0, {}},
      {kIdcChangerOut, 1u << 17, {15}},
      {kIdcPlatterDown, 0, {13}},
      {kIdcChangerIn, 0, {14}},
      {kIdcForkUp, 0, {17}},
      {kIdcForkDown, 0, {16}},
      {kIdcDrawbarClamp, 0, {18}},
      {kIdcSetHome, 0, {}},
      {kIdcSetHome, 1u << 20, {22}},
      {kIdcGoHome, 1u << 20, {21}},
      {kIdcStationOffsetHere, 0, {46}},
      {kIdcParms, 0, {}},
      {kIdcCarouselOffset, 0, {}},
  };
  for (const auto& k : cases) {
    Status(k.status);
    dialog.OnTimer();
    // Discards anything the tick itself sent, so that only the button's command is counted.
    Sent();
    ASSERT_TRUE(dialog.OnCommand(k.id));
    const auto sent = Sent();
    if (k.sent.empty()) {
      EXPECT_TRUE(sent.empty()) << k.id;
    } else {
      ASSERT_EQ(sent.size(), 1u) << k.id;
      // Only the first byte, the command code, is compared; any bytes after it are left open.
      EXPECT_EQ(sent[0][0], k.sent[0]) << k.id;
    }
  }
  // Old firmware: the strip follows the steps, and the strip's station goes to the unit.
  dialog.OnCommand(kIdcCarouselBack);
  // One step back from 0 wraps to 11 on twelve stations, and the two steps forward then pass 0 and
  // end at 1.
  EXPECT_EQ(dialog.Strip().m_nPos, 11);
  dialog.OnCommand(kIdcCarouselForward);
  dialog.OnCommand(kIdcCarouselForward);
  EXPECT_EQ(dialog.Strip().m_nPos, 1);
  Sent();
  dialog.OnCommand(kIdcCarousel);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Bytes{24, 1}));
}

TEST_F(DlgATCConfigTest, TheSpindleMovesOnlyWithTheDoorClosedTheEstopReleasedAndTheDrawbarClamped) {
  CDlgATCConfig dialog(&core, xt);
  dialog.OnInitDialog();
  // Input 1 alone is enough for the refusal. The drawbar counts as clamped here, since status bit
  // 3 is clear, so each of the two messages is provoked by its own condition.
  Bits512_Set(&core.inputStates, 1, true);
  dialog.OnCommand(kIdcSpindleHome);
  EXPECT_EQ(dialog.LastMessage(), "The door must be closed and the E-Stop must be released");
  Bits512_Set(&core.inputStates, 1, false);
  Status(1u << 3);
  dialog.OnTimer();
  dialog.OnCommand(kIdcSpindleTest);
  EXPECT_EQ(dialog.LastMessage(), "The Drawbar must be clamped before proceeding.");
  EXPECT_FALSE(dialog.SetOffsetEnabled());
}

TEST_F(DlgATCConfigTest, WithoutTheControllerTheTerminalRunsAtOnceAndTheDialogClosesAfterIt) {
  int terminals = 0;
  {
    CDlgATCConfig dialog(&core, xt);
    // Stands in for the terminal window and runs inside OnCommand, which shows that the dialog's
    // timer is already stopped while the terminal is up.
    dialog.SetTerminalRunner([&] {
      ++terminals;
      EXPECT_FALSE(dialog.TimerRunning());
    });
    dialog.OnInitDialog();
    ASSERT_TRUE(dialog.WantsTerminalAtOnce());
    dialog.OnCommand(kIdcTerminalMode);
    EXPECT_EQ(terminals, 1);
    EXPECT_EQ(dialog.Result(), vm::ui::kIdCancel);
    EXPECT_FALSE(xt.m_bConfigured);
  }
  // OnInitDialog sets this flag in the core; it must be clear again once the dialog has ended and
  // its model is gone.
  EXPECT_EQ(core.spindleFlags & kSpindleFlagSetupDialog, 0u);
}

TEST_F(DlgATCConfigTest, ResetAsksFirstAndTheStripsModeIsRemembered) {
  {
    CDlgATCConfig dialog(&core, xt);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Strip().m_nMode, 1);
    // The answer is queued before the command, because the question is asked and answered within
    // OnCommand. After No, neither a byte nor a progress box may appear.
    ui.AnswerMessageBox(IDNO);
    Sent();
    dialog.OnCommand(kIdcResetAtc);
    EXPECT_EQ(ui.MessageBoxes().back().text.rfind("Resetting will cause all ATC outputs to be reset.", 0), 0u);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(ui.ProgressBoxes().empty());
    dialog.OnCommand(kIdcShowStations);
    EXPECT_EQ(dialog.Strip().m_nMode, 0);
    dialog.OnOK();
    EXPECT_EQ(dialog.Result(), vm::ui::kIdOk);
  }
  // A second model on the same changer starts in mode 0 instead of the initial 1, so the choice
  // outlives the first model.
  CDlgATCConfig again(&core, xt);
  again.OnInitDialog();
  EXPECT_EQ(again.Strip().m_nMode, 0);
}

}  // namespace
}  // namespace veld::test
