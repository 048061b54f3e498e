// The configuration block read from the machine settings.

#include <gmock/gmock.h>

#include "CtvxFixture.h"
#include "VELDMARK/controller/ADCRaw.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/realctl/TvxCtlConfig.h"

namespace veld::testing {
namespace {

// Feeds the loader from both of its sources: profile text passed to Load, and the core values set
// in the constructor.
class TvxCtlConfigTest : public StartedCtvxTest {
 protected:
  TvxCtlConfigTest() {
    core_.axisCount = 3;
    core_.axes = std::make_unique<CtlAxis[]>(3);
    // A different feed per axis (100, 200, 300) exposes a mixed-up index.
    for (int i = 0; i < 3; ++i) core_.axes[i].maxFeed = 100.0 * (i + 1);
    core_.spindleSection = "Spindle";
    // The fraction is deliberate: the block holds a whole number, and NumbersAndTheirDefaults
    // expects 100, so the value is cut off and not rounded to 101.
    core_.minSpindleSpeed = 100.7;
    core_.maxSpindleSpeed = 5400;
    core_.spinUpTime = 1500;
  }
  // Starts the manager with the TVXConfig keys (further sections may follow them) and loads.
  const TVXConfigBlock& Load(const std::string& config, const std::string& settings = "NumAxes=3\n") {
    Start(settings, config);
    tvx_ctl_load_config(&core_, tvx_.get());
    return tvx_->Config();
  }

  CtlCore core_;
};

// 250, 500 and 1000 are the accepted times. A missing key gives 500, but a key with any other
// value tried here gives 1000, so absent and invalid differ.
TEST_F(TvxCtlConfigTest, ServoUpdateTimeTakesOnlyTheThreeLoopTimes) {
  const std::pair<const char*, int> cases[] = {
      {"", 500}, {"ServoUpdateTime=750\n", 1000}, {"ServoUpdateTime=250\n", 250}, {"ServoUpdateTime=1000\n", 1000},
      {"ServoUpdateTime=66036\n", 1000},  // 500 in the low 16 bits is not 500
      {"ServoUpdateTime=abc\n", 1000},
  };
  for (const auto& [config, expected] : cases) {
    EXPECT_EQ(Load(config).wServoUpdateTime, expected) << config;
  }
}

TEST_F(TvxCtlConfigTest, AxisListsAndTheFirstAxisCorrection) {
  // With a nonzero XALA only the first axis is scaled: 1000 * 1.001 = 1001, while the second stays
  // at 2000. The comma in Accel ends the list just as the x in KP does, so the 7 is not read.
  const TVXConfigBlock& b = Load("SPU=1000 2000\nKP=1 x 3\nAccel=0.5,7\nXALA=12\n");
  EXPECT_FLOAT_EQ(b.fSPU[0], 1001.0f);  // raised by 1/1000
  EXPECT_FLOAT_EQ(b.fSPU[1], 2000.0f);
  EXPECT_FLOAT_EQ(b.fSPU[2], 0.0f);
  EXPECT_FLOAT_EQ(b.fKP[0], 1.0f);
  EXPECT_FLOAT_EQ(b.fKP[1], 0.0f);  // a character that starts no number ends the list
  EXPECT_FLOAT_EQ(b.fKP[2], 0.0f);
  EXPECT_FLOAT_EQ(b.fAccel[0], 0.5f);
  EXPECT_FLOAT_EQ(b.fAccel[1], 0.0f);
  EXPECT_EQ(b.iNumAxes, 3);
  // The same SPU with XALA=0 must come through unscaled.
  EXPECT_EQ(Load("SPU=1000 2000\nXALA=0\n").fSPU[0], 1000.0f);
}

TEST_F(TvxCtlConfigTest, NumbersAndTheirDefaults) {
  {
    const TVXConfigBlock& b = Load("");
    EXPECT_EQ(b.iActiveInLevel, 8109440);
    EXPECT_EQ(b.iActiveOutLevel, 4093);
    EXPECT_EQ(b.iMoveBufferSize, 64);
    EXPECT_EQ(b.bEnableAutoContour, 1);
    EXPECT_EQ(b.iMasterAxis, -1);
    EXPECT_EQ(b.dMasterSlaveRatio, 1.0);
    EXPECT_EQ(b.iPowerDelayAmps, 1000);
    EXPECT_EQ(b.iPowerDelaySpindle, 1500);
    EXPECT_EQ(b.iDefaultErrorInput, 116);
    EXPECT_EQ(b.iMinSpindleOutputVal, 16000);
    EXPECT_EQ(b.iMaxSpindleOutputVal, 1);
    EXPECT_EQ(b.iSpindleOverloadTime, 5000);
    EXPECT_EQ(b.iSpindlePWMFreq, 16000);
  }
  {
    // Number prefixes count: 0x10 reads as 16, and the leading zero makes 010 octal, which is 8.
    // The [Spindle] header moves the last three keys out of TVXConfig.
    const TVXConfigBlock& b = Load(
        "ActiveInLevel=0x10\nActiveOutLevel=junk\nPowerDelayAmps=010\nEnableAutoContour=0\nMoveBufferSize=32\n"
        "CANInMap=3 4\nCANOutType=1 2 3 4 5\nADCModes=1 2 200\n"
        "[Spindle]\nMinSpindleOutputVal=0x100\nFlags=7\nSpindleStopDelay=250\n");
    EXPECT_EQ(b.iActiveInLevel, 16);
    EXPECT_EQ(b.iActiveOutLevel, 0);  // unparsable numbers read 0
    EXPECT_EQ(b.iPowerDelayAmps, 8);
    EXPECT_EQ(b.bEnableAutoContour, 0);
    EXPECT_EQ(b.iMoveBufferSize, 32);
    EXPECT_EQ(tvx_->m_iMoveBufferSize, 32);  // installed
    // Entries beyond the listed values stay 0.
    EXPECT_EQ(std::vector<int>(b.bCANInMap, b.bCANInMap + 4), (std::vector<int>{3, 4, 0, 0}));
    EXPECT_EQ(std::vector<int>(b.bCANOutType, b.bCANOutType + 4), (std::vector<int>{1, 2, 3, 4}));
    // 200 must survive as it is; a signed byte would turn it into -56.
    EXPECT_EQ(std::vector<int>(b.iADCModes, b.iADCModes + 4), (std::vector<int>{1, 2, 200, 0}));
    EXPECT_EQ(b.iMinSpindleOutputVal, 256);
    EXPECT_EQ(b.iFlags, 7);
    EXPECT_EQ(b.iSpindleStopDelay, 250);
    // From the core.
    EXPECT_EQ(b.iMinSpindleSpeed, 100);
    EXPECT_EQ(b.iMaxSpindleSpeed, 5400);
    EXPECT_EQ(b.iSpindleStartDelay, 1500);
    EXPECT_FLOAT_EQ(b.fMaxFeed[2], 300.0f);
  }
  // The loads also read [Spindle], yet the current section must be Settings once they are done.
  EXPECT_EQ(GetMachineSettings().GetMachineSection(), "Settings");
}

TEST_F(TvxCtlConfigTest, GeneratedFileAnswersWhatTheProfileLacks) {
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before Load reads it.
  std::ofstream(folder_ / "Veld4k.cfg") << "[TVXConfig]\nMoveBufferSize=16\nKP=4 5 6\n";
  GetMachineSettings().SetMachineConfigFile((folder_ / "Veld4k.cfg").string().c_str());
  // KP stands in both places and the profile's 1 wins over the file's 4; MoveBufferSize is only in
  // the generated file, so its 16 is used.
  const TVXConfigBlock& b = Load("KP=1 2 3\n");
  EXPECT_EQ(b.iMoveBufferSize, 16);
  EXPECT_FLOAT_EQ(b.fKP[0], 1.0f);
  // The settings object is shared beyond this test, so the path is cleared again.
  GetMachineSettings().SetMachineConfigFile(nullptr);
}

// The first number of a line is the start entry, and the values to store begin at the third.
// InMap0 thus puts 1, 2 and 3 into entries 509 to 511; InMap7 puts 16 and -1 into 100 and 101,
// then stops at the x, so the 8 is lost.
TEST_F(TvxCtlConfigTest, MapLinesStopAtTheEndOfTheMapAndAtTheFirstNonNumber) {
  const TVXConfigBlock& b = Load(
      "InMap0=509 0 1 2 3 4\nInMap7=100 99 0x10 -1 x 8\nInMap49=0 0 24\nOutMap3=103 0 66\nOutMap4=\n"
      "InMap50=200 0 5\n");
  EXPECT_EQ(b.iInMap[509], 1);
  EXPECT_EQ(b.iInMap[510], 2);
  EXPECT_EQ(b.iInMap[511], 3);  // 4 would be entry 512: not stored
  EXPECT_EQ(b.iInMap[100], 16);
  EXPECT_EQ(b.iInMap[101], -1);
  EXPECT_EQ(b.iInMap[102], 0);
  EXPECT_EQ(b.iInMap[0], 24);
  EXPECT_EQ(b.iInMap[200], 0);  // only lines 0 to 49
  EXPECT_EQ(b.iOutMap[103], 66);
}

// Sections pair with the core's map by their rank among the configured ones, not by section
// number. INPUT1 is ignored and INPUT3 has no Desc, so neither uses up a map entry: INPUT0, 2, 4
// and 40 take inputs 10, 20, 30 and 40.
TEST_F(TvxCtlConfigTest, InvertAndResetFlagsFollowTheConfiguredEntries) {
  core_.inputMap = {{10, 0}, {20, 0}, {30, 0}, {40, 0}};
  core_.outputMap = {{5, 0, 0}};
  const TVXConfigBlock& b = Load(
      "[INPUT0]\nDesc=a\nInvert=1\n[INPUT1]\nDesc=b\nIgnore=1\nInvert=1\n[INPUT2]\nDesc=c\n[INPUT3]\nInvert=1\n"
      "[INPUT4]\nDesc=d\nInvert=1\n[INPUT40]\nDesc=e\nInvert=1\n"
      "[OUTPUT0]\nDesc=x\nInvert=1\nReset=1\n",
      "NumAxes=3\nNumInputs=12\n");
  EXPECT_TRUE(Bits512_Test(&b.InvertIn, 10));
  // Were the ignored INPUT1 counted, its Invert would land on input 20 and this check would fail.
  EXPECT_FALSE(Bits512_Test(&b.InvertIn, 20));  // INPUT2 has no Invert
  EXPECT_TRUE(Bits512_Test(&b.InvertIn, 30));   // INPUT4, the third configured input
  EXPECT_TRUE(Bits512_Test(&b.InvertIn, 40));   // sections up to 49 are read although NumInputs is 12
  EXPECT_TRUE(Bits512_Test(&b.InvertOut, 5));
  EXPECT_TRUE(Bits512_Test(&b.ResetOut, 5));
}

TEST_F(TvxCtlConfigTest, AnalogueSectionsBecomeEvaluators) {
  const TVXConfigBlock& b = Load(
      "[ADCMap3]\nType=3\n"
      "[ADCMap0]\nType=2\nFMin=100\nFMax=1100\nFDiv=10\nMapTo=8\n"
      "[ADCMap1]\nType=2\nFDiv=0\n"  // rejected by its own check
      "[ADCMap2]\nType=9\n"          // unknown type: skipped
      "[ADCMap7]\nType=4\nSCount=5\nChannel=6\n"
      "[ADCMap49]\nType=1\nMapTo=12\n");
  // Six sections less the two refused leave four. They are ordered by section number, not by place
  // in the text, so ADCMap0 comes before ADCMap3. The count is asserted because the indexing below
  // relies on it.
  ASSERT_EQ(b.ADCEvaluators.size(), 4u);
  const auto* filtered = dynamic_cast<const ADCFiltered*>(b.ADCEvaluators[0].get());
  ASSERT_NE(filtered, nullptr);
  EXPECT_EQ(filtered->min, 100);
  // FMax less FMin: 1100 - 100.
  EXPECT_EQ(filtered->range, 1000);
  EXPECT_EQ(filtered->divisions, 10);
  // Without a Channel key the channel follows from the section number plus one: 1 for ADCMap0, 4
  // for ADCMap3.
  EXPECT_EQ(filtered->channel, 1);
  EXPECT_EQ(filtered->mapTo, 8);
  const auto* binary = dynamic_cast<const ADCBinary*>(b.ADCEvaluators[1].get());
  ASSERT_NE(binary, nullptr);
  // ADCMap3 sets only its type, so these levels and the sample count are defaults.
  EXPECT_EQ(binary->offLevel, 1000);
  EXPECT_EQ(binary->onLevel, 1048);
  EXPECT_EQ(binary->samples, 3);
  EXPECT_EQ(binary->channel, 4);
  EXPECT_EQ(binary->type, 3);
  const auto* steady = dynamic_cast<const ADCSteadyState*>(b.ADCEvaluators[2].get());
  ASSERT_NE(steady, nullptr);
  EXPECT_EQ(steady->periods, 5);
  // The explicit Channel key wins over the number derived from the section.
  EXPECT_EQ(steady->channel, 6);
  EXPECT_EQ(b.ADCEvaluators[3]->type, 1);
  EXPECT_EQ(b.ADCEvaluators[3]->channel, 2);  // (49 + 1) modulo 8
  EXPECT_EQ(b.ADCEvaluators[3]->mapTo, 12);
}

}  // namespace
}  // namespace veld::testing
