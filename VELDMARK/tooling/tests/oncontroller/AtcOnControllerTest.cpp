// The controller-driven changers against the real controller's double: the four-station and
// table sequences with what each of their steps switches on the controller, the drawbar's air
// blast, the table's sensors and cover, and the cover dialog over output 112.
#include <gtest/gtest.h>

#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../AtcStepNames.h"
#include "../fourstation/FourStationFile.h"
#include "SequenceFixture.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/AtcTable.h"
#include "VELDMARK/tooling/ToolChangeRecord.h"
#include "VELDMARK/tooling/ui/AtcDialogWidgets.h"
#include "platform/testing/GoldenCases.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"

namespace veld::testing {
namespace {

namespace fs = std::filesystem;
using veld::test::DescribeStep;
using veld::test::FourStationFile;

constexpr const char* kTableFile =
    "[Settings]\nNumHolders=3\nDZ=1\nZ Ref=-0.5\nDelay Drawbar=250\nAir Blast Delay=200\n"
    "[Holder_0]\nX=20\nY=1\nZ=-4\nDX=-1.25\n"
    "[Holder_1]\nX=22\nY=1\nZ=-4\nDX=0\n"
    "[Holder_2]\nX=40\nY=1\nZ=-4\nDX=-1.25\n";

class AtcOnControllerTest : public TvxCtlSequenceTest {
 protected:
  void SetUp() override {
    TvxCtlSequenceTest::SetUp();
    // The changers' outputs drive the controller's standard outputs: 96-100 as 6-10, 111 and
    // 112 as 4 and 5.
    for (int n = 96; n <= 100; ++n) Tvx().Config().iOutMap[n] = n - 90;
    Tvx().Config().iOutMap[kAtcOutAirBlast] = 4;
    Tvx().Config().iOutMap[kAtcOutCover] = 5;
    SetInput(kTvxInAirPressure, true);
  }
  // Makes the changer on the controller from its file.
  template <class Changer>
  std::unique_ptr<Changer> Make(const std::string& file) {
    std::ofstream(folder_ / "ATC.CFG", std::ios::binary) << file;
    auto changer = std::make_unique<Changer>();
    changer->m_pCore = &core_;
    changer->m_bEnabled = 1;
    EXPECT_TRUE(changer->Init());
    core_.atc = changer.get();
    return changer;
  }
  static ToolChangeRecord* Exchange(int oldStation, int newStation) {
    auto* r = new ToolChangeRecord{};
    const double start[4] = {5, 5, -1, 0};
    for (int i = 0; i < 4; ++i) r->posStart[i] = start[i];
    r->posTarget.coords[0] = 6;
    r->posTarget.coords[1] = 7;
    r->posTarget.mask = 7;
    r->nOldStation = oldStation;
    r->nOldTool = oldStation + 1;
    r->nNewStation = newStation;
    r->nNewTool = newStation + 1;
    r->nSpindleSpeed = 1000;
    return r;
  }
  // Runs the sequence to its end: each block in the order it runs and, under each drawbar,
  // station and cover step and the cover's output, what it did on the controller. The cover's
  // door (input 140) follows output 112.
  std::string RunOnController(NcBlock* gen) {
    for (int calls = 0; calls < 300 && gen->object.step >= 0; ++calls) {
      gen->object.generator(host_.interp(), gen);
      host_.Flush();
    }
    EXPECT_LT(gen->object.step, 0);
    std::string out;
    for (NcBlock* b : host_.run) {
      const std::string name = DescribeStep(b);
      out += (name.empty() ? "  " + Describe(b) : name) + "\n";
      if ((b->type == kNcOutputOn || b->type == kNcOutputOff) && b->output == kAtcOutCover) {
        // The cover's output block, as the controller runs it.
        W().ClearCalls();
        Tvx().SetOutput(b->output, b->type == kNcOutputOn);
        for (const auto& call : W().CallsOf({"setOUTx"})) out += "      " + call + "\n";
        continue;
      }
      const bool switches = b->type == kNcCallback &&
                            (b->callback.fn == &station_output_step || b->callback.fn == &table_drawbar_step ||
                             b->callback.fn == &cover_wait_step);
      if (!switches) continue;
      W().ClearCalls();
      const std::uint64_t before = vm::sys::NowMs();
      SetInput(kAtcInCoverOpen, Tvx().IsOutputOn(kAtcOutCover));
      b->callback.fn(&core_, b, kPhaseStart);
      const bool done = b->callback.fn(&core_, b, kPhasePoll) != 0;
      b->callback.fn(&core_, b, kPhaseEnd);
      for (const auto& call : W().CallsOf({"setOUTx"})) out += "      " + call + "\n";
      if (vm::sys::NowMs() != before) out += "      after " + std::to_string(vm::sys::NowMs() - before) + " ms\n";
      if (!done) out += "      still waiting\n";
    }
    host_.FreeRun();
    nc_block_free(gen);
    return out;
  }
  fs::path Golden(const char* name) const { return fs::path(VELD_TOOLING_GOLDEN_DIR) / "oncontroller" / name; }
};

TEST_F(AtcOnControllerTest, AFourStationExchangeRaisesAndLowersItsStationsThroughTheControllerOutputs) {
  auto atc = Make<CAtc4StationTVX>(FourStationFile());
  ASSERT_EQ(atc->m_pTVX, &Tvx());
  const std::string stream = RunOnController(nc_block_new_object(4, 0, Exchange(0, 2), &four_station_sequence));
  vm::testing::ExpectGoldenFile(Golden("four-station-exchange.txt"), stream);
  EXPECT_FALSE(atc->AnyStationUp());
  EXPECT_FALSE(atc->IsDrawbarOpen());
}

TEST_F(AtcOnControllerTest, FourStationSensorsAreTheControllerInputs) {
  auto atc = Make<CAtc4StationTVX>(FourStationFile());
  SetInput(kTvxInToolInSpindle, true);
  EXPECT_EQ(atc->GetSpindleToolState(), kSpindleClamped);
  SetInput(kTvxInToolInSpindle, false);
  EXPECT_EQ(atc->GetSpindleToolState(), kSpindleEmpty);
  atc->SetDrawbar(true);
  EXPECT_EQ(atc->GetSpindleToolState(), kSpindleNoState);
  atc->SetDrawbar(false);
  SetInput(kTvxInAirPressure, false);
  EXPECT_FALSE(atc->IsAirPressureOk());
  SetInput(kTvxInSpindleRotating, true);
  EXPECT_TRUE(atc->IsSpindleRotating());
  SetInput(kTvxInToolInPosition, true);
  EXPECT_TRUE(atc->IsToolInPosition());
  EXPECT_TRUE(atc->SetStation(3, true));
  EXPECT_TRUE(Tvx().IsOutputOn(99));
  EXPECT_TRUE(atc->IsStationUp(3));
}

TEST_F(AtcOnControllerTest, ATableExchangeOpensTheCoverWaitsForItsDoorAndClosesItAgain) {
  Tvx().m_iOptions |= kTvxOptionOutput112;
  auto atc = Make<CAtcTableTVX>(kTableFile);
  ASSERT_TRUE(atc->HasCover());
  vm::testing::ExpectGoldenFile(Golden("table-exchange-far-with-cover.txt"),
                                RunOnController(nc_block_new_object(4, 0, Exchange(0, 2), &table_sequence)));
  // A load with an empty spindle opens the cover before it goes to the holder.
  ToolChangeRecord* load = Exchange(0, 1);
  load->nOldStation = kAtcNoStation;
  load->nOldTool = 0;
  load->nKind = kChangeLoadOnly;
  load->nSpindleSpeed = 0;
  vm::testing::ExpectGoldenFile(Golden("table-load-with-cover.txt"),
                                RunOnController(nc_block_new_object(4, 0, load, &table_sequence)));
  EXPECT_FALSE(Tvx().IsOutputOn(kAtcOutCover));
}

TEST_F(AtcOnControllerTest, TheCoverWaitHoldsItsBlockUntilTheDoorMatchesAndSaysWhy) {
  auto atc = Make<CAtcTableTVX>(kTableFile);
  // What the operator reads, through the control's shell (which is also what watches a run's waits).
  std::vector<std::string>& texts = shell_.messages;
  texts.clear();
  NcBlock* wait = nc_block_new_callback(&cover_wait_step, 1);
  blocks_.push_back(wait);
  EXPECT_EQ(cover_wait_step(&core_, wait, kPhaseStart), 1);
  EXPECT_EQ(texts, std::vector<std::string>{"Waiting for ATC Cover Door to Open"});
  // No time-out: the block stays until input 140 comes on (or the run is stopped).
  for (int i = 0; i < 100; ++i) ASSERT_EQ(cover_wait_step(&core_, wait, kPhasePoll), 0);
  SetInput(kAtcInCoverOpen, true);
  EXPECT_EQ(cover_wait_step(&core_, wait, kPhasePoll), 1);
  EXPECT_EQ(cover_wait_step(&core_, wait, kPhaseEnd), 1);
  EXPECT_EQ(texts.back(), "");  // cleared
  // A door that already matches ends the wait at once, without a message.
  texts.clear();
  EXPECT_EQ(cover_wait_step(&core_, wait, kPhaseStart), 1);
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(cover_wait_step(&core_, wait, kPhasePoll), 1);
}

TEST_F(AtcOnControllerTest, TheDrawbarOpensBeforeItsAirBlastAndClosesAfterIt) {
  auto drawbar = Make<CAtcDrawbar>("[Settings]\nAir Blast Delay=200\n");
  const std::uint64_t start = vm::sys::NowMs();
  ASSERT_TRUE(drawbar->SetDrawbar(true));
  EXPECT_EQ(W().CallsOf({"setOUTx"}), (std::vector<std::string>{"setOUTx(9,1)", "setOUTx(3,1)"}));
  EXPECT_EQ(vm::sys::NowMs() - start, 200u);
  EXPECT_TRUE(Tvx().IsOutputOn(kAtcOutDrawbar));
  EXPECT_TRUE(Tvx().IsOutputOn(kAtcOutAirBlast));
  W().ClearCalls();
  ASSERT_TRUE(drawbar->SetDrawbar(false));
  EXPECT_EQ(W().CallsOf({"setOUTx"}), (std::vector<std::string>{"setOUTx(3,0)", "setOUTx(9,0)"}));
  EXPECT_EQ(vm::sys::NowMs() - start, 400u);
  // Air pressure and spindle rotation are the logical inputs 4 and 222.
  EXPECT_FALSE(drawbar->IsAirPressureOk());
  Bits512_Set(&core_.inputStates, kAtcInAirPressure, true);
  EXPECT_TRUE(drawbar->IsAirPressureOk());
  EXPECT_FALSE(drawbar->IsSpindleRotating());
  Bits512_Set(&core_.inputStates, kAtcInSpindleRotating, true);
  EXPECT_TRUE(drawbar->IsSpindleRotating());
}

TEST_F(AtcOnControllerTest, TheTableSpindleSensorIsUsedOnlyWhereTheControllerHasOne) {
  auto atc = Make<CAtcTableTVX>(kTableFile);
  EXPECT_EQ(atc->GetSpindleToolState(), kSpindleNoSensor);
  Tvx().m_iOptions |= kTvxOptionToolSensor;
  EXPECT_EQ(atc->GetSpindleToolState(), kSpindleClamped);  // logical input 111 off
  Bits512_Set(&core_.inputStates, kAtcInToolInSpindle, true);
  EXPECT_EQ(atc->GetSpindleToolState(), kSpindleEmpty);
  Bits512_Set(&core_.outputStates, kAtcOutDrawbar, true);
  EXPECT_EQ(atc->GetSpindleToolState(), kSpindleNoState);
}

TEST_F(AtcOnControllerTest, TheCoverDialogSwitchesOutput112AndMarksWhatItFinds) {
  // A machine with the cover, powered, its outputs permitted.
  Tvx().m_iOptions |= kTvxOptionOutput112;
  SetInput(119, true);
  SetInput(34, true);
  Bits512_Set(&core_.validOutputs, kAtcOutCover, true);
  CDlgOperateTMATC closed(&core_);
  ASSERT_TRUE(closed.OnInitDialog());
  EXPECT_EQ(closed.Controls().GetCheck(kIdcCoverOpen), 0);
  EXPECT_EQ(closed.Controls().GetCheck(kIdcCoverClose), 1);
  EXPECT_TRUE(closed.OnCommand(kIdcCoverOpen));
  EXPECT_TRUE(Tvx().IsOutputOn(kAtcOutCover));
  EXPECT_EQ(closed.Controls().GetCheck(kIdcCoverOpen), 1);
  ctl_update_status(&core_);

  // Opened again with the cover open, the open button is the marked one.
  CDlgOperateTMATC open(&core_);
  ASSERT_TRUE(open.OnInitDialog());
  EXPECT_EQ(open.Controls().GetCheck(kIdcCoverOpen), 1);
  EXPECT_TRUE(open.OnCommand(kIdcCoverClose));
  EXPECT_FALSE(Tvx().IsOutputOn(kAtcOutCover));
  open.OnOK();
  EXPECT_EQ(open.Result(), vm::ui::kIdOk);
}

class CoverDialogWidgetTest : public vm::ui::testing::UiTest {};

TEST_F(CoverDialogWidgetTest, TheDialogShowsItsTextsAndSavesItsPicture) {
  CtlCore core;
  Bits512_Set(&core.outputStates, kAtcOutCover, true);
  CDlgOperateTMATC model(&core);
  OperateTMATCDialog dialog(model, nullptr);
  dialog.OpenModeless();
  Pump();
  EXPECT_EQ(dialog.windowTitle(), "Operate ATC");
  auto* open = dialog.findChild<QRadioButton*>("open");
  auto* close = dialog.findChild<QRadioButton*>("close");
  ASSERT_NE(open, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(open->text(), "&Open");
  EXPECT_TRUE(open->isChecked());
  EXPECT_FALSE(close->isChecked());
  const std::string path = vm::ui::testing::PictureFolder() + "/operate-atc-cover.png";
  ASSERT_TRUE(dialog.grab().save(QString::fromStdString(path)));
  EXPECT_TRUE(fs::exists(path));
  dialog.close();
}

}  // namespace
}  // namespace veld::testing
