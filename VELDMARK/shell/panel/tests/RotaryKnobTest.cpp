// The knob's values and geometry: clamping, the arc between points and values, the drag rate
// and typed text.
#include <gtest/gtest.h>

#include "VELDMARK/shell/panel/RotaryKnob.h"

namespace {

RotaryKnob Knob(std::uint16_t minimum, std::uint16_t maximum, std::uint16_t value) {
  RotaryKnob knob;
  knob.SetMinimum(minimum);
  knob.SetMaximum(maximum);
  knob.SetValue(value, nullptr);
  return knob;
}

}  // namespace

TEST(RotaryKnob, SetValueClampsAndAppliesBounds) {
  struct Case {
    std::uint16_t start;
    std::uint16_t set;
    std::uint16_t result;
    bool changed;
  };
  // Range 0 to 200.
  const Case cases[] = {
      {100, 150, 150, true},
      {100, 100, 100, false},  // unchanged in range: nothing happens
      {100, 250, 200, true},
      {200, 250, 200, true},    // clamped to a bound: applied even when equal
      {100, 0x8005, 0, true},   // bit 0x8000: the minimum
      {0, 0xFFFE, 0, true},
  };
  for (const Case& c : cases) {
    RotaryKnob knob = Knob(0, 200, c.start);
    bool changed = false;
    EXPECT_EQ(knob.SetValue(c.set, nullptr, &changed), c.result) << c.start << " " << c.set;
    EXPECT_EQ(knob.Value(), c.result) << c.start << " " << c.set;
    EXPECT_EQ(changed, c.changed) << c.start << " " << c.set;
  }
  // The -5 step at 3 wraps below 0 and lands on the minimum.
  RotaryKnob knob = Knob(0, 200, 3);
  EXPECT_EQ(knob.SetValue(knob.StepTarget(-5), nullptr), 0);
  // The spindle knob: text that is no number reads 0, which clamps to the minimum.
  RotaryKnob spindle = Knob(50, 150, 100);
  EXPECT_EQ(spindle.SetValue(RotaryKnob::ValueFromText("abc"), nullptr), 50);
  // The validation answer is what is stored.
  RotaryKnob even = Knob(0, 200, 100);
  const auto roundDown = [](std::uint16_t proposed, std::uint16_t old) {
    EXPECT_EQ(old, 100);
    return static_cast<std::uint16_t>(proposed & ~1u);
  };
  EXPECT_EQ(even.SetValue(133, roundDown), 132);
  EXPECT_EQ(even.Value(), 132);
}

TEST(RotaryKnob, PointsAndValuesOnTheArc) {
  struct Case {
    const char* name;
    int x;
    int y;
    int value;  // range 0 to 200, centre (20, 20)
  };
  const Case cases[] = {
      {"straight below, slightly right", 21, 40, 200},
      {"straight below, slightly left", 19, 40, 0},
      {"lower left (135 degrees)", 10, 30, 0},
      {"lower right (45 degrees)", 30, 30, 200},
      {"straight up (270 degrees; 57.3 degrees a radian)", 20, 0, 99},
      {"right (360 degrees)", 40, 20, 166},
      {"the centre reads as lower right", 20, 20, 200},
  };
  for (const Case& c : cases) EXPECT_EQ(RotaryValueFromPoint(0, 200, 20, 20, c.x, c.y), c.value) << c.name;
  EXPECT_EQ(RotaryValueFromPoint(50, 150, 20, 20, 20, 0), 99);

  struct Dot {
    int value;
    int x;
    int y;
  };
  // Radius 8 around (20, 20): the minimum at lower left, the middle on top, the maximum at lower right.
  for (const Dot& d : {Dot{0, 15, 25}, Dot{100, 20, 13}, Dot{200, 25, 25}}) {
    const RotaryPoint p = RotaryPointFromValue(0, 200, d.value, 20, 20, 8);
    EXPECT_EQ(p.x, d.x) << d.value;
    EXPECT_EQ(p.y, d.y) << d.value;
  }
  // A range without width does not divide by zero.
  const RotaryPoint flat = RotaryPointFromValue(100, 100, 100, 20, 20, 8);
  EXPECT_EQ(flat.x, 15);
}

TEST(RotaryKnob, DragRateAndTypedText) {
  EXPECT_EQ(RotaryKnob::DragTarget(100, 200), 105);
  EXPECT_EQ(RotaryKnob::DragTarget(100, 0), 95);
  EXPECT_EQ(RotaryKnob::DragTarget(100, 104), 104);
  EXPECT_EQ(RotaryKnob::DragTarget(100, 95), 95);
  struct Text {
    const char* text;
    std::uint16_t value;
  };
  for (const Text& t : {Text{"250", 250}, Text{"abc", 0}, Text{"", 0}, Text{"12abc", 12}, Text{" 7", 7},
                        Text{"-3", 0x8000}, Text{"99999", 0x7FFF}, Text{"99999999999999999999", 0x7FFF}}) {
    EXPECT_EQ(RotaryKnob::ValueFromText(t.text), t.value) << t.text;
  }
  EXPECT_EQ(RotaryKnob::ValueFromText(nullptr), 0);
}
