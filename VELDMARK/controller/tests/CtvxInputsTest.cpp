// The input poll: the input map's operations, derived inputs, delays and the faults inputs raise.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CtvxFixture.h"

namespace veld::testing {
namespace {

class CtvxInputsTest : public StartedCtvxTest {
 protected:
  // Raw digital inputs as the card shows them.
  void Raw(std::uint32_t bits) { w_->SetOutput("GetDPRLong", {static_cast<double>(bits)}); }
  // Maps logical input n to raw input r.
  void MapRaw(int n, int r) { tvx_->m_Config.iInMap[n] = r + 1; }
  // Inputs are mapped from 511 down, so an input built from lower inputs sees them one poll late.
  void PollTwice() {
    tvx_->PollStatus();
    tvx_->PollStatus();
  }
};

TEST_F(CtvxInputsTest, MapEntriesCombineInputs) {
  Start();
  MapRaw(5, 0);
  MapRaw(7, 1);
  struct Case {
    std::int32_t entry;
    std::uint32_t raw;  // bit 0 = input 5, bit 1 = input 7
    bool expected;
  };
  const std::int32_t andOf7And5 = 0x00010000 | (5 << 8) | 7;
  const std::vector<Case> cases = {
      {andOf7And5, 0x3, true}, {andOf7And5, 0x2, false}, {andOf7And5, 0x1, false},
      {0x00020000 | (5 << 8) | 7, 0x1, true}, {0x00030000 | (5 << 8) | 7, 0x3, false},
      {0x00040000 | (5 << 8) | 7, 0x2, true}, {0x00090000 | 7, 0x2, false}, {-1, 0, true}, {-2, 0x3, false},
      {0x000F0000 | 7, 0x3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " raw " + std::to_string(c.raw));
    tvx_->m_Config.iInMap[200] = c.entry;
    Raw(c.raw);
    PollTwice();
    EXPECT_EQ(tvx_->IsInputOn(200), c.expected);
  }
  // InvertIn turns the mapped value round.
  Bits512_Set(&tvx_->m_Config.InvertIn, 200, true);
  tvx_->m_Config.iInMap[200] = andOf7And5;
  Raw(0x3);
  PollTwice();
  EXPECT_FALSE(tvx_->IsInputOn(200));
}

// What the controller answered it has not got is asked once: an analogue channel answered
// "Channel out of range" (4), the second input bank answered "no such bank" (213, which the
// control's table does not hold). The other channels and the first bank are read on every poll.
TEST_F(CtvxInputsTest, WhatTheControllerHasNotGotIsAskedOnce) {
  Start();
  ASSERT_EQ(tvx_->m_bSecondInputBank, 1);
  tvx_->m_iADCCount = 3;
  for (int channel = 0; channel < 3; ++channel) tvx_->m_Config.iADCModes[channel] = 0;
  w_->SetResult("GetDPRWord(273)", 4);
  w_->SetResult("GetDPRLong(281)", static_cast<std::int32_t>(0x80040200u + 213));
  for (int poll = 0; poll < 3; ++poll) tvx_->PollStatus();
  std::vector<std::string> reads = w_->CallsOf({"GetDPRWord", "GetDPRLong"});
  std::erase(reads, "GetDPRWord(282)");  // the outputs' word, read back by the output refresh
  EXPECT_EQ(reads, (std::vector<std::string>{"GetDPRLong(280)", "GetDPRLong(281)", "GetDPRWord(272)", "GetDPRWord(273)",
                                             "GetDPRWord(274)", "GetDPRLong(280)", "GetDPRWord(272)",
                                             "GetDPRWord(274)", "GetDPRLong(280)", "GetDPRWord(272)",
                                             "GetDPRWord(274)"}));
  // The refusals went to the error hook once each (the bank's first).
  const std::vector<std::int32_t> errors = w_->Errors();
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), 4), 1);
}

// The poll's reads are made as one, in the order each was always made. On a path that runs them
// twice only the second run counts: the first run's answers (every read failed, with a value) are
// neither reported nor kept, and the inputs, the channels and a channel's refusal come from the
// second run.
TEST_F(CtvxInputsTest, ThePollsReadsAreMadeAsOneAndOnlyTheirLastRunCounts) {
  Start();
  tvx_->m_iADCCount = 3;
  for (int channel = 0; channel < 3; ++channel) tvx_->m_Config.iADCModes[channel] = 0;
  w_->SetReadsRunTwice(1087, 0x7FF);
  w_->SetOutput("GetDPRLong", {0x5, 0});
  w_->SetOutput("GetDPRWord", {100, 0, 300});
  w_->SetResult("GetDPRWord(273)", 4);
  tvx_->PollStatus();
  std::vector<std::string> reads = w_->CallsOf({"ReadTogether", "GetDPRWord", "GetDPRLong"});
  std::erase(reads, "GetDPRWord(282)");  // the outputs' word, read back by the output refresh
  EXPECT_EQ(reads, (std::vector<std::string>{"ReadTogether()", "GetDPRLong(280)", "GetDPRLong(281)", "GetDPRWord(272)",
                                             "GetDPRWord(273)", "GetDPRWord(274)"}));
  EXPECT_EQ(w_->Errors(), std::vector<std::int32_t>{4});
  EXPECT_EQ(tvx_->m_qwRawInputs, 0x5u);
  EXPECT_EQ(tvx_->m_ADCValues[0], 100);
  EXPECT_EQ(tvx_->m_ADCValues[2], 300);
  EXPECT_EQ(tvx_->m_absentADC, 1u << 1);
  EXPECT_EQ(tvx_->m_bSecondInputBank, 1);
}

TEST_F(CtvxInputsTest, KeyEntriesFollowTheHeldKey) {
  Start();
  constexpr int kVkF5 = 0x74;
  tvx_->m_Config.iInMap[201] = 0x000E0000 | kVkF5;
  tvx_->PollStatus();
  EXPECT_FALSE(tvx_->IsInputOn(201));
  services_.keysHeld = {kVkF5};
  tvx_->PollStatus();
  EXPECT_TRUE(tvx_->IsInputOn(201));
  services_.keysHeld = {kVkF5 + 1};  // another key
  tvx_->PollStatus();
  EXPECT_FALSE(tvx_->IsInputOn(201));
}

TEST_F(CtvxInputsTest, AllSixLimitsMeanPowerLostAndStillTripTheLimits) {
  Start();
  const int limits[] = {96, 97, 98, 104, 105, 106};
  for (int i = 0; i < 6; ++i) MapRaw(limits[i], i);
  Raw(0);
  tvx_->PollStatus();
  EXPECT_TRUE(tvx_->IsInputOn(119));
  EXPECT_EQ(tvx_->m_dwFaultFlags, 0u);

  Raw(0x3F);
  EXPECT_TRUE(tvx_->PollStatus());
  EXPECT_FALSE(tvx_->IsInputOn(119));
  EXPECT_EQ(tvx_->m_dwFaultFlags, 0x2u | 0x100u);
  EXPECT_TRUE(Logged("Machine Power Lost"));

  // One forward limit alone trips the forward limit and leaves the power on.
  tvx_->m_dwFaultFlags = 0;
  tvx_->RestoreTripOverrides();
  Raw(0);
  tvx_->PollStatus();
  Raw(0x8);
  tvx_->PollStatus();
  EXPECT_TRUE(tvx_->IsInputOn(119));
  EXPECT_TRUE(tvx_->IsInputOn(108));
  EXPECT_EQ(tvx_->m_dwFaultFlags, 0x4u);
}

TEST_F(CtvxInputsTest, SpindleLoadRaisesItsFaultOncePerActivation) {
  Start();
  MapRaw(119, 0);  // power on
  MapRaw(115, 1);
  tvx_->m_Config.iSpindleOverloadTime = 5000;
  Raw(0x3);
  tvx_->PollStatus();
  clock_.Advance(4999);
  tvx_->PollStatus();
  EXPECT_EQ(tvx_->m_dwFaultFlags & 0x800u, 0u);
  clock_.Advance(1);
  EXPECT_TRUE(tvx_->PollStatus());
  EXPECT_EQ(tvx_->m_dwFaultFlags & 0x800u, 0x800u);
  tvx_->m_dwFaultFlags = 0;
  clock_.Advance(60000);
  EXPECT_FALSE(tvx_->PollStatus());
  EXPECT_EQ(tvx_->m_dwFaultFlags, 0u);
  // Off and on again: a new activation.
  Raw(0x1);
  tvx_->PollStatus();
  Raw(0x3);
  tvx_->PollStatus();
  clock_.Advance(5000);
  EXPECT_TRUE(tvx_->PollStatus());
}

TEST_F(CtvxInputsTest, MappedOutputFollowsOnlyWhenTheValueChanges) {
  Start();
  PowerUp();
  MapRaw(7, 0);
  tvx_->m_Config.iInMap[200] = 0x000C0000 | (5 << 8) | 7;  // input 200 = input 7, copied to output 5
  Raw(0x1);
  PollTwice();
  EXPECT_TRUE(tvx_->IsInputOn(200));
  EXPECT_TRUE(tvx_->IsOutputOn(5));
  // The operator switches the output off; an unchanged input leaves it so.
  tvx_->SetOutput(5, false);
  PollTwice();
  EXPECT_FALSE(tvx_->IsOutputOn(5));
}

TEST_F(CtvxInputsTest, InputDelaysSwitchTheirInputOnWhenDue) {
  Start();
  EXPECT_EQ(tvx_->StartInputDelay(100, 300), 1);
  EXPECT_EQ(tvx_->StartInputDelay(100, 301), 1);
  EXPECT_EQ(tvx_->StartInputDelay(100, 302), 1);
  EXPECT_EQ(tvx_->StartInputDelay(100, 303), 1);
  EXPECT_EQ(tvx_->StartInputDelay(100, 304), 0);  // four slots
  EXPECT_EQ(tvx_->CancelInputDelay(303), 1);
  EXPECT_EQ(tvx_->CancelInputDelay(303), 0);
  clock_.Advance(99);
  tvx_->PollStatus();
  EXPECT_FALSE(tvx_->IsInputOn(300));
  clock_.Advance(1);
  tvx_->PollStatus();
  EXPECT_TRUE(tvx_->IsInputOn(300));
  EXPECT_FALSE(tvx_->IsInputOn(303));
}

TEST_F(CtvxInputsTest, DoorOpensAFaultUnlessAnOutputAllowsWorkWithTheDoorOpen) {
  Start();
  PowerUp();
  MapRaw(1, 0);
  tvx_->m_Config.iInMap[119] = -1;
  Raw(0);
  tvx_->PollStatus();
  Raw(0x1);
  EXPECT_TRUE(tvx_->PollStatus());
  EXPECT_EQ(tvx_->m_dwFaultFlags, 0x8u);
  EXPECT_TRUE(Logged("Door Opened"));
  Raw(0);
  tvx_->PollStatus();
  EXPECT_TRUE(Logged("Door Closed"));

  tvx_->m_dwFaultFlags = 0;
  SetOutputBit(101, true);
  Raw(0x1);
  EXPECT_FALSE(tvx_->PollStatus());
  EXPECT_EQ(tvx_->m_dwFaultFlags, 0u);
  EXPECT_TRUE(tvx_->m_iMode & kTvxModeDoorOpenWork);
}

TEST_F(CtvxInputsTest, InputTimersFromTheProfileSwitchTheirTargetWhileTheSourceStaysOn) {
  Start("", "[TVXInTimers]\nTimer0=310 311 500 1\nTimer1=1 2\nTimer2=312 313 100 0x10000\nTimer4=320 321 1 0\n");
  tvx_->LoadInputTimers();
  ASSERT_EQ(tvx_->InputTimers().size(), 2u);  // the short entry is skipped; the list ends at the gap
  tvx_->LoadInputTimers();
  EXPECT_EQ(tvx_->InputTimers().size(), 2u);
  SetInput(310, true);
  SetInput(312, true);
  tvx_->PollStatus();
  clock_.Advance(499);
  tvx_->PollStatus();
  EXPECT_FALSE(tvx_->IsInputOn(311));
  clock_.Advance(1);
  tvx_->PollStatus();
  EXPECT_TRUE(tvx_->IsInputOn(311));
  EXPECT_FALSE(tvx_->IsInputOn(313));  // flag 0x10000: fires without switching
  SetInput(310, false);
  tvx_->PollStatus();
  EXPECT_FALSE(tvx_->IsInputOn(311));  // flag 1: off with its source
}

namespace hooks {
std::vector<std::string> g_seen;
TvxHook g_previous = nullptr;
void Poll(CTVX*) { g_seen.push_back("poll"); }
void Output(CTVX*) { g_seen.push_back("output"); }
void Input(CTVX* tvx) {
  g_seen.push_back("input");
  g_previous(tvx);
}
}  // namespace hooks

TEST_F(CtvxInputsTest, HooksRunInTheirPlacesAndAChainedInputHookKeepsTheBuiltInProcessing) {
  Start();
  hooks::g_seen.clear();
  tvx_->m_pfnPollHook = &hooks::Poll;
  tvx_->m_pfnOutputHook = &hooks::Output;
  hooks::g_previous = tvx_->m_pfnInputHook;
  tvx_->m_pfnInputHook = &hooks::Input;
  MapRaw(104, 0);
  Raw(0x1);
  tvx_->PollStatus();
  ASSERT_GE(hooks::g_seen.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(hooks::g_seen.begin(), hooks::g_seen.begin() + 2),
            (std::vector<std::string>{"poll", "input"}));
  EXPECT_TRUE(tvx_->IsInputOn(108));  // derived by the built-in processing
  tvx_->RefreshOutputState(false);
  EXPECT_EQ(hooks::g_seen.back(), "output");
}

TEST_F(CtvxInputsTest, ChangedOverrideValuesSetTheOverrideFactors) {
  Start();
  tvx_->m_ADCValues[8] = 50;
  tvx_->m_ADCValues[9] = 120;
  tvx_->m_ADCChanged = (1u << 8) | (1u << 9);
  tvx_->PollStatus();
  EXPECT_DOUBLE_EQ(tvx_->GetFROFactor(), 0.5);
  EXPECT_DOUBLE_EQ(tvx_->GetSpindleOverride(), 1.2);
  EXPECT_EQ(tvx_->m_ADCChanged, 0u);
}

TEST_F(CtvxInputsTest, CycleStopDuringARunRequestsAFeedhold) {
  Start();
  MapRaw(33, 0);
  tvx_->SetModeFlag(kTvxModeRunActive, true);
  Raw(0);
  tvx_->PollStatus();
  Raw(0x1);
  tvx_->PollStatus();
  EXPECT_EQ(tvx_->PauseRequested, 1);
  EXPECT_EQ(tvx_->FeedHoldRequested, 1);
  EXPECT_TRUE(Logged("CycleStop detected - Feedhold being requested"));
}

}  // namespace
}  // namespace veld::testing
