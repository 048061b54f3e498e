// The analogue evaluators: averaging, thresholds, steps with their deadband, steady periods, the
// settings they refuse, and their run in the input poll.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CtvxFixture.h"
#include "VELDMARK/controller/ADCRaw.h"
#include "platform/sys/Clock.h"

namespace veld::testing {
namespace {

struct Values {
  std::uint16_t v[kADCValueCount] = {};
  std::uint32_t changed = 0;
  Bits512 inputs{};
  bool Input(int n) const { return Bits512_Test(&inputs, n); }
};

TEST(ADCEvaluators, RawCopiesTheChannelWhenItDiffers) {
  ADCRaw raw;
  raw.channel = 3;
  raw.mapTo = 12;
  ASSERT_TRUE(raw.Validate());
  Values s;
  s.v[3] = 700;
  raw.Evaluate(s.v, s.changed, s.inputs);
  EXPECT_EQ(s.v[12], 700);
  EXPECT_EQ(s.changed, 1u << 12);
  s.changed = 0;
  raw.Evaluate(s.v, s.changed, s.inputs);
  EXPECT_EQ(s.changed, 0u);
}

TEST(ADCEvaluators, BinaryAveragesSamplesBetweenItsTwoLevels) {
  ADCBinary binary;
  binary.channel = 2;
  binary.mapTo = 150;
  ASSERT_TRUE(binary.Validate());
  struct Step {
    std::uint16_t reading;
    bool expected;  // input 150 after the reading
  };
  const std::vector<Step> steps = {
      {1100, false}, {1100, false}, {1100, true},  // the third reading decides: on at 1048 or more
      {1010, true},  {1000, true},  {1020, true},  // average 1010 lies between: unchanged
      {900, true},   {1000, true},  {1100, false}, // average 1000: off at 1000 or less
      {1048, false}, {1048, false}, {1048, true},  // exactly the on level
  };
  Values s;
  for (size_t i = 0; i < steps.size(); ++i) {
    s.v[2] = steps[i].reading;
    binary.Evaluate(s.v, s.changed, s.inputs);
    EXPECT_EQ(s.Input(150), steps[i].expected) << "reading " << i;
  }
  EXPECT_EQ(s.changed, 0u);  // a logical input, not a value
}

TEST(ADCEvaluators, BinaryAveragesManyLargeSamplesWithoutOverflow) {
  // Twenty readings of 4000 sum to more than sixteen bits hold; the average is still 4000.
  ADCBinary binary;
  binary.channel = 0;
  binary.mapTo = 10;
  binary.samples = 20;
  ASSERT_TRUE(binary.Validate());
  Values s;
  s.v[0] = 4000;
  for (int i = 0; i < 20; ++i) binary.Evaluate(s.v, s.changed, s.inputs);
  EXPECT_TRUE(s.Input(10));
}

TEST(ADCEvaluators, CloneStartsWithEmptySums) {
  ADCBinary binary;
  binary.channel = 0;
  binary.mapTo = 10;
  ASSERT_TRUE(binary.Validate());
  Values s;
  s.v[0] = 2000;
  binary.Evaluate(s.v, s.changed, s.inputs);
  binary.Evaluate(s.v, s.changed, s.inputs);
  std::unique_ptr<ADCRaw> copy(binary.Clone());
  EXPECT_EQ(copy->type, 3);
  EXPECT_EQ(copy->mapTo, 10);
  copy->Evaluate(s.v, s.changed, s.inputs);
  EXPECT_FALSE(s.Input(10));  // one reading of three in the copy
  copy->Evaluate(s.v, s.changed, s.inputs);
  copy->Evaluate(s.v, s.changed, s.inputs);
  EXPECT_TRUE(s.Input(10));
}

TEST(ADCEvaluators, FilteredStepsKeepTheirNeighbourWithinTheDeadband) {
  // Range 0-2047 in 21 steps to 0-100, deadband 20: steps are about 93 counts wide and the value
  // is 100 x step / 21.
  ADCFiltered filtered;
  filtered.channel = 1;
  filtered.mapTo = 9;
  filtered.samples = 1;
  ASSERT_TRUE(filtered.Validate());
  EXPECT_EQ(filtered.stepLimit, 2047 / 21 - 20);
  struct Step {
    std::uint16_t reading;
    std::uint16_t expected;
    bool changed;
  };
  const std::vector<Step> steps = {
      {0, 0, false},      // already 0
      {1023, 47, true},   // step 10
      {1030, 47, false},  // step 11, but 7 counts into it: stays on step 10
      {1100, 52, true},   // step 11 well inside
      {1020, 52, false},  // back into step 10 near its upper border: stays on step 11
      {900, 42, true},    // step 9
      {2047, 100, true},  // the top step is limited to the output range
      {3000, 100, false}, // above the maximum: clamped
  };
  Values s;
  for (const Step& step : steps) {
    s.changed = 0;
    s.v[1] = step.reading;
    filtered.Evaluate(s.v, s.changed, s.inputs);
    EXPECT_EQ(s.v[9], step.expected) << step.reading;
    EXPECT_EQ(s.changed != 0, step.changed) << step.reading;
  }
}

TEST(ADCEvaluators, FilteredAveragesItsSamplesFromItsMinimumAndOrigin) {
  ADCFiltered filtered;
  filtered.channel = 0;
  filtered.mapTo = 8;
  filtered.SetLimits(1000, 3047);
  filtered.origin = 10;
  filtered.outputRange = 110;
  filtered.divisions = 22;
  ASSERT_TRUE(filtered.Validate());
  Values s;
  s.v[8] = 10;
  for (std::uint16_t reading : {500, 1000, 4000}) {  // average 1833, 833 counts above the minimum
    s.v[0] = reading;
    filtered.Evaluate(s.v, s.changed, s.inputs);
  }
  // Step 833 x 23 / 2047 = 9 gives 110 x 9 / 22 = 45 above the origin.
  EXPECT_EQ(s.v[8], 10 + 45);
  EXPECT_EQ(s.changed, 1u << 8);
}

TEST(ADCEvaluators, SteadyStateComparesEachPeriodWithTheOneSCountPeriodsBefore) {
  vm::sys::ManualClock clock(5000);
  vm::sys::ScopedClock scoped(clock);
  ADCSteadyState steady;
  steady.channel = 0;
  steady.mapTo = 160;
  steady.periods = 2;
  steady.maxValid = 560;
  ASSERT_TRUE(steady.Validate());
  struct Step {
    std::uint32_t advanceMs;  // before the reading
    std::uint16_t reading;
    bool expected;
  };
  const std::vector<Step> steps = {
      {0, 500, false},    // the first period starts
      {100, 500, false},  // average 500 against 0 two periods before
      {50, 400, false},   // within the period: nothing decided
      {50, 620, false},   // average 510 against 0
      {100, 520, true},   // 520 against 500: within 30
      {50, 900, true},    // within the period
      {50, 100, true},    // average 500 against 510
      {100, 600, false},  // 600 against 520
      {100, 530, true},   // 530 against 500: just within
      {100, 555, false},  // 555 against 600
      {100, 540, true},   // 540 against 530
      {100, 570, false},  // 570 against 555 is steady but above the highest valid value 560
  };
  Values s;
  for (size_t i = 0; i < steps.size(); ++i) {
    clock.Advance(steps[i].advanceMs);
    s.v[0] = steps[i].reading;
    steady.Evaluate(s.v, s.changed, s.inputs);
    EXPECT_EQ(s.Input(160), steps[i].expected) << "step " << i;
  }
}

TEST(ADCEvaluators, SettingsThatCannotWorkAreRefused) {
  struct Case {
    std::string name;
    std::unique_ptr<ADCRaw> evaluator;
  };
  std::vector<Case> cases;
  auto filtered = [](auto change) {
    auto f = std::make_unique<ADCFiltered>();
    f->mapTo = 8;
    change(*f);
    return f;
  };
  auto binary = [](auto change) {
    auto b = std::make_unique<ADCBinary>();
    b->mapTo = 100;
    change(*b);
    return b;
  };
  auto steady = [](auto change) {
    auto s = std::make_unique<ADCSteadyState>();
    s->mapTo = 100;
    change(*s);
    return s;
  };
  cases.push_back({"filtered without divisions", filtered([](ADCFiltered& f) { f.divisions = 0; })});
  cases.push_back({"filtered deadband up to the step limit", filtered([](ADCFiltered& f) { f.deadband = 49; })});
  cases.push_back({"filtered empty range", filtered([](ADCFiltered& f) { f.SetLimits(500, 500); })});
  cases.push_back({"filtered without samples", filtered([](ADCFiltered& f) { f.samples = 0; })});
  cases.push_back({"filtered to no value", filtered([](ADCFiltered& f) { f.mapTo = 32; })});
  cases.push_back({"binary without samples", binary([](ADCBinary& b) { b.samples = 0; })});
  cases.push_back({"binary to no input", binary([](ADCBinary& b) { b.mapTo = 512; })});
  cases.push_back({"binary from no channel", binary([](ADCBinary& b) { b.channel = 40; })});
  cases.push_back({"steady without periods", steady([](ADCSteadyState& s) { s.periods = 0; })});
  cases.push_back({"steady with the whole ring", steady([](ADCSteadyState& s) { s.periods = 20; })});
  cases.push_back({"steady with an empty valid range", steady([](ADCSteadyState& s) { s.minValid = s.maxValid; })});
  auto raw = std::make_unique<ADCRaw>();
  raw->mapTo = -1;
  cases.push_back({"raw to no value", std::move(raw)});
  for (Case& c : cases) EXPECT_FALSE(c.evaluator->Validate()) << c.name;

  // Their defaults are usable (the deadband case above sits just at the limit: 2047 / 21 - 49 is 48).
  for (int type = 1; type <= 4; ++type) {
    auto e = MakeADCEvaluator(type);
    ASSERT_TRUE(e) << type;
    EXPECT_EQ(e->type, type);
    EXPECT_TRUE(e->Validate()) << type;
  }
  EXPECT_FALSE(MakeADCEvaluator(0));
  EXPECT_FALSE(MakeADCEvaluator(5));
}

// ---- In the input poll ----------------------------------------------------------------------

class CtvxAnalogueTest : public StartedCtvxTest {};

TEST_F(CtvxAnalogueTest, PollRunsTheEvaluatorsOnTheChannelsAndTheOverridesFollow) {
  Start();
  auto raw = std::make_unique<ADCRaw>();
  raw->channel = 1;
  raw->mapTo = 8;  // the feedrate override percent
  auto binary = std::make_unique<ADCBinary>();
  binary->channel = 2;
  binary->mapTo = 115;
  binary->samples = 1;
  tvx_->m_Config.ADCEvaluators.push_back(std::move(raw));
  tvx_->m_Config.ADCEvaluators.push_back(std::move(binary));
  w_->SetOutput("GetDPRWord", {75, 75, 1500});  // channels 0, 1, 2, then 1500 for the rest
  tvx_->PollStatus();
  EXPECT_DOUBLE_EQ(tvx_->GetFROFactor(), 0.75);
  EXPECT_TRUE(tvx_->IsInputOn(115));
  EXPECT_EQ(tvx_->m_ADCChanged & (1u << 8), 0u);  // taken by the override
}

}  // namespace
}  // namespace veld::testing
