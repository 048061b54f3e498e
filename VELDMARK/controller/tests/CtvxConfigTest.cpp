// Sending the configuration to the controller, and the CAN nodes.

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

#include "CtvxFixture.h"
#include "VELDMARK/core/Tolerance.h"

namespace veld::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;

// The calls from the first one equal to `first` on, `count` of them.
std::vector<std::string> Slice(const std::vector<std::string>& calls, const std::string& first, std::size_t count) {
  auto it = std::find(calls.begin(), calls.end(), first);
  // A call that was never recorded comes back as one marker string, so the comparison in the test
  // fails with the name of the missing call and the end iterator is never read from.
  if (it == calls.end()) return {"<" + first + " not called>"};
  // Clamped to the calls that remain, so the range cannot run past the end. A log that stops early
  // gives a shorter vector, which then differs from the expected list.
  const auto n = std::min<std::size_t>(count, static_cast<std::size_t>(calls.end() - it));
  return {it, it + static_cast<std::ptrdiff_t>(n)};
}

// Block() gives each test a fresh, valid configuration to alter, and Send() passes it through
// Config(). The tests then compare the calls the wrapper recorded with the ones expected for that
// block.
class CtvxConfigTest : public StartedCtvxTest {
 protected:
  // A three-axis machine: error input on map entry 116 (physical input 4), drive enable on output
  // entry 103 (physical output 13), limit inputs on entries 96-98 and 104-106.
  TVXConfigBlock Block() {
    // The low input entries are one higher than the physical input expected on the controller: 5
    // in entry 116 is expected as input 4, and 11 in entry 105 as input 10. Keep that offset in
    // mind when changing the numbers here.
    TVXConfigBlock b;
    for (int i = 0; i < 3; ++i) {
      // Each axis gets its own scale (1000, 2000, 3000), so a value sent to the wrong axis shows
      // up in the recorded calls.
      b.fSPU[i] = 1000.0f * static_cast<float>(i + 1);
      b.fKP[i] = 10.0f;
      b.fMaxFeed[i] = 120.0f;
      b.iInMap[96 + i] = 7 + i;
      b.iInMap[104 + i] = 10 + i;
    }
    b.iInMap[116] = 5;
    b.iOutMap[103] = 66;
    return b;
  }
  // The counts answer getNumberOf in the order inputs, outputs, analog channels. A failed ASSERT
  // leaves only this helper, not the calling test, so the checks after Send() still run.
  void Send(const TVXConfigBlock& block, std::deque<double> counts = {16, 16, 4}) {
    w_->SetOutput("getNumberOf", std::move(counts));
    ASSERT_EQ(tvx_->Config(block), 1);
  }
};

TEST_F(CtvxConfigTest, UnusedPositionsGetTheErrorInputAndAreSwitchedOff) {
  Start("NumAxes=3\n");
  Send(Block());
  const auto calls = w_->Calls();
  // Physical axis 3 passes through setCONFIG 1 and the drive-enable output first.
  EXPECT_EQ(Slice(calls, "DisableLimits(3)", 8),
            (std::vector<std::string>{"DisableLimits(3)", "PutLimitForwardInput(3,4)", "PutLimitReverseInput(3,4)",
                                      "setCONFIG(3,1)", "PutDriveEnableOutput(3,13)", "setCONFIG(3,0)",
                                      "PutAbortMode(3,1)", "setErrorInput(3,4)"}));
  // Axes 4 to 7 go straight to setCONFIG 0, without the detour that axis 3 takes. Both limit
  // inputs of an unused axis point at the error input, here 4.
  for (int axis = 4; axis < 8; ++axis) {
    const std::string a = std::to_string(axis);
    EXPECT_EQ(Slice(calls, "DisableLimits(" + a + ")", 5),
              (std::vector<std::string>{"DisableLimits(" + a + ")", "PutLimitForwardInput(" + a + ",4)",
                                        "PutLimitReverseInput(" + a + ",4)", "setCONFIG(" + a + ",0)",
                                        "SetPCAuxOutput(" + a + ",0)"}));
  }
  EXPECT_THAT(calls, Not(Contains("DisableLimits(2)")));
  EXPECT_THAT(calls, Not(Contains(::testing::StartsWith("PutStepperIO"))));
  // A configured axis: type, buffer, drive enable, gains, limit inputs from the map, speed.
  EXPECT_EQ(Slice(calls, "setCONFIG(0,1)", 17),
            (std::vector<std::string>{"setCONFIG(0,1)", "setMoveBufferSize(0,64)", "PutDriveEnableOutput(0,13)",
                                      "PutLimitMode(0,1)", "PutSoftLimitMode(0,0)", "PutScaleFactor(0,1000)",
                                      "PutEncoderScale(0,1000)", "PutKDeriv(0,0)", "PutKProp(0,10)", "PutKInt(0,0)",
                                      "PutKIntLimit(0,0)", "PutAccel(0,0)", "PutDecel(0,0)",
                                      "PutFolErrorFatal(0,0)", "PutKVel(0,0)", "PutKVelFF(0,0)",
                                      "SetFeedrateMode(0,1)"}));
  // Axis 1 traced through the block: entry 105 holds 11 and gives forward input 10, entry 97 holds
  // 8 and gives reverse input 7, and a maximum feed of 120 arrives as a speed of 2, a sixtieth of
  // it.
  EXPECT_EQ(Slice(calls, "PutLimitForwardInput(1,10)", 3),
            (std::vector<std::string>{"PutLimitForwardInput(1,10)", "PutLimitReverseInput(1,7)",
                                      "setMaximumSpeed(1,2)"}));
  EXPECT_TRUE(Logged("Configuring axis 7 (RealAxis 7)"));
  EXPECT_TRUE(Logged("CTVX::Config() complete"));
  EXPECT_EQ(tvx_->m_iErrorInput, 4);
}

TEST_F(CtvxConfigTest, LevelsAxisTypesAndWrapDistances) {
  Start("NumAxes=3\n");
  TVXConfigBlock b = Block();
  b.iActiveInLevel = 0x3400000;
  b.iActiveOutLevel = 0x7FFFFFFF;
  b.fKP[1] = 0.0f;  // a stepper axis: no gains, everything else as any axis
  // A scale of zero must not be divided by: the wrap distance of this axis is expected to be 0,
  // while axis 0 with scale 1000 gets a real one.
  b.fSPU[2] = 0.0f;
  b.iInMap[101] = 70;  // home switch of axis 1 on physical input 25
  // 48 inputs, 8 outputs and 12 analog channels, chosen so that the input level, the output level
  // and the channel count each have to be cut down.
  Send(b, {48, 8, 12});
  const auto calls = w_->Calls();
  // 48 inputs: halved to 24 bits, so 0x3400000 becomes 0x400000.
  EXPECT_THAT(calls, Contains("SetActiveInputLevel(" + RecordingTVXWrapper::Num(0x400000) + ")"));
  // With 8 outputs only the low 8 bits of 0x7FFFFFFF remain, which is 255.
  EXPECT_THAT(calls, Contains("setActiveOutputLevel(255)"));
  EXPECT_THAT(calls, Contains("setADCMode(7,0)"));  // 12 channels reported, at most 8 set
  EXPECT_THAT(calls, Not(Contains("setADCMode(8,0)")));
  EXPECT_EQ(tvx_->m_iADCCount, 8);
  EXPECT_THAT(calls, Contains("setCONFIG(1,2)"));
  EXPECT_THAT(calls, Not(Contains(::testing::StartsWith("PutKProp(1,"))));
  EXPECT_THAT(calls, Contains("PutLimitForwardInput(1,10)"));
  EXPECT_THAT(calls, Contains("setMaximumSpeed(1,2)"));
  EXPECT_THAT(calls, Contains("setHomeSwitchInput(1,25)"));
  EXPECT_THAT(calls, Contains("SetSpeed(1,1)"));
  EXPECT_DOUBLE_EQ(tvx_->m_dEncoderWrap[0], (8388607.0 - 50.0) / 1000.0);
  EXPECT_DOUBLE_EQ(tvx_->m_dEncoderWrap[2], 0.0);
}

TEST_F(CtvxConfigTest, AutomaticContouringNeedsTheNewerInterface) {
  Start("NumAxes=3\n");
  TVXConfigBlock b = Block();
  // A threshold in the block is not enough by itself: in this first pass no contour call may reach
  // the controller.
  b.fContourThreshold[1] = 5.0f;
  Send(b);
  EXPECT_EQ(tvx_->Config().bEnableAutoContour, 0);
  EXPECT_TRUE(w_->CallsOf({"SetContourParameter"}).empty());

  // Without clearing, the list compared below could also hold calls from the first pass.
  w_->ClearCalls();
  w_->SetResult("IsVorn5Interface", 1);
  // The profile value is the fallback for axes whose block has no threshold. Axes 0 and 2 take
  // 12.5, while axis 1 keeps its own 5.
  GetAppProfile().WriteProfileString("Settings", "ContourThreshold", "12.5");
  b.bEnableAutoContour = 1;
  Send(b);
  EXPECT_EQ(w_->CallsOf({"SetContourParameter"}),
            (std::vector<std::string>{"SetContourParameter(0,12.5)", "SetContourParameter(1,5)",
                                      "SetContourParameter(2,12.5)"}));
}

TEST_F(CtvxConfigTest, FailuresAreReportedAndTheSequenceGoesOn) {
  Start("NumAxes=3\nKeepDrivesEnabled=1\n");
  w_->SetResult("setLOOPTIME", 1101);
  w_->SetResult("COMMSRead", 1102);
  // The value read says the tables are on and only the return code reports a failure, so this
  // shows that the code is checked before the value is used.
  w_->SetOutput("COMMSRead", {kCompTableSwitchOn});
  Send(Block());
  // The exact list fixes the order of the two failures too. Send() has already asserted that
  // Config() returns 1 in spite of them.
  EXPECT_EQ(w_->Errors(), (std::vector<std::int32_t>{1101, 1102}));
  EXPECT_EQ(tvx_->m_bCompTablesOn, 0);  // an unreadable switch leaves the tables off
  EXPECT_THAT(w_->Calls(), Contains("PutAbortMode(0,2)"));
  EXPECT_THAT(w_->Calls(), Contains("setErrorInput(0,4)"));  // KeepDrivesEnabled: the error input
  EXPECT_TRUE(Logged("CTVX::Config() complete"));
}

TEST_F(CtvxConfigTest, StartStateOfTheManager) {
  Start("NumAxes=3\nLSCompAxes=5\n", "MasterAxisOffset=2.5\n");
  tvx_->m_bFirmwareReset = 0;
  w_->SetOutput("COMMSRead", {kCompTableSwitchOn});
  // Mode 7 on axis 1 is expected to be stored as 0 and to leave its bit clear, so the mask is
  // 0b101. That equals LSCompAxes=5, axes 0 and 2.
  w_->SetOutput("getPrecisionMode", {2, 7, 1});
  TVXConfigBlock b = Block();
  b.iMoveBufferSize = 32;
  b.iMasterAxis = 0;
  b.iSlaveAxis = 1;
  Send(b);
  // The support program kept its switch on: the tables and the coupled pair's offset stay.
  EXPECT_EQ(tvx_->m_bCompTablesOn, 1);
  EXPECT_DOUBLE_EQ(tvx_->m_dMasterAxisOffset, 2.5);
  EXPECT_EQ(tvx_->m_iMoveBufferSize, 32);
  EXPECT_EQ(tvx_->m_iBufferSpace, 32);
  EXPECT_EQ(tvx_->m_iPrecisionAxes, 0b101);
  EXPECT_EQ(tvx_->Config().iPrecisionMode[0], 2);
  EXPECT_EQ(tvx_->Config().iPrecisionMode[1], 0);
  EXPECT_EQ(tvx_->Config().iPrecisionMode[2], 1);
  EXPECT_TRUE(tvx_->IsInputOn(220));
  ASSERT_EQ(tvx_->m_OneShotTimers[0].input, 120);
  // The equality holds because the test clock still shows the time at which Config() set the
  // timer. The deadline is compared as 32 bits.
  EXPECT_EQ(tvx_->m_OneShotTimers[0].deadline, static_cast<std::uint32_t>(clock_.NowMs() + 250));
  EXPECT_FALSE(tvx_->SpindleCal().pairs.empty());

  // Tables off: the offset is cleared and written back.
  w_->SetOutput("COMMSRead", {0});
  Send(b);
  EXPECT_EQ(tvx_->m_dMasterAxisOffset, 0.0);
  EXPECT_NE(ReadProfile().find("MasterAxisOffset=0"), std::string::npos);
}

TEST_F(CtvxConfigTest, LeadScrewTablesReloadWhenTheAxesChangeOrAreAskedFor) {
  struct Case {
    const char* name;
    const char* settings;
    std::deque<double> modes;
    bool firmwareReset;
    bool reload;
  };
  // LSCompAxes is a bit mask compared with the axes whose precision mode is on. Modes {1, 0, 0}
  // give mask 1, so LSCompAxes=1 matches and 3 asks for axis 1 as well.
  const Case cases[] = {
      {"axes unchanged", "LSCompAxes=1\n", {1, 0, 0}, false, false},
      {"axes changed", "LSCompAxes=3\n", {1, 0, 0}, false, true},
      {"TableReset", "LSCompAxes=1\nTableReset=1\n", {1, 0, 0}, false, true},
      {"firmware loaded", "LSCompAxes=1\n", {1, 0, 0}, true, true},
      {"none asked, none held", "", {0}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own Start(): the last one expects no setPrecisionTable call although the
    // cases before it made some.
    Start(std::string("NumAxes=3\n") + c.settings);
    std::ofstream(folder_ / "LSAxis0.LEC") << "1 0 2 1\n0\n1\n";
    std::ofstream(folder_ / "LSAxis1.LEC") << "1 0 2 1\n0\n1\n";
    tvx_->m_bFirmwareReset = c.firmwareReset ? 1 : 0;
    w_->SetOutput("getPrecisionMode", c.modes);
    Send(Block());
    EXPECT_EQ(!w_->CallsOf({"setPrecisionTable"}).empty(), c.reload);
    // The default of 7 tells an absent key from a written one: a reload writes TableReset=0, and
    // without a reload the key stays absent and reads as 7.
    EXPECT_EQ(GetMachineSettings().GetMachineInt("TableReset", 7), c.reload ? 0 : 7);
    EXPECT_EQ(GetMachineSettings().GetMachineSection(), "Settings");
  }
  EXPECT_EQ(tvx_->m_iCompTableAxes, 0);
}

TEST_F(CtvxConfigTest, CanNodesAreDeclaredOncePerNodeWithTheFirstType) {
  Start();
  TVXConfigBlock b;
  b.bCANInMap[0] = 3;
  b.bCANInType[0] = 1;
  b.bCANInMap[2] = -3;  // input slots are not compared: declared twice
  b.bCANInType[2] = 1;
  b.bCANOutMap[0] = 5;
  b.bCANOutType[0] = 2;
  b.bCANOutMap[1] = 5;
  b.bCANOutType[1] = 4;  // mismatch
  // The sign is dropped before nodes are compared, so -5 clashes with the type 2 that slot 0 gave
  // node 5.
  b.bCANOutMap[2] = -5;
  b.bCANOutType[2] = 6;  // mismatch
  b.bCANOutMap[3] = 3;
  b.bCANOutType[3] = 1;  // the input node's type: no message
  tvx_->SetConfig(b);
  tvx_->ConfigureCANNodes(tvx_->Config());
  EXPECT_EQ(w_->CallsOf({"PutNodeType"}),
            (std::vector<std::string>{"PutNodeType(3,1)", "PutNodeType(3,1)", "PutNodeType(5,2)"}));
  ASSERT_EQ(ui_.MessageBoxes().size(), 2u);
  EXPECT_EQ(ui_.MessageBoxes()[0].text, "Error: CAN Node Type Mismatch (Node 5)");
  // Declaring the nodes also turns negative entries positive in the stored configuration, on the
  // input and the output side.
  EXPECT_EQ(tvx_->Config().bCANInMap[2], 3);
  EXPECT_EQ(tvx_->Config().bCANOutMap[2], 5);
  EXPECT_TRUE(Logged("CAN Node 5 set to type 2 (iRet = 0)"));
}

TEST_F(CtvxConfigTest, MissingCanNodesTurnNegativeUntilTheyAnswerAgain) {
  Start();
  TVXConfigBlock b;
  b.bCANOutMap[0] = 4;
  b.bCANInMap[0] = 6;
  b.bCANOutMap[1] = 6;
  b.bCANInMap[1] = 9;
  tvx_->SetConfig(b);
  // Only the output read fails, so just the output entries may be marked. Node 6 is mapped on both
  // sides and turns negative on one.
  w_->SetResult("getRemoteOUT", 1127);
  std::string text;
  EXPECT_TRUE(tvx_->MissingCAN(text));
  EXPECT_EQ(text, "4, 6");
  EXPECT_TRUE(Logged("MissingCAN: 4, 6"));
  EXPECT_EQ(tvx_->Config().bCANOutMap[0], -4);
  EXPECT_EQ(tvx_->Config().bCANOutMap[1], -6);
  EXPECT_EQ(tvx_->Config().bCANInMap[0], 6);  // the input side of node 6 answered
  EXPECT_EQ(tvx_->Config().bCANInMap[1], 9);

  // The second pass starts from -4 and -6. They must still be asked, or a node that came back
  // would stay marked as missing.
  w_->SetResult("getRemoteOUT", 0);
  text.clear();
  EXPECT_FALSE(tvx_->MissingCAN(text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(tvx_->Config().bCANOutMap[0], 4);
  EXPECT_EQ(tvx_->Config().bCANOutMap[1], 6);
}

}  // namespace
}  // namespace veld::testing
